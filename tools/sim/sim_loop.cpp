#include "tools/sim/sim_loop.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace korvalith::sim {
namespace {

// The line goes down a moment after the packet that drops it has arrived:
// by then the PC has finished writing it and waits for the answer, well
// within its 250 ms read time-out, so it meets the lost line in that wait
// and not, by a race, in the write of the packet itself.
constexpr std::chrono::milliseconds kDropDelay{50};

// At the line rate a reply byte must go out when it is due, not when an idle
// processor gets round to the timer: that came some 50 us late, every
// packet. So the loop wakes this much ahead of the byte and polls the line
// until it is due. (Polling on after the reply, for the PC's next command,
// was tried too: it keeps the processor from the pseudo-terminal's own work
// and made the replies later still.)
constexpr std::chrono::microseconds kWakeBeforeDue{200};

}  // namespace

SimLoop::SimLoop(PtyLine* line, VirtualUnit* unit, LoopTiming timing, ExchangeHandler onExchange,
                 LoopDirector* director)
    : line_(line),
      unit_(unit),
      director_(director),
      timing_(timing),
      onExchange_(std::move(onExchange)),
      pacer_(timing.byteTime),
      adapter_(timing.adapterLatency, Clock::now()) {}

std::optional<Clock::time_point> SimLoop::NextDeadline() const {
    if (!outgoing_.empty() && !outputBlocked_) return outgoing_.front().due;
    if (outgoing_.empty() && dropAt_) return dropAt_;
    return std::nullopt;
}

std::optional<Clock::duration> SimLoop::WaitFrom(Clock::time_point now) const {
    auto wake = NextDeadline();
    if (wake && timing_.byteTime != Clock::duration::zero() && !outgoing_.empty() &&
        !outputBlocked_)
        *wake -= kWakeBeforeDue;
    if (director_) {
        if (const auto act = director_->NextAct(); act && (!wake || *act < *wake)) wake = act;
    }
    if (!wake) return std::nullopt;
    return std::max(Clock::duration::zero(), *wake - now);
}

void SimLoop::SetUnit(VirtualUnit* unit) {
    unit_ = unit;
    outgoing_.clear();
    dropAt_.reset();
}

void SimLoop::Emit(std::size_t count, std::uint8_t byte, Clock::time_point due) {
    if (!outgoing_.empty()) due = std::max(due, outgoing_.back().due);
    for (std::size_t i = 0; i < count && outgoing_.size() < kMaxQueuedBytes; ++i) {
        outgoing_.push_back({due, byte});
    }
}

void SimLoop::SetLine(PtyLine* line, Clock::time_point now) {
    line_ = line;
    ++lineNumber_;
    outgoing_.clear();
    outputBlocked_ = false;
    dropAt_.reset();
    pacer_ = LinePacer(timing_.byteTime);
    adapter_ = AdapterLatency(timing_.adapterLatency, now);
}

bool SimLoop::ActDue(Clock::time_point now) {
    if (!director_) return true;
    const auto act = director_->NextAct();
    return !act || *act > now || director_->Act(now, *this);
}

LoopEnd SimLoop::Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask) {
    while (!stop) {
        const Clock::time_point now = Clock::now();
        if (!ActDue(now)) return LoopEnd::LineFailed;
        if (dropAt_ && outgoing_.empty() && now >= *dropAt_) {
            line_->Drop();
            return LoopEnd::LineDropped;
        }
        if (!SendDue(now)) return LoopEnd::LineFailed;

        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        if (line_) {
            fds = {{{line_->MasterFd(), POLLIN, 0}, {line_->WatchFd(), POLLIN, 0}}};
            if (outputBlocked_) fds[0].events |= POLLOUT;
            count = line_->WatchFd() >= 0 ? 2 : 1;
        }
        timespec timeout{};
        const auto wait = WaitFrom(Clock::now());
        if (wait) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        if (ppoll(fds.data(), count, wait ? &timeout : nullptr, &waitMask) < 0) {
            if (errno == EINTR) continue;
            return LoopEnd::LineFailed;
        }
        if (count == 0) continue;
        if (count == 2 && fds[1].revents) line_->TakeWatchEvents();
        if (fds[0].revents & POLLOUT) outputBlocked_ = false;
        if (fds[0].revents & POLLIN) {
            if (!Receive()) return LoopEnd::LineFailed;
        } else if (fds[0].revents & (POLLERR | POLLNVAL)) {
            return LoopEnd::LineFailed;
        } else if (fds[0].revents & POLLHUP) {
            // No slave open at all; cannot last while the simulator holds one,
            // but never spin on it.
            usleep(10'000);
        }
    }
    return LoopEnd::Stopped;
}

bool SimLoop::Receive() {
    std::array<std::uint8_t, 4096> buffer{};
    const unsigned readFrom = lineNumber_;
    const ssize_t got = read(line_->MasterFd(), buffer.data(), buffer.size());
    if (got < 0) return errno == EAGAIN || errno == EINTR || errno == EIO;
    const Clock::time_point readAt = Clock::now();
    for (ssize_t i = 0; i < got && !dropAt_ && lineNumber_ == readFrom; ++i) {
        const Clock::time_point arrived = pacer_.Received(readAt);
        if (!unit_) continue;
        auto exchange = unit_->Feed(buffer[static_cast<std::size_t>(i)]);
        if (!exchange) continue;
        const Clock::time_point earliest =
            arrived + (exchange->flashWrite ? timing_.writeTime : std::chrono::microseconds(0));
        const auto due = pacer_.Schedule(earliest, exchange->reply.size());
        for (std::size_t k = 0; k < due.size(); ++k) {
            const Clock::time_point release = adapter_.Release(due[k]);
            if (release == due[k] && timing_.adapterLatency > Clock::duration::zero()) {
                // A full buffer: what the adapter held goes with this byte.
                for (Pending& held : outgoing_) held.due = std::min(held.due, release);
            }
            outgoing_.push_back({release, exchange->reply[k]});
        }
        if (exchange->dropLine) dropAt_ = earliest + kDropDelay;
        onExchange_(*exchange, *unit_);
        if (director_) {
            // The unit may be taken out by this very command, before the bytes after it.
            director_->Exchanged(*exchange, arrived);
            if (!ActDue(arrived)) return false;
        }
    }
    return true;
}

bool SimLoop::SendDue(Clock::time_point now) {
    if (outputBlocked_ || !line_) return true;
    std::array<std::uint8_t, 4096> batch{};
    std::size_t n = 0;
    while (n < outgoing_.size() && n < batch.size() && outgoing_[n].due <= now) {
        batch[n] = outgoing_[n].byte;
        ++n;
    }
    if (n == 0) return true;
    const ssize_t put = write(line_->MasterFd(), batch.data(), n);
    if (put < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            outputBlocked_ = errno == EAGAIN;
            return true;
        }
        return false;
    }
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + put);
    return true;
}

}  // namespace korvalith::sim
