// --log: the record a production line keeps of every unit it flashed, as the
// tool writes it when units succeed, fail, are killed part-way, and when
// several processes share the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/temp_dir.h"
#include "tools/cli/files/sha256.h"
#include "unit/protocol_bytes.h"

namespace korvalith::test {
namespace {

using namespace protocol;
using testing::HasSubstr;
using testing::IsEmpty;

constexpr int kDone = 0, kPort = 3, kUnit = 4, kFile = 5;

// Every line of the log, each parsed; a line that is not a whole JSON object
// fails the test.
std::vector<nlohmann::json> LogLines(const std::string& path) {
    std::vector<nlohmann::json> entries;
    const std::string text = TempDir::Read(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "the log ends inside a line";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(entry.is_object()) << "not a whole line: " << line.substr(0, 200);
        entries.push_back(entry);
    }
    return entries;
}

void Handshake(ScriptedUnit& unit) {
    unit.Expect({STX, CONNECT}).Reply({STX, CONNECT_REPLY, '1', '2', '3', '4'});
}

Bytes NakSecondPacket(const BootCommand& c) {
    return c.packetIndex == 1 ? Bytes{STX, NAK} : Bytes{STX, ACK};
}

TEST(AttemptLog, ALinePerAttemptWithWhatWentIntoWhichUnit) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");
    ScriptedUnit unit;
    Handshake(unit);
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult done =
        RunCli({"--port", unit.SlavePath(), "--log", log, "flash", firmware});
    ASSERT_EQ(done.exitCode, kDone) << done.err;
    ASSERT_TRUE(unit.WaitDone());
    Handshake(unit);
    unit.AnswerBootLoader(NakSecondPacket);
    const ProcessResult failed =
        RunCli({"--port", unit.SlavePath(), "--log", log, "flash", firmware});
    ASSERT_EQ(failed.exitCode, kUnit);

    const auto entries = LogLines(log);
    ASSERT_EQ(entries.size(), 2u);
    const nlohmann::json& first = entries[0];
    EXPECT_TRUE(std::regex_match(first["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << first["time"];
    EXPECT_FALSE(first["host"].get<std::string>().empty());
    EXPECT_EQ(first["port"], unit.SlavePath());
    EXPECT_EQ(first["byId"], "");  // a pseudo-terminal has no by-id name
    EXPECT_EQ(first["bootLoaderVersion"], "1.2");
    EXPECT_EQ(first["applicationVersion"], "3.4");
    EXPECT_EQ(first["file"], firmware);
    EXPECT_EQ(first["sha256"], cli::Sha256Hex(SmallFirmware()));
    EXPECT_EQ(first["wordsSent"], 10);
    EXPECT_EQ(first["packetsSent"], 2);
    EXPECT_EQ(first["result"], "done");
    EXPECT_EQ(first["exitCode"], kDone);
    EXPECT_GT(first["seconds"].get<double>(), 0.0);

    const nlohmann::json& second = entries[1];
    EXPECT_EQ(second["result"], "unit");
    EXPECT_EQ(second["exitCode"], kUnit);
    EXPECT_EQ(second["packetsSent"], 2);  // the second was sent and refused
}

TEST(AttemptLog, ThatCannotBeWrittenIsRefusedBeforeAnyPortOpens) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    ScriptedUnit unit;
    const std::string log = files.Path("no-such-folder/line7.log");
    const ProcessResult r = RunCli({"--port", unit.SlavePath(), "--log", log, "flash", firmware});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + log + ": can't be written: No such file or directory\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(unit.Received(), IsEmpty());
}

TEST(AttemptLog, AToolKilledMidFlashLeavesOnlyWholeLines) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");
    ASSERT_EQ(RunCli({"--port", "/nonexistent/ttyUSB9", "--log", log, "flash", firmware}).exitCode,
              kPort);

    ScriptedUnit unit;
    Handshake(unit);
    unit.Expect(Bytes{STX, PROGRAM_WRITE});  // then never answers
    const ProcessResult killed = RunProcess(
        KORVALITH_CLI_PATH, {"--port", unit.SlavePath(), "--log", log, "flash", firmware}, {},
        std::chrono::milliseconds(30000), {{"Downloading code"}, SIGKILL});
    EXPECT_EQ(killed.exitCode, -1);  // did not exit of itself

    const auto entries = LogLines(log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["result"], "port");
}

TEST(AttemptLog, ThreeProcessesAppendingTearNoLine) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("shared.log");
    constexpr int kRuns = 20;
    // Long lines (a long device path each) so that a line written in pieces
    // would show.
    std::vector<std::string> ports;
    for (char station : {'a', 'b', 'c'}) {
        std::string port = "/nonexistent";
        for (int i = 0; i < 12; ++i) port += "/" + std::string(200, station);
        ports.push_back(port);
    }
    std::vector<std::thread> stations;
    for (const std::string& port : ports) {
        stations.emplace_back([&, port] {
            RunProcess("/bin/sh",
                       {"-c",
                        "i=0; while [ $i -lt " + std::to_string(kRuns) +
                            " ]; do \"$0\" --log \"$1\" --port \"$2\" flash \"$3\" 2>/dev/null; "
                            "i=$((i+1)); done",
                        KORVALITH_CLI_PATH, log, port, firmware},
                       {}, std::chrono::milliseconds(60000));
        });
    }
    for (auto& station : stations) station.join();

    const auto entries = LogLines(log);
    ASSERT_EQ(entries.size(), 3u * kRuns);
    std::map<std::string, int> perPort;
    for (const auto& entry : entries) {
        EXPECT_EQ(entry["exitCode"], kPort);
        ++perPort[entry["port"].get<std::string>()];
    }
    for (const std::string& port : ports) EXPECT_EQ(perPort[port], kRuns);
}

// A file-size limit cuts an append short, as a full disk or a quota does.
// The piece stays reported as before; the next record, from another process,
// is whole on a line of its own.
TEST(AttemptLog, AShortAppendNeverTakesTheNextRecordWithIt) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");
    const std::vector<std::string> flash = {"--port", "/nonexistent/ttyUSB9", "--log", log, "flash",
                                            firmware};
    ASSERT_EQ(RunCli(flash).exitCode, kPort);
    const std::size_t whole = TempDir::Read(log).size();
    ASSERT_GT(whole, 100u);

    // The limit (in blocks of 512 bytes) falls inside the second record.
    const std::size_t blocks = whole / 512 + 1;
    ASSERT_LT(blocks * 512, 2 * whole);
    std::vector<std::string> limited = {
        "-c", "ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"", KORVALITH_CLI_PATH};
    limited.insert(limited.end(), flash.begin(), flash.end());
    const ProcessResult cut = RunProcess("/bin/sh", limited);
    EXPECT_EQ(cut.exitCode, kPort);
    EXPECT_THAT(cut.err, HasSubstr(log + ": can't be written: short write\n"));
    ASSERT_EQ(TempDir::Read(log).size(), blocks * 512) << "the limit did not cut the record";

    ASSERT_EQ(RunCli(flash).exitCode, kPort);
    std::istringstream lines(TempDir::Read(log));
    std::vector<std::string> read;
    for (std::string line; std::getline(lines, line);) read.push_back(line);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(nlohmann::json::parse(read[0], nullptr, false).is_object());
    EXPECT_FALSE(nlohmann::json::parse(read[1], nullptr, false).is_object());  // the piece
    const auto last = nlohmann::json::parse(read[2], nullptr, false);
    ASSERT_TRUE(last.is_object()) << read[2];
    EXPECT_EQ(last["result"], "port");
}

// A reader that goes away (head -1) or a stdout that takes no more (a full
// disk): the run ends as on SIGINT, with the unit's state on stderr and the
// attempt in the log, never killed by SIGPIPE part-way.
TEST(AttemptLog, AFailedWriteToStdoutStopsTheRunLikeASignal) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");

    ScriptedUnit untouched;
    const ProcessResult full =
        RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$@\" >/dev/full", KORVALITH_CLI_PATH, "--port",
                               untouched.SlavePath(), "--log", log, "flash", firmware});
    EXPECT_EQ(full.exitCode, 141);
    // The first line fails while the file is read, and the read ends there.
    EXPECT_THAT(full.err, HasSubstr("korvalith-cli: " + firmware +
                                    ": stopped by a failed write to stdout while reading it: the "
                                    "unit is unchanged\n"));

    // The reader goes once the file is loaded. The unit sends no version
    // bytes: the tool waits out four read time-outs for them, by when the
    // reader is gone for sure, and then says it is connected.
    ScriptedUnit unit;
    unit.Expect({STX, CONNECT}).Reply({STX, CONNECT_REPLY});
    const ProcessResult headed = RunProcess(
        KORVALITH_CLI_PATH, {"--port", unit.SlavePath(), "--log", log, "flash", firmware}, {},
        std::chrono::milliseconds(30000), {{"Hex file loaded\n"}, 0, true});
    EXPECT_EQ(headed.exitCode, 141) << "-1: killed by a signal";
    EXPECT_THAT(headed.err, HasSubstr("korvalith-cli: " + unit.SlavePath() +
                                      ": stopped by a failed write to stdout during the flash: "
                                      "the unit stays in its boot loader; flash again\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(unit.Received(), (Bytes{STX, CONNECT}));
    EXPECT_THAT(untouched.Received(), IsEmpty());

    const auto entries = LogLines(log);
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry["result"], "stopped");
        EXPECT_EQ(entry["exitCode"], 141);
    }
    EXPECT_EQ(entries[0]["bootLoaderVersion"], nullptr);  // never connected
    EXPECT_EQ(entries[1]["bootLoaderVersion"], "");
}

// The digest is of the bytes the flash loaded, whatever kind of file gave
// them: a pipe can't be read a second time.
TEST(AttemptLog, TheDigestIsOfTheBytesLoadedFromAPipeToo) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware() + "trailing text\n");
    const std::string log = files.Path("line7.log");
    const ProcessResult r = RunProcess(
        "/bin/bash",
        {"-c", "exec \"$0\" --port /nonexistent/ttyUSB9 --log \"$1\" flash <(cat \"$2\")",
         KORVALITH_CLI_PATH, log, firmware});
    EXPECT_EQ(r.exitCode, kPort) << r.err;
    const auto entries = LogLines(log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["sha256"], cli::Sha256Hex(SmallFirmware() + "trailing text\n"));
}

TEST(Sha256Hex, KnownDigests) {
    EXPECT_EQ(cli::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(cli::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace korvalith::test
