#pragma once

#include <memory>
#include <string>

#include "link/port_device.h"

namespace korvalith {

// A serial device on POSIX termios: a non-blocking descriptor waited on with
// poll, so that a lost device shows as a failed read at once.
class TermiosDevice final : public PortDevice {
public:
    // Opens and configures the device; nullptr on failure, with `error` set.
    static std::unique_ptr<TermiosDevice> Open(const std::string& path, OpenError& error);
    ~TermiosDevice() override;

    TermiosDevice(const TermiosDevice&) = delete;
    TermiosDevice& operator=(const TermiosDevice&) = delete;

    IoResult Read(unsigned char* buffer, int n) override;
    IoResult Write(const unsigned char* buffer, int n) override;
    void DiscardInput() override;
    bool SetupBuffers() override;
    bool Lost() const override { return lost_; }

private:
    explicit TermiosDevice(int fd) : fd_(fd) {}
    IoResult Gone(int count = 0);  // notes the device as lost
    int fd_;
    bool lost_ = false;
};

}  // namespace korvalith
