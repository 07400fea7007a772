/*
 * Flashes a firmware file to one unit and, when a log is configured, appends one record of the
 * attempt. FlashOnce does the work in a fixed order: load and check the file, connect, download,
 * confirm the jump, disconnect. It fills FlashFacts as it goes, so RunFlash can log whatever was
 * known when an attempt ended early. Success needs both a completed exchange and the right last
 * line from the FlashReporter.
 */
#include <chrono>

#include "link/serial_link.h"
#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/file_subject.h"
#include "tools/cli/firmware_file.h"
#include "tools/cli/flash_progress.h"
#include "tools/cli/hex_problems.h"
#include "tools/cli/hex_summary.h"
#include "tools/cli/json_output.h"
#include "tools/cli/serial_ports.h"
#include "tools/cli/unit_log.h"
#include "tools/cli/unit_session.h"
#include "unit/programming.h"

namespace korvalith::cli {
namespace {

// What one attempt did, for the log line.
struct FlashFacts {
    std::string device;
    std::string sha256;
    // Set only after Connect succeeds; until then versions holds zeros that stand for no unit.
    bool connected = false;
    VersionBytes versions{};
    int words = 0;
    int packets = 0;
};

int FlashOnce(const Invocation& invocation, const Console& console, FlashFacts& facts) {
    // The file is read before the port is touched: a bad file never reaches
    // the unit, not even in part.
    UnitSession session(invocation, console);
    // Filled in before anything can fail, so even an attempt that ends at the file has its port in
    // the log.
    facts.device = session.Device();
    FirmwareImage& image = session.State().image;
    HexDiagnostics diagnostics;
    const std::string subject = FileSubject(invocation.file);
    console.Say("Loading hex file: ");
    console.Say(subject);
    if (const int code =
            LoadFirmwareFile(invocation.file, image, console, diagnostics, &facts.sha256);
        code != kExitDone) {
        console.Say("ERROR loading hex file!");
        return code;
    }
    // The window lets a technician download a damaged file; a script must ask
    // for it.
    if (!diagnostics.damaged.empty() && !invocation.allowDamaged) {
        // The refusal comes before Connect, so the unit is not contacted. With allowDamaged set,
        // the same file goes on to the warnings below.
        console.Error(subject, DamageRefusal(diagnostics));
        return kExitFile;
    }
    console.Say("Hex file loaded");
    if (const std::string warning = ComposeHexWarning(diagnostics); !warning.empty()) {
        console.Say(warning);
    }
    if (const std::string skipped = SkippedDataLine(diagnostics); !skipped.empty()) {
        console.Say(skipped);
    }
    // An image without words would still mark the application valid and jump
    // into whatever the program memory holds.
    if (image.wordCount == 0) {
        console.Error(subject, "holds no program words; nothing to download");
        return kExitFile;
    }

    // Registered ahead of Connect, so the message is in place before the unit is first contacted.
    session.WhenStopped("the flash", "the unit stays in its boot loader; flash again");
    if (const int code = session.Connect(); code != kExitDone) return code;
    facts.connected = true;
    facts.versions = session.State().versions;

    console.Say("\nCommunicating with Boot Loader ... \nDownloading code ... ");
    const HexSummary summary = SummarizeImage(image);
    FlashReporter reporter(console, session.Trace(), summary.lineBytes,
                           console.errIsTerminal && !invocation.verbose);
    session.Trace().Begin();
    const ExchangeResult downloaded = DownloadCode(session.GetLink(), image, reporter);
    reporter.Finish();
    // The counts are taken before the result is looked at, so a failed download still logs how far
    // it got.
    facts.packets = session.Trace().PacketsSent();
    facts.words = session.Trace().WordsSent();

    if (!downloaded.Ok()) {
        console.Say("ERROR downloading code!");
        const int code = session.ReportFailure(downloaded);
        session.Disconnect();
        return code;
    }

    // The boot loader took every packet, but only an ACK to JUMP means the new
    // application runs; a production line must not count anything else as
    // done, nor see it called complete.
    const auto& lines = reporter.Lines();
    // The empty case is handled apart because back() on an empty list is undefined; no lines at
    // all then counts as an application that did not start.
    const std::string jumpLine = lines.empty() ? "" : lines.back();
    if (jumpLine != "Jumping to Main Application") {
        session.Disconnect();
        session.ReportError("the boot loader did not start the application after JUMP: " +
                            jumpLine);
        return kExitUnit;
    }
    console.Say("Code download complete");
    session.Disconnect();
    // Only a finished flash prints this document; every earlier return leaves JSON output to the
    // exit code and the error lines.
    if (invocation.json) {
        nlohmann::ordered_json document = UnitJson(session.Device(), facts.versions);
        document["file"] = invocation.file;
        document["sha256"] = facts.sha256;
        document["words"] = facts.words;
        document["packets"] = facts.packets;
        document["result"] = "done";
        document["exitCode"] = kExitDone;
        PrintJson(console.out, document);
    }
    return kExitDone;
}

}  // namespace

int RunFlash(const Invocation& invocation, const Console& console) {
    // Two clocks are read: the system clock gives the time of day for the log, and the steady
    // clock gives a duration that a clock adjustment during the flash can't distort.
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    FlashFacts facts;
    const int code = FlashOnce(invocation, console, facts);
    if (!console.log) return code;

    const nlohmann::ordered_json unit = UnitJson(facts.device, facts.versions);
    nlohmann::ordered_json entry;
    entry["time"] = UtcTimestamp(startedAt);
    entry["host"] = HostName();
    entry["port"] = facts.device;
    entry["byId"] = ByIdName(facts.device);
    // Without a connection the versions are still zeros, which would read as a real version; null
    // says that none was learned.
    entry["bootLoaderVersion"] = facts.connected ? unit["bootLoaderVersion"] : nullptr;
    entry["applicationVersion"] = facts.connected ? unit["applicationVersion"] : nullptr;
    entry["file"] = invocation.file;
    entry["sha256"] = facts.sha256;
    entry["wordsSent"] = facts.words;
    entry["packetsSent"] = facts.packets;
    entry["result"] = ResultWord(code);
    entry["exitCode"] = code;
    // The span covers loading the file, connecting and downloading, not just the transfer.
    entry["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::string error; !console.log->Append(entry, error)) {
        console.Error(console.log->Path(), error);
        // A log that can't be written turns a successful flash into kExitFile, but an attempt that
        // had already failed keeps its own code, so the first cause is not hidden.
        return code == kExitDone ? kExitFile : code;
    }
    return code;
}

}  // namespace korvalith::cli
