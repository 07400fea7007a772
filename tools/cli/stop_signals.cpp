#include "tools/cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace korvalith::cli {
namespace {

std::atomic<int> stopSignal{0};
std::atomic<int> finishSignal{0};
std::atomic<bool> finishFirst{false};
StopFlag programStop;
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void OnStopSignal(int signal) {
#ifdef _WIN32
    // Windows puts the default back before each call.
    std::signal(signal, OnStopSignal);
#endif
    if (finishFirst.load()) {
        int none = 0;
        if (finishSignal.compare_exchange_strong(none, signal)) return;
    }
    // The cause first, so that whoever sees a link stop finds out why. A
    // network device may be in a wait longer than a read's (the name lookup,
    // the connect, the set-up): each ends on the program's stop.
    int none = 0;
    const bool first = stopSignal.compare_exchange_strong(none, signal);
    programStop.Request();
    if (!first && signal == SIGINT) std::_Exit(128 + SIGINT);
}

}  // namespace

void InstallStopHandlers() {
#ifdef _WIN32
    // Ctrl+C and Ctrl+Break come as SIGINT, on a thread of their own; a read
    // in flight runs out its time-out.
    for (int signal : {SIGINT, SIGTERM}) std::signal(signal, OnStopSignal);
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait on the line wakes up and sees the stop.
    for (int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
    // Killed by a closed pipe mid-flash, the tool would leave the unit in its
    // boot loader without a word or a log line.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void RequestStop(int cause) {
    int none = 0;
    stopSignal.compare_exchange_strong(none, cause);
    programStop.Request();
}

int StopSignal() { return stopSignal.load(); }

void FinishBeforeStopping() { finishFirst.store(true); }

int FinishRequested() { return finishSignal.load(); }

int StopExitCode() { return 128 + StopSignal(); }

std::string StopCause() { return SignalName(StopSignal()); }

std::string SignalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case kStopClosedOutput:
        return "a failed write to stdout";
    default:
        return "SIGINT";
    }
}

const StopFlag& ProgramStop() { return programStop; }

void FollowProgramStop(Link& link) { link.Stop().Follow(&programStop); }

}  // namespace korvalith::cli
