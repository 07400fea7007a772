#pragma once

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>

namespace korvalith::cli {

// A stream buffer that hands what is written on one whole line at a time,
// without its end: flushing does not break a line. A line longer than
// kMaxHeldLineBytes goes on in pieces of that size, so nothing is held
// without bound. A last unended line goes on when the buffer is destroyed.
class WholeLines final : public std::streambuf {
public:
    using Sink = std::function<void(const std::string& line)>;
    explicit WholeLines(Sink sink) : sink_(std::move(sink)) {}
    ~WholeLines() override;
    WholeLines(const WholeLines&) = delete;
    WholeLines& operator=(const WholeLines&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    void Put(char c);

    Sink sink_;
    std::string pending_;
};

}  // namespace korvalith::cli
