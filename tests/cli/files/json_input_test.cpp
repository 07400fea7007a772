/*
 * Checks how JSON that can't become a record is refused, and that the refusals stay short and
 * readable. ParseJsonText returns an error text or nothing and fills the document passed to it;
 * syntax errors, oversized numbers and deep nesting all come back through that one text.
 * CheckRecordDocument takes a document already parsed and returns a list of refusals. Very large
 * inputs are used on purpose, since the length limits only mean something when the file holds far
 * more than a message may.
 */
#include "tools/cli/files/json_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/cli/files/record_fields.h"

namespace korvalith::cli {
namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// The object around the arrays is a level too, so Nested(n) is n + 1 levels deep.
std::string Nested(std::size_t levels) {
    return "{\"tempUnits\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// Lines and columns count from 1: the second comma in {"a": 1,,} is the ninth character. With 16
// levels allowed, the container refused is the 17th; tempUnits itself is level 2 and each [0] adds
// one, which gives fifteen of them, however much deeper the text goes.
TEST(ParseJsonText, NamesLineAndColumnWithoutTheLibrarysWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\n  \"a\": \n}", "not valid JSON: line 3, column 1: unexpected '}'"},
        {"{\"a\": 1,,}", "not valid JSON: line 1, column 9: "},
        {"", "not valid JSON: line 1, column 1: "},
        {"[1, 2]\n[3]", "not valid JSON: line 2, column 1: "},
        // Valid JSON, but not what a record file can hold: the field and why.
        {"{\"tempUnits\":1e400}", "line 1, column 14: tempUnits: the number 1e400 is too large"},
        {"{\"unit\": {\"versionBytes\": [1, -2e999]}}",
         "line 1, column 31: unit.versionBytes[1]: the number -2e999 is too large"},
        {Nested(kMaxJsonDepth), "tempUnits" + Repeated("[0]", 15) +
                                    ": nested more than 16 levels deep, which no record "
                                    "file is"},
        {Nested(200000), "tempUnits" + Repeated("[0]", 15) + ": nested more than 16 levels deep"},
    };
    for (const auto& [text, where] : cases) {
        nlohmann::json document;
        const auto error = ParseJsonText(text, document);
        ASSERT_TRUE(error.has_value()) << text.substr(0, 60);
        EXPECT_THAT(*error, StartsWith(where)) << text.substr(0, 60);
        EXPECT_THAT(*error, Not(HasSubstr("json.exception"))) << text.substr(0, 60);
        EXPECT_THAT(*error, Not(HasSubstr("parse error"))) << text.substr(0, 60);
    }
    nlohmann::json document;
    EXPECT_EQ(ParseJsonText("{\"a\": [1]}", document), std::nullopt);
    EXPECT_EQ(document["a"][0], 1);
    // Exactly 16 levels, the deepest text that is still accepted.
    EXPECT_EQ(ParseJsonText(Nested(kMaxJsonDepth - 1), document), std::nullopt);
}

// What a refusal repeats of the file is short, however much the file holds.
TEST(ParseJsonText, QuotesLittleOfALongToken) {
    const std::string digits(100000, '7');
    // Four ways to a huge token: a misspelt literal, an endless exponent, a string that is never
    // closed, and a number too large after 100000 digits.
    for (const std::string& text :
         {"{\"a\": tru" + std::string(100000, 'e') + "}", "{\"a\": 1e" + digits + "}",
          "{\"a\": \"" + std::string(100000, 'x'), "[" + digits + "e999]"}) {
        nlohmann::json document;
        const auto error = ParseJsonText(text, document);
        ASSERT_TRUE(error.has_value());
        EXPECT_LT(error->size(), 200u) << *error;
    }
}

// A field deep under long keys is named by the end of its path, which says
// where it is, in a line as short as any other.
TEST(ParseJsonText, NamesADeepFieldByTheEndOfItsPath) {
    std::string text;
    for (int level = 0; level < 20; ++level) {
        text += "{\"key" + std::to_string(level) + std::string(40, 'x') + "\": ";
    }
    text += "1" + std::string(20, '}');
    nlohmann::json document;
    const auto error = ParseJsonText(text, document);
    ASSERT_TRUE(error.has_value());
    EXPECT_LT(error->size(), 200u) << *error;
    EXPECT_THAT(*error, HasSubstr("...")) << *error;
    // The object refused at level 17 is the value of key15. Its name has 45 characters and is cut
    // after 40, so 35 of the x's remain before the dots.
    EXPECT_THAT(*error, HasSubstr("key15" + std::string(35, 'x') + "...: nested more than 16"))
        << *error;
    EXPECT_THAT(*error, Not(HasSubstr("key0x"))) << *error;
}

TEST(CheckRecordDocument, RefusesInFewShortLinesWhateverTheDocumentHolds) {
    nlohmann::json document = nlohmann::json::object();
    for (int i = 0; i < 1000; ++i) document["field" + std::to_string(i)] = i;
    document["tempUnits"] = std::string(100000, 'C');
    document["backlight"] = nlohmann::json::array();
    for (int i = 0; i < 10000; ++i) document["backlight"].push_back(i);
    const CheckedRecord checked = CheckRecordDocument(document);
    EXPECT_FALSE(checked.record);
    EXPECT_LT(checked.refusals.size(), 25u);
    // Of the 1000 unknown fields, 995 are only counted, which leaves five to be named.
    EXPECT_THAT(checked.refusals, testing::Contains("and 995 more unknown fields"));
    for (const std::string& refusal : checked.refusals) EXPECT_LT(refusal.size(), 160u) << refusal;
}

}  // namespace
}  // namespace korvalith::cli
