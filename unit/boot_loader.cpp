#include "unit/boot_loader.h"

#include "unit/exchange.h"
#include "unit/protocol_bytes.h"

namespace korvalith {

ExchangeResult ConnectBootLoader(Link& link, VersionBytes& versions) {
    using namespace protocol;
    Exchange exchange(link);
    exchange.Begin(CONNECT, {STX, CONNECT_REPLY});
    // STX and the command go out as two writes of their own; the port was
    // purged when it opened, so nothing stale is waiting.
    if (exchange.WriteBytes({STX, CONNECT}) && exchange.Expect(STX) &&
        exchange.Expect(CONNECT_REPLY)) {
        // The version bytes are not tested: one that does not come reads as
        // 0x00 and the handshake still counts; but not when the device went
        // away during the answer, for then no later command can reach the unit.
        VersionBytes received{};
        for (auto& byte : received) byte = exchange.Take();
        if (exchange.StillThere()) versions = received;
    }
    return exchange.Result();
}

ExchangeResult DisconnectUnit(Link& link) {
    Exchange exchange(link);
    exchange.Begin(protocol::DISCONNECT, {});
    exchange.WriteBytes({protocol::DISCONNECT});
    return exchange.Result();
}

}  // namespace korvalith
