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

// Moves bytes between the line and the unit: what the PC writes goes into the
// unit byte by byte, and each reply goes out when the line model says it may.
class SimLoop {
public:
    using ExchangeHandler = std::function<void(const Exchange&)>;
    SimLoop(PtyLine& line, VirtualUnit& unit, LoopTiming timing, ExchangeHandler onExchange);

    // Runs until `stop` is set (signals are let in only while waiting, with
    // `waitMask`), the unit drops the line or the line fails.
    LoopEnd Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask);

private:
    struct Pending {
        Clock::time_point due;
        std::uint8_t byte;
    };

    bool Receive();
    bool SendDue(Clock::time_point now);
    std::optional<Clock::time_point> NextDeadline() const;
    // How long the loop may wait for the line from `now`; nothing for as long
    // as it takes.
    std::optional<Clock::duration> WaitFrom(Clock::time_point now) const;

    PtyLine& line_;
    VirtualUnit& unit_;
    LoopTiming timing_;
    ExchangeHandler onExchange_;
    LinePacer pacer_;
    AdapterLatency adapter_;
    std::deque<Pending> outgoing_;
    bool outputBlocked_ = false;
    std::optional<Clock::time_point> dropAt_;
};

}  // namespace korvalith::sim
