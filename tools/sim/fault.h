#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalith::sim {

// One fault the unit can be told to show (--fault KIND[:N]).
enum class FaultKind {
    None,
    Silent,         // answers nothing at all
    BadHandshake,   // answers CONNECT with STX NAK
    NakPacket,      // answers packet N of a session with STX NAK, writes nothing
    NoReplyPacket,  // writes packet N of a session and answers nothing
    ShortRecord,    // upload and restore send CONFIG_DATA and only N record bytes
    JumpNak,        // answers JUMP with STX NAK although the application is valid
    DropLine,       // the line goes down 50 ms after packet N has arrived
};

struct Fault {
    FaultKind kind = FaultKind::None;
    unsigned n = 0;
};

// "silent", "bad-handshake", "nak:N", "no-reply:N", "short-record:N",
// "jump-nak", "drop:N". On a bad text gives nothing and says why in `error`.
std::optional<Fault> ParseFault(std::string_view text, std::string& error);

// The text ParseFault takes, for messages.
std::string DescribeFault(const Fault& fault);

}  // namespace korvalith::sim
