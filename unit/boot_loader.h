#pragma once

#include <array>

namespace korvalith {

// Boot loader major, minor, application major, minor: exactly the bytes the
// unit sent, 0x00 for one that did not arrive. Written only by a handshake
// whose STX CONNECT_REPLY was right.
using VersionBytes = std::array<unsigned char, 4>;
const VersionBytes& CurrentVersionBytes();

// STX CONNECT as two single-byte writes; expects STX CONNECT_REPLY, then keeps
// four version bytes. 1 on success, else 0.
int ConnectBootLoader();

// DISCONNECT alone, nothing read. 1 when the byte was written.
int DisconnectUnit();

}  // namespace korvalith
