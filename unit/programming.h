#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "unit/exchange_result.h"
#include "unit/firmware_image.h"
#include "unit/progress_sink.h"
#include "unit/protocol_bytes.h"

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

// What the boot loader said to JUMP once its STX had come.
enum class JumpAnswer {
    kNotReached,  // the download ended before
    kAck,         // the application runs
    kNak,         // the boot loader holds the application not valid
    kNothing,     // no second byte came
    kOther,       // another byte came
};

// Which byte of an STX ACK reply failed when one ended the download.
enum class AckFault { kNone, kNoStx, kNoAck };

// How a download went. `exchange` says where it stopped: Ok once JUMP's STX
// came, whatever followed; `exchange.command` is the command under way.
struct DownloadResult {
    // Until DownloadCode fills it in, no success.
    ExchangeResult exchange = ExchangeResult::NotRun();
    AckFault ackFault = AckFault::kNone;
    JumpAnswer jump = JumpAnswer::kNotReached;
    int packetsSent = 0;  // PROGRAM_WRITE packets written whole
    int wordsSent = 0;    // program words those packets carried

    bool Ok() const { return exchange.Ok(); }
    // The only end a production line may count as flashed.
    bool ApplicationStarted() const { return Ok() && jump == JumpAnswer::kAck; }
};

// Writes the image into the unit through the link: the packets, SET_APP_VALID,
// PMEM_DATA_ERASE and JUMP. Progress positions go to `progress`.
DownloadResult DownloadCode(Link& link, const FirmwareImage& image, ProgressSink& progress);

}  // namespace korvalith
