// An attempt's identity: a version 4 UUID in canonical lowercase text, never
// the same twice.

#include "line/record/attempt_id.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace korvalith::line {
namespace {

TEST(AttemptId, TheBytesBecomeAVersion4UuidWithItsVariant) {
    struct Case {
        std::uint8_t fill;
        const char* text;
    };
    const Case cases[] = {
        {0x00, "00000000-0000-4000-8000-000000000000"},
        {0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {0x5A, "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a"},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 16> bytes{};
        bytes.fill(c.fill);
        EXPECT_EQ(UuidV4Text(bytes), c.text);
    }
    std::array<std::uint8_t, 16> counting{};
    for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(UuidV4Text(counting), "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

TEST(AttemptId, OnlyTheCanonicalTextIsAUuid) {
    const struct {
        const char* text;
        bool canonical;
    } cases[] = {
        {"0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"0B6F4C1E-8D2A-4F3B-9C5D-1E2F3A4B5C6D", false},
        {"0b6f4c1e8d2a4f3b9c5d1e2f3a4b5c6d", false},
        {"0b6f4c1e-8d2a-4f3b-9c5d1e2f3a4b5c6d-", false},
        {"0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6d ", false},
        {"0b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c6", false},
        {"g b6f4c1e-8d2a-4f3b-9c5d-1e2f3a4b5c", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCanonicalUuid(c.text), c.canonical) << c.text;
}

TEST(AttemptId, NewIdsAreCanonicalVersion4AndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = NewAttemptId();
        ASSERT_TRUE(IsCanonicalUuid(id)) << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_TRUE(seen.insert(id).second) << id << " came twice";
    }
}

}  // namespace
}  // namespace korvalith::line
