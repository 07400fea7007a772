/*
 * Connects to a unit, disconnects at once and reports the versions learned in between.
 */
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"
#include "tools/cli/text_encoding.h"
#include "tools/cli/unit_session.h"
#include "unit/boot_loader.h"
#include "unit/version_line.h"

namespace korvalith::cli {

int RunInfo(const Invocation& invocation, const Console& console) {
    UnitSession session(invocation, console);
    if (const int code = session.Connect(); code != kExitDone) return code;
    session.Disconnect();
    if (invocation.json) {
        // The versions were stored in the session while connecting, so they can be printed after
        // the disconnect. JSON wins over quiet; with neither, nothing is printed here.
        PrintJson(console.out, UnitJson(session.Device(), session.State().versions));
    } else if (console.quiet) {
        // The versions are what was asked for; only the lines around them go.
        console.out << Latin1ToUtf8(ComposeVersionLine(session.State().versions)) << '\n'
                    << std::flush;
    }
    return kExitDone;
}

}  // namespace korvalith::cli
