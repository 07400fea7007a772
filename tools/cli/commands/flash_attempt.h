#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "line/record/attempt_id.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/output/console.h"
#include "unit/boot_loader.h"
#include "unit/firmware_image.h"
#include "unit/programming.h"

namespace korvalith::cli {

// Reads the file before any port is touched: a bad file never reaches a
// unit, not even in part. kExitDone, or the exit code after the error line.
int LoadForFlash(const Invocation& invocation, const Console& console, FirmwareImage& image,
                 std::string& sha256);

// What one attempt to flash a unit did, for its --log record and --json.
struct FlashFacts {
    // Made as the attempt starts; empty when the system gave no random bytes.
    std::string id = line::NewAttemptId();
    std::string device;
    std::string sha256;
    bool connected = false;
    VersionBytes versions{};
    int words = 0;
    int packets = 0;
};

// What became of an attempt's --log record.
enum class RecordFate {
    kNoLog,       // no --log
    kWritten,     // appended (and synced where it is a file)
    kNotWritten,  // lost: the log's error line is on stderr
};

struct LoggedAttempt {
    RecordFate record = RecordFate::kNoLog;
    // The exit code to report for the attempt: an attempt that was done but
    // whose record was lost is a file failure (5); one that failed keeps its
    // own code, which says what the unit needs, while the log's error line
    // says that its record is missing.
    int code = 0;
};

// The attempt's --log record, as flash and station write it.
LoggedAttempt LogAttempt(const Invocation& invocation, const Console& console,
                         const FlashFacts& facts, int code,
                         std::chrono::system_clock::time_point startedAt,
                         std::chrono::steady_clock::time_point started);

// A record of this run could not be written, by this or any other of its
// units or ports: a station takes no new unit after it.
bool LogRecordLost(const Console& console);

// The unit and the download, as flash --json tells them.
nlohmann::ordered_json FlashJson(const Invocation& invocation, const FlashFacts& facts);

// Why a download whose packets all went in does not count as flashed: the
// application did not start.
std::string JumpRefusal(const DownloadResult& downloaded);

}  // namespace korvalith::cli
