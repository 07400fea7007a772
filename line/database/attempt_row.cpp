#include "line/database/attempt_row.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include <openssl/evp.h>

#include "line/record/attempt_fields.h"
#include "line/record/attempt_id.h"

namespace korvalith::line {

AttemptRow AttemptRowOf(const AttemptRecord& record) {
    // The values as the --log line gives them: text as it stands, numbers in
    // JSON's decimal (a double in the shortest text that reads back as it),
    // absent or null fields as NULL.
    const nlohmann::ordered_json object = AttemptJson(record);
    AttemptRow row;
    for (const AttemptField& field : AttemptFields()) {
        const auto value = object.find(field.key);
        if (value == object.end() || value->is_null()) {
            row.emplace_back(std::nullopt);
        } else if (value->is_string()) {
            row.emplace_back(value->get<std::string>());
        } else {
            row.emplace_back(value->dump());
        }
    }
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
