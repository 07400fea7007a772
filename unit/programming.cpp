#include "unit/programming.h"

#include "unit/exchange.h"

namespace korvalith {
namespace {

using namespace protocol;

// Reads the two-byte reply to a single command and tells which byte, if any,
// was wrong.
AckFault ReadAck(Exchange& exchange) {
    if (!exchange.Expect(STX)) return AckFault::kNoStx;
    if (!exchange.Expect(ACK)) return AckFault::kNoAck;
    return AckFault::kNone;
}

JumpAnswer JumpAnswerOf(const ExchangeResult& exchange) {
    // The answer holds JUMP's STX, then the second byte if one came.
    if (exchange.answer.size() < 2) return JumpAnswer::kNothing;
    if (exchange.answer[1] == ACK) return JumpAnswer::kAck;
    if (exchange.answer[1] == NAK) return JumpAnswer::kNak;
    return JumpAnswer::kOther;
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

DownloadResult DownloadCode(Link& link, const FirmwareImage& image, ProgressSink& progress) {
    DownloadResult result;
    Exchange exchange(link);
    const auto ended = [&](AckFault fault = AckFault::kNone) {
        result.exchange = exchange.Result();
        result.ackFault = fault;
        return result;
    };
    const std::size_t count = image.wordCount;
    std::size_t next = 0;
    ProgramPacket packet;
    std::array<std::uint8_t, kPacketHeaderSize + kPacketMaxData> wire{};
    while (next < count) {
        next = GatherPacket(image, next, packet);
        // Set before the packet goes out, so the bar reaches 100 as the last
        // packet is built.
        progress.SetProgress(
            static_cast<int>((static_cast<unsigned>(next) * 100u) / static_cast<unsigned>(count)));
        const int length = EncodePacket(packet, wire);
        exchange.Begin(PROGRAM_WRITE, {STX, ACK}, result.packetsSent + 1, packet.address);
        if (!exchange.WriteBlock(wire.data(), length)) return ended();
        ++result.packetsSent;
        result.wordsSent += packet.n / 2;
        // The boot loader answers every packet with STX ACK.
        if (const AckFault fault = ReadAck(exchange); fault != AckFault::kNone) return ended(fault);
    }

    // SET_APP_VALID carries start-address byte 2 before byte 0.
    exchange.Begin(SET_APP_VALID, {STX, ACK});
    if (!exchange.WriteBytes(
            {STX, SET_APP_VALID, image.startAddressByte2, image.startAddressByte0}))
        return ended();
    if (const AckFault fault = ReadAck(exchange); fault != AckFault::kNone) return ended(fault);

    exchange.Begin(PMEM_DATA_ERASE, {STX, ACK});
    if (!exchange.WriteBytes({STX, PMEM_DATA_ERASE})) return ended();
    if (const AckFault fault = ReadAck(exchange); fault != AckFault::kNone) return ended(fault);

    exchange.Begin(JUMP, {STX, ACK});
    if (!exchange.WriteBytes({STX, JUMP})) return ended();
    if (!exchange.Expect(STX)) return ended(AckFault::kNoStx);
    // Once the boot loader has begun its answer to JUMP the download has
    // done its part; the second byte only says whether the application runs.
    (void)exchange.Take();
    result.jump = JumpAnswerOf(exchange.Result());
    (void)link.SetupPortBuffers();
    return ended();
}

}  // namespace korvalith
