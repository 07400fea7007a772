/*
 * Gathers written characters in pending_ and calls the sink at each newline; single characters and
 * blocks both go through Put, so they are cut alike.
 */
#include "tools/cli/output/whole_lines.h"

#include "tools/cli/limits.h"

namespace korvalith::cli {

WholeLines::~WholeLines() {
    if (!pending_.empty()) sink_(pending_);
}

WholeLines::int_type WholeLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Put(traits_type::to_char_type(c));
    return c;
}

std::streamsize WholeLines::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
    return n;
}

void WholeLines::Put(char c) {
    if (c != '\n' && pending_.size() < kMaxHeldLineBytes) {
        pending_ += c;
        return;
    }
    // Reached by a newline, which is dropped, or by a character that finds pending_ full, which
    // starts the next piece.
    sink_(pending_);
    pending_.clear();
    if (c != '\n') pending_ += c;
}

}  // namespace korvalith::cli
