#include "tools/sim/virtual_unit.h"

#include <cstdio>

#include "unit/protocol_bytes.h"

namespace korvalith::sim {
namespace {

namespace p = korvalith::protocol;

std::string Hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// A byte as the protocol names it, for the log.
std::string Name(std::uint8_t byte) { return p::NameOf(byte); }

// An exchange that only tells what the unit made of the bytes.
Exchange Note(std::string what) {
    Exchange exchange;
    exchange.what = std::move(what);
    return exchange;
}

Exchange Answer(std::string what, std::initializer_list<std::uint8_t> reply) {
    Exchange exchange = Note(std::move(what));
    exchange.reply.reserve(reply.size());
    for (std::uint8_t byte : reply) exchange.reply.push_back(byte);
    return exchange;
}

// Why the boot loader refuses a packet, or nullptr when it takes it.
const char* PacketProblem(unsigned address, unsigned n, std::uint8_t checksum,
                          const std::uint8_t* data) {
    if (n < 2 || n > static_cast<unsigned>(p::kPacketMaxData) || n % 2 != 0)
        return "length must be even, 2 to 32";
    if (address % p::kPacketBoundary + n > static_cast<unsigned>(p::kPacketBoundary))
        return "runs across a 64-byte boundary";
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) sum += data[i];
    if (static_cast<std::uint8_t>(sum) != checksum) return "bad checksum";
    return nullptr;
}

}  // namespace

VirtualUnit::VirtualUnit(Versions versions, Fault fault, UnitRecord record, FixturePart part)
    : versions_(versions), fault_(fault), part_(std::move(part)), record_(record) {
    if (fault_.kind == FaultKind::Silent) silentBecause_ = "silent unit";
    if (part_.answersNothing) silentBecause_ = "not a unit of ours";
}

void VirtualUnit::BackToBootLoader() {
    applicationRunning_ = false;
    if (fault_.kind != FaultKind::Silent && !part_.answersNothing) silentBecause_ = nullptr;
    state_ = State::Idle;
    got_ = 0;
}

std::optional<Exchange> VirtualUnit::Feed(std::uint8_t byte) {
    std::optional<Exchange> exchange = Answered(byte);
    if (exchange && !exchange->reply.empty() && !answeredYet_) {
        answeredYet_ = true;
        if (!part_.noise.empty()) {
            exchange->reply.insert(exchange->reply.begin(), part_.noise.begin(), part_.noise.end());
            exchange->what += " (after " + std::to_string(part_.noise.size()) + " bytes of noise)";
        }
    }
    return exchange;
}

std::optional<Exchange> VirtualUnit::Answered(std::uint8_t byte) {
    if (!part_.talk.empty()) {
        Exchange talked = Note("not a unit of ours: " + Hex(byte) + " answered with " +
                               std::to_string(part_.talk.size()) + " bytes of its own");
        talked.reply = part_.talk;
        return talked;
    }
    if (silentBecause_) {
        Exchange ignored = Note("ignored " + Hex(byte) + " (" + silentBecause_ + ")");
        // The PC ends its session with the boot loader all the same, and the
        // operator waits for that to take the unit out.
        ignored.sessionEnded = applicationRunning_ && byte == p::DISCONNECT;
        return ignored;
    }

    switch (state_) {
    case State::Idle:
        return OnIdle(byte);
    case State::AfterStx:
        return OnCommand(byte);
    case State::PacketHeader:
        header_[got_++] = byte;
        if (got_ < header_.size()) return std::nullopt;
        got_ = 0;
        // A bad length is still read in full, so that the packet's data is
        // not taken for commands.
        if (header_[2] == 0) return FinishPacket();
        state_ = State::PacketData;
        return std::nullopt;
    case State::PacketData:
        data_[got_++] = byte;
        if (got_ < header_[2]) return std::nullopt;
        return FinishPacket();
    case State::StartBytes:
        header_[got_++] = byte;
        if (got_ < 2) return std::nullopt;
        state_ = State::Idle;
        start_ = StartAddress{header_[0], header_[1]};
        applicationValid_ = true;
        return Answer(Name(p::SET_APP_VALID) + " " + Hex(header_[0]) + " " + Hex(header_[1]) +
                          ": " + Name(p::ACK),
                      {p::STX, p::ACK});
    case State::RecordIn: {
        incoming_[got_++] = byte;
        if (got_ < incoming_.size()) return std::nullopt;
        state_ = State::Idle;
        record_ = incoming_;
        Exchange kept = Note(Name(p::CONFIG_DATA) + ": record of " +
                             std::to_string(incoming_.size()) + " bytes kept");
        kept.recordChanged = true;
        return kept;
    }
    }
    return std::nullopt;
}

std::optional<Exchange> VirtualUnit::OnIdle(std::uint8_t byte) {
    switch (byte) {
    case p::STX:
        state_ = State::AfterStx;
        return std::nullopt;
    case p::DISCONNECT: {
        Exchange ended = Note(Name(p::DISCONNECT) + ": session ended");
        ended.sessionEnded = true;
        return ended;
    }
    case p::CONFIG_UPLOAD:
        return SendRecord(Name(p::CONFIG_UPLOAD));
    case p::CONFIG_DATA:
        state_ = State::RecordIn;
        got_ = 0;
        return std::nullopt;
    case p::CONFIG_RESTORE: {
        record_ = DefaultRecord();
        Exchange exchange = SendRecord(Name(p::CONFIG_RESTORE) + ": defaults restored");
        exchange.recordChanged = true;
        return exchange;
    }
    default:
        return Note("ignored " + Hex(byte));
    }
}

std::optional<Exchange> VirtualUnit::OnCommand(std::uint8_t byte) {
    state_ = State::Idle;
    switch (byte) {
    case p::CONNECT:
        packetsInSession_ = 0;
        if (fault_.kind == FaultKind::BadHandshake)
            return Answer(Name(p::CONNECT) + ": " + Name(p::NAK) + " (bad-handshake fault)",
                          {p::STX, p::NAK});
        return Answer(
            Name(p::CONNECT) + ": " + Name(p::CONNECT_REPLY),
            {p::STX, p::CONNECT_REPLY, versions_[0], versions_[1], versions_[2], versions_[3]});
    case p::PROGRAM_WRITE:
        state_ = State::PacketHeader;
        got_ = 0;
        return std::nullopt;
    case p::SET_APP_VALID:
        state_ = State::StartBytes;
        got_ = 0;
        return std::nullopt;
    case p::PMEM_DATA_ERASE:
        return Answer(Name(p::PMEM_DATA_ERASE) + ": " + Name(p::ACK), {p::STX, p::ACK});
    case p::JUMP:
        if (fault_.kind == FaultKind::JumpNak)
            return Answer(Name(p::JUMP) + ": " + Name(p::NAK) + " (jump-nak fault)",
                          {p::STX, p::NAK});
        if (!applicationValid_)
            return Answer(Name(p::JUMP) + ": " + Name(p::NAK) + ", no valid application",
                          {p::STX, p::NAK});
        if (part_.silentAfterJump) {
            silentBecause_ = "application running";
            applicationRunning_ = true;
            Exchange started = Answer(Name(p::JUMP) + ": " + Name(p::ACK) +
                                          ", application started; the boot loader is gone",
                                      {p::STX, p::ACK});
            started.applicationRan = true;
            return started;
        }
        return Answer(Name(p::JUMP) + ": " + Name(p::ACK) + ", application started",
                      {p::STX, p::ACK});
    case p::STX:
        // A repeated STX still opens a command.
        state_ = State::AfterStx;
        return Note("ignored " + Name(p::STX) + " before " + Name(p::STX));
    default:
        return Note("ignored " + Name(p::STX) + " " + Hex(byte));
    }
}

bool VirtualUnit::FaultAtThisPacket(FaultKind kind) const {
    return fault_.kind == kind && fault_.n == packetsInSession_;
}

Exchange VirtualUnit::FinishPacket() {
    state_ = State::Idle;
    ++packetsInSession_;
    const unsigned address = header_[0] << 8 | header_[1];
    const unsigned n = header_[2];
    char head[96];
    std::snprintf(head, sizeof head,
                  "%s packet %u at 0x%04X, %u bytes: ", p::NameOf(p::PROGRAM_WRITE),
                  packetsInSession_, address, n);
    const std::string what = head;

    if (part_.outAtPacket == packetsInSession_) {
        silentBecause_ = "taken out";
        Exchange out = Note(what + "taken out as it arrived, not written");
        out.takenOut = true;
        return out;
    }
    if (FaultAtThisPacket(FaultKind::NakPacket))
        return Answer(what + Name(p::NAK) + " (nak fault)", {p::STX, p::NAK});
    if (const char* problem = PacketProblem(address, n, header_[3], data_.data()))
        return Answer(what + Name(p::NAK) + ", " + problem, {p::STX, p::NAK});

    memory_.Write(static_cast<std::uint16_t>(address), data_.data(), n);
    // Programming starts a new application; only SET_APP_VALID makes it valid.
    applicationValid_ = false;
    if (FaultAtThisPacket(FaultKind::NoReplyPacket))
        return Note(what + "written, no reply (no-reply fault)");
    if (FaultAtThisPacket(FaultKind::DropLine)) {
        Exchange drop = Note(what + "written, then the line drops (drop fault)");
        drop.dropLine = true;
        return drop;
    }
    Exchange accepted = Answer(what + Name(p::ACK), {p::STX, p::ACK});
    accepted.flashWrite = true;
    return accepted;
}

Exchange VirtualUnit::SendRecord(std::string what) {
    std::size_t count = record_.size();
    if (fault_.kind == FaultKind::ShortRecord) {
        count = fault_.n;
        what += " (record cut after " + std::to_string(count) + " bytes)";
    }
    Exchange exchange =
        Answer(what + ": " + Name(p::CONFIG_DATA) + " and the record", {p::CONFIG_DATA});
    exchange.reply.insert(exchange.reply.end(), record_.begin(), record_.begin() + count);
    return exchange;
}

}  // namespace korvalith::sim
