#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvalith::test {

using Bytes = std::vector<unsigned char>;

// A boot loader command as the unit's side reads it off the line.
struct BootCommand {
    unsigned char code = 0;      // PROGRAM_WRITE, SET_APP_VALID, PMEM_DATA_ERASE or JUMP
    std::uint16_t address = 0;   // PROGRAM_WRITE: start address
    unsigned char checksum = 0;  // PROGRAM_WRITE: as sent
    Bytes data;                  // PROGRAM_WRITE: data; SET_APP_VALID: its two bytes
    int packetIndex = -1;        // PROGRAM_WRITE: 0 for the first packet, then 1, 2, ...
};

// What the unit answers to a command: the bytes to send back, none for silence.
using BootAnswer = std::function<Bytes(const BootCommand&)>;

// STX ACK, the boot loader's answer to every command it accepts.
Bytes AnswerStxAck(const BootCommand& command);

// Splits the PC's byte stream into boot loader commands, however the bytes
// were cut into writes. A byte that begins no command is noted in Errors()
// and skipped, so the parser finds the next STX.
class BootCommandParser {
public:
    std::vector<BootCommand> Feed(const unsigned char* bytes, std::size_t n);
    std::vector<BootCommand> Feed(const Bytes& bytes) { return Feed(bytes.data(), bytes.size()); }

    bool Midway() const { return !partial_.empty(); }  // a command has begun, not ended
    const std::vector<std::string>& Errors() const { return errors_; }

private:
    Bytes partial_;
    int packets_ = 0;
    std::vector<std::string> errors_;
};

// "02 EA" for messages.
std::string HexBytes(const Bytes& bytes);

}  // namespace korvalith::test
