// The command-line tool against the virtual unit: the production roads end to
// end (flash, configure), and each of the unit's faults told apart by exit code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>

#include "config/config_record.h"
#include "tests/cli/cli_test_files.h"
#include "tests/cli/unit_memory_check.h"
#include "tests/support/child_process.h"
#include "unit/hex_loader.h"

namespace korvalith::test {
namespace {

using testing::HasSubstr;

// Exit codes the tool is expected to end with: kPort when the line itself fails, as with the drop
// fault below, and kUnit when the line holds but the unit stays silent, answers wrongly or does
// not start its application.
constexpr int kDone = 0, kPort = 3, kUnit = 4;

// korvalith-sim as a child; its first stdout line is the line's device.
class Sim {
public:
    explicit Sim(std::vector<std::string> args) : process_(KORVALITH_SIM_PATH, std::move(args)) {}
    const std::string& Device() const { return process_.FirstLine(); }
    int Stop() { return process_.Stop(); }

    // The port goes ahead of the subcommand, so {"info", "--json"} runs as --port <device> info
    // --json. The arguments are taken by value because the insertion changes them.
    ProcessResult Cli(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--port", Device()});
        return RunCli(args);
    }

private:
    BackgroundProcess process_;
};

TEST(CliOnVirtualUnit, FlashWritesTheFileIntoTheUnitsMemory) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string memory = files.Path("memory.hex");
    // The second of the two versions is the application's, the one info must report below.
    Sim sim({"--versions", "1.2,3.4", "--memory-out", memory});
    ASSERT_FALSE(sim.Device().empty());

    const ProcessResult info = sim.Cli({"info", "--json"});
    ASSERT_EQ(info.exitCode, kDone) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["applicationVersion"], "3.4");

    const ProcessResult flash = sim.Cli({"flash", firmware});
    ASSERT_EQ(flash.exitCode, kDone) << flash.err;
    EXPECT_THAT(flash.out, HasSubstr("Jumping to Main Application\nCode download complete\n"));
    // The simulator is stopped before its memory file is read, so no running process can still be
    // writing it during the comparison.
    EXPECT_EQ(sim.Stop(), 0);

    ExpectMemoryHolds(firmware, memory);
}

TEST(CliOnVirtualUnit, ConfigurationEditedAsJsonIsWhatTheUnitKeeps) {
    TempDir files;
    const std::string recordFile = files.Path("record.bin");
    const std::string saved = files.Path("unit.json");
    Sim sim({"--record", recordFile});
    ASSERT_FALSE(sim.Device().empty());

    // Restoring first gives the unit known settings, which is what lets the test expect 30 and 60
    // in the saved file.
    const ProcessResult restored = sim.Cli({"config", "restore"});
    ASSERT_EQ(restored.exitCode, kDone) << restored.err;
    EXPECT_THAT(restored.out,
                HasSubstr("Configuration restored to default settings and uploaded from unit\n"));
    ASSERT_EQ(sim.Cli({"config", "save", saved}).exitCode, kDone);

    // What a production script does: take the saved file, change it, load it.
    auto json = nlohmann::json::parse(TempDir::Read(saved));
    EXPECT_EQ(json["pidSampleTime"], 30);
    EXPECT_EQ(json["integralSampleTime"], 60);
    // The degree sign is two bytes in JSON's UTF-8, C2 B0, but the single byte B0 in the unit's
    // record. The literal is split because a hex escape takes in all hex digits that follow, and C
    // is one.
    json["startUpText"] =
        "LINE 7 \xC2\xB0"
        "C";
    json["pidSampleTime"] = 25;
    json["ledBrightness"] = "Low";
    json["outputPidValues"] = true;
    const std::string edited = files.Write("edited.json", json.dump(2));
    const ProcessResult loaded = sim.Cli({"config", "load", edited});
    ASSERT_EQ(loaded.exitCode, kDone) << loaded.err;

    const ProcessResult shown = sim.Cli({"config", "show", "--json"});
    ASSERT_EQ(shown.exitCode, kDone) << shown.err;
    auto back = nlohmann::json::parse(shown.out);
    // Apart from "unit", the whole objects are compared, so a load that changed a setting beside
    // the four edited ones fails here too.
    back.erase("unit");
    json.erase("unit");
    EXPECT_EQ(back, json);

    // The unit's record file holds the 29 bytes as they travelled.
    const std::string bytes = TempDir::Read(recordFile);
    // An assertion and not an expectation: the lines below index into these bytes.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRecordSize));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[kPidOffset]), 25);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[kPidOutputOffset]), 1);
    // Seven characters up to the second space, then B0, C and a zero byte make ten. The explicit
    // length keeps that zero, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(kStartUpTextOffset, 10), std::string("LINE 7 \xB0"
                                                                "C\0",
                                                                10));
}

// One row of the fault table. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores; the reason is matched as a part of stderr, and an empty one
// leaves only the prefix with the device to be checked.
struct FaultCase {
    const char* name;
    std::string fault;
    std::vector<std::string> command;  // "FIRMWARE" stands for the firmware file
    int exitCode;
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it
// the struct would be shown as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Fault : public testing::TestWithParam<FaultCase> {};

TEST_P(Fault, HasItsExitCodeAndReason) {
    const FaultCase& c = GetParam();
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    Sim sim({"--fault", c.fault});
    ASSERT_FALSE(sim.Device().empty());
    std::vector<std::string> command = c.command;
    // The firmware's path is known only once this test has its directory, so the table carries a
    // placeholder, replaced here in a copy because the parameter is const.
    for (auto& word : command)
        if (word == "FIRMWARE") word = firmware;

    const ProcessResult r = sim.Cli(command);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: " + sim.Device() + ": " + c.reason));
}

// Packets count from 1 and lie 0x100 apart: packet 1 is at 0x0000, packet 2 at 0x0100. The lambda
// at the end turns a row into a test name such as Faults/Fault.HasItsExitCodeAndReason/PacketNak.
INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    testing::Values(
        FaultCase{"Silent", "silent", {"info"}, kUnit, "no answer from the unit after CONNECT"},
        FaultCase{"BadHandshake",
                  "bad-handshake",
                  {"config", "show"},
                  kUnit,
                  "wrong answer from the unit after CONNECT: got 02 15"},
        FaultCase{"PacketNak",
                  "nak:2",
                  {"flash", "FIRMWARE"},
                  kUnit,
                  "wrong answer from the unit after PROGRAM_WRITE packet 2 at 0x0100: got 02 15"},
        FaultCase{"NoReply",
                  "no-reply:1",
                  {"flash", "FIRMWARE"},
                  kUnit,
                  "no answer from the unit after PROGRAM_WRITE packet 1 at 0x0000"},
        FaultCase{"ShortRecord",
                  "short-record:28",
                  {"config", "show"},
                  kUnit,
                  "the record stopped after 28 of 29 bytes"},
        FaultCase{
            "JumpNak",
            "jump-nak",
            {"flash", "FIRMWARE"},
            kUnit,
            "the boot loader did not start the application after JUMP: Main Application not valid"},
        FaultCase{"LineDropped", "drop:1", {"flash", "FIRMWARE"}, kPort, ""}),
    [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvalith::test
