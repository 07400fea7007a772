/*
 * Turns an attempt record into a JSON object and then into the single line of text that the log
 * takes. AttemptJson walks the AttemptFields() table, so key order and spelling come from there,
 * and asks ValueOf for the member behind each field id. An absent value comes back as nullopt, and
 * the table's nullable flag then picks between null and no key at all.
 */
#include "line/record/attempt_record.h"

#include "line/record/attempt_fields.h"

namespace korvalith::line {
namespace {

std::optional<nlohmann::ordered_json> Text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return *text;
}

// The field's value in the record, nullopt when the record lacks it.
std::optional<nlohmann::ordered_json> ValueOf(const AttemptRecord& r, FieldId id) {
    switch (id) {
    case FieldId::kTime:
        return RecordTimeText(r.time);
    case FieldId::kHost:
        return r.host;
    case FieldId::kPort:
        return r.port;
    case FieldId::kById:
        return Text(r.byId);
    case FieldId::kBootLoaderVersion:
        return Text(r.bootLoaderVersion);
    case FieldId::kApplicationVersion:
        return Text(r.applicationVersion);
    case FieldId::kFile:
        return r.file;
    case FieldId::kSha256:
        return r.sha256;
    case FieldId::kWordsSent:
        return r.wordsSent;
    case FieldId::kPacketsSent:
        return r.packetsSent;
    case FieldId::kResult:
        return r.result;
    case FieldId::kExitCode:
        return r.exitCode;
    case FieldId::kSeconds:
        return r.seconds;
    case FieldId::kId:
        return Text(r.id);
    case FieldId::kStation:
        return Text(r.station);
    case FieldId::kOperator:
        return Text(r.operatorName);
    case FieldId::kLot:
        return Text(r.lot);
    }
    // Reached only by an id that no case names; AttemptJson then treats that field as absent.
    return std::nullopt;
}

}  // namespace

nlohmann::ordered_json AttemptJson(const AttemptRecord& record) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const AttemptField& field : AttemptFields()) {
        // Tests whether there is a value, not whether it is truthy: a wordsSent of 0 or an empty
        // host is still written.
        if (auto value = ValueOf(record, field.id)) {
            object[field.key] = std::move(*value);
        } else if (field.nullable) {
            object[field.key] = nullptr;
        }
    }
    return object;
}

std::string AttemptLine(const AttemptRecord& record) {
    // Indent -1 keeps everything on one line, and JSON escapes a line break inside a string. The
    // replace handler matters because the default one throws on invalid UTF-8.
    return AttemptJson(record).dump(-1, ' ', false,
                                    nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace korvalith::line
