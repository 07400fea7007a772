#pragma once

#include <memory>
#include <string>

#include "link/port_device.h"

namespace korvalith {

// A serial port on the Win32 communications calls: opened exclusively for
// synchronous reads and writes, 19200 8N1 with no flow control of either kind.
class Win32Device final : public PortDevice {
public:
    // "COM1", "COM12" or a full device path ("\\.\COM12"); a bare name is
    // opened under "\\.\", where every COM number is reachable. nullptr on
    // failure, with the reason and GetLastError() in error.
    static std::unique_ptr<Win32Device> Open(const std::string& name, OpenError& error);
    ~Win32Device() override;

    Win32Device(const Win32Device&) = delete;
    Win32Device& operator=(const Win32Device&) = delete;

    IoResult Read(unsigned char* buffer, int n) override;
    IoResult Write(const unsigned char* buffer, int n) override;
    void DiscardInput() override;
    bool SetupBuffers() override;
    bool Lost() const override { return lost_; }

    // The name CreateFile is given for a port name.
    static std::string DevicePath(const std::string& name);

private:
    explicit Win32Device(void* handle) : handle_(handle) {}
    IoResult Gone(int count);  // notes the device as lost

    void* handle_;  // the port's HANDLE
    bool lost_ = false;
};

}  // namespace korvalith
