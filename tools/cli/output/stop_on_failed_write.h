#pragma once

#include <streambuf>

namespace korvalith::cli {

// stdout as the tool writes it, through to another buffer: a write or a
// flush that fails (the reader of a pipe has gone, a full disk) asks for the
// stop as SIGINT does (RequestStop), so that the exchange in flight ends, the
// unit's state is said on stderr and the log line is written.
class StopOnFailedWrite final : public std::streambuf {
public:
    explicit StopOnFailedWrite(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void Failed();

    std::streambuf* target_;
};

}  // namespace korvalith::cli
