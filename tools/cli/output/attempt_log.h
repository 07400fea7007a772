#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace korvalith::cli {

// --log FILE: one JSON line per unit and attempt (line::AttemptLine), appended. Each line goes out
// in one write on a descriptor opened with O_APPEND and is synced before the
// next, so several processes can share the file without torn or interleaved
// lines, and a crash loses at most the unit in progress. When the file ends
// inside a line (an append cut short by a full disk, a quota, a size limit),
// the next record begins with a line end of its own, so that one failed
// append never takes the next record with it.
//
// A log that is no regular file (/dev/null, a pipe, a terminal) is written
// without the sync, which it has no disk for; its writes never block: a
// reader that takes nothing for kLogWriteWaitMs makes the record not
// written. In a sticky folder anyone may write to (/tmp) the log is neither
// another user's link nor another user's file (tools/common/shared_folder.h).
// Several threads may append at once.
class AttemptLog {
public:
    AttemptLog() = default;
    ~AttemptLog();
    AttemptLog(const AttemptLog&) = delete;
    AttemptLog& operator=(const AttemptLog&) = delete;

    // Creates the file if missing. false, with the reason, when it can't be
    // appended to: a FIFO without a reader is refused at once.
    bool Open(const std::string& path, std::string& error);
    // `line` without its line end.
    bool Append(const std::string& line, std::string& error);
    const std::string& Path() const { return path_; }
    // A record could not be written since the log was opened.
    bool RecordLost() const { return recordLost_; }

private:
    // One write of the whole line, then synced.
    bool Write(const std::string& line, std::string& error);
    // The file's last byte is not a line end.
    bool EndsInsideALine() const;

    std::string path_;
    std::mutex writing_;
    std::atomic<bool> recordLost_{false};
#ifdef _WIN32
    void* file_ = reinterpret_cast<void*>(-1);  // INVALID_HANDLE_VALUE
#else
    int fd_ = -1;
    bool regular_ = true;  // a file on a disk, which the sync reaches
    bool torn_ = false;    // not regular: the last record went out in part
    // Not a regular file: the record in parts as the reader takes them, for
    // kLogWriteWaitMs at most.
    bool WriteToStream(const std::string& record, std::string& error);
#endif
};

// This machine's name, empty when it has none.
std::string HostName();

// The result word a log line gives an exit code: "done", "port", "unit",
// "file", "stopped", ...
const char* ResultWord(int exitCode);

}  // namespace korvalith::cli
