#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "link/stop_flag.h"

namespace korvalith {

// What one device operation did.
enum class IoOutcome {
    kDone,      // the bytes moved (a read: at least one)
    kTimedOut,  // nothing within the time the rule allows; the device is still there
    kLost,      // the device has gone (hung up, unplugged, failed)
};

struct IoResult {
    IoOutcome outcome = IoOutcome::kDone;
    int count = 0;  // bytes moved

    bool Done() const { return outcome == IoOutcome::kDone; }
};

// Why an open failed. systemCode keeps the platform's own code (errno,
// GetLastError()) for messages that want it.
enum class OpenFailure {
    kNone,
    kNoSuchDevice,
    kBusy,             // held by another program
    kPermission,       // the user may not open it
    kSettingsRefused,  // opened, but the line settings did not take (not a serial port)
    kNotSupported,     // a name this build can't open (an unknown scheme)
    // A device on the network (tcp://, rfc2217://) that could not be reached.
    kNameNotFound,  // the host name does not resolve
    kRefused,       // nothing takes connections at that address
    kNoRoute,       // the network or host can't be reached
    kTimedOut,      // no answer to the connection within its time
    kOther,
};

struct OpenError {
    OpenFailure kind = OpenFailure::kNone;
    int systemCode = 0;
    std::string detail;  // the step or the reason in plain words, for messages
};

// One open serial device, as the link uses it. Each platform has its own; tests
// and the fuzzer attach devices of their own.
class PortDevice {
public:
    virtual ~PortDevice() = default;

    // Read rule: bytes already waiting come back at once, up to n; else the
    // first byte to arrive within 250 ms. kTimedOut with count 0 when nothing
    // came; kLost once the device has gone.
    virtual IoResult Read(unsigned char* buffer, int n) = 0;

    // Write rule: all n bytes within 250 ms + n ms, drained so that a close
    // right after loses nothing. kDone with count n, else kTimedOut or kLost.
    virtual IoResult Write(const unsigned char* buffer, int n) = 0;

    // Drops the bytes that have come in and were not read, without waiting:
    // a read after it gives only what arrives later. What it drops is bounded
    // per call, so that a peer that sends on and on can't hold it.
    virtual void DiscardInput() = 0;

    // Recommends queues of 1024 bytes each way where the platform has them.
    // True while the device stays usable with all its settings.
    virtual bool SetupBuffers() = 0;

    // The protocol's pauses between bytes. Real devices really wait; test
    // devices record the wait instead.
    virtual void Pause(std::chrono::microseconds wait) { std::this_thread::sleep_for(wait); }

    // True once the device has gone: from then on its reads and writes give
    // kLost at once. A device that can't tell says false.
    virtual bool Lost() const { return false; }
};

// Opens a device by name under the platform's serial layer (termios on POSIX,
// Win32 on Windows) at 19200 8N1, raw, without flow control, exclusively, with
// whatever waited in either direction discarded. nullptr on failure, with
// `error` saying why; `error` is reset on success. A device on the network
// keeps `stop` (may be null), the stop of the link it is opened for: its
// connect and its waits end at once when that is asked for.
std::unique_ptr<PortDevice> OpenDevice(const std::string& name, OpenError& error,
                                       std::shared_ptr<const StopFlag> stop);

}  // namespace korvalith
