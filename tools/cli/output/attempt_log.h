#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace korvalith::cli {

// --log FILE: one JSON line per unit and attempt, appended. Each line goes out
// in one write on a descriptor opened with O_APPEND and is synced before the
// next, so several processes can share the file without torn or interleaved
// lines, and a crash loses at most the unit in progress. When the file ends
// inside a line (an append cut short by a full disk, a quota, a size limit),
// the next record begins with a line end of its own, so that one failed
// append never takes the next record with it.
class AttemptLog {
public:
    AttemptLog() = default;
    ~AttemptLog();
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    // Creates the file if missing. false, with the reason, when it can't be
    // appended to.
    bool Open(const std::string& path, std::string& error);
    bool Append(const nlohmann::ordered_json& entry, std::string& error);
    const std::string& Path() const { return path_; }

private:
    // One write of the whole line, then synced.
    bool Write(const std::string& line, std::string& error);
    // The file's last byte is not a line end.
    bool EndsInsideALine() const;

    std::string path_;
#ifdef _WIN32
    void* file_ = reinterpret_cast<void*>(-1);  // INVALID_HANDLE_VALUE
#else
    int fd_ = -1;
#endif
};

// "2026-12-15T09:57:33.123Z"
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

// This machine's name, empty when it has none.
std::string HostName();

// The result word a log line gives an exit code: "done", "port", "unit",
// "file", "stopped", ...
const char* ResultWord(int exitCode);

}  // namespace korvalith::cli
