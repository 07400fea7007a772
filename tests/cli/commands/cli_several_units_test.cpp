// Several units at once from one command, against virtual units: each line
// names its unit, one unit failing stops only that unit, the summary and the
// exit code tell every unit's result, and each unit holds what was sent to it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/cli/cli_test_files.h"
#include "tests/cli/unit_memory_check.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/temp_dir.h"
#include "unit/hex_loader.h"
#include "unit/protocol_bytes.h"

namespace korvalith::test {
namespace {

using testing::HasSubstr;

using namespace protocol;

// Runs the command line tool as a child process against simulated or scripted units, then checks
// its exit code, its output and what the units received. StartUnits keeps the order of its fault
// list, so one index means the same unit in the arguments, the summary and the memory files. The
// flash test sorts output by its "[device] " prefix and reads memory files after stopping the
// simulators. The stop test uses scripted units instead, because it needs both held in the middle
// of an exchange.
constexpr int kDone = 0, kPort = 3, kUnit = 4;

struct SimUnit {
    // Path of the file given as --memory-out, not the contents.
    std::string memory;
    std::unique_ptr<BackgroundProcess> process;
    // The simulator's first output line is the device path to pass to --port. Needs process to be
    // set.
    const std::string& Device() const { return process->FirstLine(); }
};

// Virtual units, the fault of each ("" for none), each writing its memory.
std::vector<SimUnit> StartUnits(const TempDir& files, const std::vector<std::string>& faults) {
    std::vector<SimUnit> units;
    for (std::size_t i = 0; i < faults.size(); ++i) {
        SimUnit unit;
        unit.memory = files.Path("memory" + std::to_string(i) + ".hex");
        std::vector<std::string> args{"--memory-out", unit.memory};
        // An empty fault adds no --fault option at all, rather than one with an empty value.
        if (!faults[i].empty()) args.insert(args.end(), {"--fault", faults[i]});
        unit.process = std::make_unique<BackgroundProcess>(KORVALITH_SIM_PATH, args);
        // Moved because the unique_ptr inside makes a SimUnit impossible to copy.
        units.push_back(std::move(unit));
    }
    return units;
}

// Splits at newlines. A final newline adds no empty entry, but blank lines inside the text stay:
// "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

TEST(SeveralUnits, OneFailingUnitStopsOnlyItselfAndEveryUnitIsReported) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line.log");
    // The failing unit stands between two healthy ones, so the test shows that neither the unit
    // before it nor the one after it is affected.
    auto units = StartUnits(files, {"", "nak:2", ""});
    std::vector<std::string> args{"--log", log};
    for (const SimUnit& unit : units) {
        ASSERT_FALSE(unit.Device().empty());
        args.insert(args.end(), {"--port", unit.Device()});
    }
    args.insert(args.end(), {"flash", firmware});

    const ProcessResult flash = RunCli(args);
    // Two successes do not hide the one failure: the run as a whole exits with the failed unit's
    // code.
    EXPECT_EQ(flash.exitCode, kUnit) << flash.err;

    // Past the file's lines, every line until the summary names its unit.
    const auto out = Lines(flash.out);
    const auto summary = std::find(out.begin(), out.end(), "Summary: 3 units, 2 done, 1 failed");
    // Must stop the test here, since the loop below uses this position as its end and the listing
    // check starts one past it.
    ASSERT_NE(summary, out.end()) << flash.out;
    std::map<std::string, std::vector<std::string>> byUnit;
    for (auto line = out.begin() + 3; line != summary; ++line) {
        // For "[/dev/x] Done" close is 7, so substr(1, 6) gives the key "/dev/x" and substr(9)
        // gives the text "Done".
        const std::size_t close = line->find("] ");
        ASSERT_TRUE(line->starts_with("[") && close != std::string::npos) << *line;
        byUnit[line->substr(1, close - 1)].push_back(line->substr(close + 2));
    }
    for (const std::string& line : Lines(flash.err)) {
        ASSERT_TRUE(line.starts_with("[" + units[0].Device() + "] ") ||
                    line.starts_with("[" + units[1].Device() + "] ") ||
                    line.starts_with("[" + units[2].Device() + "] "))
            << line;
    }
    EXPECT_THAT(byUnit[units[0].Device()], testing::Contains("Code download complete"));
    EXPECT_THAT(byUnit[units[2].Device()], testing::Contains("Code download complete"));
    EXPECT_THAT(byUnit[units[1].Device()],
                testing::Not(testing::Contains("Code download complete")));
    EXPECT_THAT(flash.err,
                HasSubstr("[" + units[1].Device() + "] korvalith-cli: " + units[1].Device() +
                          ": wrong answer from the unit after "
                          "PROGRAM_WRITE packet 2"));
    // Everything after the summary line. ElementsAre also fixes the count and the order, so the
    // units must be listed in the order of their --port options, with nothing after them.
    const std::vector<std::string> listed(summary + 1, out.end());
    EXPECT_THAT(listed, testing::ElementsAre(
                            "  " + units[0].Device() + ": done",
                            testing::StartsWith("  " + units[1].Device() + ": unit (exit 4): "),
                            "  " + units[2].Device() + ": done"));

    // A log line per unit, each naming its port and its own result.
    std::map<std::string, int> logged;
    // Each log line is parsed as a JSON document of its own. Keying the results by port makes the
    // comparison independent of the order in which units were logged.
    for (const std::string& line : Lines(TempDir::Read(log))) {
        const auto entry = nlohmann::json::parse(line);
        logged[entry["port"]] = entry["exitCode"];
    }
    EXPECT_EQ(logged, (std::map<std::string, int>{{units[0].Device(), kDone},
                                                  {units[1].Device(), kUnit},
                                                  {units[2].Device(), kDone}}));

    for (SimUnit& unit : units) EXPECT_EQ(unit.process->Stop(), 0);
    ExpectMemoryHolds(firmware, units[0].memory);
    ExpectMemoryHolds(firmware, units[2].memory);
    // The unit that refused packet 2 holds packet 1 alone.
    auto written = std::make_unique<FirmwareImage>();
    ASSERT_EQ(LoadHexFile(units[1].memory.c_str(), *written), 1);
    // The first packet carries 16 data bytes, as the stop test below spells out, which makes 8
    // words of two bytes.
    EXPECT_EQ(written->wordCount, 8u);
}

// Two names of one device would be two threads on one device: "busy" for
// one of them, or two flashes at once through a device server.
TEST(SeveralUnits, OneDeviceUnderTwoNamesIsRefusedBeforeAnythingIsRead) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--link", files.Path("fixture")});
    ASSERT_FALSE(sim.FirstLine().empty());
    const std::string link = files.Path("fixture");
    // The later --port comes first in the message and the earlier one it duplicates comes second.
    const std::string refusal =
        sim.FirstLine() + ": the same device as " + link + "; give each device one --port";
    const std::vector<std::pair<const char*, std::vector<std::string>>> commands = {
        {"flash", {"flash", firmware, "-p", link, "-p", sim.FirstLine()}},
        // Refused before the file is read: stdin, empty here, would give 5.
        {"flash from stdin", {"flash", "-", "-p", link, "-p", sim.FirstLine()}},
        {"info", {"info", "-p", link, "-p", sim.FirstLine(), "--json"}},
    };
    for (const auto& [name, args] : commands) {
        SCOPED_TRACE(name);
        const ProcessResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, kPort);
        EXPECT_THAT(r.err, HasSubstr(refusal));
        // A summary would mean that the command had gone on to run the units.
        EXPECT_THAT(r.out, testing::Not(HasSubstr("Summary")));
    }
    // Relies on the --json command being last in the table, so a new entry has to go before it.
    const ProcessResult json = RunCli(commands.back().second);
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["exitCode"], kPort);
    EXPECT_THAT(document["error"].get<std::string>(), HasSubstr(refusal));

    // Port 1 and the path it resolves to.
    const ProcessResult port1 =
        RunCli({"info", "-p", "1", "-p", link}, {{"KORVALITH_PORT1", sim.FirstLine()}});
    // Here the link is given second, so the two names swap places in the message.
    EXPECT_EQ(port1.exitCode, kPort);
    EXPECT_THAT(port1.err, HasSubstr(link + ": the same device as " + sim.FirstLine()));
}

TEST(SeveralUnits, JsonGivesEveryUnitAndTheHighestExitCode) {
    TempDir files;
    auto units = StartUnits(files, {"", ""});
    // Never created, so opening this port has to fail.
    const std::string missing = files.Path("no-such-port");
    const ProcessResult info =
        RunCli({"--json", "-p", units[0].Device(), "-p", missing, "-p", units[1].Device(), "info"});
    // The results are 0, 3 and 0, and the highest becomes the exit code even though the last unit
    // succeeded.
    EXPECT_EQ(info.exitCode, kPort) << info.err;
    const auto document = nlohmann::json::parse(info.out);  // one document, nothing else
    EXPECT_EQ(document["exitCode"], kPort);
    // Checked before the entries are indexed. They follow the order of the -p options, with the
    // failed port keeping its place in the middle.
    ASSERT_EQ(document["units"].size(), 3u);
    EXPECT_EQ(document["units"][0]["port"], units[0].Device());
    EXPECT_EQ(document["units"][0]["applicationVersion"], "3.3");
    EXPECT_EQ(document["units"][0]["exitCode"], kDone);
    EXPECT_EQ(document["units"][1]["port"], missing);
    EXPECT_EQ(document["units"][1]["exitCode"], kPort);
    EXPECT_THAT(document["units"][1]["error"].get<std::string>(), HasSubstr(missing));
    EXPECT_EQ(document["units"][2]["result"], "done");
}

// A stop reaches every unit: each ends its exchange, sends nothing more and
// says where it is left.
TEST(SeveralUnits, AStopSignalEndsEveryUnitsFlash) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    Bytes firstPacket{STX, PROGRAM_WRITE, 0x00, 0x00, 16, 0x78};
    // Appends 0x10 to 0x1f, 16 bytes, matching the 16 in the header above.
    for (std::uint8_t b = 0x10; b < 0x20; ++b) firstPacket.push_back(b);
    // Each unit takes the first packet and never answers it.
    ScriptedUnit first, second;
    // The connect is answered so that the flash begins, but the packet has no Reply, which leaves
    // both exchanges waiting when the signal comes.
    for (ScriptedUnit* unit : {&first, &second}) {
        unit->Expect({STX, CONNECT})
            .Reply({STX, CONNECT_REPLY, '1', '2', '3', '4'})
            .Expect(firstPacket);
    }
    // SIGINT is tied to both "Downloading code" lines, so that neither unit is still connecting
    // when it arrives. The 30000 ms bound keeps a tool that ignores the signal from hanging the
    // test.
    const ProcessResult r = RunProcess(
        KORVALITH_CLI_PATH, {"-p", first.SlavePath(), "-p", second.SlavePath(), "flash", firmware},
        {}, std::chrono::milliseconds(30000),
        {{"[" + first.SlavePath() + "] Downloading code",
          "[" + second.SlavePath() + "] Downloading code"},
         SIGINT});
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    for (ScriptedUnit* unit : {&first, &second}) {
        EXPECT_THAT(r.err,
                    HasSubstr("[" + unit->SlavePath() + "] korvalith-cli: " + unit->SlavePath() +
                              ": stopped by SIGINT during the flash: the unit stays in its "
                              "boot loader; flash again\n"));
        EXPECT_THAT(r.out, HasSubstr("  " + unit->SlavePath() + ": stopped (exit 130)"));
    }
    // Gives bytes still on their way time to arrive, so that anything sent after the stop is seen
    // below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (ScriptedUnit* unit : {&first, &second}) {
        Bytes allowed{STX, CONNECT};
        allowed.insert(allowed.end(), firstPacket.begin(), firstPacket.end());
        const Bytes sent = unit->Received();
        // The size check must come first, because std::equal reads as many bytes from allowed as
        // were sent. A shorter result passes too: the bytes need only be a prefix of the 24
        // allowed, 2 for the connect and 22 for the packet.
        ASSERT_LE(sent.size(), allowed.size());
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), allowed.begin()));
    }
}

}  // namespace
}  // namespace korvalith::test
