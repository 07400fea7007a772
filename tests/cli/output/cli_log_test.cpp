// --log: the record a production line keeps of every unit it flashed, as the
// tool writes it when units succeed, fail, are killed part-way, and when
// several processes share the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // The record's line-wide identity and its station, the host's name by
    // default; no operator or lot was given.
    const std::regex uuidV4(
        R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");
    EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(), uuidV4)) << first["id"];
    EXPECT_EQ(first["station"], first["host"]);
    EXPECT_FALSE(first.contains("operator"));
    EXPECT_FALSE(first.contains("lot"));

    const nlohmann::json& second = entries[1];
    EXPECT_EQ(second["result"], "unit");
    EXPECT_EQ(second["exitCode"], kUnit);
    EXPECT_EQ(second["packetsSent"], 2);  // the second was sent and refused
    EXPECT_TRUE(std::regex_match(second["id"].get<std::string>(), uuidV4)) << second["id"];
    EXPECT_NE(second["id"], first["id"]);
}

TEST(AttemptLog, EachUnitOfARunHasItsOwnIdAndTheNamesGiven) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");
    ScriptedUnit a, b;
    for (ScriptedUnit* unit : {&a, &b}) {
        Handshake(*unit);
        unit->AnswerBootLoader().Expect({DISCONNECT});
    }
    const ProcessResult done =
        RunCli({"--port", a.SlavePath(), "--port", b.SlavePath(), "--log", log, "flash", firmware,
                "--station", "bench 3", "--operator", "Ana Ruiz", "--lot", "L-2026-50"});
    ASSERT_EQ(done.exitCode, kDone) << done.err;

    const auto entries = LogLines(log);
    ASSERT_EQ(entries.size(), 2u);
    for (const nlohmann::json& entry : entries) {
        EXPECT_EQ(entry["station"], "bench 3");
        EXPECT_EQ(entry["operator"], "Ana Ruiz");
        EXPECT_EQ(entry["lot"], "L-2026-50");
        EXPECT_EQ(entry["result"], "done");
    }
    EXPECT_NE(entries[0]["id"], entries[1]["id"]);
    EXPECT_NE(entries[0]["port"], entries[1]["port"]);
}

TEST(AttemptLog, ANameWithAControlCharacterIsRefusedBeforeTheLogOrAPortIsTouched) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string log = files.Path("line7.log");
    ScriptedUnit unit;
    const ProcessResult refused = RunCli(
        {"--port", unit.SlavePath(), "--log", log, "flash", firmware, "--station", "b\x1b[2J"});
    EXPECT_EQ(refused.exitCode, 2);
    // The name reaches the terminal with its escape shown, not acted on.
    EXPECT_THAT(refused.err, HasSubstr("--station 'b\\x1B[2J' holds a control character"));
    EXPECT_EQ(refused.err.find('\x1b'), std::string::npos);
    EXPECT_FALSE(std::ifstream(log).good()) << "the log was created";
    EXPECT_THAT(unit.Received(), IsEmpty());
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

// A record that can't be written is told for every unit, the failed ones
// too: a flash that was done becomes a file failure (5); one that failed
// keeps its own code, which says what the unit needs, and its --json error
// stays the unit's.
TEST(AttemptLog, ALostRecordIsToldForAFailedUnitToo) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    ScriptedUnit unit;
    Handshake(unit);
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult done =
        RunCli({"--port", unit.SlavePath(), "--log", "/dev/full", "flash", firmware});
    EXPECT_EQ(done.exitCode, kFile);
    EXPECT_THAT(done.err,
                HasSubstr("korvalith-cli: /dev/full: can't be written: No space left on device\n"));
    ASSERT_TRUE(unit.WaitDone());

    Handshake(unit);
    unit.AnswerBootLoader(NakSecondPacket);
    const ProcessResult failed =
        RunCli({"--port", unit.SlavePath(), "--log", "/dev/full", "--json", "flash", firmware});
    EXPECT_EQ(failed.exitCode, kUnit);
    EXPECT_THAT(failed.err,
                HasSubstr("korvalith-cli: /dev/full: can't be written: No space left on device\n"));
    const auto document = nlohmann::json::parse(failed.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << failed.out;
    EXPECT_EQ(document["exitCode"], kUnit);
    EXPECT_THAT(document["error"].get<std::string>(), HasSubstr("PROGRAM_WRITE packet 2"));
}

// Several units at once: each unit's lost record is told on its own line,
// and the run's exit code is the highest of the units' (a flashed unit's
// lost record makes it 5).
TEST(AttemptLog, SeveralUnitsTellEachLostRecord) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    ScriptedUnit unit;
    Handshake(unit);
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult r = RunCli({"--port", unit.SlavePath(), "--port", "/nonexistent/ttyUSB9",
                                    "--log", "/dev/full", "flash", firmware});
    EXPECT_EQ(r.exitCode, kFile) << r.err;
    for (const std::string& port : {unit.SlavePath(), std::string("/nonexistent/ttyUSB9")}) {
        EXPECT_THAT(r.err, HasSubstr("[" + port +
                                     "] korvalith-cli: /dev/full: can't be written: No space "
                                     "left on device\n"));
    }
}

// /dev/null, a pipe, a terminal: no disk to sync, and a good flash stays
// good (fdatasync there fails with EINVAL).
TEST(AttemptLog, ALogThatIsNoFileTakesTheRecordWithoutASync) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    ScriptedUnit unit;
    Handshake(unit);
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult toNull =
        RunCli({"--port", unit.SlavePath(), "--log", "/dev/null", "flash", firmware});
    EXPECT_EQ(toNull.exitCode, kDone) << toNull.err;
    ASSERT_TRUE(unit.WaitDone());

    // A FIFO with a reader: the test, which reads the record after the run.
    const std::string fifo = files.Path("records");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Handshake(unit);
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult toPipe =
        RunCli({"--port", unit.SlavePath(), "--log", fifo, "flash", firmware});
    EXPECT_EQ(toPipe.exitCode, kDone) << toPipe.err;
    char buffer[8192];
    const ssize_t got = read(reader, buffer, sizeof buffer);
    close(reader);
    ASSERT_GT(got, 0);
    const std::string record(buffer, static_cast<std::size_t>(got));
    ASSERT_TRUE(record.ends_with('\n'));
    const auto entry = nlohmann::json::parse(record, nullptr, false);
    ASSERT_TRUE(entry.is_object()) << record;
    EXPECT_EQ(entry["result"], "done");
}

// A FIFO that nobody reads is refused at once, before any port opens: the
// tool neither waits for a reader nor fills a pipe nobody empties.
TEST(AttemptLog, AFifoThatNobodyReadsIsRefusedAtOnce) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string fifo = files.Path("records");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ScriptedUnit unit;
    const ProcessResult r = RunCli({"--port", unit.SlavePath(), "--log", fifo, "flash", firmware});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err,
              "korvalith-cli: " + fifo + ": is a FIFO that nobody reads; start its reader first\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(unit.Received(), IsEmpty());
}

// A reader that stops reading: the pipe fills and the record can't go in. It
// waits for the reader a bounded time, then counts as not written; the unit,
// flashed by then, is not held.
TEST(AttemptLog, AReaderThatStopsReadingCostsTheRecordNotTheRun) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string fifo = files.Path("records");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The test is the reader that reads nothing, and fills the pipe first.
    const int readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    for (const std::size_t size : {std::size_t{4096}, std::size_t{1}}) {
        const std::string block(size, 'x');
        while (write(filler, block.data(), block.size()) > 0) {
        }
    }
    ScriptedUnit unit;
    Handshake(unit);
    unit.AnswerBootLoader().Expect({DISCONNECT});
    const ProcessResult r = RunCli({"--port", unit.SlavePath(), "--log", fifo, "flash", firmware});
    close(filler);
    close(readEnd);
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: " + fifo +
                                 ": can't be written: its reader took nothing for 2 s\n"));
    EXPECT_TRUE(unit.WaitDone());  // the flash itself went through
}

// In a sticky folder anyone may write to, as /tmp is, another user may have
// put the log's name there beforehand: as a link to a file root would never
// write, or as a file of theirs to be filled. Neither is written to, as the
// kernel's protected_symlinks and protected_regular would have it.
TEST(AttemptLog, InAFolderAnyoneMayWriteToAnotherUsersNameIsNotWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another owner needs root";
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string shared = files.Path("tmp");
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = files.Write("victim", "root's own file\n");
    const auto flash = [&](const std::string& log) {
        return RunCli({"--port", "/nonexistent/ttyUSB9", "--log", log, "flash", firmware});
    };

    const std::string planted = shared + "/line7.log";
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
    ProcessResult r = flash(planted);
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + planted +
                         ": is a symbolic link that another user put in a folder anyone may write "
                         "to; it is not followed\n");
    EXPECT_EQ(TempDir::Read(victim), "root's own file\n");

    const std::string theirs = shared + "/theirs.log";
    files.Write("tmp/theirs.log", "");
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    r = flash(theirs);
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + theirs +
                         ": is another user's file in a folder anyone may write to (owner uid "
                         "65534); nothing was written to it\n");
    EXPECT_EQ(TempDir::Read(theirs), "");

    // This user's own link and file there are written, as is a new file.
    const std::string own = shared + "/own.log";
    ASSERT_EQ(symlink(files.Path("kept.log").c_str(), own.c_str()), 0);
    EXPECT_EQ(flash(own).exitCode, kPort);
    EXPECT_EQ(LogLines(files.Path("kept.log")).size(), 1u);
    EXPECT_EQ(flash(shared + "/new.log").exitCode, kPort);
    EXPECT_EQ(flash(shared + "/new.log").exitCode, kPort);
    EXPECT_EQ(LogLines(shared + "/new.log").size(), 2u);

    // The folder's owner's file is theirs to share, as the kernel allows.
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
    EXPECT_EQ(flash(theirs).exitCode, kPort);
    EXPECT_EQ(LogLines(theirs).size(), 1u);
}

TEST(Sha256Hex, KnownDigests) {
    EXPECT_EQ(cli::Sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(cli::Sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace korvalith::test
