#include "unit/service_state.h"

namespace korvalith {

ServiceState& WindowState() {
    static ServiceState state;
    return state;
}

FirmwareImage& TheFirmwareImage() { return WindowState().image; }
ConfigRecord& TheRecordBuffer() { return WindowState().record; }
PidStore& ThePidStore() { return WindowState().pidStore; }

}  // namespace korvalith
