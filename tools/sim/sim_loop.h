#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include <signal.h>

#include "tools/sim/adapter_latency.h"
#include "tools/sim/line_pacer.h"
#include "tools/sim/pty_line.h"
#include "tools/sim/virtual_unit.h"

namespace korvalith::sim {

struct LoopTiming {
    Clock::duration byteTime = Clock::duration::zero();        // zero: no line cost
    std::chrono::microseconds writeTime{0};                    // per accepted packet
    Clock::duration adapterLatency = Clock::duration::zero();  // zero: no adapter
};

enum class LoopEnd { Stopped, LineDropped, LineFailed };

class SimLoop;

// The most bytes waiting to go out that Emit adds to.
inline constexpr std::size_t kMaxQueuedBytes = 4096;

// Changes the unit and the line at moments of its own (a fixture): the loop
// asks it when it next acts and lets it act then, and tells it each exchange.
class LoopDirector {
public:
    virtual ~LoopDirector() = default;
    virtual std::optional<Clock::time_point> NextAct() const = 0;
    // Does what is due by `now`; false when the loop cannot go on.
    virtual bool Act(Clock::time_point now, SimLoop& loop) = 0;
    // An exchange of the unit on the line, whose command arrived at `at`.
    virtual void Exchanged(const Exchange& exchange, Clock::time_point at) = 0;
};

// Moves bytes between the line and the unit: what the PC writes goes into the
// unit byte by byte, and each reply goes out when the line model says it may.
class SimLoop {
public:
    // Told each exchange with the unit that made it.
    using ExchangeHandler = std::function<void(const Exchange&, const VirtualUnit&)>;
    // Without a unit nothing answers; without a line the loop waits for the
    // director to give it one.
    SimLoop(PtyLine* line, VirtualUnit* unit, LoopTiming timing, ExchangeHandler onExchange,
            LoopDirector* director = nullptr);

    // Runs until `stop` is set (signals are let in only while waiting, with
    // `waitMask`), the unit drops the line, the line fails or the director
    // cannot go on.
    LoopEnd Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

    // The unit that answers from now on; nullptr: bytes from the PC are read
    // and ignored. Replies of the unit before that were not yet sent are lost.
    void SetUnit(VirtualUnit* unit);
    const VirtualUnit* Unit() const { return unit_; }
    // Bytes of the fixture's own (a device that floods), on the line from
    // `due` after what waits to go out. Beyond kMaxQueuedBytes waiting, while
    // the PC reads nothing, they are lost, as on a line without flow control.
    void Emit(std::size_t count, std::uint8_t byte, Clock::time_point due);
    // The line from now on, as a new device plugged in at `now`; nullptr: no
    // line. Nothing of the line before goes on it.
    void SetLine(PtyLine* line, Clock::time_point now);

private:
    struct Pending {
        Clock::time_point due;
        std::uint8_t byte;
    };

    bool Receive();
    bool SendDue(Clock::time_point now);
    bool ActDue(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline() const;
    // How long the loop may wait for the line from `now`; nothing for as long
    // as it takes.
    std::optional<Clock::duration> WaitFrom(Clock::time_point now) const;

    PtyLine* line_;
    unsigned lineNumber_ = 0;  // counts the lines, so that what came on one stays with it
    VirtualUnit* unit_;
    LoopDirector* director_;
    LoopTiming timing_;
    ExchangeHandler onExchange_;
    LinePacer pacer_;
    AdapterLatency adapter_;
    std::deque<Pending> outgoing_;
    bool outputBlocked_ = false;
    std::optional<Clock::time_point> dropAt_;
};

}  // namespace korvalith::sim
