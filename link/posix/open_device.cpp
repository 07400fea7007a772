#include "link/port_device.h"
#include "link/posix/termios_device.h"

namespace korvalith {

std::unique_ptr<PortDevice> OpenDevice(const std::string& name, OpenError& error) {
    return TermiosDevice::Open(name, error);
}

}  // namespace korvalith
