#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace korvalith::cli {

// Splits a stream into lines in one pass, holding at most `maxLine` bytes of
// a line: a longer line is read on to its end without being kept, and comes
// back marked too long. A CR before the LF is taken off; the last line needs
// no LF.
class LogLineReader {
public:
    struct Line {
        std::string_view text;  // empty for a line that is too long
        long long number = 0;   // from 1
        bool tooLong = false;
    };

    LogLineReader(std::istream& in, std::size_t maxLine);

    // false at the end of the stream, or when reading failed (Failed()).
    bool Next(Line& line);
    // The stream broke off with an error, not at its end.
    bool Failed() const { return failed_; }

private:
    bool Fill();

    std::istream& in_;
    std::size_t maxLine_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;  // the unread part of buffer_
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    long long number_ = 0;
    std::string line_;
};

}  // namespace korvalith::cli
