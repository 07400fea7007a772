#pragma once

#include <string>

#include "link/port_device.h"

namespace korvalith::cli {

// The reason a device did not open, as a person can act on it: permission
// denied says what would help (port_access.h), a held port says it is busy, a
// network device gives its own reason (connection refused, host name not found).
std::string DescribeOpenError(const std::string& device, const OpenError& error);

// The name of the group that owns a file, or its number when it has no name;
// empty when the file can't be looked at.
std::string OwningGroup(const std::string& path);

}  // namespace korvalith::cli
