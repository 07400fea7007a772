#pragma once

#include <array>
#include <cstdint>

namespace korvalith::sim {

// The unit's configuration record: flags, seven PID bytes, the PID-output
// byte and a 20-byte start-up text padded with 0x00.
inline constexpr int kRecordSize = 29;
using UnitRecord = std::array<std::uint8_t, kRecordSize>;

// Backlight on, audio and visual alarms, degrees C, LED brightness medium.
inline constexpr std::uint8_t kDefaultFlags = 0x01 | 0x02 | 0x04 | 0x08 | 0x10;
// PID sample time, proportional gain, integral gain, integral sample time,
// integral threshold, derivative gain, derivative threshold.
inline constexpr std::array<std::uint8_t, 7> kDefaultPid = {30, 4, 4, 60, 50, 0, 10};
inline constexpr char kDefaultStartUpText[] = "KORVALITH READY";

// What CONFIG_RESTORE puts back, and what a unit without a record file starts with.
UnitRecord DefaultRecord();

}  // namespace korvalith::sim
