#include "tools/cli/commands/commands.h"
#include "tools/cli/commands/several_units.h"
#include "tools/cli/commands/unit_session.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/output/text_encoding.h"
#include "unit/boot_loader.h"
#include "unit/version_line.h"

namespace korvalith::cli {
namespace {

// Connects and disconnects; the versions stay in the session's state.
int AskVersions(UnitSession& session, const Console& console) {
    if (const int code = session.Connect(); code != kExitDone) return code;
    session.Disconnect();
    if (console.quiet && !console.stdoutTaken) {
        // The versions are what was asked for; only the lines around them go.
        console.out << PrintableLatin1(ComposeVersionLine(session.State().versions)) << '\n'
                    << std::flush;
    }
    return kExitDone;
}

}  // namespace

int RunInfo(const Invocation& invocation, const Console& console) {
    if (invocation.ports.size() > 1) {
        return RunOnEveryUnit(
            invocation, console,
            [](const Invocation& unit, const Console& unitConsole, nlohmann::ordered_json& report) {
                UnitSession session(unit, unitConsole);
                const int code = AskVersions(session, unitConsole);
                if (code == kExitDone) {
                    report = UnitJson(session.Device(), session.State().versions);
                }
                return code;
            });
    }
    UnitSession session(invocation, console);
    if (const int code = AskVersions(session, console); code != kExitDone) return code;
    if (invocation.json) {
        PrintJson(console.out, UnitJson(session.Device(), session.State().versions));
    }
    return kExitDone;
}

}  // namespace korvalith::cli
