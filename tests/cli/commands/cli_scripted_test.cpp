// The command-line tool run as a production script would run it, against the
// scripted unit on a pseudo-terminal: what it prints, what it puts on the
// line, and its exit code for each kind of outcome.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <regex>
#include <thread>

#include "link/link.h"
#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_unit.h"
#include "unit/protocol_bytes.h"

namespace korvalith::test {
namespace {

using namespace protocol;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

constexpr int kDone = 0, kUsage = 2, kPort = 3, kUnit = 4, kFile = 5;

const Bytes kHandshakeReply{STX, CONNECT_REPLY, '1', '2', '3', '4'};
const Bytes kRecord{0x2B, 30,  4,   4, 60, 50, 0, 10, 0x01, 'K', 'O', 'R', 'V', 'A', 'L',
                    'I',  'T', 'H', 0, 0,  0,  0, 0,  0,    0,   0,   0,   0,   0};

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class CliOnScriptedUnit : public testing::Test {
protected:
    void Handshake() { unit.Expect({STX, CONNECT}).Reply(kHandshakeReply); }

    ProcessResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", unit.SlavePath()});
        return RunCli(args);
    }

    // What the PC wrote. The tool has ended and drained its writes, but the
    // unit's side may still be reading them: wait until the line is quiet.
    Bytes Sent() {
        Bytes seen = unit.Received();
        for (int quietRounds = 0, round = 0; quietRounds < 5 && round < 100; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Bytes now = unit.Received();
            quietRounds = now == seen ? quietRounds + 1 : 0;
            seen = std::move(now);
        }
        return seen;
    }

    ScriptedUnit unit;
    TempDir files;
};

TEST_F(CliOnScriptedUnit, InfoPrintsTheVersionsOnPort1AndEveryByteWithVerbose) {
    unit.BindToPort(1);
    Handshake();
    unit.Expect({DISCONNECT});

    const ProcessResult r = RunCli({"--verbose", "info"});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_EQ(r.out,
              "Connected to Korvalith unit via comm port 1\n"
              "BootLoader Version: 1.2   Application Version: 3.4\n"
              "Disconnected from Korvalith unit\n");
    EXPECT_EQ(r.err, "> 02 EA\n< 02 EB 31 32 33 34\n> EC\n");
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

TEST_F(CliOnScriptedUnit, InfoJsonGivesTheDeviceAndTheVersions) {
    Handshake();
    unit.Expect({DISCONNECT});
    const ProcessResult r = Cli({"info", "--json"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["device"], unit.SlavePath());
    EXPECT_EQ(json["bootLoaderVersion"], "1.2");
    EXPECT_EQ(json["applicationVersion"], "3.4");
    EXPECT_EQ(json["versionBytes"], nlohmann::json::parse("[49,50,51,52]"));
}

struct HandshakeCase {
    const char* name;
    Bytes reply;
    std::string reason;
};

void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class FailedHandshake : public CliOnScriptedUnit,
                        public testing::WithParamInterface<HandshakeCase> {};

TEST_P(FailedHandshake, IsTheUnitsFaultAndSendsNoDisconnect) {
    unit.Expect({STX, CONNECT});
    if (!GetParam().reply.empty()) unit.Reply(GetParam().reply);
    const ProcessResult r = Cli({"info"});
    EXPECT_EQ(r.exitCode, kUnit);
    EXPECT_EQ(r.err, "korvalith-cli: " + unit.SlavePath() + ": " + GetParam().reason + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Sent(), (Bytes{STX, CONNECT}));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FailedHandshake,
    testing::Values(
        HandshakeCase{"Silent",
                      {},
                      "no answer from the unit after CONNECT: expected STX CONNECT_REPLY (02 EB)"},
        HandshakeCase{"Wrong",
                      {STX, NAK},
                      "wrong answer from the unit after CONNECT: got 02 15, expected STX "
                      "CONNECT_REPLY (02 EB)"}),
    [](const auto& param) { return param.param.name; });

TEST_F(CliOnScriptedUnit, PortThatCannotBeOpenedIsExitCode3) {
    const std::string notATty = files.Write("plain-file", "");
    struct Case {
        std::string device;
        std::string reason;
    };
    for (const Case& c :
         {Case{"/nonexistent/ttyUSB9", "no such device"},
          Case{notATty, "not a serial port (its line settings can't be applied)"}}) {
        const ProcessResult r = RunCli({"--port", c.device, "config", "show"});
        EXPECT_EQ(r.exitCode, kPort) << c.device;
        EXPECT_EQ(r.err, "korvalith-cli: " + c.device + ": " + c.reason + "\n");
    }
}

TEST_F(CliOnScriptedUnit, BusyPortIsExitCode3AndTheUnitHearsNothing) {
    // This test process holds the port, as another copy of the tool would.
    Link holder;
    ASSERT_TRUE(holder.Open(unit.SlavePath()));
    const ProcessResult r = Cli({"info"});
    holder.Close();
    EXPECT_EQ(r.exitCode, kPort);
    EXPECT_EQ(r.err,
              "korvalith-cli: " + unit.SlavePath() + ": busy: another program holds the port\n");
    EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(CliOnScriptedUnit, FlashSendsTheImagePrintsTheWindowsLinesAndDisconnects) {
    const std::string file = files.Write("fw.hex", SmallFirmware());
    Handshake();
    unit.AnswerBootLoader().Expect({DISCONNECT});

    const ProcessResult r = Cli({"flash", file});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_EQ(r.out, "Loading hex file: \n" + file +
                         "\nHex file loaded\n"
                         "Connected to Korvalith unit via " +
                         unit.SlavePath() +
                         "\nBootLoader Version: 1.2   Application Version: 3.4\n"
                         "\n"
                         "Communicating with Boot Loader ... \n"
                         "Downloading code ... \n"
                         "Jumping to Main Application\n"
                         "Code download complete\n"
                         "Disconnected from Korvalith unit\n");
    // Not a terminal: progress as plain lines on stderr.
    EXPECT_THAT(r.err, StartsWith("Progress:  80%"));
    EXPECT_THAT(r.err, HasSubstr("Progress: 100%"));

    ASSERT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
    const auto commands = unit.Commands();
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].address, 0x0000);
    EXPECT_EQ(commands[0].data, Ramp(0x10, 16));
    EXPECT_EQ(commands[1].address, 0x0100);
    EXPECT_EQ(commands[1].data, (Bytes{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(commands[2].code, SET_APP_VALID);
    EXPECT_EQ(commands[2].data, (Bytes{0x56, 0x12}));
    EXPECT_EQ(commands[3].code, PMEM_DATA_ERASE);
    EXPECT_EQ(commands[4].code, JUMP);
}

struct FlashCase {
    const char* name;
    BootAnswer answer;
    int exitCode;
    std::vector<std::string> outLines;  // what follows "Downloading code ... "
    std::string reason;
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class FailedFlash : public CliOnScriptedUnit, public testing::WithParamInterface<FlashCase> {};

TEST_P(FailedFlash, ExitCodeLinesAndReason) {
    const FlashCase& c = GetParam();
    const std::string file = files.Write("fw.hex", SmallFirmware());
    Handshake();
    unit.AnswerBootLoader(c.answer);

    const ProcessResult r = Cli({"flash", file});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string marker = "Downloading code ... \n";
    const auto at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    std::vector<std::string> lines;
    std::istringstream rest(r.out.substr(at + marker.size()));
    for (std::string line; std::getline(rest, line);) lines.push_back(line);
    EXPECT_EQ(lines, c.outLines);
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: " + unit.SlavePath() + ": " + c.reason + "\n"));
    // The unit is left as a Disconnect in the window leaves it.
    const Bytes sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), DISCONNECT);
}

Bytes NakJump(const BootCommand& c) { return c.code == JUMP ? Bytes{STX, NAK} : Bytes{STX, ACK}; }
Bytes NakSecondPacket(const BootCommand& c) {
    return c.packetIndex == 1 ? Bytes{STX, NAK} : Bytes{STX, ACK};
}
Bytes SilentAfterFirstPacket(const BootCommand& c) {
    return c.packetIndex == 0 ? Bytes{STX, ACK} : Bytes{};
}
Bytes NoAckToErase(const BootCommand& c) {
    return c.code == PMEM_DATA_ERASE ? Bytes{STX, NAK} : Bytes{STX, ACK};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailedFlash,
    testing::Values(
        // The window counts this download as done; a production line must not.
        FlashCase{
            "JumpNak",
            NakJump,
            kUnit,
            {"Main Application not valid", "Disconnected from Korvalith unit"},
            "the boot loader did not start the application after JUMP: Main Application not valid"},
        FlashCase{"PacketNak",
                  NakSecondPacket,
                  kUnit,
                  {"ERROR downloading code!", "Disconnected from Korvalith unit"},
                  "wrong answer from the unit after PROGRAM_WRITE packet 2 at 0x0100: got 02 15, "
                  "expected STX ACK (02 06)"},
        FlashCase{"SilentAfterPacket",
                  SilentAfterFirstPacket,
                  kUnit,
                  {"No ACK response after PROGRAM_WRITE", "ERROR downloading code!",
                   "Disconnected from Korvalith unit"},
                  "no answer from the unit after PROGRAM_WRITE packet 2 at 0x0100: expected STX "
                  "ACK (02 06)"},
        FlashCase{"EraseNak",
                  NoAckToErase,
                  kUnit,
                  {"No ACK response after PMEM_DATA_ERASE", "ERROR downloading code!",
                   "Disconnected from Korvalith unit"},
                  "wrong answer from the unit after PMEM_DATA_ERASE: got 02 15, expected STX ACK "
                  "(02 06)"}),
    [](const auto& param) { return param.param.name; });

TEST_F(CliOnScriptedUnit, LineLostDuringFlashIsThePortsFault) {
    const std::string file = files.Write("fw.hex", SmallFirmware());
    Handshake();
    // The adapter goes away while the boot loader writes the first packet.
    const Bytes firstPacket = Concat({STX, PROGRAM_WRITE, 0x00, 0x00, 16, 0x78}, Ramp(0x10, 16));
    unit.Expect(firstPacket).CloseLine();

    const ProcessResult r = Cli({"flash", file});
    EXPECT_EQ(r.exitCode, kPort);
    // Whether the close catches the packet's write still draining or the wait
    // for its answer, the tool sees a device that failed, not a silent unit.
    EXPECT_THAT(r.err,
                testing::AnyOf(HasSubstr(": the device failed while the answer to PROGRAM_WRITE "
                                         "packet 1 at 0x0000 was awaited (unplugged or hung up)\n"),
                               HasSubstr(": writing to the device failed during PROGRAM_WRITE "
                                         "packet 1 at 0x0000\n")));
    EXPECT_THAT(r.out, HasSubstr("ERROR downloading code!\n"));
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

struct BadFirmware {
    const char* name;
    std::string content;  // empty: no file at all
    std::string reason;
};

void PrintTo(const BadFirmware& c, std::ostream* os) { *os << c.name; }

class RefusedFirmware : public CliOnScriptedUnit,
                        public testing::WithParamInterface<BadFirmware> {};

TEST_P(RefusedFirmware, IsAFileErrorAndNeverReachesTheUnit) {
    const BadFirmware& c = GetParam();
    const std::string file = c.content.empty()        ? files.Path("missing.hex")
                             : c.content == "<empty>" ? files.Write("fw.hex", "")
                                                      : files.Write("fw.hex", c.content);
    const ProcessResult r = Cli({"flash", file});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + file + ": " + c.reason + "\n");
    EXPECT_THAT(Sent(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFirmware,
    testing::Values(
        BadFirmware{"Missing", "", "No such file or directory"},
        // A partial image must never go out as if it were the firmware.
        BadFirmware{"NoEndRecord", HexRecord(0, 0x0000, Ramp(0, 16)),
                    "no end-of-file record (stopped after 8 words)"},
        BadFirmware{
            "EndRecordPassedOver",
            HexRecord(0, 0x0000, Ramp(0, 16)) + HexRecord(4, 0, {0, 0}) + HexRecord(1, 0, {}),
            "no end-of-file record (stopped after 8 words); the one on line 3 is passed "
            "over as the line after an extended address record"},
        BadFirmware{"EmptyFile", "<empty>", "the file is empty"},
        BadFirmware{"LineWithoutColon", HexRecord(0, 0, Ramp(0, 4)) + " :00000001FF\n",
                    "line 2 does not begin with ':'"},
        BadFirmware{"RecordCutShort", ":10000000AABB\n" + HexRecord(1, 0, {}),
                    "line 1 holds fewer characters than its record asks for"},
        BadFirmware{"LineTooLong", HexRecord(0, 0, Ramp(0, 130)) + HexRecord(1, 0, {}),
                    "line 1 is longer than the 254 characters a record line may hold"},
        // A damaged file never reaches the unit unless the script asks for it.
        BadFirmware{
            "OneDamagedByte",
            HexRecord(0, 0x0000, Ramp(0, 16)) + ":0401000011223344FF\n" + HexRecord(1, 0, {}),
            "line 2 fails its checksum; not flashed (--allow-damaged flashes it as it "
            "stands)"},
        BadFirmware{"TwoDamagedRecords",
                    ":04000000112G3344FF\n:0401000011223344FF\n" + HexRecord(1, 0, {}),
                    "line 1 holds a character that is not a hex digit (2 damaged records in all); "
                    "not flashed (--allow-damaged flashes it as it stands)"},
        BadFirmware{"NoWords", HexRecord(1, 0, {}), "holds no program words; nothing to download"},
        // A lost line end runs the next record on after the checksum.
        BadFirmware{"RecordRunsOn",
                    HexRecord(0, 0x0000, Ramp(0, 16)) + ":02080000CCDD4D:02080200EEFF07\n" +
                        HexRecord(1, 0, {}),
                    "line 2 runs on after its checksum; not flashed "
                    "(--allow-damaged flashes it as it stands)"}),
    [](const auto& param) { return param.param.name; });

TEST_F(CliOnScriptedUnit, HexShowsWhatAFlashWouldSendWithoutAPort) {
    const std::string file = files.Write("fw.hex", SmallFirmware());
    const ProcessResult text = RunCli({"hex", file}, {{"KORVALITH_PORT1", "/nonexistent"}});
    EXPECT_EQ(text.exitCode, kDone) << text.err;
    EXPECT_EQ(text.out, "File: " + file +
                            "\nWords: 10 (20 data bytes)\n"
                            "Address runs (file order): 2\n"
                            "  0x0000-0x000F  8 words\n"
                            "  0x0100-0x0103  2 words\n"
                            "Packets: 2\n"
                            "Start-address bytes: 0x12 (byte 0), 0x56 (byte 2)\n"
                            "Bytes on the line: 50 (packets, closing commands, answers)\n"
                            "Line-rate time at 19200 baud: 0.03 s\n");

    const ProcessResult json = RunCli({"hex", "--json", file});
    ASSERT_EQ(json.exitCode, kDone);
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["packets"], 2);
    EXPECT_EQ(doc["lineBytes"], 50);

    const ProcessResult bad = RunCli({"hex", files.Write("bad.hex", "garbage\n")});
    EXPECT_EQ(bad.exitCode, kFile);
    EXPECT_THAT(bad.err, HasSubstr("line 1 does not begin with ':'"));
}

// A file as a general tool writes it: an extended address record first, whose
// next line the loader passes over, and a damaged record.
const std::string kOddFirmware = ":020000040000FA\n" + HexRecord(0x00, 0x0000, Ramp(0x10, 16)) +
                                 HexRecord(0x00, 0x0100, {0xA0, 0xA1, 0xA2, 0xA3}) +
                                 ":02011000AABB00\n" + HexRecord(0x01, 0x0000, {});

TEST_F(CliOnScriptedUnit, HexListsDamagedRecordsAndLinesPassedOver) {
    const std::string file = files.Write("odd.hex", kOddFirmware);
    const ProcessResult text = RunCli({"hex", file});
    EXPECT_EQ(text.exitCode, kDone) << text.err;
    EXPECT_THAT(text.out, HasSubstr("Words: 3 (6 data bytes)\n"));
    EXPECT_THAT(text.out, HasSubstr("Damaged records (loaded as they stand): 1\n"
                                    "  line 4 fails its checksum\n"
                                    "Lines passed over after extended address records: 1 "
                                    "(16 data bytes not loaded)\n"
                                    "  line 2: 16 data bytes at 0x0000\n"));

    const ProcessResult json = RunCli({"hex", "--json", file});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["damaged"], nlohmann::json::parse(R"([{"line":4,"problem":"checksum"}])"));
    EXPECT_EQ(doc["skipped"], nlohmann::json::parse(R"([{"line":2,"address":0,"bytes":16}])"));
    EXPECT_EQ(doc["skippedBytes"], 16);
}

TEST_F(CliOnScriptedUnit, HexListsARunOnRecordAndCountsWhatItDoesNotList) {
    std::string text = ":02080000CCDD4D:02080200EEFF07\n";
    for (int i = 0; i < 150; ++i) text += ":0000000001\n";  // a wrong checksum
    const std::string file = files.Write("runon.hex", text + HexRecord(1, 0, {}));
    const ProcessResult r = RunCli({"hex", file});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Damaged records (loaded as they stand): 151\n"
                                 "  line 1 runs on after its checksum\n"
                                 "  line 2 fails its checksum\n"));
    EXPECT_THAT(r.out, HasSubstr("  line 100 fails its checksum\n  and 51 more\n"));

    const ProcessResult json = RunCli({"hex", "--json", file});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["damaged"].size(), 100u);
    EXPECT_EQ(doc["damagedCount"], 151);
}

TEST_F(CliOnScriptedUnit, FlashAllowDamagedSendsTheFileAsTheWindowWould) {
    const std::string file = files.Write("odd.hex", kOddFirmware);
    Handshake();
    unit.AnswerBootLoader().Expect({DISCONNECT});

    const ProcessResult r = Cli({"flash", "--allow-damaged", file});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nHex file loaded\n"
                                 "WARNING: line 4 of the hex file fails its checksum\n"
                                 "WARNING: 16 data bytes on 1 line after extended address records "
                                 "not loaded (korvalith-cli hex lists them)\n"
                                 "Connected to Korvalith unit via "));
    ASSERT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
    const auto commands = unit.Commands();
    // The record after the extended address record is not among them.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].address, 0x0100);
    EXPECT_EQ(commands[0].data, (Bytes{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(commands[1].address, 0x0110);
    EXPECT_EQ(commands[1].data, (Bytes{0xAA, 0xBB}));
}

TEST_F(CliOnScriptedUnit, ConfigShowPrintsTheRecordFieldByField) {
    Handshake();
    unit.Expect({CONFIG_UPLOAD}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    const ProcessResult r = Cli({"config", "show"});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Application Version: 3.4\n"
                                 "Configuration uploaded from unit\n"
                                 "Start-Up Display:                \"KORVALITH\"\n"
                                 "Temp Units:                      Deg C\n"));
    EXPECT_THAT(r.out, HasSubstr("Integral Term Sample Time:       60\n"));
    EXPECT_THAT(
        r.out,
        HasSubstr("Output PID values while running: yes\nDisconnected from Korvalith unit\n"));
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

TEST_F(CliOnScriptedUnit, ConfigRestoreJsonGivesTheDefaultsTheUnitSent) {
    Handshake();
    unit.Expect({CONFIG_RESTORE}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    const ProcessResult r = Cli({"config", "restore", "--json"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["startUpText"], "KORVALITH");
    EXPECT_EQ(json["alarms"], "Audio");
    EXPECT_EQ(json["integralSampleTime"], 60);
    EXPECT_EQ(json["unit"]["applicationVersion"], "3.4");
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

TEST_F(CliOnScriptedUnit, RecordThatStopsPartWayIsNotPassedOffAsTheUnitsSettings) {
    Handshake();
    unit.Expect({CONFIG_UPLOAD})
        .Reply(Concat({CONFIG_DATA}, Bytes(kRecord.begin(), kRecord.begin() + 27)));
    const std::string file = files.Path("unit.json");
    const ProcessResult r = Cli({"config", "save", file});
    EXPECT_EQ(r.exitCode, kUnit);
    EXPECT_EQ(r.err,
              "korvalith-cli: " + unit.SlavePath() + ": the record stopped after 27 of 29 bytes\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CliOnScriptedUnit, ConfigShowWithASilentUnitNamesTheMissingAnswer) {
    Handshake();
    unit.Expect({CONFIG_UPLOAD});
    const ProcessResult r = Cli({"config", "show", "--json"});
    EXPECT_EQ(r.exitCode, kUnit);
    const std::string reason =
        unit.SlavePath() +
        ": no answer from the unit after CONFIG_UPLOAD: expected CONFIG_DATA (D1)";
    EXPECT_EQ(r.err, "korvalith-cli: " + reason + "\n");
    // With --json the failure is a document on stdout too.
    const auto json = nlohmann::json::parse(r.out);
    EXPECT_EQ(json["error"], reason);
    EXPECT_EQ(json["exitCode"], kUnit);
}

TEST_F(CliOnScriptedUnit, SavedRecordLoadsBackAsTheSame29Bytes) {
    const std::string file = files.Path("unit.json");
    Handshake();
    unit.Expect({CONFIG_UPLOAD}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    const ProcessResult saved = Cli({"config", "save", file});
    ASSERT_EQ(saved.exitCode, kDone) << saved.err;
    EXPECT_THAT(saved.out, HasSubstr("Configuration saved to " + file + "\n"));
    const auto json = nlohmann::json::parse(TempDir::Read(file));
    EXPECT_EQ(json["unit"]["device"], unit.SlavePath());
    EXPECT_EQ(json["unit"]["bootLoaderVersion"], "1.2");
    ASSERT_TRUE(unit.WaitDone());

    // The load sends the record, then reads it back to see that the unit kept it.
    const std::size_t before = unit.Received().size();
    Handshake();
    unit.Expect(Concat({CONFIG_DATA}, kRecord))
        .Expect({CONFIG_UPLOAD})
        .Reply(Concat({CONFIG_DATA}, kRecord))
        .Expect({DISCONNECT});
    const ProcessResult loaded = Cli({"config", "load", file});
    EXPECT_EQ(loaded.exitCode, kDone) << loaded.err;
    EXPECT_THAT(loaded.out, HasSubstr("Configuration downloaded to unit\n"));
    ASSERT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
    EXPECT_EQ(unit.Received().size(), before + 2 + 30 + 1 + 1);
}

TEST_F(CliOnScriptedUnit, UnitThatKeepsADifferentRecordFailsTheLoad) {
    const std::string file = files.Path("unit.json");
    Handshake();
    unit.Expect({CONFIG_UPLOAD}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    ASSERT_EQ(Cli({"config", "save", file}).exitCode, kDone);
    ASSERT_TRUE(unit.WaitDone());

    Bytes kept = kRecord;
    kept[1] = 31;
    Handshake();
    unit.Expect(Concat({CONFIG_DATA}, kRecord))
        .Expect({CONFIG_UPLOAD})
        .Reply(Concat({CONFIG_DATA}, kept));
    const ProcessResult r = Cli({"config", "load", file});
    EXPECT_EQ(r.exitCode, kUnit);
    EXPECT_EQ(r.err, "korvalith-cli: " + unit.SlavePath() +
                         ": the unit kept a different record: byte 1 reads back as 1F, sent 1E\n");
}

TEST_F(CliOnScriptedUnit, RefusedFieldIsAFileErrorAndNothingIsSent) {
    nlohmann::json json = {
        {"startUpText", "HELLO"},  {"tempUnits", "Deg C"},    {"backlight", "On"},
        {"alarms", "Both"},        {"ledBrightness", "High"}, {"pidSampleTime", 4},
        {"proportionalGain", 4},   {"integralGain", 4},       {"integralSampleTime", 60},
        {"integralThreshold", 50}, {"derivativeGain", 0},     {"derivativeThreshold", 10},
        {"outputPidValues", false}};
    const std::string file = files.Write("bad.json", json.dump());
    const ProcessResult r = Cli({"config", "load", file});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + file +
                         ": pidSampleTime: PID sample time is too small (4; accepted 5 to 255)\n");

    const std::string broken = files.Write("broken.json", "{\"startUpText\": ");
    const ProcessResult notJson = Cli({"config", "load", broken});
    EXPECT_EQ(notJson.exitCode, kFile);
    EXPECT_THAT(notJson.err, StartsWith("korvalith-cli: " + broken + ": not valid JSON: "));
    EXPECT_THAT(Sent(), IsEmpty());
}

// Files no one would write by hand, as a hostile or broken generator might:
// refused as files, in a short line, without the library's words.
TEST_F(CliOnScriptedUnit, HostileRecordFilesAreFileErrorsInOneShortLine) {
    const std::pair<std::string, std::string> hostile[] = {
        {"{\"tempUnits\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
         "nested more than 16 levels deep"},
        {"{\"tempUnits\":1e400}", "line 1, column 14: tempUnits: the number 1e400 is too large"},
        {"{\"tempUnits\": \"" + std::string(1100000, 'C') + "\"}", "larger than 1 MiB"},
    };
    for (const auto& [content, reason] : hostile) {
        const std::string file = files.Write("hostile.json", content);
        const ProcessResult r = Cli({"config", "load", file});
        EXPECT_EQ(r.exitCode, kFile) << reason;
        EXPECT_THAT(r.err, StartsWith("korvalith-cli: " + file + ": ")) << reason;
        EXPECT_THAT(r.err, HasSubstr(reason));
        EXPECT_LT(r.err.size(), 300u) << reason;
        EXPECT_THAT(r.err, Not(HasSubstr("json.exception")));

        const ProcessResult json = Cli({"--json", "config", "load", file});
        EXPECT_EQ(json.exitCode, kFile) << reason;
        const auto document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document["exitCode"], kFile);
        EXPECT_THAT(document["error"].get<std::string>(), HasSubstr(reason));
    }
    EXPECT_THAT(Sent(), IsEmpty());
}

// The tool with stdout and stderr on one pipe, and stdin from a file when given.
ProcessResult RunCliThroughShell(const std::vector<std::string>& args,
                                 const std::string& stdinFile = "/dev/null") {
    std::vector<std::string> shellArgs{"-c", "exec \"$0\" \"$@\" <\"$STDIN_FILE\" 2>&1",
                                       KORVALITH_CLI_PATH};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunProcess("/bin/sh", shellArgs, {{"STDIN_FILE", stdinFile}});
}

TEST_F(CliOnScriptedUnit, VerboseTraceLinesAreWholeWhenBothStreamsShareALine) {
    const std::string file = files.Write("fw.hex", SmallFirmware());
    Handshake();
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult r =
        RunCliThroughShell({"--port", unit.SlavePath(), "--verbose", "flash", file});
    EXPECT_EQ(r.exitCode, kDone) << r.out;
    const std::regex traceLine("[<>]( [0-9A-F]{2})+");
    int traceLines = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("<") || line.starts_with(">")) {
            EXPECT_TRUE(std::regex_match(line, traceLine)) << line;
            ++traceLines;
        }
    }
    EXPECT_GT(traceLines, 10);
    EXPECT_THAT(r.out, HasSubstr("\nProgress: 100%"));
    EXPECT_THAT(r.out, HasSubstr("\nConnected to Korvalith unit via "));
}

TEST_F(CliOnScriptedUnit, QuietKeepsResultsAndErrorsOnly) {
    Handshake();
    unit.Expect({DISCONNECT});
    const ProcessResult info = Cli({"-q", "info"});
    EXPECT_EQ(info.exitCode, kDone) << info.err;
    EXPECT_EQ(info.out, "BootLoader Version: 1.2   Application Version: 3.4\n");
    EXPECT_EQ(info.err, "");
    ASSERT_TRUE(unit.WaitDone());

    const std::string file = files.Write("fw.hex", SmallFirmware());
    Handshake();
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult flash = Cli({"flash", "--quiet", file});
    EXPECT_EQ(flash.exitCode, kDone) << flash.err;
    EXPECT_EQ(flash.out, "");
    EXPECT_EQ(flash.err, "");
    ASSERT_TRUE(unit.WaitDone());

    Handshake();
    unit.AnswerBootLoader(NakSecondPacket);
    const ProcessResult failed = Cli({"flash", "-q", file});
    EXPECT_EQ(failed.exitCode, kUnit);
    EXPECT_EQ(failed.out, "");
    EXPECT_THAT(failed.err, StartsWith("korvalith-cli: " + unit.SlavePath() + ": wrong answer"));
}

TEST_F(CliOnScriptedUnit, FlashJsonIsOneDocumentForSuccessAndForFailure) {
    const std::string file = files.Write("fw.hex", SmallFirmware());
    Handshake();
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult done = Cli({"flash", "--json", file});
    ASSERT_EQ(done.exitCode, kDone) << done.err;
    const auto json = nlohmann::json::parse(done.out);
    EXPECT_EQ(json["result"], "done");
    EXPECT_EQ(json["packets"], 2);
    EXPECT_EQ(json["words"], 10);
    EXPECT_EQ(json["applicationVersion"], "3.4");
    ASSERT_TRUE(unit.WaitDone());

    Handshake();
    unit.AnswerBootLoader(NakJump);
    const ProcessResult failed = Cli({"flash", "--json", file});
    EXPECT_EQ(failed.exitCode, kUnit);
    const auto error = nlohmann::json::parse(failed.out);
    EXPECT_EQ(error["exitCode"], kUnit);
    EXPECT_THAT(error["error"].get<std::string>(), HasSubstr("did not start the application"));

    const ProcessResult usage = RunCli({"flash", "--json"});
    EXPECT_EQ(usage.exitCode, kUsage);
    EXPECT_EQ(nlohmann::json::parse(usage.out)["error"], "flash needs a FILE");
}

TEST_F(CliOnScriptedUnit, DashStandsForStdinAndStdout) {
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const ProcessResult hex = RunCliThroughShell({"hex", "--json", "-"}, firmware);
    ASSERT_EQ(hex.exitCode, kDone) << hex.out;
    EXPECT_EQ(nlohmann::json::parse(hex.out)["packets"], 2);

    Handshake();
    unit.Expect({CONFIG_UPLOAD}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    const ProcessResult saved = Cli({"config", "save", "-"});
    ASSERT_EQ(saved.exitCode, kDone) << saved.err;
    // stdout is the file and nothing else.
    const auto json = nlohmann::json::parse(saved.out);
    EXPECT_EQ(json["startUpText"], "KORVALITH");
    ASSERT_TRUE(unit.WaitDone());

    const std::string file = files.Write("unit.json", saved.out);
    Handshake();
    unit.Expect(Concat({CONFIG_DATA}, kRecord))
        .Expect({CONFIG_UPLOAD})
        .Reply(Concat({CONFIG_DATA}, kRecord))
        .Expect({DISCONNECT});
    const ProcessResult loaded =
        RunCliThroughShell({"--port", unit.SlavePath(), "config", "load", "-"}, file);
    EXPECT_EQ(loaded.exitCode, kDone) << loaded.out;
    EXPECT_THAT(loaded.out, HasSubstr("Configuration downloaded to unit\n"));
    EXPECT_TRUE(unit.WaitDone());
}

// config save - writes the file to stdout: a stdout that takes no more is a
// save that failed, not one that was done.
TEST_F(CliOnScriptedUnit, SaveToAStdoutThatTakesNoMoreFails) {
    Handshake();
    unit.Expect({CONFIG_UPLOAD}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    const ProcessResult r =
        RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", KORVALITH_CLI_PATH, "--port",
                               unit.SlavePath(), "config", "save", "-"});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: stdout: can't be written; the record is not saved\n");
    EXPECT_TRUE(unit.WaitDone());
}

TEST_F(CliOnScriptedUnit, JsonThatDoesNotParseIsNamedByLineAndColumn) {
    const std::string broken = files.Write("broken.json", "{\n  \"startUpText\": \n}\n");
    const ProcessResult r = Cli({"config", "load", broken});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_THAT(r.err, StartsWith("korvalith-cli: " + broken +
                                  ": not valid JSON: line 3, column 1: unexpected '}'"));
    EXPECT_THAT(r.err, Not(HasSubstr("json.exception")));
    EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(CliOnScriptedUnit, SaveToAPlaceThatCannotBeWrittenNeverTalksToTheUnit) {
    // A device is never replaced by a file, also when a link leads to it.
    const std::string toDevice = files.Path("unit.json");
    std::filesystem::create_symlink("/dev/null", toDevice);
    const std::pair<std::string, std::string> places[] = {
        {files.Path("no-such-folder/unit.json"), "can't be written: No such file or directory"},
        {toDevice, "is a character device, not a regular file; nothing was written"},
    };
    for (const auto& [file, reason] : places) {
        const ProcessResult r = Cli({"config", "save", file});
        EXPECT_EQ(r.exitCode, kFile) << file;
        EXPECT_EQ(r.err, "korvalith-cli: " + file + ": " + reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(toDevice));
    EXPECT_THAT(Sent(), IsEmpty());
}

TEST_F(CliOnScriptedUnit, LoadChecksTheUnitBlockAndWarnsOfAnotherApplicationVersion) {
    const std::string saved = files.Path("unit.json");
    Handshake();
    unit.Expect({CONFIG_UPLOAD}).Reply(Concat({CONFIG_DATA}, kRecord)).Expect({DISCONNECT});
    ASSERT_EQ(Cli({"config", "save", saved}).exitCode, kDone);
    ASSERT_TRUE(unit.WaitDone());
    auto json = nlohmann::json::parse(TempDir::Read(saved));

    json["unit"] = 5;
    const std::string bad = files.Write("bad-unit.json", json.dump());
    const ProcessResult refused = Cli({"config", "load", bad});
    EXPECT_EQ(refused.exitCode, kFile);
    EXPECT_THAT(refused.err, HasSubstr(bad + ": unit: not the block config save writes"));

    json["unit"] = {{"applicationVersion", "2.9"}};
    const std::string other = files.Write("other-version.json", json.dump());
    Handshake();
    unit.Expect(Concat({CONFIG_DATA}, kRecord))
        .Expect({CONFIG_UPLOAD})
        .Reply(Concat({CONFIG_DATA}, kRecord))
        .Expect({DISCONNECT});
    const ProcessResult loaded = Cli({"config", "load", other});
    EXPECT_EQ(loaded.exitCode, kDone) << loaded.err;
    EXPECT_EQ(loaded.err, "korvalith-cli: " + other +
                              ": warning: saved from application version 2.9; this unit runs "
                              "3.4\n");
    EXPECT_TRUE(unit.WaitDone());
}

TEST_F(CliOnScriptedUnit, StopSignalDuringFlashSendsNothingMoreAndSaysWhereTheUnitIs) {
    const std::string file = files.Write("fw.hex", SmallFirmware());
    const Bytes firstPacket = Concat({STX, PROGRAM_WRITE, 0x00, 0x00, 16, 0x78}, Ramp(0x10, 16));
    for (const auto& [signal, code, name] :
         {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}}) {
        // The unit takes the first packet and never answers it.
        ScriptedUnit silent;
        silent.Expect({STX, CONNECT}).Reply(kHandshakeReply).Expect(firstPacket);
        const ProcessResult r =
            RunProcess(KORVALITH_CLI_PATH, {"--port", silent.SlavePath(), "flash", file}, {},
                       std::chrono::milliseconds(30000), {{"Downloading code"}, signal});
        EXPECT_EQ(r.exitCode, code) << name;
        EXPECT_THAT(r.err,
                    HasSubstr("korvalith-cli: " + silent.SlavePath() + ": stopped by " + name +
                              " during the flash: the unit stays in its boot loader; "
                              "flash again\n"));
        EXPECT_THAT(r.out, Not(HasSubstr("Disconnected")));
        // Nothing after the packet in flight: no second packet, no DISCONNECT.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Bytes sent = silent.Received();
        const Bytes allowed = Concat({STX, CONNECT}, firstPacket);
        ASSERT_LE(sent.size(), allowed.size()) << name;
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), allowed.begin())) << name;
    }
}

// The unit's bytes, names and file contents reach a terminal with their
// control characters shown, never as escape sequences; JSON keeps them exact.
TEST_F(CliOnScriptedUnit, TextFromOutsideReachesTheTerminalEscaped) {
    const Bytes hostile{STX, CONNECT_REPLY, 0x1B, 'c', 0x9B, 'J'};
    unit.Expect({STX, CONNECT}).Reply(hostile).Expect({DISCONNECT});
    const ProcessResult info = Cli({"info"});
    EXPECT_EQ(info.exitCode, kDone) << info.err;
    EXPECT_THAT(info.out, HasSubstr("BootLoader Version: \\x1B.c   Application Version: "
                                    "\\x9B.J\n"));
    ASSERT_TRUE(unit.WaitDone());
    unit.Expect({STX, CONNECT}).Reply(hostile).Expect({DISCONNECT});
    const ProcessResult json = Cli({"--json", "info"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["bootLoaderVersion"], "\x1b.c");
    ASSERT_TRUE(unit.WaitDone());

    const std::string device = "/nonexistent/\x1b]0;pwned\x07";
    const ProcessResult port = RunCli({"--port", device, "info"});
    EXPECT_THAT(port.err, StartsWith("korvalith-cli: /nonexistent/\\x1B]0;pwned\\x07: "));

    const std::string file = files.Write("fw\x1b[2J.hex", SmallFirmware());
    const ProcessResult hex = RunCli({"hex", file});
    EXPECT_THAT(hex.out, HasSubstr("File: " + files.Path("fw\\x1B[2J.hex") + "\n"));

    const std::string saved = files.Write("saved.json", "{\"\\u001b[31mkey\": 1}");
    const ProcessResult load = Cli({"config", "load", saved});
    EXPECT_EQ(load.exitCode, kFile);
    EXPECT_THAT(load.err, HasSubstr(": \\x1B[31mkey: unknown field\n"));
    for (const ProcessResult* r : {&info, &port, &hex, &load}) {
        EXPECT_EQ(r->out.find('\x1b'), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find('\x1b'), std::string::npos) << r->err;
        EXPECT_EQ(r->out.find('\x9b'), std::string::npos) << r->out;
    }
}

TEST_F(CliOnScriptedUnit, UsageErrorsAreExitCode2) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"flash"}, {"info", "--bogus"}, {"--port", "9", "info"}}) {
        const ProcessResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, kUsage) << testing::PrintToString(args);
        EXPECT_THAT(r.err, HasSubstr("Try 'korvalith-cli --help'.\n"));
    }
    const ProcessResult help = RunCli({"--help"});
    EXPECT_EQ(help.exitCode, kDone);
    EXPECT_THAT(help.out, HasSubstr("Exit codes:"));
}

}  // namespace
}  // namespace korvalith::test
