#pragma once

#include <array>

#include "link/link.h"
#include "unit/exchange_result.h"

namespace korvalith {

// Boot loader major, minor, application major, minor: exactly the bytes the
// unit sent, 0x00 for one that did not arrive. Written only by a handshake
// whose STX CONNECT_REPLY was right.
using VersionBytes = std::array<unsigned char, 4>;

// STX CONNECT as two single-byte writes; expects STX CONNECT_REPLY, then keeps
// four version bytes in `versions`.
ExchangeResult ConnectBootLoader(Link& link, VersionBytes& versions);

// DISCONNECT alone, nothing read.
ExchangeResult DisconnectUnit(Link& link);

}  // namespace korvalith
