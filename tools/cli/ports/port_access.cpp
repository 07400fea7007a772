#include "tools/cli/ports/port_access.h"

namespace korvalith::cli {

const char* PortAccessName(PortAccess access) {
    switch (access) {
    case PortAccess::kOpenable:
        return "ok";
    case PortAccess::kNoSuchDevice:
        return "noSuchDevice";
    case PortAccess::kBusy:
        return "busy";
    case PortAccess::kPermission:
        return "permission";
    case PortAccess::kNotSerial:
        return "notSerial";
    case PortAccess::kNotChecked:
        return "notChecked";
    case PortAccess::kOther:
        return "other";
    }
    return "other";
}

}  // namespace korvalith::cli
