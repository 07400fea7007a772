/*
 * Holds one constant table that describes each field of an attempt record once, for the log line
 * and for the database alike. The reader finds a row by its JSON key, then takes the kind,
 * presence and nullability from it to judge the value; the schema's columns are derived from the
 * same rows. Rows stand in FieldId's order, since a field's id serves both as its index here and
 * as its bit in the reader's mask.
 */
#include "line/record/attempt_fields.h"

#include <array>

namespace korvalith::line {
namespace {

using enum FieldKind;
using enum Presence;

// clang-format off
constexpr std::array<AttemptField, 17> kFields = {{
    {FieldId::kTime, "time", kTime, kEveryRecord, false, "time", "timestamptz",
     "when the attempt started, UTC to the millisecond"},
    {FieldId::kHost, "host", kText, kEveryRecord, false, "host", "text",
     "the name of the machine that ran it"},
    {FieldId::kPort, "port", kText, kEveryRecord, false, "port", "text",
     "the device the unit was on"},
    {FieldId::kById, "byId", kText, kMayLack, false, "by_id", "text",
     "the device's /dev/serial/by-id name, empty where it has none"},
    {FieldId::kBootLoaderVersion, "bootLoaderVersion", kText, kMayLack, true,
     "boot_loader_version", "text", "the unit's boot loader version; null when no unit answered"},
    {FieldId::kApplicationVersion, "applicationVersion", kText, kMayLack, true,
     "application_version", "text",
     "the unit's application version before the download; null when no unit answered"},
    {FieldId::kFile, "file", kText, kEveryRecord, false, "file", "text",
     "the firmware file as given"},
    {FieldId::kSha256, "sha256", kText, kEveryRecord, false, "sha256", "text",
     "the SHA-256 of the firmware's bytes as read, empty when they could not be read"},
    {FieldId::kWordsSent, "wordsSent", kCount, kEveryRecord, false, "words_sent", "integer",
     "program words that went out to the unit"},
    {FieldId::kPacketsSent, "packetsSent", kCount, kEveryRecord, false, "packets_sent", "integer",
     "packets that went out to the unit"},
    {FieldId::kResult, "result", kText, kEveryRecord, false, "result", "text",
     "done, port, unit, file, stopped, usage or internal"},
    {FieldId::kExitCode, "exitCode", kInteger, kEveryRecord, false, "exit_code", "integer",
     "the exit code the result stands for"},
    {FieldId::kSeconds, "seconds", kSeconds, kEveryRecord, false, "seconds", "double precision",
     "how long the attempt took"},
    {FieldId::kId, "id", kUuid, kMayLack, false, "id", "uuid",
     "the attempt's own identity on the whole line, a random UUID"},
    {FieldId::kStation, "station", kName, kMayLack, false, "station", "text",
     "the station that ran it, by default the host's name"},
    {FieldId::kOperator, "operator", kName, kMayLack, false, "operator", "text",
     "who ran it, when given"},
    {FieldId::kLot, "lot", kName, kMayLack, false, "lot", "text",
     "the lot the unit belongs to, when given"},
}};
// clang-format on

constexpr bool InIdOrder() {
    // Run at compile time, because FieldOf indexes by id without searching. A new FieldId needs
    // its row at the same position: an array size raised to 18 without a row fails too, as the
    // zeroed row's id is 0 and not 17.
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (static_cast<std::size_t>(kFields[i].id) != i) return false;
    }
    return true;
}
static_assert(InIdOrder(), "the table lists the fields in FieldId's order");
// The reader marks the fields it has seen in the bits of an unsigned.
static_assert(kFields.size() <= 32);

}  // namespace

std::span<const AttemptField> AttemptFields() { return kFields; }

// No bounds check: `id` must be one of the enumerators.
const AttemptField& FieldOf(FieldId id) { return kFields[static_cast<std::size_t>(id)]; }

// Compares the whole key with its case, so "exitCode" is found and the column name "exit_code" is
// not. The pointer leads into the constant table and stays valid for the program's life.
const AttemptField* FindField(std::string_view key) {
    for (const AttemptField& field : kFields) {
        if (key == field.key) return &field;
    }
    return nullptr;
}

std::vector<FieldColumn> AttemptColumns() {
    std::vector<FieldColumn> columns;
    for (const AttemptField& field : kFields) {
        // NOT NULL needs both halves: host is in every record and never null, so it gets it; lot
        // may be absent and bootLoaderVersion may be null as well, so they do not.
        columns.push_back(
            {field.column, field.sqlType, field.presence == kEveryRecord && !field.nullable});
    }
    return columns;
}

}  // namespace korvalith::line
