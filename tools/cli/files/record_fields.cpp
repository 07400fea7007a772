#include "tools/cli/files/record_fields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>

#include "config/pid_store.h"
#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {
namespace {

using Json = nlohmann::json;

struct PidKey {
    const char* key;
    const char* caption;
    PidField field;
};
constexpr std::array<PidKey, kPidFieldCount> kPidKeys{{
    {"pidSampleTime", "PID Sample Time", PidField::SampleTime},
    {"proportionalGain", "Proportional Term Gain", PidField::ProportionalGain},
    {"integralGain", "Integral Term Gain", PidField::IntegralGain},
    {"integralSampleTime", "Integral Term Sample Time", PidField::IntegralSampleTime},
    {"integralThreshold", "Integral Term Threshold", PidField::IntegralThreshold},
    {"derivativeGain", "Derivative Term Gain", PidField::DerivativeGain},
    {"derivativeThreshold", "Derivative Term Threshold", PidField::DerivativeThreshold},
}};

struct ChoiceKey {
    const char* key;
    const char* caption;
    int PanelSelection::*member;
    std::vector<const char*> items;  // by radio item index
};
const std::array<ChoiceKey, 4>& ChoiceKeys() {
    static const std::array<ChoiceKey, 4> keys{{
        {"tempUnits", "Temp Units", &PanelSelection::tempUnits, {"Deg C", "Deg F"}},
        {"backlight", "Backlight", &PanelSelection::backlight, {"On", "Off"}},
        {"alarms", "Alarms", &PanelSelection::alarms, {"Both", "Audio", "Visual"}},
        {"ledBrightness",
         "LED Brightness",
         &PanelSelection::ledBrightness,
         {"High", "Medium", "Low"}},
    }};
    return keys;
}

constexpr const char* kTextKey = "startUpText";
constexpr const char* kTextCaption = "Start-Up Display";
constexpr const char* kOutputKey = "outputPidValues";
constexpr const char* kOutputCaption = "Output PID values while running";
constexpr const char* kSourceKey = "unit";
constexpr std::int64_t kByteMax = 255;

// A refusal quotes at most this much of what it refuses.
constexpr std::size_t kShownLength = 40;
// Unknown fields named one by one; the rest are counted.
constexpr std::size_t kUnknownFieldsNamed = 5;

std::string Shortened(std::string text) {
    if (text.size() <= kShownLength) return text;
    std::size_t cut = kShownLength;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

std::string Shown(const Json& value) {
    return Shortened(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string ItemList(const ChoiceKey& choice) {
    std::string list;
    for (const char* item : choice.items)
        list += (list.empty() ? "\"" : ", \"") + std::string(item) + "\"";
    return list;
}

// "" with the text's Latin-1 bytes in `latin1`, or why it can't travel.
std::string CheckText(const Json& value, std::string& latin1) {
    if (!value.is_string()) return "expected a text, got " + Shown(value);
    long beyond = 0;
    const auto converted = Utf8ToLatin1(value.get_ref<const std::string&>(), &beyond);
    if (!converted) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04lX", beyond);
        return "the character " + std::string(code) + " can't be shown by the unit (Latin-1 only)";
    }
    if (converted->find('\0') != std::string::npos) {
        return "holds a NUL character, which would end the text there";
    }
    if (converted->size() > static_cast<std::size_t>(kStartUpTextSize)) {
        return std::to_string(converted->size()) + " characters, at most " +
               std::to_string(kStartUpTextSize);
    }
    latin1 = *converted;
    return "";
}

// "" with the value in `result`, or why it is refused: the PID dialog's lines,
// and the record's one byte as the upper bound where the dialog has none.
std::string CheckPid(const Json& value, PidField field, std::int32_t& result) {
    const PidFieldRule& rule = RuleFor(field);
    const std::int64_t max = rule.max ? std::int64_t{*rule.max} : kByteMax;
    const std::string accepted =
        "accepted " + std::to_string(rule.min) + " to " + std::to_string(max);
    if (!value.is_number_integer()) {
        return std::string(rule.notValidLine) + " (expected a whole number, got " + Shown(value) +
               ")";
    }
    // Unsigned values beyond the signed range are simply too large.
    const std::int64_t number =
        value.is_number_unsigned() &&
                value.get<std::uint64_t>() > static_cast<std::uint64_t>(kByteMax)
            ? std::numeric_limits<std::int64_t>::max()
            : value.get<std::int64_t>();
    if (number < rule.min || (rule.max && number > *rule.max)) {
        return std::string(rule.rangeLine) + " (" + Shown(value) + "; " + accepted + ")";
    }
    if (number > kByteMax) {
        return Shown(value) + " does not fit the record's one byte (" + accepted + ")";
    }
    result = static_cast<std::int32_t>(number);
    return "";
}

}  // namespace

nlohmann::ordered_json RecordToJson(const ConfigRecord& record) {
    const DecodedRecord decoded = DecodeRecord(record);
    nlohmann::ordered_json object;
    object[kTextKey] = Latin1ToUtf8(decoded.startUpText);
    for (const ChoiceKey& choice : ChoiceKeys()) {
        object[choice.key] =
            choice.items.at(static_cast<std::size_t>(decoded.panel.*choice.member));
    }
    for (const PidKey& pid : kPidKeys) object[pid.key] = decoded.pid[static_cast<int>(pid.field)];
    object[kOutputKey] = decoded.pidOutput;
    return object;
}

std::variant<ConfigRecord, std::vector<std::string>> RecordFromJson(const Json& object) {
    std::vector<std::string> errors;
    if (!object.is_object()) {
        errors.push_back("expected a JSON object of the record's fields, got " + Shown(object));
        return errors;
    }
    auto refuse = [&errors](const std::string& key, const std::string& reason) {
        errors.push_back(key + ": " + reason);
    };

    std::set<std::string> known{kTextKey, kOutputKey, kSourceKey};
    std::string text;
    if (!object.contains(kTextKey)) {
        refuse(kTextKey, "missing");
    } else {
        if (std::string reason = CheckText(object[kTextKey], text); !reason.empty()) {
            refuse(kTextKey, reason);
        }
    }

    PanelSelection panel;
    for (const ChoiceKey& choice : ChoiceKeys()) {
        known.insert(choice.key);
        if (!object.contains(choice.key)) {
            refuse(choice.key, "missing");
            continue;
        }
        const Json& value = object[choice.key];
        const auto& items = choice.items;
        const auto found = value.is_string() ? std::find(items.begin(), items.end(),
                                                         value.get_ref<const std::string&>())
                                             : items.end();
        if (found == items.end()) {
            refuse(choice.key, "expected one of " + ItemList(choice) + ", got " + Shown(value));
        } else {
            panel.*choice.member = static_cast<int>(found - items.begin());
        }
    }

    PidStore store;
    for (const PidKey& pid : kPidKeys) {
        known.insert(pid.key);
        if (!object.contains(pid.key)) {
            refuse(pid.key, "missing");
            continue;
        }
        if (std::string reason = CheckPid(object[pid.key], pid.field, store[pid.field]);
            !reason.empty()) {
            refuse(pid.key, reason);
        }
    }

    if (!object.contains(kOutputKey)) {
        refuse(kOutputKey, "missing");
    } else if (!object[kOutputKey].is_boolean()) {
        refuse(kOutputKey, "expected true or false, got " + Shown(object[kOutputKey]));
    } else {
        store.outputPidValues = object[kOutputKey].get<bool>() ? 1 : 0;
    }

    std::size_t unknown = 0;
    for (const auto& item : object.items()) {
        if (known.contains(item.key())) continue;
        if (++unknown <= kUnknownFieldsNamed) refuse(Shortened(item.key()), "unknown field");
    }
    if (unknown > kUnknownFieldsNamed) {
        errors.push_back("and " + std::to_string(unknown - kUnknownFieldsNamed) +
                         " more unknown fields");
    }
    if (!errors.empty()) return errors;

    ConfigRecord record{};
    if (std::string refusal = PackRecord(panel, text, store, record); !refusal.empty()) {
        errors.push_back(refusal);
        return errors;
    }
    return record;
}

CheckedRecord CheckRecordDocument(const nlohmann::json& document) {
    CheckedRecord checked;
    // The "unit" block says where the record came from. It is optional (a
    // record may be written by hand), but when there it must be what save
    // writes.
    if (document.is_object()) {
        if (const auto unit = document.find(kSourceKey); unit != document.end()) {
            const auto version = unit->is_object() ? unit->find("applicationVersion") : unit->end();
            if (!unit->is_object() || version == unit->end() || !version->is_string()) {
                checked.refusals.push_back(
                    "unit: not the block config save writes (an object with the unit's "
                    "applicationVersion)");
                return checked;
            }
            checked.savedVersion = version->get<std::string>();
        }
    }
    auto fields = RecordFromJson(document);
    if (auto* refusals = std::get_if<std::vector<std::string>>(&fields)) {
        checked.refusals = std::move(*refusals);
    } else {
        checked.record = std::get<ConfigRecord>(fields);
    }
    return checked;
}

void PrintRecord(const ConfigRecord& record, std::ostream& out) {
    const DecodedRecord decoded = DecodeRecord(record);
    static constexpr std::size_t kWidth = 33;  // the longest caption, its colon and a blank
    auto line = [&out](const std::string& caption, const std::string& value) {
        std::string label = caption + ":";
        label.resize(std::max(kWidth, label.size() + 1), ' ');
        out << label << value << '\n';
    };
    line(kTextCaption, "\"" + PrintableLatin1(decoded.startUpText) + "\"");
    for (const ChoiceKey& choice : ChoiceKeys()) {
        line(choice.caption,
             choice.items.at(static_cast<std::size_t>(decoded.panel.*choice.member)));
    }
    for (const PidKey& pid : kPidKeys) {
        line(pid.caption, std::to_string(decoded.pid[static_cast<int>(pid.field)]));
    }
    line(kOutputCaption, decoded.pidOutput ? "yes" : "no");
}

}  // namespace korvalith::cli
