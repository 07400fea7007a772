#pragma once

#include "config/config_record.h"
#include "config/pid_store.h"
#include "unit/boot_loader.h"
#include "unit/firmware_image.h"

namespace korvalith {

// What a front end keeps of the unit between its operations: the version
// bytes of the last handshake, the loaded firmware image, the configuration
// record and the PID parameter store. The window has one for the whole run;
// each command-line session has its own.
struct ServiceState {
    VersionBytes versions{};
    FirmwareImage image{};
    ConfigRecord record{};
    PidStore pidStore;
};

}  // namespace korvalith
