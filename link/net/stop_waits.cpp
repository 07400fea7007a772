#include "link/net/stop_waits.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace korvalith::net {
namespace {

std::atomic<bool> stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

}  // namespace

void StopNetworkWaits() { stopped.store(true); }

void ResumeNetworkWaits() { stopped.store(false); }

bool NetworkWaitsStopped() { return stopped.load(); }

bool FinishesBefore(std::function<void()> call, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    struct Done {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    auto state = std::make_shared<Done>();
    try {
        std::thread([state, call = std::move(call)]() mutable {
            call();
            call = nullptr;  // what it owns goes now, not when the caller has gone
            {
                const std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
            }
            state->finished.notify_all();
        }).detach();
    } catch (const std::exception&) {
        return false;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done) {
        const auto now = Clock::now();
        if (now >= deadline || NetworkWaitsStopped()) return false;
        state->finished.wait_until(lock, std::min(deadline, now + kStopCheck));
    }
    return true;
}

}  // namespace korvalith::net
