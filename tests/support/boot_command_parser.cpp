#include "tests/support/boot_command_parser.h"

#include <cstdio>

#include "unit/protocol_bytes.h"

namespace korvalith::test {

namespace p = korvalith::protocol;

Bytes AnswerStxAck(const BootCommand&) { return {p::STX, p::ACK}; }

namespace {

// How many bytes the command begun in `partial` takes on the line, STX and
// command byte included, as far as its bytes so far tell; 0 for an unknown
// command byte.
std::size_t CommandLength(const Bytes& partial) {
    if (partial.size() < 2) return 2;
    switch (partial[1]) {
    case p::PROGRAM_WRITE:
        if (partial.size() < 5) return 5;
        return static_cast<std::size_t>(p::kPacketHeaderSize) + partial[4];
    case p::SET_APP_VALID:
        return 4;
    case p::PMEM_DATA_ERASE:
    case p::JUMP:
        return 2;
    default:
        return 0;
    }
}

}  // namespace

std::vector<BootCommand> BootCommandParser::Feed(const unsigned char* bytes, std::size_t n) {
    std::vector<BootCommand> done;
    for (std::size_t k = 0; k < n; ++k) {
        const unsigned char b = bytes[k];
        if (partial_.empty() && b != p::STX) {
            errors_.push_back("byte " + HexBytes({b}) + " where a command should begin");
            continue;
        }
        partial_.push_back(b);
        const std::size_t length = CommandLength(partial_);
        if (length == 0) {
            // A byte the protocol names (a CONNECT where a programming
            // command should be) is named, so that the test's failure says it.
            const char* name = p::NameOf(b);
            errors_.push_back("unknown boot loader command " + HexBytes({b}) +
                              (name ? std::string(" (") + name + ")" : ""));
            partial_.clear();
            continue;
        }
        if (partial_.size() < length) continue;

        BootCommand command;
        command.code = partial_[1];
        if (command.code == p::PROGRAM_WRITE) {
            command.address = static_cast<std::uint16_t>(partial_[2] << 8 | partial_[3]);
            command.checksum = partial_[5];
            command.data.assign(partial_.begin() + p::kPacketHeaderSize, partial_.end());
            command.packetIndex = packets_++;
        } else if (command.code == p::SET_APP_VALID) {
            command.data.assign(partial_.begin() + 2, partial_.end());
        }
        partial_.clear();
        done.push_back(std::move(command));
    }
    return done;
}

std::string HexBytes(const Bytes& bytes) {
    std::string text;
    char cell[4];
    for (unsigned char b : bytes) {
        std::snprintf(cell, sizeof cell, "%02X", b);
        if (!text.empty()) text += ' ';
        text += cell;
    }
    return text;
}

}  // namespace korvalith::test
