/*
 * Checks how fixture text becomes a list of units, and how bad text is refused. The parser tests
 * hand strings to ParseFixtureScript and look at the units, or at the error and its line. Accepted
 * lines are also written out by FormatFixtureUnit and parsed again, which ties the two functions
 * together. Limits are tried at the last accepted value and one past it. The FixtureFile tests go
 * through LoadFixtureScript with real files, where the path joins the message and the file's kind
 * and size count too.
 */
#include "tools/sim/fixture_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace korvalith::simtest {
namespace {

using sim::FaultKind;
using sim::FixtureUnit;
using sim::OutWhen;
using sim::ParseFixtureScript;
using std::chrono::milliseconds;
using testing::HasSubstr;

// A one-line script and the unit it must give. An empty unit means that the line leaves every
// default as it is.
struct GoodCase {
    const char* text;
    FixtureUnit unit;  // its line is not compared
};

// Starts from a default unit, so each case names only what its line changes. The plain function
// pointer takes only lambdas that capture nothing.
FixtureUnit With(void (*change)(FixtureUnit&)) {
    FixtureUnit unit;
    change(unit);
    return unit;
}

TEST(FixtureScript, ReadsEachKeyOfAUnitLine) {
    // Spelled-out defaults, such as jump=stay and out=done, must read the same as a bare "unit".
    // Leading zeros do not make a number octal: 0800 is 800.
    const std::vector<GoodCase> cases = {
        {"unit", {}},
        {"  unit\t  ", {}},
        {"unit # a comment", {}},
        {"unit#comment right after the word", {}},
        {"unit after=0", With([](FixtureUnit& u) { u.after = milliseconds(0); })},
        {"unit after=600000", With([](FixtureUnit& u) { u.after = milliseconds(600000); })},
        {"unit after=0800", With([](FixtureUnit& u) { u.after = milliseconds(800); })},
        {"unit fault=nak:3", With([](FixtureUnit& u) {
             // The number after the colon is the packet the fault applies to.
             u.fault = {FaultKind::NakPacket, 3};
         })},
        {"unit fault=bad-handshake", With([](FixtureUnit& u) {
             // A fault that takes no number leaves it at 0.
             u.fault = {FaultKind::BadHandshake, 0};
         })},
        {"unit fault=short-record:0", With([](FixtureUnit& u) {
             // Zero is a real value here, unlike a packet number, which starts at 1.
             u.fault = {FaultKind::ShortRecord, 0};
         })},
        {"unit versions=1.4,3.5", With([](FixtureUnit& u) {
             // Kept as four digit characters without the punctuation, so 1.4,3.5 becomes '1', '4',
             // '3', '5'.
             u.versions = sim::Versions{'1', '4', '3', '5'};
         })},
        {"unit jump=silent", With([](FixtureUnit& u) { u.silentAfterJump = true; })},
        {"unit jump=silent:2500", With([](FixtureUnit& u) {
             // The time is an addition to the silence: silent:2500 sets the flag as plain silent
             // does, and also when the unit is back.
             u.silentAfterJump = true;
             u.backAfterJump = milliseconds(2500);
         })},
        {"unit noise=00", With([](FixtureUnit& u) { u.noise = {0x00}; })},
        {"unit noise=ff02Eb", With([](FixtureUnit& u) {
             // Two digits make a byte and upper and lower case may mix: ff, 02, Eb give 0xFF,
             // 0x02, 0xEB.
             u.noise = {0xFF, 0x02, 0xEB};
         })},
        {"unit talk=4552520D0A out=time:3000", With([](FixtureUnit& u) {
             // Pairs of digits again: 45 52 52 0D 0A is "ERR" with a carriage return and a line
             // feed. Talk is accepted only together with out=time.
             u.talk = {'E', 'R', 'R', '\r', '\n'};
             u.out = OutWhen::kTime;
             u.outTime = milliseconds(3000);
         })},
        {"unit flood=1920 out=time:0 after=0", With([](FixtureUnit& u) {
             // 1920 is the highest rate taken. The keys may come in any order, here with after at
             // the end.
             u.flood = 1920;
             u.out = OutWhen::kTime;
             u.after = milliseconds(0);
         })},
        {"unit flood=1 talk=00 noise=01 out=time:10 vanish=5", With([](FixtureUnit& u) {
             // Talk, flood and noise may be given together, and vanish goes with out=time although
             // hold does not.
             u.flood = 1;
             u.talk = {0x00};
             u.noise = {0x01};
             u.out = OutWhen::kTime;
             u.outTime = milliseconds(10);
             u.vanish = milliseconds(5);
         })},
        {"unit jump=stay", {}},
        {"unit out=done", {}},
        {"unit out=packet:40", With([](FixtureUnit& u) {
             u.out = OutWhen::kPacket;
             u.outPacket = 40;
         })},
        {"unit out=packet:4294967295", With([](FixtureUnit& u) {
             // The largest number 32 bits can hold. One more is among the refused lines below.
             u.out = OutWhen::kPacket;
             u.outPacket = 4294967295u;
         })},
        {"unit out=time:1500", With([](FixtureUnit& u) {
             u.out = OutWhen::kTime;
             u.outTime = milliseconds(1500);
         })},
        {"unit out=time:0", With([](FixtureUnit& u) { u.out = OutWhen::kTime; })},
        {"unit hold=300 vanish=1500", With([](FixtureUnit& u) {
             u.hold = milliseconds(300);
             u.vanish = milliseconds(1500);
         })},
        {"unit vanish=0", With([](FixtureUnit& u) { u.vanish = milliseconds(0); })},
        {"unit out=done hold=0", With([](FixtureUnit& u) { u.hold = milliseconds(0); })},
        {"unit fault=silent out=time:100", With([](FixtureUnit& u) {
             // A silent unit needs out=time, because it hears no packet or DISCONNECT that could
             // end its turn.
             u.fault = {FaultKind::Silent, 0};
             u.out = OutWhen::kTime;
             u.outTime = milliseconds(100);
         })},
        {"unit fault=bad-handshake out=time:1500\r", With([](FixtureUnit& u) {
             // The carriage return of a CRLF line end must not become part of the last number.
             u.fault = {FaultKind::BadHandshake, 0};
             u.out = OutWhen::kTime;
             u.outTime = milliseconds(1500);
         })},
    };
    for (const GoodCase& c : cases) {
        // The ASSERTs come before units[0] is touched: a refused line leaves the list empty, and
        // indexing it would be undefined.
        const auto parse = ParseFixtureScript(c.text);
        ASSERT_EQ(parse.error, "") << c.text;
        ASSERT_EQ(parse.units.size(), 1u) << c.text;
        // SameUnit leaves the line number out, so that is checked on its own below.
        EXPECT_TRUE(parse.units[0].SameUnit(c.unit))
            << c.text << " read as " << sim::FormatFixtureUnit(parse.units[0]);
        EXPECT_EQ(parse.units[0].line, 1) << c.text;
        // Written out again, the line reads as the same unit.
        const auto again = ParseFixtureScript(sim::FormatFixtureUnit(parse.units[0]));
        ASSERT_EQ(again.units.size(), 1u) << c.text;
        EXPECT_TRUE(again.units[0].SameUnit(c.unit)) << c.text;
    }
}

TEST(FixtureScript, KeepsTheUnitsInOrderWithTheirLines) {
    const auto parse = ParseFixtureScript(
        "# the morning batch\n"
        "\n"
        "unit\r\n"
        "unit fault=nak:3\n"
        "   # a comment alone\n"
        "unit after=800 versions=1.4,3.5 jump=silent\n"
        "unit out=packet:20 vanish=1000");  // no line end at the end
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(parse.units.size(), 4u);
    EXPECT_EQ(parse.units[0].line, 3);
    EXPECT_EQ(parse.units[1].line, 4);
    EXPECT_EQ(parse.units[1].fault.kind, FaultKind::NakPacket);
    EXPECT_EQ(parse.units[2].line, 6);
    EXPECT_EQ(parse.units[2].after, milliseconds(800));
    EXPECT_EQ(parse.units[3].line, 7);
    EXPECT_EQ(parse.units[3].outPacket, 20u);
}

TEST(FixtureScript, AnEmptyScriptPutsNothingIn) {
    // The last text is a UTF-8 byte order mark alone, which an editor may put at the start of a
    // file.
    for (const char* text : {"", "\n\n", "# nothing today\n", "\xEF\xBB\xBF"}) {
        const auto parse = ParseFixtureScript(text);
        // The error tells an empty script from a refused one, since both leave the list of units
        // empty.
        EXPECT_EQ(parse.error, "") << text;
        EXPECT_TRUE(parse.units.empty()) << text;
    }
}

TEST(FixtureScript, RefusesABadLineNamingItAndWhy) {
    // Each case is a script, the line that must be blamed, and a part of the reason. Numbers must
    // be plain digits: a sign, a decimal point or a value too large for any integer type is
    // refused, never wrapped or cut.
    const std::vector<std::tuple<const char*, int, const char*>> cases = {
        {"units", 1, "begins with 'unit', not 'units'"},
        {"\nafter=300 unit", 2, "begins with 'unit'"},
        {"unit after", 1, "'after' is not KEY=VALUE"},
        {"unit =5", 1, "'=5' is not KEY=VALUE"},
        {"unit colour=red", 1, "unknown key 'colour' (after, fault, versions"},
        {"unit after=1 after=2", 1, "after is given twice"},
        {"unit\nunit fault=nak:1 fault=nak:2", 2, "fault is given twice"},
        {"unit after=", 1, "after takes whole milliseconds from 0 to 600000"},
        {"unit after=600001", 1, "from 0 to 600000"},
        {"unit after=-1", 1, "from 0 to 600000"},
        {"unit after=+5", 1, "from 0 to 600000"},
        {"unit after=1.5", 1, "from 0 to 600000"},
        {"unit hold=99999999999999999999999", 1, "hold takes whole milliseconds"},
        {"unit vanish=x", 1, "vanish takes whole milliseconds"},
        {"unit fault=drop:3", 1, "vanish=MS makes the device go"},
        {"unit fault=nak", 1, "needs a packet number"},
        {"unit fault=loud", 1, "unknown fault 'loud'"},
        {"unit versions=1.4", 1, "versions takes A.B,C.D"},
        {"unit jump=away", 1, "jump takes stay, silent or silent:MS (MS from 0 to 600000)"},
        {"unit jump=silent:", 1, "jump takes stay, silent"},
        {"unit jump=silent:600001", 1, "jump takes stay, silent"},
        {"unit jump=stay:100", 1, "jump takes stay, silent"},
        {"unit noise=", 1, "noise takes 1 to 64 bytes as pairs of hex digits"},
        {"unit noise=0", 1, "noise takes 1 to 64 bytes"},
        {"unit noise=0x00", 1, "noise takes 1 to 64 bytes"},
        {"unit noise=-1", 1, "noise takes 1 to 64 bytes"},
        {"unit noise=+1", 1, "noise takes 1 to 64 bytes"},
        {"unit talk=4G out=time:1", 1, "talk takes 1 to 64 bytes"},
        {"unit flood=0 out=time:1", 1, "flood takes bytes a second from 1 to 1920"},
        {"unit flood=1921 out=time:1", 1, "flood takes bytes a second from 1 to 1920"},
        {"unit talk=00", 1, "talk and flood play a device that is not ours: give it out=time:MS"},
        {"unit flood=10 out=packet:2", 1, "give it out=time:MS"},
        {"unit flood=10 fault=nak:2 out=time:5", 1, "it has no fault, versions or jump"},
        {"unit talk=00 versions=1.2,3.4 out=time:5", 1, "it has no fault, versions or jump"},
        {"unit talk=00 jump=stay out=time:5", 1, "it has no fault, versions or jump"},
        {"unit out=packet:0", 1, "out takes done, packet:N"},
        {"unit out=packet:4294967296", 1, "out takes done"},
        {"unit out=packet:", 1, "out takes done"},
        {"unit out=time:600001", 1, "out takes done"},
        {"unit out=never", 1, "out takes done"},
        {"unit out=packet:5 hold=100", 1, "hold=MS goes with out=done"},
        {"unit out=time:5 hold=500", 1, "hold=MS goes with out=done"},
        {"unit fault=silent", 1, "fault=silent hears nothing to be taken out at"},
        {"unit fault=silent out=packet:1", 1, "give it out=time:MS"},
        {"unit\n\n\nunit\x01", 4, "a control byte (0x01)"},
        {"unit # \x7F in a comment", 1, "a control byte (0x7F)"},
        {"unit\nunit\nbogus\nunit", 3, "not 'bogus'"},
    };
    for (const auto& [text, line, reason] : cases) {
        const auto parse = ParseFixtureScript(text);
        // One bad line refuses the whole script. The good units before 'bogus' in the last case
        // are not handed out either.
        EXPECT_TRUE(parse.units.empty()) << text;
        EXPECT_EQ(parse.errorLine, line) << text;
        EXPECT_THAT(parse.error, testing::StartsWith("line " + std::to_string(line) + ": "))
            << text;
        EXPECT_THAT(parse.error, HasSubstr(reason)) << text;
    }
}

TEST(FixtureScript, ShowsTheScriptsWordsShortAndHarmless) {
    // The word comes from the script and could be of any length, so the message shows its
    // beginning and three dots.
    const std::string longKey(300, 'k');
    const auto parse = ParseFixtureScript("unit " + longKey + "=1");
    EXPECT_THAT(parse.error,
                HasSubstr("unknown key 'kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk...'"));
    EXPECT_LT(parse.error.size(), 200u);
    const auto escaped = ParseFixtureScript("unit fault=\xC3\xA9t\xC3\xA9");
    // Each byte outside ASCII is shown as one question mark, so the two-byte letter at either end
    // becomes two. The backslashes keep the compiler from reading a trigraph in the literal.
    EXPECT_THAT(escaped.error, HasSubstr("unknown fault '?\?t?\?'"));
}

TEST(FixtureScript, HoldsItsBounds) {
    // Four letters and 996 spaces make exactly 1000 bytes, the longest line accepted.
    const std::string atBound = "unit" + std::string(sim::kFixtureMaxLineBytes - 4, ' ');
    EXPECT_EQ(ParseFixtureScript(atBound).units.size(), 1u);
    // One space more makes 1001 bytes. The line is refused for its length although the surplus is
    // only blank.
    const auto tooLong = ParseFixtureScript("unit\n" + atBound + " \nunit");
    EXPECT_EQ(tooLong.errorLine, 2);
    EXPECT_THAT(tooLong.error, HasSubstr("longer than 1000 bytes"));
    // A comment counts too: the bound is on what is read, not on what is kept.
    EXPECT_EQ(ParseFixtureScript("#" + std::string(sim::kFixtureMaxLineBytes, '#')).errorLine, 1);

    // Two digits a byte: 64 bytes take 128 digits. One pair more, 65 bytes, is refused.
    const std::string mostNoise(2 * sim::kFixtureMaxHexBytes, 'A');
    ASSERT_EQ(ParseFixtureScript("unit noise=" + mostNoise).units.size(), 1u);
    EXPECT_EQ(ParseFixtureScript("unit noise=" + mostNoise).units[0].noise.size(),
              sim::kFixtureMaxHexBytes);
    EXPECT_THAT(ParseFixtureScript("unit noise=" + mostNoise + "AA").error,
                HasSubstr("noise takes 1 to 64 bytes"));

    std::string most;
    // The bound counts units, not lines: the comment added below passes, and the unit after it is
    // the one too many.
    for (std::size_t i = 0; i < sim::kFixtureMaxUnits; ++i) most += "unit\n";
    EXPECT_EQ(ParseFixtureScript(most).units.size(), sim::kFixtureMaxUnits);
    const auto oneMore = ParseFixtureScript(most + "# still fine\nunit\n");
    EXPECT_EQ(oneMore.errorLine, static_cast<int>(sim::kFixtureMaxUnits) + 2);
    EXPECT_THAT(oneMore.error, HasSubstr("more than 100000 units"));
}

class FixtureFile : public testing::Test {
protected:
    test::TempDir temp_{"korvalith-fixture-script"};
};

TEST_F(FixtureFile, LoadsAScriptAndNamesTheFileInARefusal) {
    std::string error;
    // The flag says whether the simulator has a link. With true, the vanish in the second line is
    // allowed.
    const auto units =
        sim::LoadFixtureScript(temp_.Write("good", "unit\nunit vanish=100\n"), true, error);
    ASSERT_TRUE(units) << error;
    EXPECT_EQ(units->size(), 2u);

    const std::string bad = temp_.Write("bad", "unit\nunit jump=up\n");
    EXPECT_FALSE(sim::LoadFixtureScript(bad, true, error));
    // The path comes first, then the parser's own message unchanged, line number included.
    EXPECT_EQ(error, bad + ": line 2: jump takes stay, silent or silent:MS (MS from 0 to 600000)");
}

TEST_F(FixtureFile, AVanishNeedsALinkToComeBackAt) {
    const std::string path = temp_.Write("vanish", "unit\n\nunit hold=300 vanish=1500\n");
    std::string error;
    EXPECT_FALSE(sim::LoadFixtureScript(path, false, error));
    EXPECT_EQ(error, path + ": line 3: vanish=MS needs --link, the path the device comes back at");
}

TEST_F(FixtureFile, RefusesWhatIsNoScript) {
    std::string error;
    EXPECT_FALSE(sim::LoadFixtureScript(temp_.Path("missing"), true, error));
    EXPECT_THAT(error, HasSubstr("missing: cannot read it: No such file or directory"));

    // A directory exists, so it must be refused by its kind and not as missing.
    EXPECT_FALSE(sim::LoadFixtureScript(temp_.Dir().string(), true, error));
    EXPECT_THAT(error, HasSubstr("not a regular file"));

    // A sparse file: its size refuses it before a byte is read.
    const std::string huge = temp_.Write("huge", "unit\n");
    // Growing the file to one byte over the limit leaves its first line a good unit, so the size
    // is the first thing wrong with it.
    ASSERT_EQ(truncate(huge.c_str(), sim::kFixtureMaxFileBytes + 1), 0);
    EXPECT_FALSE(sim::LoadFixtureScript(huge, true, error));
    EXPECT_THAT(error, HasSubstr("larger than 16777216 bytes"));
}

}  // namespace
}  // namespace korvalith::simtest
