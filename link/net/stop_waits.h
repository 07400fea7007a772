#pragma once

#include <chrono>
#include <functional>

#include "link/limits.h"
#include "link/stop_flag.h"

namespace korvalith::net {

// True once `stop` (which may be nullptr: no stop) was asked for.
inline bool StopAsked(const StopFlag* stop) { return stop != nullptr && stop->Requested(); }

// Runs `call` on a thread of its own and waits for it until `deadline` or
// `stop`. True when it finished in time. Otherwise the thread is left to
// finish on its own: `call` must own everything it touches (hold it by
// shared_ptr), and nothing it sets may be read. False as well when no thread
// could start.
bool FinishesBefore(std::function<void()> call, std::chrono::steady_clock::time_point deadline,
                    const StopFlag* stop);

}  // namespace korvalith::net
