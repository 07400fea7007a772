#pragma once

#include <memory>
#include <string>

#include "link/port_device.h"

namespace korvalith {

// A serial device on POSIX termios: a non-blocking descriptor waited on with
// poll, so that a lost device shows as a failed read at once.
class TermiosDevice final : public PortDevice {
public:
    // Opens and configures the device; nullptr with errno set on failure.
    static std::unique_ptr<TermiosDevice> Open(const std::string& path);
    ~TermiosDevice() override;

    TermiosDevice(const TermiosDevice&) = delete;
    TermiosDevice& operator=(const TermiosDevice&) = delete;

    int Read(unsigned char* buffer, int n) override;
    int Write(const unsigned char* buffer, int n) override;
    int SetupBuffers() override;
    bool Lost() const override { return lost_; }

private:
    explicit TermiosDevice(int fd) : fd_(fd) {}
    int Gone();  // notes the device as lost; gives 0
    int fd_;
    bool lost_ = false;
};

}  // namespace korvalith
