#include "line/database/attempt_row.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include <openssl/evp.h>

#include "line/record/attempt_fields.h"
#include "line/record/attempt_id.h"
#include "line/record/utc_time.h"

namespace korvalith::line {
namespace {

std::string SecondsText(double seconds) {
    std::array<char, 32> text{};
    const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), seconds);
    return ec == std::errc() ? std::string(text.data(), end) : std::string("0");
}

std::optional<std::string> ValueOf(const AttemptRecord& record, FieldId id) {
    switch (id) {
    case FieldId::kTime:
        return RecordTimeText(record.time);
    case FieldId::kHost:
        return record.host;
    case FieldId::kPort:
        return record.port;
    case FieldId::kById:
        return record.byId;
    case FieldId::kBootLoaderVersion:
        return record.bootLoaderVersion;
    case FieldId::kApplicationVersion:
        return record.applicationVersion;
    case FieldId::kFile:
        return record.file;
    case FieldId::kSha256:
        return record.sha256;
    case FieldId::kWordsSent:
        return std::to_string(record.wordsSent);
    case FieldId::kPacketsSent:
        return std::to_string(record.packetsSent);
    case FieldId::kResult:
        return record.result;
    case FieldId::kExitCode:
        return std::to_string(record.exitCode);
    case FieldId::kSeconds:
        return SecondsText(record.seconds);
    case FieldId::kId:
        return record.id;
    case FieldId::kStation:
        return record.station;
    case FieldId::kOperator:
        return record.operatorName;
    case FieldId::kLot:
        return record.lot;
    }
    return std::nullopt;
}

}  // namespace

AttemptRow AttemptRowOf(const AttemptRecord& record) {
    AttemptRow row;
    for (const AttemptField& field : AttemptFields()) row.push_back(ValueOf(record, field.id));
    return row;
}

std::string LineAttemptId(std::string_view line) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(line.data(), line.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size < 16) {
        return "";
    }
    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    return UuidText(bytes, 8);
}

}  // namespace korvalith::line
