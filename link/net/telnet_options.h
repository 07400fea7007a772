#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "link/net/telnet_codec.h"

namespace korvalith::net {

// The state of every telnet option on both sides, kept so that a request that
// matches the current state is never answered: two peers can't echo each other
// forever. "Local" options are the ones this side uses (WILL/WONT, asked for
// with DO/DONT); "remote" ones the peer uses.
class TelnetOptions {
public:
    // The options this side agrees to use and to let the peer use; every other
    // option is refused.
    TelnetOptions(std::initializer_list<std::uint8_t> local,
                  std::initializer_list<std::uint8_t> remote);

    // WILL option, unless it is on or asked for already.
    void RequestLocal(std::uint8_t option, ByteVector& out);
    // DO option, likewise.
    void RequestRemote(std::uint8_t option, ByteVector& out);

    // Takes WILL, WONT, DO or DONT from the peer; any answer goes to out.
    void Handle(std::uint8_t verb, std::uint8_t option, ByteVector& out);

    bool LocalOn(std::uint8_t option) const { return local_[option] == State::kYes; }
    bool RemoteOn(std::uint8_t option) const { return remote_[option] == State::kYes; }
    // Asked for and not answered yet.
    bool LocalPending(std::uint8_t option) const { return local_[option] == State::kWantYes; }
    bool RemotePending(std::uint8_t option) const { return remote_[option] == State::kWantYes; }

private:
    enum class State : std::uint8_t { kNo, kYes, kWantYes };
    struct Side {
        std::array<State, 256>& state;
        const std::array<bool, 256>& accepted;
        std::uint8_t enable;   // WILL (local) or DO (remote)
        std::uint8_t disable;  // WONT or DONT
    };
    static void Request(Side side, std::uint8_t option, ByteVector& out);
    static void Enable(Side side, std::uint8_t option, ByteVector& out);
    static void Disable(Side side, std::uint8_t option, ByteVector& out);

    Side LocalSide() { return {local_, localAccepted_, telnet::kWill, telnet::kWont}; }
    Side RemoteSide() { return {remote_, remoteAccepted_, telnet::kDo, telnet::kDont}; }

    std::array<State, 256> local_{};
    std::array<State, 256> remote_{};
    std::array<bool, 256> localAccepted_{};
    std::array<bool, 256> remoteAccepted_{};
};

}  // namespace korvalith::net
