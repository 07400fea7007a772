#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "link/port_device.h"

namespace korvalith {

// Sees every byte that crosses a link (the command-line tool's --verbose,
// benchmarks). Not owned by the link.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void BytesWritten(const unsigned char* bytes, int n) = 0;
    virtual void BytesRead(const unsigned char* bytes, int n) = 0;
};

// One serial link: the device it talks through (none while closed), the
// observer of its bytes, whether its device was lost, why its last open
// failed, and its stop. A link is used by one thread at a time, but for its
// stop, which any thread may ask for; two links share nothing.
class Link {
public:
    Link() = default;
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Opens the device by name (OpenDevice), for this link's stop. False on
    // failure, with the reason in LastOpenError(); the link stays closed.
    // Called while closed.
    bool Open(const std::string& name);
    // Puts a device of the caller's in place (tests, fuzzing); any open device
    // is closed first.
    void Attach(std::unique_ptr<PortDevice> device);
    // Releases the device. Harmless when closed.
    void Close();

    bool IsOpen() const { return device_ != nullptr; }
    // The reason the last Open failed; kNone after one that succeeded.
    const OpenError& LastOpenError() const { return openError_; }
    // True when the open device went away since it opened (hung up,
    // unplugged): a read that gave nothing then says nothing of the unit.
    // False while closed.
    bool Lost() const;

    // Under the device's read and write rules. On a closed link both fail at
    // once as kLost, having moved nothing.
    IoResult ReadBlock(unsigned char* buffer, int n);
    IoResult WriteBlock(const unsigned char* buffer, int n);
    // One byte each way; a byte that did not come reads as 0x00.
    IoResult ReadByte(unsigned char& byte);
    IoResult WriteByte(unsigned char byte);
    // Drops what came in and was not read (PortDevice::DiscardInput), so that
    // the next read is of what arrives from now on. Nothing on a closed link.
    void DiscardInput();
    // False on a closed link.
    bool SetupPortBuffers();
    // The protocol's pauses, through the device so that test devices see
    // them. Nothing on a closed link.
    void Pause(std::chrono::microseconds wait);

    // At most one; nullptr removes it.
    void SetObserver(LinkObserver* observer) { observer_ = observer; }

    // The link's own stop, for its owner to ask for (from any thread, or a
    // signal handler) or to have follow a wider one. Once it is asked for,
    // nothing more moves on the line: reads and writes give kTimedOut at
    // once having moved nothing (to the protocol, as if nothing came in
    // time; the device is still there), SetupPortBuffers fails, Pause
    // returns, and an open or a wait of a network device ends. Clear() lets
    // the link work again.
    StopFlag& Stop() { return *stop_; }
    bool Stopped() const { return stop_->Requested(); }

private:
    IoResult Noted(IoResult result);

    // Shared with a network device, whose waits read it, and with a connect
    // it leaves behind.
    std::shared_ptr<StopFlag> stop_ = std::make_shared<StopFlag>();
    std::unique_ptr<PortDevice> device_;
    LinkObserver* observer_ = nullptr;
    OpenError openError_;
    bool lost_ = false;
};

}  // namespace korvalith
