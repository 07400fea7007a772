#include "tools/cli/report/log_line_reader.h"

#include <algorithm>
#include <cstring>

namespace korvalith::cli {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

LogLineReader::LogLineReader(std::istream& in, std::size_t maxLine)
    : in_(in), maxLine_(maxLine), buffer_(kChunk) {
    line_.reserve(std::min(maxLine, kChunk));
}

bool LogLineReader::Fill() {
    if (eof_) return false;
    begin_ = 0;
    end_ = 0;
    in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    if (!in_) {
        eof_ = true;
        failed_ = in_.bad();
    }
    return end_ > 0;
}

bool LogLineReader::Next(Line& line) {
    line_.clear();
    bool tooLong = false;
    bool any = false;
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            if (failed_ || !any) return false;
            break;  // the last line, without its LF
        }
        any = true;
        const char* start = buffer_.data() + begin_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
        const std::size_t n = lf ? static_cast<std::size_t>(lf - start) : end_ - begin_;
        if (!tooLong) {
            // One more byte than the bound may be a CR that goes.
            if (line_.size() + n > maxLine_ + 1) {
                tooLong = true;
                line_.clear();
            } else {
                line_.append(start, n);
            }
        }
        begin_ += n;
        if (lf) {
            ++begin_;
            break;
        }
    }
    if (!tooLong && !line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > maxLine_) {
        tooLong = true;
        line_.clear();
    }
    line.text = line_;
    line.number = ++number_;
    line.tooLong = tooLong;
    return true;
}

}  // namespace korvalith::cli
