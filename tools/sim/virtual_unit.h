#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sim/fault.h"
#include "tools/sim/program_memory.h"
#include "tools/sim/unit_record.h"
#include "tools/sim/versions.h"

namespace korvalith::sim {

// What the unit made of a command (or of a byte it ignored), and what it does
// about it.
struct Exchange {
    std::string what;                 // for the log: the command and the verdict
    std::vector<std::uint8_t> reply;  // bytes to send back, in order
    bool flashWrite = false;          // the reply waits for the flash write time
    bool dropLine = false;            // the line goes down; nothing more is sent
    bool recordChanged = false;       // the configuration record was replaced
    bool sessionEnded = false;        // the PC said DISCONNECT
    bool takenOut = false;            // the unit left the line as this packet arrived
    bool applicationRan = false;      // JUMP's ACK, and the boot loader left the line
};

// How a unit on a fixture leaves off; the defaults keep its boot loader on
// the line for good.
struct FixturePart {
    bool silentAfterJump = false;       // after JUMP's ACK its application runs: nothing answers
    unsigned outAtPacket = 0;           // taken out as packet N arrives; 0: never
    std::vector<std::uint8_t> noise{};  // sent just ahead of its first answer
    // Not a unit of ours: each byte from the PC is answered with these bytes.
    std::vector<std::uint8_t> talk{};
    bool answersNothing = false;  // not a unit of ours, and it says nothing of the protocol
};

// The unit's side of the protocol as a byte-in, bytes-out state machine: no
// line, no clock. Feed it each byte from the PC in order; once a byte ends a
// command (or is ignored), it says what to send back.
class VirtualUnit {
public:
    VirtualUnit(Versions versions, Fault fault, UnitRecord record, FixturePart part = {});

    std::optional<Exchange> Feed(std::uint8_t byte);

    // The unit resets: its application stops and the boot loader is on the
    // line again, with what it wrote kept.
    void BackToBootLoader();

    const ProgramMemory& Memory() const { return memory_; }
    const UnitRecord& Record() const { return record_; }
    // Set by SET_APP_VALID; nothing before the first one.
    const std::optional<StartAddress>& Start() const { return start_; }
    bool ApplicationValid() const { return applicationValid_; }
    // PROGRAM_WRITE packets since the last CONNECT, good and bad alike.
    unsigned PacketsInSession() const { return packetsInSession_; }

private:
    enum class State { Idle, AfterStx, PacketHeader, PacketData, StartBytes, RecordIn };

    std::optional<Exchange> Answered(std::uint8_t byte);
    std::optional<Exchange> OnIdle(std::uint8_t byte);
    std::optional<Exchange> OnCommand(std::uint8_t byte);
    Exchange FinishPacket();
    Exchange SendRecord(std::string what);
    bool FaultAtThisPacket(FaultKind kind) const;

    Versions versions_;
    Fault fault_;
    FixturePart part_;
    UnitRecord record_;
    ProgramMemory memory_;
    std::optional<StartAddress> start_;
    bool applicationValid_ = false;
    unsigned packetsInSession_ = 0;
    const char* silentBecause_ = nullptr;  // why nothing answers any more; nullptr: it does
    bool applicationRunning_ = false;
    bool answeredYet_ = false;  // its noise has gone out

    State state_ = State::Idle;
    std::size_t got_ = 0;                   // bytes collected in the current state
    std::array<std::uint8_t, 4> header_{};  // address high, low, n, checksum
    std::array<std::uint8_t, 255> data_{};
    UnitRecord incoming_{};
};

}  // namespace korvalith::sim
