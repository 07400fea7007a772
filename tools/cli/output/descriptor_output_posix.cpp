#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "tools/cli/output/descriptor_output.h"
#include "tools/cli/stop_signals.h"

namespace korvalith::cli {

DescriptorOutput::DescriptorOutput(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

DescriptorOutput::~DescriptorOutput() { (void)Drain(); }

bool DescriptorOutput::Drain() {
    const char* next = pbase();
    const char* end = pptr();
    while (next < end && !failed_) {
        const ssize_t put = write(fd_, next, static_cast<std::size_t>(end - next));
        if (put > 0) {
            next += put;
        } else if (put < 0 && errno == EINTR && !StopSignal()) {
            continue;
        } else {
            failed_ = true;
        }
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return !failed_;
}

DescriptorOutput::int_type DescriptorOutput::overflow(int_type c) {
    if (!Drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize DescriptorOutput::xsputn(const char* s, std::streamsize n) {
    std::streamsize done = 0;
    while (done < n) {
        if (pptr() == epptr() && !Drain()) break;
        const std::streamsize room = epptr() - pptr();
        const std::streamsize part = std::min(room, n - done);
        std::memcpy(pptr(), s + done, static_cast<std::size_t>(part));
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int DescriptorOutput::sync() { return Drain() ? 0 : -1; }

}  // namespace korvalith::cli
