#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace korvalith::cli {

// Lines for stdout and stderr from threads that must never wait on either:
// a unit's download goes on while the terminal is held with Ctrl-S or a
// reader of the events has stopped reading. Any thread puts; the thread that
// runs the others takes what was put, in order, and writes it, waiting on the
// streams as long as they take. What waits is bounded: a line that would
// take the queue past kMaxQueuedOutputBytes is dropped and counted.
class OutputQueue {
public:
    enum class Stream { kOut, kErr };
    struct Line {
        Stream to;
        std::string text;  // without its line end
    };
    struct Taken {
        std::vector<Line> lines;
        std::size_t dropped = 0;  // lines dropped since the last Take
    };

    // Never waits on a stream. False when the line was dropped.
    bool Put(Stream to, std::string text);
    Taken Take();

private:
    std::mutex mutex_;
    std::vector<Line> lines_;
    std::size_t bytes_ = 0;
    std::size_t dropped_ = 0;
};

// What a writer says after lines were dropped, on stderr.
std::string DroppedLinesNotice(std::size_t dropped);

}  // namespace korvalith::cli
