#include "link/net/rfc2217_negotiation.h"

#include <array>

namespace korvalith::net {

using namespace telnet;

namespace {

struct Setting {
    Rfc2217Negotiation::Command command;
    const char* name;
    ByteVector value;
};

const std::array<Setting, 6>& Settings() {
    static const std::array<Setting, 6> settings{{
        {Rfc2217Negotiation::kSetBaudRate,
         "baud rate",
         {0, 0, Rfc2217Negotiation::kBaudRate >> 8, Rfc2217Negotiation::kBaudRate & 0xFF}},
        {Rfc2217Negotiation::kSetDataSize, "data bits", {Rfc2217Negotiation::kDataBits}},
        {Rfc2217Negotiation::kSetParity, "parity", {Rfc2217Negotiation::kParityNone}},
        {Rfc2217Negotiation::kSetStopSize, "stop bits", {Rfc2217Negotiation::kOneStopBit}},
        {Rfc2217Negotiation::kSetControl, "flow control", {Rfc2217Negotiation::kNoFlowControl}},
        {Rfc2217Negotiation::kPurgeData, "purge", {Rfc2217Negotiation::kPurgeBoth}},
    }};
    return settings;
}

unsigned AllAnswered() {
    unsigned bits = 0;
    for (const Setting& s : Settings()) bits |= 1u << s.command;
    return bits;
}

std::string Hex(const ByteVector& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text.empty() ? "nothing" : text;
}

}  // namespace

// The binary option both ways, suppress-go-ahead both ways (harmless, and what
// device servers offer), the com port option for this side only. Echo is
// refused: an echo would put our own bytes among the unit's.
Rfc2217Negotiation::Rfc2217Negotiation()
    : options_({kBinary, kSuppressGoAhead, kComPort}, {kBinary, kSuppressGoAhead}) {}

ByteVector Rfc2217Negotiation::Start() {
    ByteVector out;
    options_.RequestLocal(kBinary, out);
    options_.RequestRemote(kBinary, out);
    options_.RequestLocal(kComPort, out);
    return out;
}

void Rfc2217Negotiation::Handle(const TelnetEvent& event, ByteVector& out) {
    switch (event.kind) {
    case TelnetEvent::Kind::kOption:
        options_.Handle(event.verb, event.option, out);
        if (stage_ == Stage::kNegotiating && !settingsQueued_ && options_.LocalOn(kComPort))
            SendSettings(out);
        CheckOptions();
        break;
    case TelnetEvent::Kind::kSubnegotiation:
        if (event.option == kComPort) TakeAnswer(event.payload);
        break;
    case TelnetEvent::Kind::kCommand:
        break;
    }
    if (stage_ == Stage::kNegotiating && settingsSent_ && answered_ == AllAnswered() &&
        options_.LocalOn(kComPort) && options_.LocalOn(kBinary) && options_.RemoteOn(kBinary)) {
        stage_ = Stage::kReady;
    }
}

void Rfc2217Negotiation::Sent() {
    if (settingsQueued_) settingsSent_ = true;
}

void Rfc2217Negotiation::SendSettings(ByteVector& out) {
    settingsQueued_ = true;
    for (const Setting& s : Settings()) {
        ByteVector payload;
        payload.reserve(1 + s.value.size());
        payload.push_back(s.command);
        for (std::uint8_t b : s.value) payload.push_back(b);
        AppendSubnegotiation(kComPort, payload, out);
    }
}

// The server answers each command with the command plus 100 and the value it
// now has; the first answer after the request is the one. Notifications (line
// and modem state), answers before their request and repeats after it are not
// answers and are let pass.
void Rfc2217Negotiation::TakeAnswer(const ByteVector& payload) {
    if (payload.empty() || payload[0] < kServerOffset || stage_ != Stage::kNegotiating ||
        !settingsSent_)
        return;
    const std::uint8_t command = payload[0] - kServerOffset;
    for (const Setting& s : Settings()) {
        if (s.command != command || (answered_ & (1u << command)) != 0) continue;
        const ByteVector value(payload.begin() + 1, payload.end());
        if (value != s.value) {
            Refuse(std::string("the device server answered ") + s.name + " " + Hex(value) +
                   " where " + Hex(s.value) + " was asked for");
            return;
        }
        answered_ |= 1u << command;
        return;
    }
}

void Rfc2217Negotiation::CheckOptions() {
    if (stage_ != Stage::kNegotiating) return;
    if (!options_.LocalOn(kComPort) && !options_.LocalPending(kComPort)) {
        Refuse("the device server does not take the serial port settings (no com port option)");
    } else if ((!options_.LocalOn(kBinary) && !options_.LocalPending(kBinary)) ||
               (!options_.RemoteOn(kBinary) && !options_.RemotePending(kBinary))) {
        Refuse("the device server refuses binary transfer, so not every byte would pass");
    }
}

void Rfc2217Negotiation::Refuse(std::string why) {
    stage_ = Stage::kRefused;
    refusal_ = std::move(why);
}

}  // namespace korvalith::net
