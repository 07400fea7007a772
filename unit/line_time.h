#pragma once

#include <cstdint>

#include "unit/protocol_bytes.h"

namespace korvalith {

// The unit's line: 19200 baud, and a byte takes a start bit, 8 data bits and
// a stop bit.
inline constexpr int kLineBaud = 19200;
inline constexpr int kBitsPerByte = 10;
inline constexpr double kSecondsPerByte = static_cast<double>(kBitsPerByte) / kLineBaud;

// Every byte a whole download puts on the line, both ways: each PROGRAM_WRITE
// packet (its header and two bytes a word) with its STX ACK answer, then
// SET_APP_VALID with its two address bytes, PMEM_DATA_ERASE and JUMP, each
// with its answer. The protocol is stop-and-wait, so nothing overlaps and
// these bytes at kSecondsPerByte are the least time the download can take.
constexpr std::uint64_t DownloadLineBytes(std::uint64_t words, std::uint64_t packets) {
    constexpr std::uint64_t kReplyBytes = 2;  // STX ACK
    constexpr std::uint64_t kClosingBytes =
        (4 + kReplyBytes) + (2 + kReplyBytes) + (2 + kReplyBytes);
    return packets * (protocol::kPacketHeaderSize + kReplyBytes) + 2 * words + kClosingBytes;
}

}  // namespace korvalith
