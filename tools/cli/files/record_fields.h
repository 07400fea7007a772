#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "config/config_record.h"

namespace korvalith::cli {

// The configuration record as named fields, one JSON key each: the start-up
// text, the four panel choices (by their item captions), the seven PID values
// in record order and the PID-output flag.
nlohmann::ordered_json RecordToJson(const ConfigRecord& record);

// Checks every field of a JSON object (the PID dialog's ranges, the record's
// one byte per value, the text's 20 Latin-1 characters, the panel's items)
// and packs the record. On refusal: one line per bad field, each naming it.
// A key "unit" (where the record came from) is allowed and not read.
std::variant<ConfigRecord, std::vector<std::string>> RecordFromJson(const nlohmann::json& object);

// A parsed record file as config load takes it: the optional "unit" block
// (config save's, with the unit's applicationVersion), then every field.
// Either the record, or the refusals, each naming its field; they are few
// and short whatever the document holds.
struct CheckedRecord {
    std::optional<ConfigRecord> record;
    std::optional<std::string> savedVersion;  // the unit block's applicationVersion
    std::vector<std::string> refusals;
};
CheckedRecord CheckRecordDocument(const nlohmann::json& document);

// Field by field, with the window's captions.
void PrintRecord(const ConfigRecord& record, std::ostream& out);

}  // namespace korvalith::cli
