#include "unit/boot_loader.h"

#include "link/serial_link.h"
#include "unit/protocol_bytes.h"

namespace korvalith {
namespace {
VersionBytes versionBytes{};
}  // namespace

const VersionBytes& CurrentVersionBytes() { return versionBytes; }

int ConnectBootLoader() {
    using namespace protocol;
    // STX and the command go out as two writes of their own; the port was
    // purged when it opened, so nothing stale is waiting.
    if (!WriteByte(STX)) return 0;
    if (!WriteByte(CONNECT)) return 0;
    if (ReadByte() != STX) return 0;
    if (ReadByte() != CONNECT_REPLY) return 0;
    // The version bytes are not tested: one that does not come reads as 0x00
    // and the handshake still counts; but not when the device went away
    // during the answer, for then no later command can reach the unit.
    VersionBytes received{};
    for (auto& byte : received) byte = ReadByte();
    if (PortLost()) return 0;
    versionBytes = received;
    return 1;
}

int DisconnectUnit() { return WriteByte(protocol::DISCONNECT); }

}  // namespace korvalith
