#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/firmware_file.h"
#include "tools/cli/flash_progress.h"
#include "tools/cli/hex_problems.h"
#include "tools/cli/hex_summary.h"
#include "tools/cli/unit_session.h"
#include "unit/programming.h"

namespace korvalith::cli {

int RunFlash(const Invocation& invocation, const Console& console) {
    // The file is read before the port is touched: a bad file never reaches
    // the unit, not even in part.
    UnitSession session(invocation, console, true);
    FirmwareImage& image = session.State().image;
    HexDiagnostics diagnostics;
    console.out << "Loading hex file: \n" << invocation.file << '\n';
    if (const int code = LoadFirmwareFile(invocation.file, image, console, diagnostics);
        code != kExitDone) {
        console.out << "ERROR loading hex file!\n" << std::flush;
        return code;
    }
    // The window lets a technician download a damaged file; a script must ask
    // for it.
    if (!diagnostics.damaged.empty() && !invocation.allowDamaged) {
        console.out << std::flush;
        console.Error(invocation.file, DamageRefusal(diagnostics));
        return kExitFile;
    }
    console.out << "Hex file loaded\n";
    if (const std::string warning = ComposeHexWarning(diagnostics); !warning.empty()) {
        console.out << warning << '\n';
    }
    if (const std::string skipped = SkippedDataLine(diagnostics); !skipped.empty()) {
        console.out << skipped << '\n';
    }
    console.out << std::flush;
    // An image without words would still mark the application valid and jump
    // into whatever the program memory holds.
    if (image.wordCount == 0) {
        console.Error(invocation.file, "holds no program words; nothing to download");
        return kExitFile;
    }

    if (const int code = session.Connect(); code != kExitDone) return code;

    console.out << "\nCommunicating with Boot Loader ... \nDownloading code ... \n" << std::flush;
    const HexSummary summary = SummarizeImage(image);
    FlashReporter reporter(console, session.Trace(), summary.lineBytes,
                           console.errIsTerminal && !invocation.verbose);
    const ExchangeResult downloaded = DownloadCode(session.GetLink(), image, reporter);
    reporter.Finish();

    if (!downloaded.Ok()) {
        console.out << "ERROR downloading code!\n" << std::flush;
        const int code = session.ReportFailure(downloaded);
        session.Disconnect();
        return code;
    }
    console.out << "Code download complete\n" << std::flush;
    session.Disconnect();

    // The boot loader took every packet, but only an ACK to JUMP means the new
    // application runs; a production line must not count anything else as done.
    const auto& lines = reporter.Lines();
    const std::string jumpLine = lines.empty() ? "" : lines.back();
    if (jumpLine != "Jumping to Main Application") {
        session.ReportError("the boot loader did not start the application after JUMP: " +
                            jumpLine);
        return kExitUnit;
    }
    return kExitDone;
}

}  // namespace korvalith::cli
