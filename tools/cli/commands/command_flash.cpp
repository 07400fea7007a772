#include <chrono>
#include <memory>

#include "tools/cli/commands/commands.h"
#include "tools/cli/commands/several_units.h"
#include "tools/cli/commands/unit_session.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/firmware_file.h"
#include "tools/cli/files/hex_problems.h"
#include "tools/cli/files/hex_summary.h"
#include "tools/cli/output/attempt_log.h"
#include "tools/cli/output/flash_progress.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/ports/port_list.h"
#include "unit/download_lines.h"
#include "unit/programming.h"
#include "unit/status_lines.h"

namespace korvalith::cli {
namespace {

// What one attempt did, for the log line and --json.
struct FlashFacts {
    std::string device;
    std::string sha256;
    bool connected = false;
    VersionBytes versions{};
    int words = 0;
    int packets = 0;
};

// Reads the file before any port is touched: a bad file never reaches a
// unit, not even in part.
int LoadForFlash(const Invocation& invocation, const Console& console, FirmwareImage& image,
                 std::string& sha256) {
    HexDiagnostics diagnostics;
    const std::string subject = FileSubject(invocation.file);
    console.Say(status::kLoadingHexFile);
    console.Say(subject);
    if (const int code = LoadFirmwareFile(invocation.file, image, console, diagnostics, &sha256);
        code != kExitDone) {
        console.Say(status::kHexFileFailed);
        return code;
    }
    // The window lets a technician download a damaged file; a script must ask
    // for it.
    if (!diagnostics.damaged.empty() && !invocation.allowDamaged) {
        console.Error(subject, DamageRefusal(diagnostics));
        return kExitFile;
    }
    console.Say(status::kHexFileLoaded);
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
    return kExitDone;
}

// Connects, downloads the session's image and disconnects.
int FlashUnit(const Invocation& invocation, const Console& console, UnitSession& session,
              FlashFacts& facts) {
    session.WhenStopped("the flash", "the unit stays in its boot loader; flash again");
    if (const int code = session.Connect(); code != kExitDone) return code;
    facts.connected = true;
    facts.versions = session.State().versions;

    // The window's two lines, the first after an empty one.
    console.Say("");
    console.Say(status::kCommunicating);
    console.Say(status::kDownloadingCode);
    const HexSummary summary = SummarizeImage(session.State().image);
    FlashReporter reporter(console, session.Trace(), summary.lineBytes,
                           console.errIsTerminal && !invocation.verbose);
    const DownloadResult downloaded = session.Session().DownloadCode(reporter);
    reporter.Finish();
    facts.packets = downloaded.packetsSent;
    facts.words = downloaded.wordsSent;
    const std::vector<std::string> lines = DownloadLines(downloaded);
    for (const std::string& line : lines) console.Say(line);

    if (!downloaded.Ok()) {
        console.Say(status::kDownloadFailed);
        const int code = session.ReportFailure(downloaded.exchange);
        session.Disconnect();
        return code;
    }

    // The boot loader took every packet, but only an ACK to JUMP means the new
    // application runs; a production line must not count anything else as
    // done, nor see it called complete.
    if (!downloaded.ApplicationStarted()) {
        session.Disconnect();
        session.ReportError("the boot loader did not start the application after JUMP: " +
                            (lines.empty() ? std::string() : lines.back()));
        return kExitUnit;
    }
    console.Say(status::kDownloadComplete);
    session.Disconnect();
    return kExitDone;
}

nlohmann::ordered_json FlashJson(const Invocation& invocation, const FlashFacts& facts) {
    nlohmann::ordered_json document = UnitJson(facts.device, facts.versions);
    document["file"] = invocation.file;
    document["sha256"] = facts.sha256;
    document["words"] = facts.words;
    document["packets"] = facts.packets;
    return document;
}

// The attempt's line in the --log file. A log that can't take it makes a
// flash that was done a file failure.
int LogAttempt(const Invocation& invocation, const Console& console, const FlashFacts& facts,
               int code, std::chrono::system_clock::time_point startedAt,
               std::chrono::steady_clock::time_point started) {
    if (!console.log) return code;
    const nlohmann::ordered_json unit = UnitJson(facts.device, facts.versions);
    nlohmann::ordered_json entry;
    entry["time"] = UtcTimestamp(startedAt);
    entry["host"] = HostName();
    entry["port"] = facts.device;
    entry["byId"] = ByIdName(facts.device);
    entry["bootLoaderVersion"] = facts.connected ? unit["bootLoaderVersion"] : nullptr;
    entry["applicationVersion"] = facts.connected ? unit["applicationVersion"] : nullptr;
    entry["file"] = invocation.file;
    entry["sha256"] = facts.sha256;
    entry["wordsSent"] = facts.words;
    entry["packetsSent"] = facts.packets;
    entry["result"] = ResultWord(code);
    entry["exitCode"] = code;
    entry["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::string error; !console.log->Append(entry, error)) {
        console.Error(console.log->Path(), error);
        return code == kExitDone ? kExitFile : code;
    }
    return code;
}

int FlashOne(const Invocation& invocation, const Console& console) {
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    FlashFacts facts;
    UnitSession session(invocation, console);
    facts.device = session.Device();
    int code = LoadForFlash(invocation, console, session.State().image, facts.sha256);
    if (code == kExitDone) code = FlashUnit(invocation, console, session, facts);
    code = LogAttempt(invocation, console, facts, code, startedAt, started);
    if (code == kExitDone && invocation.json) {
        nlohmann::ordered_json document = FlashJson(invocation, facts);
        document["result"] = "done";
        document["exitCode"] = kExitDone;
        PrintJson(console.out, document);
    }
    return code;
}

// The file is loaded once; each unit gets its own copy in its own session.
int FlashSeveral(const Invocation& invocation, const Console& console) {
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    auto image = std::make_unique<FirmwareImage>();
    std::string sha256;
    if (const int code = LoadForFlash(invocation, console, *image, sha256); code != kExitDone) {
        for (const PortChoice& port : invocation.ports) {
            FlashFacts facts;
            facts.device = UnitName(port);
            facts.sha256 = sha256;
            LogAttempt(invocation, console, facts, code, startedAt, started);
        }
        return code;
    }
    const FirmwareImage& loaded = *image;
    return RunOnEveryUnit(
        invocation, console,
        [&](const Invocation& unit, const Console& unitConsole, nlohmann::ordered_json& report) {
            FlashFacts facts;
            facts.sha256 = sha256;
            UnitSession session(unit, unitConsole);
            facts.device = session.Device();
            session.State().image = loaded;
            int code = FlashUnit(unit, unitConsole, session, facts);
            code = LogAttempt(unit, unitConsole, facts, code, startedAt, started);
            report = FlashJson(unit, facts);
            return code;
        });
}

}  // namespace

int RunFlash(const Invocation& invocation, const Console& console) {
    return invocation.ports.size() > 1 ? FlashSeveral(invocation, console)
                                       : FlashOne(invocation, console);
}

}  // namespace korvalith::cli
