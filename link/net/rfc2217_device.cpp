#include "link/net/rfc2217_device.h"

#include <algorithm>
#include <cctype>

#include "link/net/io_deadlines.h"

namespace korvalith::net {
namespace {

constexpr std::size_t kReceiveChunk = 4096;
constexpr std::size_t kMaxSpoken = 120;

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

std::unique_ptr<Rfc2217Device> Rfc2217Device::Open(std::unique_ptr<TcpStream> stream,
                                                   std::chrono::milliseconds timeout,
                                                   OpenError& error) {
    std::unique_ptr<Rfc2217Device> device(new Rfc2217Device(std::move(stream)));
    const auto deadline = TcpStream::Clock::now() + timeout;
    device->answers_ = device->client_.Start();
    while (device->client_.GetStage() == ComPortClient::Stage::kNegotiating) {
        if (!device->Take(deadline)) {
            const std::string said = Printable(device->spoken_);
            error = {OpenFailure::kOther, 0,
                     "the device server closed the connection" +
                         (said.empty() ? std::string() : ": " + said)};
            return nullptr;
        }
        if (TcpStream::Clock::now() >= deadline &&
            device->client_.GetStage() == ComPortClient::Stage::kNegotiating) {
            error = {OpenFailure::kSettingsRefused, 0,
                     "the device server did not answer the serial port settings within " +
                         std::to_string(timeout.count()) + " ms"};
            return nullptr;
        }
    }
    if (device->client_.GetStage() == ComPortClient::Stage::kRefused) {
        error = {OpenFailure::kSettingsRefused, 0, device->client_.Refusal()};
        return nullptr;
    }
    error = {};
    return device;
}

bool Rfc2217Device::Take(TcpStream::Clock::time_point deadline) {
    std::uint8_t chunk[kReceiveChunk];
    const int got = stream_->Receive(chunk, sizeof chunk, deadline);
    if (got < 0) return false;
    Decode(chunk, static_cast<std::size_t>(got));
    if (!answers_.empty()) {
        const ByteVector out = std::move(answers_);
        answers_.clear();
        if (!stream_->Send(out.data(), static_cast<int>(out.size()),
                           WriteDeadline(static_cast<int>(out.size()))))
            return !stream_->Lost();
    }
    return true;
}

void Rfc2217Device::Decode(const std::uint8_t* bytes, std::size_t n) {
    ByteVector data;
    std::vector<TelnetEvent> events;
    if (client_.GetStage() != ComPortClient::Stage::kNegotiating) {
        decoder_.Feed(bytes, n, data, events);
        for (const TelnetEvent& event : events) client_.Handle(event, answers_);
        data_.insert(data_.end(), data.begin(), data.end());
        return;
    }
    // While the line is set up, one byte at a time: data that came before
    // the server's answer to the purge is from before the open and is
    // dropped, as the purge of a local port drops it. What it says as text
    // is kept for the message if it hangs up instead.
    for (std::size_t i = 0; i < n; ++i) {
        data.clear();
        events.clear();
        decoder_.Feed(bytes + i, 1, data, events);
        for (const TelnetEvent& event : events) client_.Handle(event, answers_);
        if (data.empty()) continue;
        if (client_.Purged()) {
            data_.insert(data_.end(), data.begin(), data.end());
        } else if (spoken_.size() < kMaxSpoken) {
            spoken_ += static_cast<char>(data[0]);
        }
    }
}

IoResult Rfc2217Device::Read(unsigned char* buffer, int n) {
    if (n <= 0) return {stream_->Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
    const auto deadline = ReadDeadline();
    // What waits in the socket is taken as well, without waiting.
    bool alive = Take(data_.empty() ? deadline : TcpStream::Clock::now());
    while (alive && data_.empty() && TcpStream::Clock::now() < deadline) alive = Take(deadline);
    if (data_.empty()) return {alive ? IoOutcome::kTimedOut : IoOutcome::kLost, 0};
    // Bytes that came before the connection went are still the unit's.
    const int count = static_cast<int>(std::min<std::size_t>(data_.size(), n));
    std::copy_n(data_.begin(), count, buffer);
    data_.erase(data_.begin(), data_.begin() + count);
    return {IoOutcome::kDone, count};
}

IoResult Rfc2217Device::Write(const unsigned char* buffer, int n) {
    if (n < 0) return {IoOutcome::kTimedOut, 0};
    ByteVector wire;
    AppendEscaped(buffer, static_cast<std::size_t>(n), wire);
    if (stream_->Send(wire.data(), static_cast<int>(wire.size()), WriteDeadline(n)))
        return {IoOutcome::kDone, n};
    return {stream_->Lost() ? IoOutcome::kLost : IoOutcome::kTimedOut, 0};
}

}  // namespace korvalith::net
