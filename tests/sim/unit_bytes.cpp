/*
 * Builds byte strings for the virtual unit and feeds them to it, gathering what comes back. Packet
 * relies on PacketWithLength for the layout and then shifts the checksum if asked.
 */
#include "tests/sim/unit_bytes.h"

namespace korvalith::simtest {

Bytes PacketWithLength(unsigned address, std::uint8_t n, const Bytes& data) {
    unsigned sum = 0;
    for (std::uint8_t byte : data) sum += byte;
    Bytes packet = {0x02,
                    0xE3,
                    static_cast<std::uint8_t>(address >> 8),
                    static_cast<std::uint8_t>(address & 0xFF),
                    n,
                    static_cast<std::uint8_t>(sum)};
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

Bytes Packet(unsigned address, const Bytes& data, int checksumError) {
    Bytes packet = PacketWithLength(address, static_cast<std::uint8_t>(data.size()), data);
    packet[5] = static_cast<std::uint8_t>(packet[5] + checksumError);
    return packet;
}

Outcome FeedAll(sim::VirtualUnit& unit, const Bytes& bytes) {
    Outcome outcome;
    for (std::uint8_t byte : bytes) {
        // Feed gives an exchange only at the byte that completes one. Its reply is copied before
        // the exchange is moved away.
        if (auto exchange = unit.Feed(byte)) {
            outcome.reply.insert(outcome.reply.end(), exchange->reply.begin(),
                                 exchange->reply.end());
            outcome.exchanges.push_back(std::move(*exchange));
        }
    }
    return outcome;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace korvalith::simtest
