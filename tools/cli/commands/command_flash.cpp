#include <chrono>
#include <memory>

#include "tools/cli/commands/commands.h"
#include "tools/cli/commands/flash_attempt.h"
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
        session.ReportError(JumpRefusal(downloaded));
        return kExitUnit;
    }
    console.Say(status::kDownloadComplete);
    session.Disconnect();
    return kExitDone;
}

int FlashOne(const Invocation& invocation, const Console& console) {
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    FlashFacts facts;
    UnitSession session(invocation, console);
    facts.device = session.Device();
    int code = LoadForFlash(invocation, console, session.State().image, facts.sha256);
    if (code == kExitDone) code = FlashUnit(invocation, console, session, facts);
    code = LogAttempt(invocation, console, facts, code, startedAt, started).code;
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
    // Before the file is read: a refused run leaves a pipe's firmware unread.
    if (const int code = RefuseSameDevice(invocation, console); code != kExitDone) return code;
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    auto image = std::make_unique<FirmwareImage>();
    std::string sha256;
    if (const int code = LoadForFlash(invocation, console, *image, sha256); code != kExitDone) {
        for (const PortChoice& port : invocation.ports) {
            FlashFacts facts;
            facts.device = UnitName(port);
            facts.sha256 = sha256;
            (void)LogAttempt(invocation, console, facts, code, startedAt, started);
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
            code = LogAttempt(unit, unitConsole, facts, code, startedAt, started).code;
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
