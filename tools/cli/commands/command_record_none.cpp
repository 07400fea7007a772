// record init and record push in a build without the line's database.
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"

namespace korvalith::cli {
namespace {

int Absent(const Invocation& invocation, const Console& console) {
    console.Error(invocation.command,
                  "this build has no database part (it was built without libpq)");
    return kExitUsage;
}

}  // namespace

int RunRecordInit(const Invocation& invocation, const Console& console) {
    return Absent(invocation, console);
}

int RunRecordPush(const Invocation& invocation, const Console& console) {
    return Absent(invocation, console);
}

}  // namespace korvalith::cli
