#include <memory>

#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/firmware_file.h"
#include "tools/cli/files/hex_problems.h"
#include "tools/cli/files/hex_summary.h"
#include "tools/cli/output/json_output.h"

namespace korvalith::cli {

int RunHex(const Invocation& invocation, const Console& console) {
    auto image = std::make_unique<FirmwareImage>();
    HexDiagnostics diagnostics;
    if (const int code = LoadFirmwareFile(invocation.file, *image, console, diagnostics);
        code != kExitDone) {
        return code;
    }
    const HexSummary summary = SummarizeImage(*image);
    if (invocation.json) {
        nlohmann::ordered_json document = HexSummaryJson(summary, invocation.file);
        document.update(HexProblemsJson(diagnostics));
        PrintJson(console.out, document);
    } else {
        PrintHexSummary(summary, invocation.file, console.out);
        PrintHexProblems(diagnostics, console.out);
    }
    return kExitDone;
}

}  // namespace korvalith::cli
