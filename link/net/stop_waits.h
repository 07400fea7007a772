#pragma once

#include <chrono>
#include <functional>

#include "link/limits.h"

namespace korvalith::net {

// A stop asked for by the user (SIGINT, SIGTERM): from then on every wait on a
// network device (the name lookup, the connect, the set-up, a read, a write,
// the close) ends at once, within kStopCheck. Safe to call in a signal
// handler.
void StopNetworkWaits();
// Lets waits run their time again (for a new session in the same process).
void ResumeNetworkWaits();
bool NetworkWaitsStopped();

// Runs `call` on a thread of its own and waits for it until `deadline` or a
// stop. True when it finished in time. Otherwise the thread is left to finish
// on its own: `call` must own everything it touches (hold it by shared_ptr),
// and nothing it sets may be read. False as well when no thread could start.
bool FinishesBefore(std::function<void()> call, std::chrono::steady_clock::time_point deadline);

}  // namespace korvalith::net
