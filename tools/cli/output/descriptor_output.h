#pragma once

#include <array>
#include <streambuf>

namespace korvalith::cli {

// stdout or stderr on POSIX, written straight to the descriptor. A write that
// a signal cuts short goes on where it stopped: a station's first SIGINT only
// asks to finish, and must not turn a terminal held with Ctrl-S, or a reader
// that pauses, into a failed stdout. After a stop at once (StopSignal) it
// fails instead, so that a stream that takes nothing can't hold the end.
// What it holds goes out at each flush, when full, and when destroyed.
class DescriptorOutput final : public std::streambuf {
public:
    explicit DescriptorOutput(int fd);
    ~DescriptorOutput() override;
    DescriptorOutput(const DescriptorOutput&) = delete;
    DescriptorOutput& operator=(const DescriptorOutput&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool Drain();

    int fd_;
    bool failed_ = false;
    std::array<char, 16 * 1024> buffer_{};
};

}  // namespace korvalith::cli
