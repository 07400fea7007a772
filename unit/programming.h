#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "unit/exchange_result.h"
#include "unit/firmware_image.h"
#include "unit/protocol_bytes.h"
#include "unit/reporter.h"

namespace korvalith {

// One PROGRAM_WRITE packet: consecutive words, 2 to 32 data bytes, never across
// a multiple of 64 in the address space.
struct ProgramPacket {
    std::uint16_t address = 0;
    std::uint8_t n = 0;
    std::uint8_t checksum = 0;  // sum of the data bytes modulo 0x100
    std::array<std::uint8_t, protocol::kPacketMaxData> data{};
};

// Gathers the packet that starts at image word `next` and gives the index of
// the word after it. `next` must be below the word count.
std::size_t GatherPacket(const FirmwareImage& image, std::size_t next, ProgramPacket& packet);

// The packet as it goes on the line: STX, PROGRAM_WRITE, address high and low,
// n, checksum, data. Gives the length, 6 + n.
int EncodePacket(
    const ProgramPacket& packet,
    std::array<std::uint8_t, protocol::kPacketHeaderSize + protocol::kPacketMaxData>& out);

// Writes the image into the unit through the link: the packets, SET_APP_VALID,
// PMEM_DATA_ERASE and JUMP. Ok when JUMP was answered with STX, whatever
// followed. Lines and progress positions go to the reporter.
ExchangeResult DownloadCode(Link& link, const FirmwareImage& image, Reporter& reporter);

// The same on the default link: 1 on success, else 0.
int DownloadCode(const FirmwareImage& image, Reporter& reporter);
int DownloadCode(Reporter& reporter);  // TheFirmwareImage()

}  // namespace korvalith
