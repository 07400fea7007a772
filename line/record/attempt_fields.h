#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvalith::line {

// The fields of an attempt record, in the order a --log line gives them: the
// fields of the first logs first, then those added since.
enum class FieldId : unsigned {
    kTime,
    kHost,
    kPort,
    kById,
    kBootLoaderVersion,
    kApplicationVersion,
    kFile,
    kSha256,
    kWordsSent,
    kPacketsSent,
    kResult,
    kExitCode,
    kSeconds,
    kId,
    kStation,
    kOperator,
    kLot,
};

// What a field holds, which decides how it is read and checked.
enum class FieldKind {
    kText,     // any text
    kName,     // a name a person gives: not empty, bounded, no control characters
    kUuid,     // "0b6f4c1e-...": canonical lowercase text
    kTime,     // "2026-12-15T09:57:33.123Z"
    kCount,    // a whole number from 0 to kMaxSentCount
    kInteger,  // a whole number that fits an int
    kSeconds,  // a number from 0 to kMaxAttemptSeconds
};

enum class Presence {
    kEveryRecord,  // a line without it is no record
    kMayLack,      // logs from before it was added lack it, or it is written only when given
};

struct AttemptField {
    FieldId id;
    const char* key;  // the JSON key in a --log line
    FieldKind kind;
    Presence presence;
    bool nullable;        // null stands for "not known" (no unit answered)
    const char* column;   // the database's column
    const char* sqlType;  // and its type
    const char* meaning;
};

// Every field, in FieldId's order.
std::span<const AttemptField> AttemptFields();
const AttemptField& FieldOf(FieldId id);
// nullptr for a key that is no field of the record.
const AttemptField* FindField(std::string_view key);

// A field as the database holds it: a column that may hold no NULL is one
// every record has.
struct FieldColumn {
    std::string name;
    std::string sqlType;
    bool notNull = false;
};
std::vector<FieldColumn> AttemptColumns();

}  // namespace korvalith::line
