// The names a record carries (station, operator, lot): what one may hold.

#include "line/record/record_names.h"

#include <gtest/gtest.h>

#include <string>

#include "line/record/limits.h"

namespace korvalith::line {
namespace {

std::string Repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(RecordNames, ANameIsBoundedUtf8WithoutControlCharacters) {
    const std::string tooLong = "is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    const struct {
        const char* name;
        std::string text;
        std::string problem;
    } cases[] = {
        {"Plain", "line7", ""},
        {"BlanksAndPunctuation", "bench 3 / line-7 (east)", ""},
        {"Accented",
         "\xC5\x81ukasz \xC5\xBB"
         "ak",
         ""},
        {"FourByteCharacter", "lot \xF0\x9F\x93\xA6", ""},
        {"AtTheBound", std::string(kMaxNameBytes, 'n'), ""},
        {"Empty", "", "is empty"},
        {"PastTheBound", std::string(kMaxNameBytes + 1, 'n'), tooLong},
        // The bound is in bytes, not characters.
        {"TwoByteCharactersAtTheBound", Repeated("\xC3\xA9", kMaxNameBytes / 2), ""},
        {"TwoByteCharactersPastTheBound", Repeated("\xC3\xA9", kMaxNameBytes / 2 + 1), tooLong},
        {"Tab", "bench\t3", "holds a control character"},
        {"LineEnd", "bench\n3", "holds a control character"},
        {"Escape", "\x1b]0;owned\x07", "holds a control character"},
        {"Delete", "bench\x7f", "holds a control character"},
        {"C1NextLine", "bench\xC2\x85", "holds a control character"},
        {"C1Csi",
         "\xC2\x9B"
         "2J",
         "holds a control character"},
        {"NotUtf8", "bench\xFF", "is not UTF-8 text"},
        {"CutShort", "bench\xC3", "is not UTF-8 text"},
        {"Overlong", "\xC0\xAF", "is not UTF-8 text"},
        {"Surrogate", "\xED\xA0\x80", "is not UTF-8 text"},
        {"PastUnicode", "\xF4\x90\x80\x80", "is not UTF-8 text"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameProblem(c.text), c.problem) << c.name;
}

}  // namespace
}  // namespace korvalith::line
