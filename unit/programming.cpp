#include "unit/programming.h"

#include <string>

#include "link/serial_link.h"
#include "unit/exchange.h"
#include "unit/service_state.h"

namespace korvalith {
namespace {

using namespace protocol;

// Reads the two-byte reply to a single command and tells which byte, if any,
// was wrong.
enum class Reply { Ok, FirstNotStx, SecondNotAck };

Reply ReadAck(Exchange& exchange) {
    if (!exchange.Expect(STX)) return Reply::FirstNotStx;
    if (!exchange.Expect(ACK)) return Reply::SecondNotAck;
    return Reply::Ok;
}

// After SET_APP_VALID and PMEM_DATA_ERASE, unlike after a packet, a missing
// STX ends the download silently and only a wrong second byte is reported.
bool ClosingCommandAcknowledged(Exchange& exchange, Reporter& reporter, const char* noAckLine) {
    switch (ReadAck(exchange)) {
    case Reply::FirstNotStx:
        return false;
    case Reply::SecondNotAck:
        reporter.AppendLine(noAckLine);
        return false;
    case Reply::Ok:
        break;
    }
    return true;
}

}  // namespace

std::size_t GatherPacket(const FirmwareImage& image, std::size_t next, ProgramPacket& packet) {
    packet = ProgramPacket{};
    packet.address = image.words[next].address;
    const std::size_t count = image.wordCount;
    for (;;) {
        const ImageWord& word = image.words[next];
        packet.data[packet.n] = word.byte0;
        packet.data[packet.n + 1] = word.byte1;
        packet.checksum = static_cast<std::uint8_t>(packet.checksum + word.byte0 + word.byte1);
        packet.n = static_cast<std::uint8_t>(packet.n + 2);
        ++next;

        // The address after the word, without 16-bit wrap: a word at 0xFFFE
        // ends at 0x10000, a multiple of 64, and so ends its packet.
        const unsigned following = word.address + 2u;
        if (next >= count) break;
        if (image.words[next].address != following) break;  // gap, step back or repeat
        if (following % kPacketBoundary == 0) break;
        if (packet.n >= kPacketMaxData) break;
    }
    return next;
}

int EncodePacket(const ProgramPacket& packet,
                 std::array<std::uint8_t, kPacketHeaderSize + kPacketMaxData>& out) {
    out[0] = STX;
    out[1] = PROGRAM_WRITE;
    out[2] = static_cast<std::uint8_t>(packet.address >> 8);
    out[3] = static_cast<std::uint8_t>(packet.address & 0xFF);
    out[4] = packet.n;
    out[5] = packet.checksum;
    for (int k = 0; k < packet.n; ++k) out[kPacketHeaderSize + k] = packet.data[k];
    return kPacketHeaderSize + packet.n;
}

ExchangeResult DownloadCode(Link& link, const FirmwareImage& image, Reporter& reporter) {
    Exchange exchange(link);
    const std::size_t count = image.wordCount;
    std::size_t next = 0;
    int packetNumber = 0;
    ProgramPacket packet;
    std::array<std::uint8_t, kPacketHeaderSize + kPacketMaxData> wire{};
    while (next < count) {
        next = GatherPacket(image, next, packet);
        // Set before the packet goes out, so the bar reaches 100 as the last
        // packet is built.
        reporter.SetProgress(
            static_cast<int>((static_cast<unsigned>(next) * 100u) / static_cast<unsigned>(count)));
        const int length = EncodePacket(packet, wire);
        exchange.Begin(PROGRAM_WRITE, {STX, ACK}, ++packetNumber, packet.address);
        if (!exchange.WriteBlock(wire.data(), length)) return exchange.Result();
        // The boot loader answers every packet with STX ACK; only a missing
        // STX is worth a line.
        switch (ReadAck(exchange)) {
        case Reply::FirstNotStx:
            reporter.AppendLine("No ACK response after PROGRAM_WRITE");
            return exchange.Result();
        case Reply::SecondNotAck:
            return exchange.Result();
        case Reply::Ok:
            break;
        }
    }

    // SET_APP_VALID carries start-address byte 2 before byte 0.
    exchange.Begin(SET_APP_VALID, {STX, ACK});
    if (!exchange.WriteBytes(
            {STX, SET_APP_VALID, image.startAddressByte2, image.startAddressByte0}))
        return exchange.Result();
    if (!ClosingCommandAcknowledged(exchange, reporter, "No ACK response after SET_APP_VALID")) {
        return exchange.Result();
    }

    exchange.Begin(PMEM_DATA_ERASE, {STX, ACK});
    if (!exchange.WriteBytes({STX, PMEM_DATA_ERASE})) return exchange.Result();
    if (!ClosingCommandAcknowledged(exchange, reporter, "No ACK response after PMEM_DATA_ERASE")) {
        return exchange.Result();
    }

    exchange.Begin(JUMP, {STX, ACK});
    if (!exchange.WriteBytes({STX, JUMP})) return exchange.Result();
    if (!exchange.Expect(STX)) return exchange.Result();
    // Once the boot loader has begun its answer to JUMP the download has
    // done its part; the second byte only says whether the application runs.
    const unsigned char answer = exchange.Take();
    if (answer == ACK)
        reporter.AppendLine("Jumping to Main Application");
    else if (answer == NAK)
        reporter.AppendLine("Main Application not valid");
    else
        reporter.AppendLine("Invalid response after JUMP command");
    (void)link.SetupBuffers();
    return exchange.Result();
}

int DownloadCode(const FirmwareImage& image, Reporter& reporter) {
    return DownloadCode(DefaultLink(), image, reporter).Ok() ? 1 : 0;
}

int DownloadCode(Reporter& reporter) { return DownloadCode(WindowState().image, reporter); }

}  // namespace korvalith
