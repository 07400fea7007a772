#include "tests/net/scripted_stream.h"

#include <algorithm>

namespace korvalith::net::test {

int ScriptedStream::Receive(std::uint8_t* buffer, int n, Clock::time_point) {
    if (incoming_.empty() || n <= 0) return 0;
    ByteVector& piece = incoming_.front();
    const std::size_t count = std::min(piece.size(), static_cast<std::size_t>(n));
    std::copy_n(piece.begin(), count, buffer);
    piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
    if (piece.empty()) incoming_.pop_front();
    return static_cast<int>(count);
}

int ScriptedStream::Send(const std::uint8_t* bytes, int n, Clock::time_point) {
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), takeAtMost_);
    const ByteVector taken(bytes, bytes + count);
    sent_.insert(sent_.end(), taken.begin(), taken.end());
    if (server_) Say(server_->Receive(taken));
    return static_cast<int>(count);
}

}  // namespace korvalith::net::test
