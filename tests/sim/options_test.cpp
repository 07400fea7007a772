/*
 * Checks how the simulator's command line becomes an Options value or an error message. Each test
 * goes through Parse, which supplies the program name, and then looks at the parsed fields or at a
 * part of the error. Accepted faults are also turned back into text with DescribeFault. The last
 * test holds the help text to the limits defined for fixture scripts, so the two cannot drift
 * apart unnoticed.
 */
#include "tools/sim/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/sim/fixture_script.h"

namespace korvalith::simtest {
namespace {

using sim::FaultKind;
using sim::ParseOptions;
using testing::HasSubstr;

// Puts the program name in front, as argv[0] would be. Without it the parser would take the first
// option for the name.
sim::ParsedOptions Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "korvalith-sim");
    return ParseOptions(static_cast<int>(args.size()), args.data());
}

TEST(SimOptions, DefaultsAnswerAtOnceWithoutFaults) {
    const auto parsed = Parse({});
    ASSERT_EQ(parsed.error, "");
    EXPECT_FALSE(parsed.options.lineRate);
    EXPECT_EQ(parsed.options.writeTime.count(), 0);
    EXPECT_EQ(parsed.options.adapterLatency.count(), 0);
    EXPECT_EQ(parsed.options.fault.kind, FaultKind::None);
    // The extra parentheses are needed: the commas inside the braces would otherwise split the
    // macro's arguments.
    EXPECT_EQ(parsed.options.versions, (sim::Versions{'1', '4', '3', '3'}));
}

TEST(SimOptions, TakesEveryOption) {
    // Values are given in both forms, after an equals sign and as the next argument.
    const auto parsed = Parse({"--link", "/tmp/port", "--versions=1.2,3.4", "--line-rate",
                               "--write-us", "1500", "--adapter-latency", "16", "--fault", "nak:3",
                               "--memory-out", "m.hex", "--record", "r.bin", "--verbose"});
    ASSERT_EQ(parsed.error, "");
    const sim::Options& o = parsed.options;
    EXPECT_EQ(o.linkPath, "/tmp/port");
    // The same digits as characters: '1' is 0x31, so 1.2,3.4 gives 0x31 to 0x34.
    EXPECT_EQ(o.versions, (sim::Versions{0x31, 0x32, 0x33, 0x34}));
    EXPECT_TRUE(o.lineRate);
    EXPECT_EQ(o.writeTime.count(), 1500);
    EXPECT_EQ(o.adapterLatency.count(), 16);
    EXPECT_EQ(o.fault.kind, FaultKind::NakPacket);
    EXPECT_EQ(o.fault.n, 3u);
    EXPECT_EQ(o.memoryOut, "m.hex");
    EXPECT_EQ(o.recordFile, "r.bin");
    EXPECT_TRUE(o.verbose);
}

TEST(SimOptions, TakesAFixtureWithWhatAppliesToEveryUnit) {
    // These options go with a fixture, while --fault and --record are refused beside it. The
    // versions given here still land in the options, although a unit line may carry its own.
    const auto parsed = Parse({"--fixture", "station.txt", "--link", "/tmp/port", "--line-rate",
                               "--versions", "2.0,4.1", "--memory-out", "m.hex"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.fixtureFile, "station.txt");
    EXPECT_EQ(parsed.options.versions, (sim::Versions{'2', '0', '4', '1'}));
    EXPECT_TRUE(parsed.options.lineRate);
}

TEST(SimOptions, ShortFlagsHelpAndVersion) {
    EXPECT_TRUE(Parse({"-v"}).options.verbose);
    EXPECT_TRUE(Parse({"--link", "/tmp/port", "-h"}).options.help);
    // Asking for the version wins even over an unknown argument before it, and leaves no error.
    const auto version = Parse({"--bogus", "-V"});
    EXPECT_EQ(version.error, "");
    EXPECT_TRUE(version.options.version);
}

TEST(SimOptions, ReadsEachFault) {
    // Faults without a number must leave it at 0. For short-record 0 is a value of its own and 28
    // is the largest, while packet numbers start at 1.
    const std::vector<std::tuple<const char*, FaultKind, unsigned>> cases = {
        {"silent", FaultKind::Silent, 0},
        {"bad-handshake", FaultKind::BadHandshake, 0},
        {"nak:1", FaultKind::NakPacket, 1},
        {"no-reply:12", FaultKind::NoReplyPacket, 12},
        {"short-record:0", FaultKind::ShortRecord, 0},
        {"short-record:28", FaultKind::ShortRecord, 28},
        {"jump-nak", FaultKind::JumpNak, 0},
        {"drop:7", FaultKind::DropLine, 7},
    };
    for (const auto& [text, kind, n] : cases) {
        const auto parsed = Parse({"--fault", text});
        ASSERT_EQ(parsed.error, "") << text;
        EXPECT_EQ(parsed.options.fault.kind, kind) << text;
        EXPECT_EQ(parsed.options.fault.n, n) << text;
        // The description must be the very text that was parsed, so a fault can be given again as
        // it was shown.
        EXPECT_EQ(sim::DescribeFault(parsed.options.fault), text);
    }
}

TEST(SimOptions, RefusesWhatItCannotTake) {
    // Each case pairs the arguments with a part of the message. A conflict is tried in both
    // orders, since --fixture may come before or after --fault.
    const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
        {{"--bogus"}, "unknown argument"},
        {{"--link"}, "needs a value"},
        {{"--versions", "1.2.3.4"}, "A.B,C.D"},
        {{"--versions", "12,34"}, "A.B,C.D"},
        {{"--write-us", "-1"}, "microseconds"},
        {{"--write-us", "10x"}, "microseconds"},
        {{"--adapter-latency", "0"}, "1 to 255"},
        {{"--adapter-latency", "256"}, "1 to 255"},
        {{"--adapter-latency", "2.5"}, "1 to 255"},
        {{"--fault", "nak"}, "packet number"},
        {{"--fault", "nak:0"}, "packet number"},
        {{"--fault", "drop:x"}, "packet number"},
        {{"--fault", "short-record:29"}, "0 to 28"},
        {{"--fault", "silent:2"}, "takes no number"},
        {{"--fault", "loud"}, "unknown fault"},
        {{"--fault", "silent", "--fault", "jump-nak"}, "one --fault"},
        {{"--verbose=yes"}, "--verbose takes no value"},
        {{"--link="}, "--link needs a value"},
        {{"--write-us", "5", "--write-us", "6"}, "--write-us is given more than once"},
        {{"stray"}, "unknown argument 'stray'"},
        {{"--fixture="}, "--fixture needs a value"},
        {{"--fixture", "f", "--fault", "silent"}, "--fixture and --fault do not go together"},
        {{"--fault", "nak:2", "--fixture", "f"}, "--fixture and --fault do not go together"},
        {{"--fixture", "f", "--record", "r"}, "--fixture and --record do not go together"},
    };
    for (const auto& [args, message] : cases) {
        // Only the first argument is shown on a failure, so cases that begin alike are told apart
        // by the expected message.
        EXPECT_THAT(Parse(args).error, HasSubstr(message)) << args.front();
    }
}

TEST(SimOptions, HelpDocumentsFaultsAndDefaults) {
    const std::string usage = sim::UsageText();
    // Includes lines the simulator prints, such as "KORVALITH READY", so whoever reads its output
    // finds them in the help.
    for (const char* word :
         {"--fault", "short-record:N", "drop:N", "PID sample time 30", "flags 0x1F",
          "KORVALITH READY", "--memory-out", "--record", "--line-rate", "--fixture", "out=packet:N",
          "vanish=MS", "fixture: unit N put in", "jump=silent:MS", "noise=HEX", "talk=HEX",
          "flood=N", "fixture: unit N is back in its boot loader"})
        EXPECT_THAT(usage, HasSubstr(word));
    // Built from the constants and not from literals: when a limit changes and the help does not
    // follow, this fails.
    EXPECT_THAT(usage, HasSubstr("1 to " + std::to_string(sim::kFixtureMaxHexBytes)));
    EXPECT_THAT(usage, HasSubstr("(1 to " + std::to_string(sim::kFixtureMaxFlood) + ")"));
    EXPECT_THAT(usage, HasSubstr("at most " + std::to_string(sim::kFixtureMaxUnits)));
    EXPECT_THAT(usage, HasSubstr(std::to_string(sim::kFixtureMaxLineBytes) + " bytes"));
    EXPECT_THAT(usage, HasSubstr("0 to " + std::to_string(sim::kFixtureMaxMs.count())));
}

}  // namespace
}  // namespace korvalith::simtest
