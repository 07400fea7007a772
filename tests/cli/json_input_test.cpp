#include "tools/cli/json_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvalith::cli {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(ParseJsonText, NamesLineAndColumnWithoutTheLibrarysWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\n  \"a\": \n}", "line 3, column 1: unexpected '}'"},
        {"{\"a\": 1,,}", "line 1, column 9: "},
        {"", "line 1, column 1: "},
        {"[1, 2]\n[3]", "line 2, column 1: "},
    };
    for (const auto& [text, where] : cases) {
        nlohmann::json document;
        const auto error = ParseJsonText(text, document);
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_THAT(*error, StartsWith(where)) << text;
        EXPECT_THAT(*error, Not(HasSubstr("json.exception"))) << text;
        EXPECT_THAT(*error, Not(HasSubstr("parse error"))) << text;
    }
    nlohmann::json document;
    EXPECT_EQ(ParseJsonText("{\"a\": [1]}", document), std::nullopt);
    EXPECT_EQ(document["a"][0], 1);
}

}  // namespace
}  // namespace korvalith::cli
