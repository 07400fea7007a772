#include "link/net/rfc2217_device.h"

#include <algorithm>
#include <cctype>

#include "link/net/io_deadlines.h"
#include "link/net/stop_waits.h"

namespace korvalith::net {
namespace {

using Clock = NetStream::Clock;

constexpr std::size_t kReceiveChunk = 1024;

std::string Printable(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (std::isprint(static_cast<unsigned char>(c)))
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::unique_ptr<Rfc2217Device> Rfc2217Device::Open(std::unique_ptr<NetStream> stream,
                                                   std::chrono::milliseconds timeout,
                                                   OpenError& error) {
    auto device = std::make_unique<Rfc2217Device>(std::move(stream));
    if (!device->SetUp(timeout, error)) return nullptr;
    return device;
}

bool Rfc2217Device::SetUp(std::chrono::milliseconds timeout, OpenError& error) {
    const auto deadline = Clock::now() + timeout;
    // The client speaks first: a server may wait to be asked.
    pending_ = client_.Start();
    int got = 1;
    while (client_.GetStage() == Rfc2217Negotiation::Stage::kNegotiating && fault_.empty()) {
        // Each request goes out whole before anything more is read, so that
        // every answer read after it comes after its request.
        const bool sent = Flush(deadline);
        if (stream_->Lost()) {
            got = -1;
            break;
        }
        if (!sent || Clock::now() >= deadline || stream_->Stopped()) {
            got = 0;
            break;
        }
        got = Take(deadline, kReceiveChunk);
        if (got <= 0) break;
    }
    if (!fault_.empty()) {
        error = {OpenFailure::kOther, 0, fault_};
        return false;
    }
    switch (client_.GetStage()) {
    case Rfc2217Negotiation::Stage::kReady:
        FlushNow();
        if (!fault_.empty()) {
            error = {OpenFailure::kOther, 0, fault_};
            return false;
        }
        error = {};
        return true;
    case Rfc2217Negotiation::Stage::kRefused:
        error = {OpenFailure::kSettingsRefused, 0, client_.Refusal()};
        return false;
    case Rfc2217Negotiation::Stage::kNegotiating:
        break;
    }
    if (got < 0) {
        const std::string said = Printable(spoken_);
        error = {OpenFailure::kOther, 0,
                 "the device server closed the connection" +
                     (said.empty() ? std::string() : ": " + said)};
    } else if (stream_->Stopped()) {
        error = {OpenFailure::kOther, 0, "stopped before the serial port was set up"};
    } else {
        error = {OpenFailure::kSettingsRefused, 0,
                 "the device server did not answer the serial port settings within " +
                     std::to_string(timeout.count()) + " ms"};
    }
    return false;
}

int Rfc2217Device::Take(Clock::time_point deadline, std::size_t most) {
    std::uint8_t chunk[kReceiveChunk];
    const int got =
        stream_->Receive(chunk, static_cast<int>(std::min(most, sizeof chunk)), deadline);
    if (got > 0) Decode(chunk, static_cast<std::size_t>(got));
    return got;
}

void Rfc2217Device::Decode(const std::uint8_t* bytes, std::size_t n) {
    ByteVector data;
    std::vector<TelnetEvent> events;
    if (client_.GetStage() != Rfc2217Negotiation::Stage::kNegotiating) {
        decoder_.Feed(bytes, n, data, events);
        for (const TelnetEvent& event : events) client_.Handle(event, pending_);
        Keep(data);
    } else {
        // While the line is set up, one byte at a time: data that came
        // before the server's answer to the purge is from before the open
        // and is dropped, as the purge of a local port drops it. What it
        // says as text is kept for the message if it hangs up instead.
        for (std::size_t i = 0; i < n && fault_.empty(); ++i) {
            data.clear();
            events.clear();
            decoder_.Feed(bytes + i, 1, data, events);
            for (const TelnetEvent& event : events) client_.Handle(event, pending_);
            if (data.empty()) continue;
            if (client_.Purged()) {
                Keep(data);
            } else if (spoken_.size() < kMaxServerWordsKept) {
                spoken_ += static_cast<char>(data[0]);
            }
        }
    }
    if (decoder_.Overlong()) {
        Break("the device server sent a subnegotiation longer than " +
              std::to_string(kMaxSubnegotiationBytes) + " bytes");
    }
}

void Rfc2217Device::Keep(const ByteVector& data) {
    if (data_.size() + data.size() > kMaxUnreadNetworkBytes) {
        Break("the device server sent more than " + std::to_string(kMaxUnreadNetworkBytes) +
              " bytes that nobody read");
        return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
}

bool Rfc2217Device::Flush(Clock::time_point deadline) {
    if (pending_.empty()) return true;
    const int sent = stream_->Send(pending_.data(), static_cast<int>(pending_.size()), deadline);
    pending_.erase(pending_.begin(), pending_.begin() + sent);
    if (!pending_.empty()) return false;
    client_.Sent();
    return true;
}

void Rfc2217Device::FlushNow() {
    if (!Flush(Clock::now()) && pending_.size() > kMaxPendingOptionAnswers && !stream_->Lost()) {
        Break("the device server does not take the answers to its option requests");
    }
}

void Rfc2217Device::Break(std::string why) {
    if (fault_.empty()) fault_ = std::move(why);
}

IoResult Rfc2217Device::Read(unsigned char* buffer, int n) {
    if (n <= 0 || !fault_.empty()) return {Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    const auto deadline = ReadDeadline();
    // What waits in the socket is taken as well, without waiting; no more is
    // taken than the queue has room for.
    int got = 1;
    if (data_.size() < kMaxUnreadNetworkBytes) {
        got = Take(data_.empty() ? deadline : Clock::now(), kMaxUnreadNetworkBytes - data_.size());
        FlushNow();
    }
    // Option traffic alone is no data: wait on for it until the deadline.
    while (got > 0 && fault_.empty() && data_.empty() && Clock::now() < deadline) {
        got = Take(deadline, kMaxUnreadNetworkBytes);
        FlushNow();
    }
    if (!fault_.empty()) return {IoOutcome::kLost, 0};
    if (data_.empty()) return {got < 0 ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    // Bytes that came before the connection went are still the unit's.
    const int count = static_cast<int>(std::min<std::size_t>(data_.size(), n));
    std::copy_n(data_.begin(), count, buffer);
    data_.erase(data_.begin(), data_.begin() + count);
    return {IoOutcome::kDone, count};
}

void Rfc2217Device::DiscardInput() {
    data_.clear();
    int received = 0;
    while (fault_.empty() && received < kMaxDiscardedAtOnce) {
        // No more than the queue holds, so that a chunk of data never counts
        // as too much left unread.
        const int got = Take(Clock::now(), kMaxUnreadNetworkBytes);
        data_.clear();
        if (got <= 0) break;
        received += got;
    }
    FlushNow();
}

IoResult Rfc2217Device::Write(const unsigned char* buffer, int n) {
    if (n < 0) return {IoOutcome::kTimedOut, 0};
    if (Lost()) return {IoOutcome::kLost, 0};
    const auto deadline = WriteDeadline(n);
    // Answers owed to the server, or the rest of a sequence cut before, go
    // first: a byte of data after half a sequence would be read as a command.
    if (!Flush(deadline)) return {Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    ByteVector wire;
    AppendEscaped(buffer, static_cast<std::size_t>(n), wire);
    const int sent = stream_->Send(wire.data(), static_cast<int>(wire.size()), deadline);
    if (sent == static_cast<int>(wire.size())) return {IoOutcome::kDone, n};
    // Cut between the two bytes of an escaped 0xFF: IAC NOP instead of IAC
    // IAC, so that the server's telnet stays in step and the byte this write
    // could not send never reaches the unit.
    if (std::count(wire.begin(), wire.begin() + sent, telnet::kIac) % 2 != 0)
        pending_.push_back(telnet::kNop);
    return {Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
}

}  // namespace korvalith::net
