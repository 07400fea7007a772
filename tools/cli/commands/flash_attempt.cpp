#include "tools/cli/commands/flash_attempt.h"

#include "line/record/attempt_record.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/files/file_subject.h"
#include "tools/cli/files/firmware_file.h"
#include "tools/cli/files/hex_problems.h"
#include "tools/cli/output/attempt_log.h"
#include "tools/cli/output/json_output.h"
#include "tools/cli/ports/port_list.h"
#include "unit/download_lines.h"
#include "unit/status_lines.h"

namespace korvalith::cli {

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

nlohmann::ordered_json FlashJson(const Invocation& invocation, const FlashFacts& facts) {
    nlohmann::ordered_json document = UnitJson(facts.device, facts.versions);
    document["file"] = invocation.file;
    document["sha256"] = facts.sha256;
    document["words"] = facts.words;
    document["packets"] = facts.packets;
    return document;
}

LoggedAttempt LogAttempt(const Invocation& invocation, const Console& console,
                         const FlashFacts& facts, int code,
                         std::chrono::system_clock::time_point startedAt,
                         std::chrono::steady_clock::time_point started) {
    if (!console.log) return {RecordFate::kNoLog, code};
    line::AttemptRecord record;
    record.time = line::UtcMillisOf(startedAt);
    record.host = HostName();
    record.port = facts.device;
    record.byId = ByIdName(facts.device);
    if (facts.connected) {
        const nlohmann::ordered_json unit = UnitJson(facts.device, facts.versions);
        record.bootLoaderVersion = unit["bootLoaderVersion"].get<std::string>();
        record.applicationVersion = unit["applicationVersion"].get<std::string>();
    }
    record.file = invocation.file;
    record.sha256 = facts.sha256;
    record.wordsSent = static_cast<std::uint64_t>(facts.words);
    record.packetsSent = static_cast<std::uint64_t>(facts.packets);
    record.result = ResultWord(code);
    record.exitCode = code;
    record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    record.id = facts.id;
    if (!invocation.station.empty()) record.station = invocation.station;
    if (!invocation.operatorName.empty()) record.operatorName = invocation.operatorName;
    if (!invocation.lot.empty()) record.lot = invocation.lot;
    std::string error;
    bool written = false;
    if (facts.id.empty()) {
        // Without its identity the record could not be told from another
        // once the line gathers every station's records.
        error = "can't be written: the system gave no random bytes for the attempt's id";
    } else {
        written = console.log->Append(line::AttemptLine(record), error);
    }
    if (!written) {
        if (code == kExitDone) {
            console.Error(console.log->Path(), error);
            return {RecordFate::kNotWritten, kExitFile};
        }
        // The log's line says the record is missing; the unit's failure stays
        // the run's error, which its exit code tells (--json's "error").
        const std::string unitError = console.lastError;
        console.Error(console.log->Path(), error);
        if (!unitError.empty()) console.lastError = unitError;
        return {RecordFate::kNotWritten, code};
    }
    return {RecordFate::kWritten, code};
}

bool LogRecordLost(const Console& console) { return console.log && console.log->RecordLost(); }

std::string JumpRefusal(const DownloadResult& downloaded) {
    const std::vector<std::string> lines = DownloadLines(downloaded);
    return "the boot loader did not start the application after JUMP: " +
           (lines.empty() ? std::string() : lines.back());
}

}  // namespace korvalith::cli
