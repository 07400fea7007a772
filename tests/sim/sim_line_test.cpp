// The simulator binary on its pseudo-terminal, driven by the PC's real link
// and protocol code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/contiguous_image.h"
#include "tests/support/download_log.h"
#include "tests/support/hex_text.h"
#include "tests/support/port_calls.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"
#include "unit/programming.h"
#include "unit/service_session.h"

namespace korvalith::simtest {
namespace {

using test::ReadByte;
using test::WriteByte;

namespace fs = std::filesystem;
using sim::SimProcess;
using std::chrono::milliseconds;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Record = std::array<unsigned char, 29>;

// Nine setting bytes, then a text field of 20: the 15 characters of the greeting and five zeros
// that pad it, 29 bytes in all.
const Record kDefaults = {0x1F, 30,  4,   4,   60,  50,  0,   10,  0x00, 'K',
                          'O',  'R', 'V', 'A', 'L', 'I', 'T', 'H', ' ',  'R',
                          'E',  'A', 'D', 'Y', 0,   0,   0,   0,   0};

// Words in ascending address from a HEX file's bytes: the sample's records
// come in that order, without odd runs.
std::unique_ptr<FirmwareImage> ImageOf(const HexContent& content) {
    // The words are paired here and not by LoadHexFile, so the download tests do not depend on the
    // PC's file loader.
    auto image = std::make_unique<FirmwareImage>();
    for (auto it = content.bytes.begin(); it != content.bytes.end(); ++it) {
        const auto next = std::next(it);
        // A byte whose upper neighbour is absent cannot form a word and is left out. With bytes at
        // 0x0800, 0x0801 and 0x0805, the result is one word at 0x0800.
        if (next == content.bytes.end() || next->first != it->first + 1) continue;
        image->words[image->wordCount++] = {static_cast<std::uint16_t>(it->first), it->second,
                                            next->second};
        // Moves to the pair's second byte, and the loop's own step then passes it. Without this
        // the words would overlap: 0x0800 with 0x0801, then 0x0801 with 0x0802.
        it = next;
    }
    // A file without a start address gives an image that starts at 0.
    image->startAddressByte0 = content.startByte0.value_or(0);
    image->startAddressByte2 = content.startByte2.value_or(0);
    return image;
}

// Runs one simulator at a time and gives the PC's code a session to reach it with. Start must come
// before OpenPort(1), because the terminal's path is passed on through the environment and is new
// with each simulator.
class SimLine : public testing::Test {
protected:
    // The PC's end is closed first, so that the session does not hold a port whose simulator has
    // gone. Both steps also run after a failed ASSERT, which leaves only the test body.
    void TearDown() override {
        session_.ClosePort();
        sim_.reset();
    }
    // Replaces the simulator of an earlier call. The new process is made before the old object is
    // destroyed, and from then on a reference returned by the earlier call is dangling: finish
    // with it before calling Start again.
    SimProcess& Start(std::vector<std::string> args) {
        sim_ = std::make_unique<SimProcess>(std::move(args));
        // The variable belongs to the whole test process and replaces an earlier value. After a
        // failed start it keeps what it had, so tests assert Running() before they open the port.
        if (sim_->Running()) setenv("KORVALITH_PORT1", sim_->SlavePath().c_str(), 1);
        return *sim_;
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    // dir_ is initialised from temp_, and members are set up in the order they are declared, so
    // temp_ has to stay above dir_.
    test::TempDir temp_{"korvalith-sim-line"};
    fs::path dir_ = temp_.Dir();
    std::unique_ptr<SimProcess> sim_;
    ServiceSession session_;
};

TEST_F(SimLine, PrintsItsLineAndKeepsALinkToItWhileItRuns) {
    const std::string link = Path("port1");
    // A symbolic link can be made without its target existing. The simulator has to replace this
    // one, which the read_symlink check below confirms by finding the new terminal's path.
    fs::create_symlink("/dev/pts/no-such-terminal", link);  // stale, from an earlier run
    SimProcess& sim = Start({"--link", link});
    ASSERT_TRUE(sim.Running()) << sim.Stderr();

    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int fd = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(isatty(fd));
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    // Any of the three flags would spoil a binary protocol. ICANON holds input back until a line
    // ends, and a reply such as 02 06 has no line end; ECHO sends bytes back to their sender; ISIG
    // turns some byte values into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the line is raw before the PC opens it";
    close(fd);
    EXPECT_EQ(fs::read_symlink(link), sim.SlavePath());

    EXPECT_EQ(sim.Stop(), 0);
    // is_symlink looks at the link itself. exists would follow it, and would also give false for a
    // link left behind that points to a vanished terminal.
    EXPECT_FALSE(fs::is_symlink(link)) << "the link goes with the simulator";
}

TEST_F(SimLine, LeavesAFileAtTheLinkPathAlone) {
    const std::string link = Path("port1");
    std::ofstream(link) << "keep me";
    SimProcess& sim = Start({"--link", link});
    EXPECT_FALSE(sim.Running());
    // Refusal ends the process with status 1. The wait has a limit, so a simulator that started in
    // spite of the file fails the test and does not hang it.
    EXPECT_EQ(sim.WaitExit(milliseconds(3000)), 1);
    EXPECT_THAT(sim.Stderr(), testing::HasSubstr("not a symbolic link"));
    EXPECT_EQ(ReadWholeFile(link), "keep me");
}

// Text from outside (a path from the command line, the fixture script's
// path) reaches the terminal with its control characters escaped: ESC, and
// the C1 CSI as a lone byte and as U+009B, each of which starts an escape
// sequence on some terminal.
TEST_F(SimLine, QuotesOutsideTextWithItsControlCharactersEscaped) {
    // The literal is split after each \x9b because a hex escape takes in all the hex digits that
    // follow: "\x9b31" would be read as one character too large for a char. Adjacent literals are
    // joined only after their escapes are read.
    const std::string odd =
        "odd\x1b[2J\x9b"
        "31m\xc2\x9b"
        "0m";
    const std::string shown = "odd\\x1B[2J\\x9B31m\\u009B0m";

    // A --link path where a file stands.
    const std::string link = Path(odd.c_str());
    std::ofstream(link) << "keep me";
    SimProcess& refused = Start({"--link", link});
    EXPECT_EQ(refused.WaitExit(milliseconds(3000)), 1);
    EXPECT_THAT(refused.Stderr(), testing::HasSubstr(shown));
    EXPECT_THAT(refused.Stderr(), testing::Not(testing::HasSubstr("\x1b")));
    // This catches both forms of CSI left unescaped, since the UTF-8 form also ends in the byte
    // 0x9B.
    EXPECT_THAT(refused.Stderr(), testing::Not(testing::HasSubstr("\x9b")));

    // A fixture script that is not there.
    SimProcess& missing = Start({"--fixture", Path(odd.c_str()) + ".txt"});
    // A fixture script that cannot be read gives status 2, where the refused link path above gave
    // 1.
    EXPECT_EQ(missing.WaitExit(milliseconds(3000)), 2);
    EXPECT_THAT(missing.Stderr(), testing::HasSubstr(shown + ".txt"));
    EXPECT_THAT(missing.Stderr(), testing::Not(testing::HasSubstr("\x1b")));

    // One that is, named in --verbose's first line, with the link's path.
    const std::string script = Path((odd + ".script").c_str());
    std::ofstream(script) << "unit after=0\n";
    // ESC ] 0 ; up to BEL sets the window title on many terminals, so both its first and its last
    // control character must come out escaped.
    const std::string goodLink = Path("link\x1b]0;title\x07");
    SimProcess& running = Start({"--verbose", "--fixture", script, "--link", goodLink});
    ASSERT_TRUE(running.Running()) << running.Stderr();
    EXPECT_EQ(running.Stop(), 0);
    // Stderr is read after Stop, so the checks below also cover what the simulator says while it
    // ends.
    const std::string said = running.Stderr();
    EXPECT_THAT(said, testing::HasSubstr(shown + ".script of 1 units"));
    EXPECT_THAT(said, testing::HasSubstr("link\\x1B]0;title\\x07"));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("\x1b")));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("\x9b")));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("\x07")));
}

TEST_F(SimLine, AnswersTheHandshakeAcrossReopenedSessions) {
    ASSERT_TRUE(Start({"--versions", "1.2,3.4", "--verbose"}).Running());
    // One simulator serves three sessions, and the port is closed and opened again between them. A
    // unit that kept state from the last session, or ended when the PC closed the line, would fail
    // in the second round.
    for (int session = 0; session < 3; ++session) {
        ASSERT_TRUE(session_.OpenPort(1)) << "session " << session;
        EXPECT_TRUE(session_.ConnectBootLoader().Ok()) << "session " << session;
        EXPECT_THAT(session_.CurrentVersionBytes(), ElementsAre('1', '2', '3', '4'));
        EXPECT_TRUE(session_.DisconnectUnit().Ok());
        session_.ClosePort();
    }
    ASSERT_EQ(sim_->Stop(), 0);
    // The dots of "1.2,3.4" are not sent: the reply carries the four digits as ASCII, 31 to 34 in
    // hex, after 02 EB.
    EXPECT_THAT(sim_->Stderr(),
                testing::HasSubstr("CONNECT: CONNECT_REPLY -> 02 EB 31 32 33 34\n"));
    EXPECT_THAT(sim_->Stderr(), testing::HasSubstr("DISCONNECT: session ended\n"));
}

TEST_F(SimLine, ClearsExclusiveModeLeftBehindByAPcThatEnded) {
    SimProcess& sim = Start({});
    ASSERT_TRUE(sim.Running());
    // A PC that set exclusive mode and ended without clearing it.
    int fd = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // Exclusive mode belongs to the terminal and not to the descriptor, so the close below does
    // not clear it. While it is set, further opens by an ordinary user fail with EBUSY.
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    close(fd);

    // Starts as set, so that the loop looks at the terminal at least once. The simulator clears
    // the mode in its own time, hence a poll every 10 ms for up to 2 s.
    int exclusive = 1;
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(2000);
    while (exclusive && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
        fd = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);  // root opens it anyway
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        close(fd);
    }
    EXPECT_EQ(exclusive, 0);
}

TEST_F(SimLine, KeepsTheRecordAcrossRunsAndRestoresTheDefaults) {
    // The file does not exist yet, which is what makes the first run start from the defaults.
    const std::string recordFile = Path("record.bin");
    Record record{};
    ASSERT_TRUE(Start({"--record", recordFile, "--verbose"}).Running());
    ASSERT_TRUE(session_.OpenPort(1));
    ASSERT_TRUE(UploadConfiguration(session_.GetLink(), record.data(), 29).Ok()) << sim_->Stderr();
    EXPECT_EQ(record, kDefaults) << "a new record file starts from the defaults";

    // The text fills all 20 places with no zero after it, so a unit or a PC that treated it as a
    // zero-terminated string would lose or add bytes.
    const Record mine = {0x2B, 200, 1,   2,   3,   4,   5,   6,   0x01, 'T',
                         'W',  'E', 'N', 'T', 'Y', ' ', 'C', 'H', 'A',  'R',
                         'A',  'C', 'T', 'E', 'R', 'S', '!', '!', '!'};
    ASSERT_TRUE(DownloadConfiguration(session_.GetLink(), mine.data(), 29).Ok()) << sim_->Stderr();
    ASSERT_TRUE(UploadConfiguration(session_.GetLink(), record.data(), 29).Ok()) << sim_->Stderr();
    EXPECT_EQ(record, mine);
    session_.ClosePort();
    ASSERT_EQ(sim_->Stop(), 0);

    ASSERT_TRUE(Start({"--record", recordFile, "--verbose"}).Running());
    ASSERT_TRUE(session_.OpenPort(1));
    // record still holds the same bytes from the upload before the restart. Clearing it makes sure
    // that the comparison below sees what the second simulator sent.
    record.fill(0);
    ASSERT_TRUE(UploadConfiguration(session_.GetLink(), record.data(), 29).Ok()) << sim_->Stderr();
    EXPECT_EQ(record, mine) << "the record outlived the simulator";

    ASSERT_TRUE(RestoreConfiguration(session_.GetLink(), record.data(), 29).Ok()) << sim_->Stderr();
    EXPECT_EQ(record, kDefaults);
    // Read while the simulator still runs: the restore itself must have written the file, which
    // holds the 29 bytes and nothing else.
    EXPECT_EQ(ReadWholeFile(recordFile), std::string(kDefaults.begin(), kDefaults.end()));
}

TEST_F(SimLine, TakesTheSampleFirmwareIntoItsMemory) {
    std::string error;
    const auto sample = ReadHexStrictly(ReadWholeFile(KORVALITH_SAMPLE_HEX), error);
    ASSERT_TRUE(sample) << error;
    const auto image = ImageOf(*sample);
    // ImageOf drops bytes it cannot pair, so this guards against a download that passes because
    // there was next to nothing to send.
    ASSERT_GT(image->wordCount, 1000u);

    const std::string memoryOut = Path("memory.hex");
    ASSERT_TRUE(Start({"--memory-out", memoryOut}).Running());
    ASSERT_TRUE(session_.OpenPort(1));
    ASSERT_TRUE(session_.ConnectBootLoader().Ok());
    test::DownloadLog log;
    EXPECT_EQ(test::Download(session_.GetLink(), *image, log), 1);
    EXPECT_THAT(log.lines, ElementsAre("Jumping to Main Application"));
    EXPECT_EQ(log.progress.back(), 100);
    session_.DisconnectUnit();
    session_.ClosePort();
    // The memory file is written when the session ends, while the unit runs on.
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(2000);
    // The PC gets no answer to its disconnect and so cannot tell when the file is there. The loop
    // waits for up to 2 s; if the file never appears, the checks on its content fail.
    while (!fs::exists(memoryOut) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    const auto memory = ReadHexStrictly(ReadWholeFile(memoryOut), error);
    ASSERT_TRUE(memory) << error;
    // Addresses and values are both compared, so a stray byte outside the sample fails as surely
    // as a lost one.
    EXPECT_EQ(memory->bytes, sample->bytes);
    EXPECT_EQ(memory->startByte0, sample->startByte0);
    EXPECT_EQ(memory->startByte2, sample->startByte2);
    // With a wait of 0 ms, -2 means that the process has not ended.
    EXPECT_EQ(sim_->WaitExit(milliseconds(0)), -2) << "still running";
}

// extraPerPacket is the flash time that args ask for, in other units: --write-us 20000 goes with
// 20 ms. Change the two together, or the expected time is wrong.
struct PaceCase {
    const char* name;
    std::vector<std::string> args;
    milliseconds extraPerPacket;
};

class SimLinePace : public SimLine, public testing::WithParamInterface<PaceCase> {};

TEST_P(SimLinePace, DownloadTakesWhatTheLineAndTheFlashCost) {
    constexpr int kPackets = 8;
    // Each packet is 38 bytes and its reply 2; SET_APP_VALID, PMEM_DATA_ERASE
    // and JUMP with their replies are 14 more.
    constexpr double kLineSeconds = (kPackets * 40 + 14) * 10.0 / 19200;
    // A byte takes ten bits on the line with its start and stop bits. Eight packets make 8 * 40 +
    // 14 = 334 bytes, or 0.174 s; 20 ms of flash time for each packet adds 0.16 s, for 0.334 s in
    // all.
    const double least = kLineSeconds + kPackets * GetParam().extraPerPacket.count() / 1000.0;

    const auto image = test::ContiguousImage(kPackets);
    ASSERT_TRUE(Start(GetParam().args).Running());
    ASSERT_TRUE(session_.OpenPort(1));
    ASSERT_TRUE(session_.ConnectBootLoader().Ok());
    test::DownloadLog log;
    // The clock starts after the connect, whose bytes are not in the sum above.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::Download(session_.GetLink(), *image, log), 1);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound allows 1% for timer differences. The upper one is loose, for a busy machine:
    // 0.60 s for the line alone and 0.92 s with the flash time.
    EXPECT_GE(seconds, 0.99 * least);
    EXPECT_LT(seconds, 2 * least + 0.25) << "the simulator adds little beyond the line";
}

// The name ends up in the test's full name, where googletest takes letters, digits and
// underscores; so it is written line_rate, although the option is --line-rate.
INSTANTIATE_TEST_SUITE_P(Pace, SimLinePace,
                         testing::Values(PaceCase{"line_rate", {"--line-rate"}, milliseconds(0)},
                                         PaceCase{"line_rate_and_flash",
                                                  {"--line-rate", "--write-us", "20000"},
                                                  milliseconds(20)}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimLine, AnswersAtOnceWithoutLineRate) {
    const auto image = test::ContiguousImage(64);
    ASSERT_TRUE(Start({}).Running());
    // No ConnectBootLoader follows: the unit takes packets without a CONNECT ahead of them.
    ASSERT_TRUE(session_.OpenPort(1));
    test::DownloadLog log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(test::Download(session_.GetLink(), *image, log), 1);
    // At 19200 baud these 64 packets would take 1.3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(650));
}

// Each fault as the PC's protocol code sees it.
enum class Action { Connect, Download, Upload };

// What result means depends on the action: 1 or 0 for Connect, the return value of Download, and
// 29 or 0 for Upload. lines is compared for downloads only.
struct FaultCase {
    const char* name;
    const char* fault;
    Action action;
    int result;
    std::vector<std::string> lines;
};

class SimLineFault : public SimLine, public testing::WithParamInterface<FaultCase> {};

TEST_P(SimLineFault, ShowsThePcWhatItNames) {
    const FaultCase& c = GetParam();
    ASSERT_TRUE(Start({"--fault", c.fault}).Running());
    ASSERT_TRUE(session_.OpenPort(1));
    // The faults tried with Connect strike the handshake itself, so these cases end here, before
    // the connect that the other actions need.
    if (c.action == Action::Connect) {
        EXPECT_EQ(session_.ConnectBootLoader().Ok() ? 1 : 0, c.result);
        return;
    }
    ASSERT_TRUE(session_.ConnectBootLoader().Ok());
    if (c.action == Action::Upload) {
        Record record{};
        // A short record still counts as a successful upload: the PC's code reports Ok although
        // two bytes never came.
        ASSERT_EQ(UploadConfiguration(session_.GetLink(), record.data(), 29).Ok() ? 29 : 0,
                  c.result);
        Record expected = kDefaults;
        std::fill(expected.begin() + 27, expected.end(), 0);
        EXPECT_EQ(record, expected) << "the bytes the unit left out read as 0x00";
        return;
    }
    // Three packets put the second, which the faults name, between two ordinary ones.
    const auto image = test::ContiguousImage(3);
    test::DownloadLog log;
    EXPECT_EQ(test::Download(session_.GetLink(), *image, log), c.result);
    EXPECT_EQ(log.lines, c.lines);
}

// A refused packet fails the download without a log line, while a lost reply logs one. A refused
// jump comes after the data was accepted, so the download still returns 1 and only the log tells
// of it.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimLineFault,
    testing::Values(
        FaultCase{"silent", "silent", Action::Connect, 0, {}},
        FaultCase{"bad_handshake", "bad-handshake", Action::Connect, 0, {}},
        FaultCase{"nak", "nak:2", Action::Download, 0, {}},
        FaultCase{
            "no_reply", "no-reply:2", Action::Download, 0, {"No ACK response after PROGRAM_WRITE"}},
        FaultCase{"jump_nak", "jump-nak", Action::Download, 1, {"Main Application not valid"}},
        FaultCase{"short_record", "short-record:27", Action::Upload, 29, {}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimLine, DroppedLineFailsThePcAndEndsTheSimulator) {
    const std::string link = Path("port1");
    const std::string memoryOut = Path("memory.hex");
    // Packet 2 is written to memory and then the line goes, so the PC never gets its ACK. To the
    // download this looks the same as the no-reply fault.
    SimProcess& sim = Start({"--fault", "drop:2", "--link", link, "--memory-out", memoryOut});
    ASSERT_TRUE(sim.Running());
    ASSERT_TRUE(session_.OpenPort(1));
    ASSERT_TRUE(session_.ConnectBootLoader().Ok());
    const auto image = test::ContiguousImage(3);
    test::DownloadLog log;
    EXPECT_EQ(test::Download(session_.GetLink(), *image, log), 0);
    EXPECT_THAT(log.lines, ElementsAre("No ACK response after PROGRAM_WRITE"));

    const auto start = std::chrono::steady_clock::now();
    // WriteByte gives the number of bytes written, so 0 is a failure; ReadByte gives 0x00 when
    // nothing can be read.
    EXPECT_EQ(WriteByte(session_.GetLink(), 0xEC), 0) << "a lost line fails the PC's writes";
    EXPECT_EQ(ReadByte(session_.GetLink()), 0x00);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(200))
        << "at once, not after a time-out";

    // No Stop is called: the simulator ends by itself, with status 0, and still removes its link
    // and writes the memory file.
    EXPECT_EQ(sim.WaitExit(milliseconds(3000)), 0);
    EXPECT_THAT(sim.Stderr(), testing::HasSubstr("dropped after packet 2"));
    EXPECT_FALSE(fs::is_symlink(link));
    std::string error;
    const auto memory = ReadHexStrictly(ReadWholeFile(memoryOut), error);
    ASSERT_TRUE(memory) << error;
    // Two packets of 32 bytes each; the third never reached the unit.
    EXPECT_EQ(memory->bytes.size(), 64u) << "packets 1 and 2 were written";
}

}  // namespace
}  // namespace korvalith::simtest
