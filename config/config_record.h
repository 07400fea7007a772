#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/pid_store.h"

namespace korvalith {

// The unit's settings as 29 bytes: flags, seven PID bytes, the PID-output byte
// and a 20-byte start-up text (Latin-1, 0x00-padded, no terminator when full).
inline constexpr int kRecordSize = 29;
inline constexpr int kFlagsOffset = 0;
inline constexpr int kPidOffset = 1;
inline constexpr int kPidOutputOffset = 8;
inline constexpr int kStartUpTextOffset = 9;
inline constexpr int kStartUpTextSize = 20;

using ConfigRecord = std::array<std::uint8_t, kRecordSize>;

namespace flags {
inline constexpr std::uint8_t kBacklightOn = 0x01;
inline constexpr std::uint8_t kAudioAlarm = 0x02;
inline constexpr std::uint8_t kVisualAlarm = 0x04;
inline constexpr std::uint8_t kDegreesC = 0x08;
inline constexpr std::uint8_t kLedMedium = 0x10;
inline constexpr std::uint8_t kLedHigh = 0x20;
}  // namespace flags

// Radio item indexes as the settings panel shows them; -1: no item selected.
// TempUnits 0 "Deg C" 1 "Deg F"; Backlight 0 "On" 1 "Off";
// Alarms 0 "Both" 1 "Audio" 2 "Visual"; LED 0 "High" 1 "Medium" 2 "Low".
struct PanelSelection {
    int tempUnits = -1;
    int backlight = -1;
    int alarms = -1;
    int ledBrightness = -1;

    friend bool operator==(const PanelSelection&, const PanelSelection&) = default;
};

std::uint8_t FlagsFromPanel(const PanelSelection& panel);
PanelSelection PanelFromFlags(std::uint8_t flags);  // every group gets an item

// A record taken apart for showing.
struct DecodedRecord {
    PanelSelection panel;
    std::string startUpText;  // bytes up to the first 0x00, at most 20
    std::array<std::uint8_t, kPidFieldCount> pid{};
    bool pidOutput = false;  // byte 8 not 0x00
};
DecodedRecord DecodeRecord(const ConfigRecord& record);

// Sets the store from a record: the seven bytes as 0..255, the flag 0 or 1.
void StoreFromRecord(const ConfigRecord& record, PidStore& store);

// Packs the panel, the text (first 20 bytes) and the store into the record.
// A store value outside 0..255 can't travel: the record is left untouched and
// the result is the line that names the field and value; else "".
std::string PackRecord(const PanelSelection& panel, std::string_view startUpText,
                       const PidStore& store, ConfigRecord& record);

}  // namespace korvalith
