#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/file_subject.h"
#include "tools/cli/firmware_file.h"
#include "tools/cli/flash_progress.h"
#include "tools/cli/hex_summary.h"
#include "tools/cli/json_output.h"
#include "tools/cli/unit_session.h"
#include "unit/programming.h"

namespace korvalith::cli {

int RunFlash(const Invocation& invocation, const Console& console) {
    // The file is read before the port is touched: a bad file never reaches
    // the unit, not even in part.
    FirmwareImage& image = TheFirmwareImage();
    console.Say("Loading hex file: ");
    console.Say(FileSubject(invocation.file));
    if (const int code = LoadFirmwareFile(invocation.file, image, console); code != kExitDone) {
        console.Say("ERROR loading hex file!");
        return code;
    }
    console.Say("Hex file loaded");
    // An image without words would still mark the application valid and jump
    // into whatever the program memory holds.
    if (image.wordCount == 0) {
        console.Error(FileSubject(invocation.file), "holds no program words; nothing to download");
        return kExitFile;
    }

    UnitSession session(invocation, console);
    session.WhenStopped("the flash", "the unit stays in its boot loader; flash again");
    if (const int code = session.Connect(); code != kExitDone) return code;

    console.Say("\nCommunicating with Boot Loader ... \nDownloading code ... ");
    const HexSummary summary = SummarizeImage(image);
    FlashReporter reporter(console, session.Trace(), summary.lineBytes,
                           console.errIsTerminal && !invocation.verbose);
    session.Trace().Begin();
    const int downloaded = DownloadCode(image, reporter);
    reporter.Finish();
    const int packets = session.Trace().PacketsSent();

    if (!downloaded) {
        console.Say("ERROR downloading code!");
        const int code = session.ReportFailure();
        session.Disconnect();
        return code;
    }

    // The boot loader took every packet, but only an ACK to JUMP means the new
    // application runs; a production line must not count anything else as
    // done, nor see it called complete.
    const auto& lines = reporter.Lines();
    const std::string jumpLine = lines.empty() ? "" : lines.back();
    if (jumpLine != "Jumping to Main Application") {
        session.Disconnect();
        session.ReportError("the boot loader did not start the application after JUMP: " +
                            jumpLine);
        return kExitUnit;
    }
    console.Say("Code download complete");
    session.Disconnect();
    if (invocation.json) {
        nlohmann::ordered_json document = UnitJson(session.Device(), CurrentVersionBytes());
        document["file"] = invocation.file;
        document["words"] = image.wordCount;
        document["packets"] = packets;
        document["result"] = "done";
        document["exitCode"] = kExitDone;
        PrintJson(console.out, document);
    }
    return kExitDone;
}

}  // namespace korvalith::cli
