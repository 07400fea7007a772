#pragma once

#include <memory>
#include <string>

#include "link/port_device.h"
#include "link/stop_flag.h"

namespace korvalith::net {

// Opens a device of one of the NetworkKinds. Connecting gives up after a
// bounded time; nullptr with `error` saying why: a malformed address, the
// host name not found, the connection refused, no route, timed out, or (over
// RFC 2217) the device server refusing the line settings. Every wait, the
// device's own later ones included, ends at once at `stop` (may be null).
std::unique_ptr<PortDevice> OpenNetworkDevice(const std::string& name, OpenError& error,
                                              std::shared_ptr<const StopFlag> stop);

}  // namespace korvalith::net
