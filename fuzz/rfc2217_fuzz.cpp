// The RFC 2217 device against a server whose every byte, and the time each
// piece comes, the input chooses: a scripted connection with pieces,
// silences, sends that stop short, the six right answers as one piece, and,
// once open, writes between the reads.
//
// Properties: the open succeeds only where a watcher on the wire sees the com
// port option and binary transfer both ways agreed, all six requests sent,
// and the first answer to each, coming after its request, carrying the value
// asked for. Queued data never passes its bound; the data read is what the
// server sent as data after that purge answer (all of it, unless the server
// broke the protocol). A set-up that is ready or refused stays so.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "link/net/rfc2217_device.h"
#include "link/net/rfc2217_negotiation.h"
#include "link/net/telnet_codec.h"

namespace {

using namespace korvalith;
using namespace korvalith::net;
using namespace korvalith::net::telnet;

#define FUZZ_CHECK(cond)           \
    do {                           \
        if (!(cond)) std::abort(); \
    } while (0)

// The set-up's requests: command and value.
const std::array<ByteVector, 6>& Requests() {
    static const std::array<ByteVector, 6> requests{
        {{1, 0x00, 0x00, 0x4B, 0x00}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {12, 3}}};
    return requests;
}

ByteVector RightAnswers() {
    ByteVector wire;
    for (ByteVector answer : Requests()) {
        answer[0] = static_cast<std::uint8_t>(answer[0] + Rfc2217Negotiation::kServerOffset);
        AppendSubnegotiation(kComPort, answer, wire);
    }
    return wire;
}

// The input as steps. The low three bits of a step's first byte choose it.
class Script {
public:
    enum class Kind { kPiece, kSilence, kSendLimit, kRightAnswers, kWrite, kEnd };
    struct Step {
        Kind kind = Kind::kEnd;
        ByteVector bytes;
        std::size_t limit = 0;
    };

    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Step Peek() const {
        std::size_t at = at_;
        return Parse(at);
    }
    Step Next() { return Parse(at_); }

private:
    Step Parse(std::size_t& at) const {
        if (at >= size_) return {};
        const std::uint8_t head = data_[at++];
        const auto take = [&](std::size_t n) {
            n = std::min(n, size_ - at);
            ByteVector bytes(data_ + at, data_ + at + n);
            at += n;
            return bytes;
        };
        switch (head & 0x07) {
        case 0:
        case 1:
        case 2:
            return {Kind::kPiece, take(at < size_ ? data_[at++] : 0), 0};
        case 3:
            return {Kind::kSilence, {}, 0};
        case 4: {
            const std::size_t limit = at < size_ ? data_[at++] : 0;
            return {Kind::kSendLimit, {}, limit == 255 ? SIZE_MAX : limit};
        }
        case 5:
            return {Kind::kRightAnswers, RightAnswers(), 0};
        default:
            return {Kind::kWrite, take(head >> 3), 0};
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One call on the connection, in the order the calls came.
struct Call {
    bool receive = false;
    ByteVector bytes;  // what the receive gave, or what the send took
};

class ScriptedStream final : public NetStream {
public:
    explicit ScriptedStream(Script& script) : script_(script) {}

    void Watch(const Rfc2217Device* device) { device_ = device; }
    const std::vector<Call>& Calls() const { return calls_; }

    int Receive(std::uint8_t* buffer, int n, Clock::time_point) override {
        if (device_) FUZZ_CHECK(device_->Queued() <= kMaxUnreadNetworkBytes);
        if (lost_) return -1;
        while (left_.empty()) {
            Script::Step step = script_.Next();
            switch (step.kind) {
            case Script::Kind::kEnd:
                lost_ = true;
                return -1;
            case Script::Kind::kSilence:
                return 0;
            case Script::Kind::kSendLimit:
                limit_ = step.limit;
                break;
            case Script::Kind::kWrite:
                break;  // the client's, done between reads
            case Script::Kind::kPiece:
            case Script::Kind::kRightAnswers:
                left_ = std::move(step.bytes);
                break;
            }
        }
        const std::size_t count = std::min(left_.size(), static_cast<std::size_t>(n));
        std::copy_n(left_.begin(), count, buffer);
        calls_.push_back({true, ByteVector(left_.begin(), left_.begin() + count)});
        left_.erase(left_.begin(), left_.begin() + count);
        return static_cast<int>(count);
    }

    int Send(const std::uint8_t* bytes, int n, Clock::time_point) override {
        // What waits to go out is bounded: answers to one received piece at
        // most, the requests, a write's escaped bytes.
        FUZZ_CHECK(n >= 0 && n <= 2048);
        const std::size_t count = std::min(static_cast<std::size_t>(n), limit_);
        calls_.push_back({false, ByteVector(bytes, bytes + count)});
        return static_cast<int>(count);
    }

    bool Lost() const override { return lost_; }

private:
    Script& script_;
    const Rfc2217Device* device_ = nullptr;
    ByteVector left_;
    std::size_t limit_ = SIZE_MAX;
    bool lost_ = false;
    std::vector<Call> calls_;
};

// What a watcher on the wire makes of the calls.
struct Watch {
    std::optional<std::size_t> readyAtCall;  // where the set-up could be done
    std::size_t purgeEvent = 0;              // the counted purge answer
    ByteVector dataAfterPurge;
};

Watch WatchWire(const std::vector<Call>& calls, std::size_t openCalls) {
    TelnetDecoder fromClient, fromServer;
    std::array<std::optional<std::size_t>, 6> requestSent;  // call index
    std::array<std::optional<bool>, 6> firstAnswerRight;
    bool comPortDo = false, binaryDo = false, binaryWill = false;
    std::size_t event = 0;
    Watch watch;
    ByteVector data;
    std::vector<TelnetEvent> events;
    for (std::size_t call = 0; call < calls.size(); ++call) {
        for (std::uint8_t b : calls[call].bytes) {
            data.clear();
            events.clear();
            if (!calls[call].receive) {
                fromClient.Feed(&b, 1, data, events);
                for (const TelnetEvent& e : events) {
                    if (e.kind != TelnetEvent::Kind::kSubnegotiation || e.option != kComPort)
                        continue;
                    for (std::size_t r = 0; r < 6; ++r)
                        if (e.payload == Requests()[r] && !requestSent[r]) requestSent[r] = call;
                }
                continue;
            }
            fromServer.Feed(&b, 1, data, events);
            for (const TelnetEvent& e : events) {
                ++event;
                if (e.kind == TelnetEvent::Kind::kOption) {
                    if (e.option == kComPort && (e.verb == kDo || e.verb == kDont))
                        comPortDo = e.verb == kDo;
                    if (e.option == kBinary && (e.verb == kDo || e.verb == kDont))
                        binaryDo = e.verb == kDo;
                    if (e.option == kBinary && (e.verb == kWill || e.verb == kWont))
                        binaryWill = e.verb == kWill;
                }
                if (e.kind == TelnetEvent::Kind::kSubnegotiation && e.option == kComPort &&
                    !e.payload.empty()) {
                    for (std::size_t r = 0; r < 6; ++r) {
                        const ByteVector& asked = Requests()[r];
                        if (e.payload[0] != asked[0] + Rfc2217Negotiation::kServerOffset ||
                            !requestSent[r] || *requestSent[r] >= call || firstAnswerRight[r])
                            continue;
                        firstAnswerRight[r] = ByteVector(e.payload.begin() + 1, e.payload.end()) ==
                                              ByteVector(asked.begin() + 1, asked.end());
                        if (r == 5 && *firstAnswerRight[r]) watch.purgeEvent = event;
                    }
                }
                const bool allRight = std::all_of(firstAnswerRight.begin(), firstAnswerRight.end(),
                                                  [](auto right) { return right && *right; });
                if (!watch.readyAtCall && call < openCalls && comPortDo && binaryDo && binaryWill &&
                    allRight)
                    watch.readyAtCall = call;
            }
            if (watch.purgeEvent != 0)
                watch.dataAfterPurge.insert(watch.dataAfterPurge.end(), data.begin(), data.end());
        }
    }
    return watch;
}

// The set-up on its own, over the same pieces: once ready or refused it
// stays so, whatever comes after.
void CheckStagesAreFinal(const std::vector<Call>& calls) {
    Rfc2217Negotiation client;
    ByteVector out = client.Start();
    TelnetDecoder decoder;
    auto settled = Rfc2217Negotiation::Stage::kNegotiating;
    for (const Call& call : calls) {
        if (!call.receive) {
            client.Sent();
            continue;
        }
        ByteVector data;
        std::vector<TelnetEvent> events;
        decoder.Feed(call.bytes.data(), call.bytes.size(), data, events);
        for (const TelnetEvent& e : events) {
            client.Handle(e, out);
            if (settled != Rfc2217Negotiation::Stage::kNegotiating)
                FUZZ_CHECK(client.GetStage() == settled);
            settled = client.GetStage();
            if (settled == Rfc2217Negotiation::Stage::kRefused)
                FUZZ_CHECK(!client.Refusal().empty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script(data, size);
    auto owned = std::make_unique<ScriptedStream>(script);
    ScriptedStream& stream = *owned;
    Rfc2217Device device(std::move(owned));
    stream.Watch(&device);
    OpenError error;
    const bool open = device.SetUp(std::chrono::milliseconds(3000), error);
    const std::size_t openCalls = stream.Calls().size();
    if (!open) {
        FUZZ_CHECK(!error.detail.empty() && error.kind != OpenFailure::kNone);
        CheckStagesAreFinal(stream.Calls());
        return 0;
    }

    ByteVector read;
    IoResult r;
    int reads = 0;
    for (;;) {
        const Script::Step next = script.Peek();
        if (next.kind == Script::Kind::kWrite) {
            script.Next();
            (void)device.Write(next.bytes.data(), static_cast<int>(next.bytes.size()));
            continue;
        }
        unsigned char buffer[64];
        const int n = 1 + (reads++ * 5) % 64;
        r = device.Read(buffer, n);
        FUZZ_CHECK(r.count >= 0 && r.count <= n);
        FUZZ_CHECK(r.Done() == (r.count > 0));
        read.insert(read.end(), buffer, buffer + r.count);
        FUZZ_CHECK(device.Queued() <= kMaxUnreadNetworkBytes);
        if (r.outcome == IoOutcome::kLost) break;
    }
    FUZZ_CHECK(device.Lost());

    const Watch watch = WatchWire(stream.Calls(), openCalls);
    FUZZ_CHECK(watch.readyAtCall.has_value());
    FUZZ_CHECK(read.size() <= watch.dataAfterPurge.size());
    FUZZ_CHECK(std::equal(read.begin(), read.end(), watch.dataAfterPurge.begin()));
    if (device.Fault().empty()) FUZZ_CHECK(read == watch.dataAfterPurge);
    CheckStagesAreFinal(stream.Calls());
    return 0;
}
