#include "config/config_record.h"

#include <algorithm>
#include <cctype>

namespace korvalith {

std::uint8_t FlagsFromPanel(const PanelSelection& panel) {
    std::uint8_t result = 0;
    if (panel.tempUnits == 0) {
        result |= flags::kDegreesC;
    }
    if (panel.backlight == 0) {
        result |= flags::kBacklightOn;
    }
    switch (panel.alarms) {
    case 0:
        result |= flags::kAudioAlarm | flags::kVisualAlarm;
        break;
    case 1:
        result |= flags::kAudioAlarm;
        break;
    default:
        result |= flags::kVisualAlarm;
        break;  // "Visual" or nothing picked
    }
    if (panel.ledBrightness == 0) {
        result |= flags::kLedHigh;
    } else if (panel.ledBrightness == 1) {
        result |= flags::kLedMedium;
    }
    return result;
}

PanelSelection PanelFromFlags(std::uint8_t value) {
    PanelSelection panel;
    panel.tempUnits = (value & flags::kDegreesC) ? 0 : 1;
    panel.backlight = (value & flags::kBacklightOn) ? 0 : 1;
    const bool audio = value & flags::kAudioAlarm;
    const bool visual = value & flags::kVisualAlarm;
    panel.alarms = (audio && visual) ? 0 : audio ? 1 : 2;
    // High wins when both brightness bits are set.
    panel.ledBrightness = (value & flags::kLedHigh) ? 0 : (value & flags::kLedMedium) ? 1 : 2;
    return panel;
}

DecodedRecord DecodeRecord(const ConfigRecord& record) {
    DecodedRecord decoded;
    decoded.panel = PanelFromFlags(record[kFlagsOffset]);
    const auto textBegin = record.begin() + kStartUpTextOffset;
    const auto textEnd = std::find(textBegin, textBegin + kStartUpTextSize, 0);
    decoded.startUpText.assign(textBegin, textEnd);
    std::copy_n(record.begin() + kPidOffset, kPidFieldCount, decoded.pid.begin());
    decoded.pidOutput = record[kPidOutputOffset] != 0;
    return decoded;
}

void StoreFromRecord(const ConfigRecord& record, PidStore& store) {
    for (int i = 0; i < kPidFieldCount; ++i) {
        store.values[i] = record[kPidOffset + i];
    }
    store.outputPidValues = record[kPidOutputOffset] != 0 ? 1 : 0;
}

std::string PackRecord(const PanelSelection& panel, std::string_view startUpText,
                       const PidStore& store, ConfigRecord& record) {
    // The record has one byte per PID value; a value that does not fit is
    // refused rather than cut to its low byte.
    for (int i = 0; i < kPidFieldCount; ++i) {
        const std::int32_t value = store.values[i];
        if (value < 0 || value > 255) {
            // A log line of its own: it begins with a capital.
            std::string line = RuleFor(static_cast<PidField>(i)).name;
            line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
            return line + " " + std::to_string(value) +
                   " does not fit the configuration record (0 to 255)";
        }
    }
    record[kFlagsOffset] = FlagsFromPanel(panel);
    for (int i = 0; i < kPidFieldCount; ++i) {
        record[kPidOffset + i] = static_cast<std::uint8_t>(store.values[i]);
    }
    record[kPidOutputOffset] = store.outputPidValues != 0 ? 1 : 0;
    const std::size_t textSize = std::min<std::size_t>(startUpText.size(), kStartUpTextSize);
    auto text = record.begin() + kStartUpTextOffset;
    std::fill_n(text, kStartUpTextSize, 0);
    std::copy_n(startUpText.begin(), textSize, text);
    return "";
}

}  // namespace korvalith
