#include "tools/cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "link/net/stop_waits.h"

namespace korvalith::cli {
namespace {

std::atomic<int> stopSignal{0};
std::atomic<int> finishSignal{0};
std::atomic<bool> finishFirst{false};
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
    // A network device may be in a wait longer than a read's: the name
    // lookup, the connect, the set-up. Each ends on this.
    net::StopNetworkWaits();
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, signal) && signal == SIGINT) {
        std::_Exit(128 + SIGINT);
    }
}

class Stoppable final : public PortDevice {
public:
    explicit Stoppable(std::unique_ptr<PortDevice> device) : device_(std::move(device)) {}
    // After a stop nothing moves: to the protocol it is as if nothing came in
    // time, and the device itself is still there.
    IoResult Read(unsigned char* buffer, int n) override {
        return StopSignal() ? IoResult{IoOutcome::kTimedOut, 0} : device_->Read(buffer, n);
    }
    IoResult Write(const unsigned char* buffer, int n) override {
        return StopSignal() ? IoResult{IoOutcome::kTimedOut, 0} : device_->Write(buffer, n);
    }
    // Nothing goes on the line: a discard is harmless after a stop too.
    void DiscardInput() override { device_->DiscardInput(); }
    bool SetupBuffers() override { return !StopSignal() && device_->SetupBuffers(); }
    void Pause(std::chrono::microseconds wait) override {
        if (!StopSignal()) device_->Pause(wait);
    }
    bool Lost() const override { return device_->Lost(); }

private:
    std::unique_ptr<PortDevice> device_;
};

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
    net::StopNetworkWaits();
    int none = 0;
    stopSignal.compare_exchange_strong(none, cause);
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

std::unique_ptr<PortDevice> StoppableDevice(std::unique_ptr<PortDevice> device) {
    return std::make_unique<Stoppable>(std::move(device));
}

}  // namespace korvalith::cli
