#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_output.h"
#include "tools/cli/unit_session.h"
#include "unit/boot_loader.h"

namespace korvalith::cli {

int RunInfo(const Invocation& invocation, const Console& console) {
    UnitSession session(invocation, console, !invocation.json);
    if (const int code = session.Connect(); code != kExitDone) return code;
    session.Disconnect();
    if (invocation.json)
        PrintJson(console.out, UnitJson(session.Device(), session.State().versions));
    return kExitDone;
}

}  // namespace korvalith::cli
