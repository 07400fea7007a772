#include "link/net/telnet_codec.h"

namespace korvalith::net {

using namespace telnet;

void TelnetDecoder::Feed(const std::uint8_t* bytes, std::size_t n, ByteVector& data,
                         std::vector<TelnetEvent>& events) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = bytes[i];
        switch (state_) {
        case State::kData:
            if (b == kIac) {
                state_ = State::kIac;
            } else {
                data.push_back(b);
            }
            break;
        case State::kIac:
            if (b == kIac) {
                data.push_back(kIac);
                state_ = State::kData;
            } else if (b >= kWill) {
                verb_ = b;
                state_ = State::kOption;
            } else if (b == kSb) {
                state_ = State::kSbOption;
            } else {
                events.push_back({TelnetEvent::Kind::kCommand, b, 0, {}});
                state_ = State::kData;
            }
            break;
        case State::kOption:
            events.push_back({TelnetEvent::Kind::kOption, verb_, b, {}});
            state_ = State::kData;
            break;
        case State::kSbOption:
            sub_ = {TelnetEvent::Kind::kSubnegotiation, kSb, b, {}};
            state_ = State::kSbData;
            break;
        case State::kSbData:
            if (b == kIac) {
                state_ = State::kSbIac;
            } else {
                AddToPayload(b);
            }
            break;
        case State::kSbIac:
            if (b == kIac) {
                AddToPayload(kIac);
                state_ = State::kSbData;
            } else if (b == kSe) {
                events.push_back(std::move(sub_));
                sub_ = {};
                state_ = State::kData;
            } else {
                // A command inside a subnegotiation ends it unfinished; the
                // byte is read as the command it is.
                sub_ = {};
                state_ = State::kIac;
                --i;
            }
            break;
        }
    }
}

void TelnetDecoder::AddToPayload(std::uint8_t b) {
    if (sub_.payload.size() < kMaxSubnegotiationBytes) {
        sub_.payload.push_back(b);
    } else {
        overlong_ = true;
    }
}

void AppendEscaped(const std::uint8_t* bytes, std::size_t n, ByteVector& out) {
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == kIac) out.push_back(kIac);
    }
}

void AppendOption(std::uint8_t verb, std::uint8_t option, ByteVector& out) {
    out.insert(out.end(), {kIac, verb, option});
}

void AppendSubnegotiation(std::uint8_t option, const ByteVector& payload, ByteVector& out) {
    out.insert(out.end(), {kIac, kSb, option});
    AppendEscaped(payload.data(), payload.size(), out);
    out.insert(out.end(), {kIac, kSe});
}

}  // namespace korvalith::net
