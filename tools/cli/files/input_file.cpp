#include "tools/cli/files/input_file.h"

#include <cerrno>

namespace korvalith::cli {

InputFileBuffer::int_type InputFileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (error_ != 0) return traits_type::eof();
    const long got = file_.Read(buffer_.data(), buffer_.size());
    if (got <= 0) {
        if (got < 0) error_ = errno ? errno : EIO;
        return traits_type::eof();
    }
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

}  // namespace korvalith::cli
