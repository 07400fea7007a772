#include "link/net/stop_waits.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace korvalith::net {

bool FinishesBefore(std::function<void()> call, std::chrono::steady_clock::time_point deadline,
                    const StopFlag* stop) {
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
        if (now >= deadline || StopAsked(stop)) return false;
        state->finished.wait_until(lock, std::min(deadline, now + kStopCheck));
    }
    return true;
}

}  // namespace korvalith::net
