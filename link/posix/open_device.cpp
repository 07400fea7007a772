#include "link/net/net_address.h"
#include "link/net/open_network_device.h"
#include "link/port_device.h"
#include "link/posix/termios_device.h"

namespace korvalith {

std::unique_ptr<PortDevice> OpenDevice(const std::string& name, OpenError& error,
                                       std::shared_ptr<const StopFlag> stop) {
    // A local device's waits are the read and write rules' own, short enough
    // without a stop.
    if (net::IsNetworkDeviceName(name)) return net::OpenNetworkDevice(name, error, std::move(stop));
    return TermiosDevice::Open(name, error);
}

}  // namespace korvalith
