/*
 * Feeds argument lists, without the program name, to ParseCommandLine and reads the variant it
 * returns: an Invocation for a line it accepts, a UsageError for one it refuses. Two parameterised
 * tables hold simple lines of both kinds, so a new case there is one more row. Another test walks
 * CommandTable() itself, which covers a new command without naming it here. The remaining tests
 * check what those tables have no field for: help text, record names, several ports and the
 * operands of the ports commands. Each test asserts which alternative it got before it goes on,
 * since std::get throws on the other one.
 */
#include "tools/cli/cli_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "line/record/limits.h"
#include "tools/cli/commands/command_table.h"
#include "tools/cli/output/attempt_log.h"

namespace korvalith::cli {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// One accepted line and the settings it must give. Rows are filled by position, so a new field
// belongs at the end with a default, as quiet has; anywhere else it shifts the values of the
// existing rows.
struct Accepted {
    std::vector<std::string> args;
    // The full name, parent first: "config show" even when options stand between the two words.
    std::string command;
    std::string file;
    // 1 when the line names no port, and 0 when it gives a path, which then stands in portPath.
    int portNumber;
    std::string portPath;
    bool json;
    bool verbose;
    bool quiet = false;
};

class AcceptedLine : public testing::TestWithParam<Accepted> {};

// Checks every field in every row, so a setting that should have stayed at its default is caught
// as well as one that was not taken over.
TEST_P(AcceptedLine, GivesTheCommandAndItsSettings) {
    const Accepted& c = GetParam();
    const auto parsed = ParseCommandLine(c.args);
    // The streamed message is evaluated only when the assertion fails, so std::get<UsageError>
    // does not throw on an accepted line.
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << std::get<UsageError>(parsed).message;
    const Invocation& got = std::get<Invocation>(parsed);
    EXPECT_EQ(got.command, c.command);
    EXPECT_EQ(got.file, c.file);
    EXPECT_EQ(got.port.number, c.portNumber);
    EXPECT_EQ(got.port.path, c.portPath);
    EXPECT_EQ(got.json, c.json);
    EXPECT_EQ(got.verbose, c.verbose);
    EXPECT_EQ(got.quiet, c.quiet);
}

// Options are tried before the command, after it and between its two words, with the value as a
// separate word or after "=". For example, `info --port=/dev/ttyUSB0 --json` must give number 0,
// that path and json true.
INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLine,
    testing::Values(
        Accepted{{"info"}, "info", "", 1, "", false, false},
        Accepted{{"--port", "2", "info"}, "info", "", 2, "", false, false},
        Accepted{
            {"info", "--port=/dev/ttyUSB0", "--json"}, "info", "", 0, "/dev/ttyUSB0", true, false},
        Accepted{{"--port", "/dev/serial/by-id/usb-x", "-v", "flash", "fw.hex"},
                 "flash",
                 "fw.hex",
                 0,
                 "/dev/serial/by-id/usb-x",
                 false,
                 true},
        Accepted{{"hex", "fw.hex", "--json"}, "hex", "fw.hex", 1, "", true, false},
        Accepted{{"flash", "fw.hex", "--json"}, "flash", "fw.hex", 1, "", true, false},
        Accepted{{"config", "show", "--json"}, "config show", "", 1, "", true, false},
        Accepted{{"config", "save", "unit.json"}, "config save", "unit.json", 1, "", false, false},
        Accepted{{"--verbose", "config", "load", "unit.json"},
                 "config load",
                 "unit.json",
                 1,
                 "",
                 false,
                 true},
        Accepted{{"config", "restore"}, "config restore", "", 1, "", false, false},
        Accepted{{"ports"}, "ports", "", 1, "", false, false},
        // Short options, also after the command.
        Accepted{{"-p", "2", "-q", "info"}, "info", "", 2, "", false, false, true},
        Accepted{{"config", "-p", "/dev/ttyACM0", "show", "-v"},
                 "config show",
                 "",
                 0,
                 "/dev/ttyACM0",
                 false,
                 true},
        // "-" names stdin or stdout, not an option.
        Accepted{{"flash", "-"}, "flash", "-", 1, "", false, false},
        // After "--" a file may begin with a dash.
        Accepted{{"hex", "--", "-odd.hex"}, "hex", "-odd.hex", 1, "", false, false},
        // Help and version win over a line that is otherwise wrong.
        Accepted{{"flash", "--help"}, kHelpCommand, "", 1, "", false, false},
        Accepted{{"--bogus", "--version"}, kVersionCommand, "", 1, "", false, false},
        Accepted{{"info", "-V"}, kVersionCommand, "", 1, "", false, false}));

// Each row of the command table is a command line that reaches it, with its
// operands, and a line in the help of its parent.
TEST(CommandTable, EveryRowIsReachedByItsNameAndListedInTheHelp) {
    // Only one level of parent is put in front of a name, so the table is taken to be at most two
    // words deep.
    for (const CommandRow& row : CommandTable()) {
        const std::string name = FullName(row);
        std::vector<std::string> args;
        if (row.parent) args.push_back(row.parent);
        args.push_back(row.name);
        for (const char* operand : row.operands) {
            // "PORT" needs a value that passes the parser's own check, as `ports assign` refuses
            // anything but 1 or 2. Other operands can be any word here.
            args.push_back(std::string(operand) == "PORT" ? "1" : "operand");
        }
        const auto parsed = ParseCommandLine(args);
        // A row without a run function only groups others, as "config" does: naming it alone must
        // be refused with a message such as "config needs show, save, load or restore".
        if (!row.run) {
            ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << name;
            EXPECT_THAT(std::get<UsageError>(parsed).message, HasSubstr(name + " needs "));
        } else {
            ASSERT_TRUE(std::holds_alternative<Invocation>(parsed))
                << name << ": " << std::get<UsageError>(parsed).message;
            EXPECT_EQ(std::get<Invocation>(parsed).command, name);
            // Compares addresses, not names: the lookup must return this very row, so two runnable
            // rows with the same full name would fail here.
            EXPECT_EQ(FindCommand(name), &row);
        }
        // Cuts the line back to the parent and asks for its help: {"config", "save", "operand"}
        // loses the operand, then "save", and becomes {"config", "--help"}. For a row without a
        // parent only {"--help"} is left, the help of the whole tool.
        std::vector<std::string> helpArgs(args.begin(), args.end() - row.operands.size());
        helpArgs.pop_back();
        helpArgs.push_back("--help");
        const auto help = ParseCommandLine(helpArgs);
        ASSERT_TRUE(std::holds_alternative<Invocation>(help)) << name;
        // The spaces on both sides make this match a whole listed name, not the beginning of a
        // longer one.
        EXPECT_THAT(std::get<Invocation>(help).helpText,
                    HasSubstr("  " + std::string(row.name) + " "))
            << name;
    }
    // An unknown name gives a null pointer, which callers have to check for.
    EXPECT_EQ(FindCommand("frobnicate"), nullptr);
}

// `config save --help` lacks its FILE and is still accepted: the help request comes before the
// check for operands.
TEST(HelpText, BelongsToTheCommandItWasAskedFor) {
    const auto parsed = ParseCommandLine({"config", "save", "--help"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed));
    const std::string& text = std::get<Invocation>(parsed).helpText;
    EXPECT_THAT(text, HasSubstr("korvalith-cli config save"));
    EXPECT_THAT(text, HasSubstr("FILE"));

    // The general usage is checked by samples of its parts: options in both spellings, commands,
    // the exit codes and an environment variable.
    const std::string usage = UsageText();
    for (const char* word : {"-p,--port DEVICE", "-q,--quiet", "-v,--verbose", "-V,--version",
                             "--json", "flash", "config", "Exit codes:", "KORVALITH_PORT1"}) {
        EXPECT_THAT(usage, HasSubstr(word));
    }
}

// A refused line and a part of the message it must give.
struct Refused {
    std::vector<std::string> args;
    std::string message;
};

class RefusedLine : public testing::TestWithParam<Refused> {};

// Looks for a substring, so the parser may add a hint around the expected words without breaking a
// row.
TEST_P(RefusedLine, SaysWhatIsWrong) {
    const auto parsed = ParseCommandLine(GetParam().args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
    EXPECT_THAT(std::get<UsageError>(parsed).message, HasSubstr(GetParam().message));
}

// Some neighbouring rows differ only in what is missing: `--port` at the end has no value at all,
// while `--port=` has an empty one and is refused as a bad device. `-p 2` and `--port=2` count as
// the same option with the same value, hence "given twice", while two different ports are refused
// only for commands that take a single unit.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLine,
    testing::Values(Refused{{}, "no command"},
                    Refused{{"frobnicate"}, "unknown command 'frobnicate'"},
                    Refused{{"info", "--colour"}, "unknown option '--colour'"},
                    Refused{{"flash"}, "flash needs a FILE"},
                    Refused{{"hex", "a.hex", "b.hex"}, "unexpected argument 'b.hex'"},
                    Refused{{"info", "extra"}, "unexpected argument 'extra'"},
                    Refused{{"config"}, "config needs show, save, load or restore"},
                    Refused{{"config", "edit"}, "unknown config command 'edit'"},
                    Refused{{"config", "load"}, "config load needs a FILE"},
                    Refused{{"--port"}, "--port needs a device"},
                    Refused{{"--port", "3", "info"}, "--port takes 1, 2 or a device path"},
                    Refused{{"--port=", "info"}, "--port takes 1, 2 or a device path"},
                    Refused{{"ports", "assign", "1"}, "ports assign needs PORT DEVICE"},
                    Refused{{"ports", "assign", "3", "/dev/ttyUSB0"},
                            "ports assign takes the port 1 or 2, not '3'"},
                    Refused{{"ports", "unassign", "1", "2"}, "unexpected argument '2'"},
                    Refused{{"ports", "tune"}, "ports tune needs PORT"},
                    Refused{{"ports", "tune", "COM3", "COM4"}, "unexpected argument 'COM4'"},
                    Refused{{"ports", "rename"}, "unexpected argument 'rename' after ports"},
                    Refused{{"info", "--probe"}, "--probe is offered by ports alone"},
                    Refused{{"hex", "fw.hex", "--allow-damaged"},
                            "--allow-damaged is offered by flash and station alone"},
                    Refused{{"info", "--bell"}, "--bell is offered by station alone"},
                    Refused{{"config", "load", "r.json", "--config", "r.json"},
                            "--config is offered by station alone"},
                    Refused{{"station", "fw.hex", "--quiet-gap", "1.5"},
                            "--quiet-gap takes milliseconds from 600 to 60000, not '1.5'"},
                    Refused{{"station", "fw.hex", "--config="}, "--config needs a value"},
                    Refused{{"--json=yes", "info"}, "--json takes no value"},
                    Refused{{"-p", "/dev/ttyUSB0", "-p", "/dev/ttyUSB1", "config", "show"},
                            "only flash, info and station take several units"},
                    Refused{{"-p", "2", "flash", "fw.hex", "--port=2"}, "--port 2 is given twice"},
                    Refused{{"-x", "info"}, "unknown option '-x'"},
                    // After "--" nothing is an option, so a stray word is an argument.
                    Refused{{"info", "--", "--json"}, "unexpected argument '--json'"}));

// The names each --log record carries: refused at the start when a record
// could not carry them, offered where there is a --log to write.
TEST(RecordNames, ANameARecordCouldNotCarryIsRefusedAtTheStart) {
    // One byte over the bound; the next test passes a name of exactly kMaxNameBytes, so the two
    // together pin the limit.
    const std::string tooLong = std::string(line::kMaxNameBytes + 1, 'n');
    const std::string longer = "is longer than " + std::to_string(line::kMaxNameBytes) + " bytes";
    // An empty word after `--station` and an empty value after `--station=` give different
    // messages. The bytes C2 85 are valid UTF-8 for the control character U+0085, so looking for
    // single bytes below 0x20 would miss it; FF never occurs in UTF-8, so that name fails as text
    // instead.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"flash", "fw.hex", "--station", ""}, "--station needs a name"},
        {{"flash", "fw.hex", "--station="}, "--station needs a value"},
        {{"flash", "fw.hex", "--operator", "Ana\nRuiz"},
         "--operator 'Ana\nRuiz' holds a control character"},
        {{"station", "fw.hex", "--lot", "L\x1b[2J"}, "--lot 'L\x1b[2J' holds a control character"},
        {{"station", "fw.hex", "--station", "bench\xC2\x85"},
         "--station 'bench\xC2\x85' holds a control character"},
        {{"flash", "fw.hex", "--lot", "lot\xFF"}, "--lot 'lot\xFF' is not UTF-8 text"},
        {{"flash", "fw.hex", "--operator", tooLong}, "--operator '" + tooLong + "' " + longer},
        {{"station", "fw.hex", "--lot"}, "--lot needs a value"},
        {{"info", "--station", "bench 3"}, "--station is offered by flash and station alone"},
        {{"config", "show", "--operator", "Ana"},
         "--operator is offered by flash and station alone"},
        {{"report", "a.log", "--lot", "L1"}, "--lot is offered by flash and station alone"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.message;
        // The whole message is compared here, unlike in RefusedLine, so the option, the quoted
        // name and the reason must all match.
        EXPECT_EQ(std::get<UsageError>(parsed).message, c.message);
    }
}

TEST(RecordNames, AreKeptAsGivenAndTheStationIsTheHostsByDefault) {
    const std::string atTheBound(line::kMaxNameBytes, 'n');
    // The station falls back to HostName() only when there is a --log and no --station; a
    // --station given without a log is still kept. Operator and lot have no fallback and stay
    // empty.
    const struct {
        std::vector<std::string> args;
        std::string station, operatorName, lot;
    } cases[] = {
        {{"--log", "l.log", "flash", "fw.hex", "--station", "bench 3", "--operator",
          "\xC5\x81ukasz", "--lot", "L-2026-50"},
         "bench 3",
         "\xC5\x81ukasz",
         "L-2026-50"},
        {{"--log", "l.log", "station", "fw.hex", "--lot=L7"}, HostName(), "", "L7"},
        {{"--log", "l.log", "flash", "fw.hex", "--operator", atTheBound},
         HostName(),
         atTheBound,
         ""},
        // Without a log nothing names the station.
        {{"flash", "fw.hex"}, "", "", ""},
        {{"flash", "fw.hex", "--station", "s1"}, "s1", "", ""},
    };
    // With an empty host name the rows that expect the default would compare "" with "" and pass
    // even if it were never filled in.
    ASSERT_FALSE(HostName().empty()) << "this machine has no name to test with";
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<Invocation>(parsed))
            << std::get<UsageError>(parsed).message;
        const Invocation& got = std::get<Invocation>(parsed);
        EXPECT_EQ(got.station, c.station);
        EXPECT_EQ(got.operatorName, c.operatorName);
        EXPECT_EQ(got.lot, c.lot);
    }
}

// Mixes both spellings, before and after the command and on either side of the file, to show that
// the order comes from the line alone.
TEST(SeveralUnits, EveryPortIsKeptInItsOrder) {
    const auto parsed = ParseCommandLine(
        {"-p", "/dev/ttyUSB0", "flash", "--port", "tcp://10.0.0.7:4001", "fw.hex", "-p", "2"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << std::get<UsageError>(parsed).message;
    const Invocation& got = std::get<Invocation>(parsed);
    // Has to stop the test on a mismatch, because the lines below index the list.
    ASSERT_EQ(got.ports.size(), 3u);
    EXPECT_EQ(got.ports[0].path, "/dev/ttyUSB0");
    EXPECT_EQ(got.ports[1].path, "tcp://10.0.0.7:4001");
    EXPECT_EQ(got.ports[2].number, 2);
    // The single port field holds the first of the list.
    EXPECT_EQ(got.port.path, "/dev/ttyUSB0");
    EXPECT_EQ(got.file, "fw.hex");
}

TEST(PortsCommandLine, AssignAndUnassignTakeThePortAndTheDevice) {
    const auto assign = ParseCommandLine({"ports", "assign", "2", "tcp://10.0.0.7:4001"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(assign));
    EXPECT_EQ(std::get<Invocation>(assign).command, "ports assign");
    // Operands hold only what follows the command's name, as the text that was typed: the port is
    // "2", not a number.
    EXPECT_THAT(std::get<Invocation>(assign).operands, ElementsAre("2", "tcp://10.0.0.7:4001"));

    const auto unassign = ParseCommandLine({"--json", "ports", "unassign", "1"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(unassign));
    EXPECT_EQ(std::get<Invocation>(unassign).command, "ports unassign");
    EXPECT_THAT(std::get<Invocation>(unassign).operands, ElementsAre("1"));

    // tune takes any device, not only Port 1 or 2.
    for (const char* port : {"1", "COM3", "/dev/ttyUSB0"}) {
        // "COM3" would be refused by assign, which takes the port 1 or 2 alone; here each word
        // must come through unchanged.
        const auto tune = ParseCommandLine({"ports", "tune", port});
        ASSERT_TRUE(std::holds_alternative<Invocation>(tune)) << port;
        EXPECT_EQ(std::get<Invocation>(tune).command, "ports tune");
        EXPECT_THAT(std::get<Invocation>(tune).operands, ElementsAre(port));
    }

    // "ports" is a command in its own right as well as the parent of assign, unassign and tune, so
    // an option may follow it directly.
    const auto probe = ParseCommandLine({"ports", "--probe"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(probe));
    EXPECT_TRUE(std::get<Invocation>(probe).probe);

    // The flag takes no value, so the word after it must still be read as the file: a parser that
    // took "fw.hex" as its value would leave flash without a FILE and refuse the line.
    const auto flash = ParseCommandLine({"flash", "--allow-damaged", "fw.hex"});
    ASSERT_TRUE(std::holds_alternative<Invocation>(flash));
    EXPECT_TRUE(std::get<Invocation>(flash).allowDamaged);
}

}  // namespace
}  // namespace korvalith::cli
