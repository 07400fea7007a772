#include "link/net/telnet_options.h"

namespace korvalith::net {

using namespace telnet;

TelnetOptions::TelnetOptions(std::initializer_list<std::uint8_t> local,
                             std::initializer_list<std::uint8_t> remote) {
    for (std::uint8_t option : local) localAccepted_[option] = true;
    for (std::uint8_t option : remote) remoteAccepted_[option] = true;
}

void TelnetOptions::RequestLocal(std::uint8_t option, ByteVector& out) {
    Request(LocalSide(), option, out);
}

void TelnetOptions::RequestRemote(std::uint8_t option, ByteVector& out) {
    Request(RemoteSide(), option, out);
}

void TelnetOptions::Handle(std::uint8_t verb, std::uint8_t option, ByteVector& out) {
    switch (verb) {
    case kDo:
        Enable(LocalSide(), option, out);
        break;
    case kDont:
        Disable(LocalSide(), option, out);
        break;
    case kWill:
        Enable(RemoteSide(), option, out);
        break;
    case kWont:
        Disable(RemoteSide(), option, out);
        break;
    default:
        break;
    }
}

void TelnetOptions::Request(Side side, std::uint8_t option, ByteVector& out) {
    if (side.state[option] != State::kNo) return;
    side.state[option] = State::kWantYes;
    AppendOption(side.enable, option, out);
}

// The peer asks for the option (or agrees to our request).
void TelnetOptions::Enable(Side side, std::uint8_t option, ByteVector& out) {
    switch (side.state[option]) {
    case State::kNo:
        if (side.accepted[option]) {
            side.state[option] = State::kYes;
            AppendOption(side.enable, option, out);
        } else {
            AppendOption(side.disable, option, out);
        }
        break;
    case State::kWantYes:
        side.state[option] = State::kYes;  // the answer to our request
        break;
    case State::kYes:
        break;
    }
}

// The peer refuses the option, or stops it.
void TelnetOptions::Disable(Side side, std::uint8_t option, ByteVector& out) {
    switch (side.state[option]) {
    case State::kYes:
        side.state[option] = State::kNo;
        AppendOption(side.disable, option, out);
        break;
    case State::kWantYes:
        side.state[option] = State::kNo;  // our request refused
        break;
    case State::kNo:
        break;
    }
}

}  // namespace korvalith::net
