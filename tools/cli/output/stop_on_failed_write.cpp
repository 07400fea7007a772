#include "tools/cli/output/stop_on_failed_write.h"

#include "tools/cli/stop_signals.h"

namespace korvalith::cli {

StopOnFailedWrite::int_type StopOnFailedWrite::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (traits_type::eq_int_type(target_->sputc(traits_type::to_char_type(c)),
                                 traits_type::eof())) {
        Failed();
        return traits_type::eof();
    }
    return c;
}

std::streamsize StopOnFailedWrite::xsputn(const char* s, std::streamsize n) {
    const std::streamsize put = target_->sputn(s, n);
    if (put != n) Failed();
    return put;
}

int StopOnFailedWrite::sync() {
    if (target_->pubsync() != 0) {
        Failed();
        return -1;
    }
    return 0;
}

void StopOnFailedWrite::Failed() { RequestStop(kStopClosedOutput); }

}  // namespace korvalith::cli
