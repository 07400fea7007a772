#pragma once

#include <cstdint>
#include <vector>

#include "link/limits.h"

namespace korvalith::net {

using ByteVector = std::vector<std::uint8_t>;

// Telnet command bytes and the options this program speaks of.
namespace telnet {
constexpr std::uint8_t kSe = 240;    // end of subnegotiation
constexpr std::uint8_t kNop = 241;   // no operation
constexpr std::uint8_t kSb = 250;    // start of subnegotiation
constexpr std::uint8_t kWill = 251;  // the sender will use an option
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;  // the sender asks the other side to use an option
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;  // "interpret as command"; doubled, a data byte 0xFF

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;
}  // namespace telnet

// Something other than data in a telnet stream.
struct TelnetEvent {
    enum class Kind {
        kOption,          // verb (WILL, WONT, DO, DONT) and option
        kSubnegotiation,  // option and payload, unescaped
        kCommand,         // any other command (NOP, GA, DM, ...): verb only
    };
    Kind kind = Kind::kCommand;
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    ByteVector payload;

    bool operator==(const TelnetEvent&) const = default;
};

// Splits what a telnet peer sends into data bytes and events. Bytes may come in
// any pieces: a command cut between two reads is completed by the next.
class TelnetDecoder {
public:
    void Feed(const std::uint8_t* bytes, std::size_t n, ByteVector& data,
              std::vector<TelnetEvent>& events);

    // True once a subnegotiation has run past kMaxSubnegotiationBytes, ended or not: no
    // peer of ours sends one that long, and one that never ends would
    // swallow every byte after it.
    bool Overlong() const { return overlong_; }

private:
    enum class State { kData, kIac, kOption, kSbOption, kSbData, kSbIac };
    void AddToPayload(std::uint8_t b);

    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    TelnetEvent sub_;
    bool overlong_ = false;
};

// Data for the wire: every 0xFF doubled.
void AppendEscaped(const std::uint8_t* bytes, std::size_t n, ByteVector& out);
// IAC verb option.
void AppendOption(std::uint8_t verb, std::uint8_t option, ByteVector& out);
// IAC SB option payload IAC SE, 0xFF doubled inside the payload.
void AppendSubnegotiation(std::uint8_t option, const ByteVector& payload, ByteVector& out);

}  // namespace korvalith::net
