#pragma once

#include <cstdint>
#include <string>

#include "link/net/telnet_codec.h"
#include "link/net/telnet_options.h"

namespace korvalith::net {

// The serial settings a telnet device server is asked for at the start of a
// connection, and the check of each of its answers: binary transfer both ways
// (so every byte value passes), the com port option, 19200 baud, 8 data bits,
// no parity, 1 stop bit, no flow control, and a purge of both directions.
// The settings are asked for once the server has agreed to the com port
// option; an answer counts only when it comes after its request has gone out,
// so a server can't answer in advance what it was never asked.
class Rfc2217Negotiation {
public:
    enum class Stage {
        kNegotiating,
        kReady,    // the options agreed, every request sent and answered as asked; final
        kRefused,  // see Refusal(); final
    };

    Rfc2217Negotiation();

    // The first bytes for the server: the client speaks first.
    ByteVector Start();

    // Takes one event from the server's stream; what to send back goes to out.
    void Handle(const TelnetEvent& event, ByteVector& out);

    // Tells that everything given to `out` so far has gone to the server:
    // answers to requests that went before count from now on.
    void Sent();

    Stage GetStage() const { return stage_; }
    // What the server refused or answered wrongly, in plain words.
    const std::string& Refusal() const { return refusal_; }
    // True once the server has answered the purge: data from before it is stale.
    bool Purged() const { return (answered_ & kPurgeBit) != 0; }

    // The com port commands (client to server; the server answers with 100 more).
    enum Command : std::uint8_t {
        kSetBaudRate = 1,
        kSetDataSize = 2,
        kSetParity = 3,
        kSetStopSize = 4,
        kSetControl = 5,
        kPurgeData = 12,
    };
    static constexpr std::uint8_t kServerOffset = 100;
    static constexpr std::uint32_t kBaudRate = 19200;
    static constexpr std::uint8_t kDataBits = 8;
    static constexpr std::uint8_t kParityNone = 1;
    static constexpr std::uint8_t kOneStopBit = 1;
    static constexpr std::uint8_t kNoFlowControl = 1;
    static constexpr std::uint8_t kPurgeBoth = 3;

private:
    static constexpr unsigned kPurgeBit = 1u << kPurgeData;
    void SendSettings(ByteVector& out);
    void TakeAnswer(const ByteVector& payload);
    void CheckOptions();
    void Refuse(std::string why);

    TelnetOptions options_;
    Stage stage_ = Stage::kNegotiating;
    bool settingsQueued_ = false;  // handed to the caller to send
    bool settingsSent_ = false;    // and gone out
    unsigned answered_ = 0;        // one bit per command answered
    std::string refusal_;
};

}  // namespace korvalith::net
