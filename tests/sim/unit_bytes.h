#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tools/sim/virtual_unit.h"

namespace korvalith::simtest {

using Bytes = std::vector<std::uint8_t>;

// A PROGRAM_WRITE packet as the PC puts it on the line; `checksumError` is
// added to the right checksum.
Bytes Packet(unsigned address, const Bytes& data, int checksumError = 0);
// The same with a length byte that need not match the data (a bad packet).
Bytes PacketWithLength(unsigned address, std::uint8_t n, const Bytes& data);

// Everything the unit does with the bytes, in order.
struct Outcome {
    std::vector<sim::Exchange> exchanges;
    Bytes reply;  // all reply bytes, in order
};
Outcome FeedAll(sim::VirtualUnit& unit, const Bytes& bytes);

Bytes Concat(std::initializer_list<Bytes> parts);

}  // namespace korvalith::simtest
