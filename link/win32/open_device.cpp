/*
 * Picks the opener for a port name: network names go to net::OpenNetworkDevice, the rest to
 * Win32Device, sharing one error.
 */
#include "link/net/net_address.h"
#include "link/net/open_network_device.h"
#include "link/port_device.h"
#include "link/win32/win32_device.h"

namespace korvalith {

std::unique_ptr<PortDevice> OpenDevice(const std::string& name, OpenError& error) {
    if (net::IsNetworkDeviceName(name)) return net::OpenNetworkDevice(name, error);
    return Win32Device::Open(name, error);
}

}  // namespace korvalith
