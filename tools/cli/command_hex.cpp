/*
 * Loads a firmware file without contacting a unit and prints its summary as JSON or text; a load
 * failure becomes the exit code.
 */
#include <memory>

#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/firmware_file.h"
#include "tools/cli/hex_summary.h"
#include "tools/cli/json_output.h"

namespace korvalith::cli {

int RunHex(const Invocation& invocation, const Console& console) {
    // The image lives on the heap, which keeps its size off the stack.
    auto image = std::make_unique<FirmwareImage>();
    if (const int code = LoadFirmwareFile(invocation.file, *image, console); code != kExitDone) {
        return code;
    }
    const HexSummary summary = SummarizeImage(*image);
    if (invocation.json) {
        PrintJson(console.out, HexSummaryJson(summary, invocation.file));
    } else {
        PrintHexSummary(summary, invocation.file, console.out);
    }
    return kExitDone;
}

}  // namespace korvalith::cli
