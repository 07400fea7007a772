// Text from outside shown to a person: escape sequences never reach the
// terminal, everything else is shown as it is.

#include "tools/cli/output/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvalith::cli {
namespace {

TEST(Printable, EscapesControlCharactersAndBytesThatAreNotUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"Grüße, 温度 °C", "Grüße, 温度 °C"},
        {"tcp://h:1\nport2 = x", "tcp://h:1\\x0Aport2 = x"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"del\x7f", "del\\x7F"},
        // C1 controls, as UTF-8 and as lone bytes (a CSI to an 8-bit terminal).
        {"\xc2\x9b"
         "31m",
         "\\u009B31m"},
        {"\x9b"
         "31m",
         "\\x9B31m"},
        // Not UTF-8: a cut sequence, an overlong ESC, a surrogate.
        {"ab\xc3", "ab\\xC3"},
        {"\xe0\x80\x9b", "\\xE0\\x80\\x9B"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // Marks that turn text around or hide it: the name reads as it is.
        {"line-\u202Eb7 enil", "line-\\u202Eb7 enil"},
        {"\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
        {"x\u200Ey\u200Fz\u200Bw", "x\\u200Ey\\u200Fz\\u200Bw"},
        {"\uFEFFport1", "\\uFEFFport1"},
        {"a\u2028b", "a\\u2028b"},
        // Letters of a right-to-left script stay as they are.
        {"\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(Printable(text), shown) << shown;
}

}  // namespace
}  // namespace korvalith::cli
