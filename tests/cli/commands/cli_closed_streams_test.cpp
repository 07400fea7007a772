// Started without stdout or stderr (`>&-`, as a scheduler or a daemon's set-up
// may leave them), the tool must still print nowhere near the unit: a closed
// descriptor is the next one the system hands out, and the serial port opened
// as stdout would take every line printed as bytes for the unit.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

// The exchanges the virtual unit logged, without their times: what it made of
// every byte it was sent, the bytes it passed over included ("ignored 4A").
std::vector<std::string> Exchanges(const std::string& log) {
    std::vector<std::string> exchanges;
    const std::string text = TempDir::Read(log);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        // "korvalith-sim [    0.012] CONNECT -> ..."
        if (line.starts_with("korvalith-sim [")) {
            const std::size_t close = line.find("] ");
            exchanges.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
    }
    return exchanges;
}

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> exchanges;
};

// One run of the tool against a fresh virtual unit whose every exchange is
// logged, with the redirection `closing` applied to the tool alone.
Outcome RunAgainstUnit(const TempDir& files, const std::string& name,
                       const std::vector<std::string>& args, const std::string& closing) {
    const std::string log = files.Path(name + ".sim.log");
    Outcome outcome;
    {
        BackgroundProcess sim("/bin/sh",
                              {"-c", "exec \"$0\" --verbose 2>\"$1\"", KORVALITH_SIM_PATH, log});
        EXPECT_FALSE(sim.FirstLine().empty());
        std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" " + closing,
                                              KORVALITH_CLI_PATH, "--port", sim.FirstLine()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        outcome.exitCode = RunProcess("/bin/sh", shellArgs).exitCode;
        sim.Stop();
    }
    outcome.exchanges = Exchanges(log);
    return outcome;
}

TEST(ClosedStandardStreams, NothingPrintedReachesTheUnit) {
    TempDir files;
    // 0xD1, the first byte of "р" in UTF-8, is the boot loader's CONFIG_DATA:
    // a path holding it, sent to the unit, asks it to take a new record.
    const std::string firmware = files.Write("fw-\xd1\x80.hex", SmallFirmware());
    const std::vector<std::vector<std::string>> commands = {
        {"info"}, {"config", "show"}, {"--verbose", "info"}, {"flash", firmware}};
    for (const auto& command : commands) {
        const Outcome open = RunAgainstUnit(files, "open", command, "");
        ASSERT_EQ(open.exitCode, 0) << testing::PrintToString(command);
        ASSERT_FALSE(open.exchanges.empty());
        for (const std::string closing : {">&-", "2>&-", ">&- 2>&-", "<&-"}) {
            SCOPED_TRACE(closing + " " + testing::PrintToString(command));
            const Outcome closed = RunAgainstUnit(files, "closed", command, closing);
            EXPECT_EQ(closed.exitCode, 0);
            // The same exchanges byte for byte: not one stray byte at the unit.
            EXPECT_EQ(closed.exchanges, open.exchanges);
        }
    }
}

// Without a null device to stand in (here another file bound over /dev/null
// in a mount namespace of the tool's own), a closed descriptor can't be
// filled: the tool ends at once with 72 (sysexits' EX_OSFILE) instead of
// running on, when its port would have become its stdout. Why is told on
// stderr when there is one.
TEST(ClosedStandardStreams, WithoutANullDeviceTheToolEndsAndSendsNothing) {
    std::string unshare;
    for (const char* place : {"/usr/bin/unshare", "/bin/unshare"}) {
        if (access(place, X_OK) == 0) unshare = place;
    }
    if (unshare.empty() || RunProcess(unshare, {"-m", "/bin/true"}).exitCode != 0) {
        GTEST_SKIP() << "no mount namespace of its own for the test";
    }
    TempDir files;
    // A socket opens for nobody: open() gives ENXIO.
    const std::string socketFile = files.Path("null-socket");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof address.sun_path);
    std::copy(socketFile.begin(), socketFile.end(), address.sun_path);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listening);

    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const struct {
        std::vector<std::string> command;
        std::string closing;
        std::string says;  // on stderr; "" when stderr is closed too
    } cases[] = {
        {{"info"}, ">&-", "standard output"},
        {{"flash", firmware}, ">&-", "standard output"},
        {{"info"}, "<&-", "standard input"},
        {{"info"}, ">&- 2>&-", ""},
        {{"info"}, "2>&-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closing + " " + testing::PrintToString(c.command));
        const std::string log = files.Path("sim.log");
        ProcessResult run;
        {
            BackgroundProcess sim(
                "/bin/sh", {"-c", "exec \"$0\" --verbose 2>\"$1\"", KORVALITH_SIM_PATH, log});
            ASSERT_FALSE(sim.FirstLine().empty());
            std::vector<std::string> args = {
                "-m",
                "/bin/sh",
                "-c",
                "mount --make-rprivate / && mount --bind \"$0\" /dev/null && exec \"$1\" --port "
                "\"$2\" \"$@\" " +
                    c.closing,
                socketFile,
                KORVALITH_CLI_PATH,
                sim.FirstLine()};
            // "$@" after $0..$2: the command's words.
            args[3] =
                "mount --make-rprivate / && mount --bind \"$0\" /dev/null && tool=$1 && "
                "port=$2 && shift 3 && exec \"$tool\" --port \"$port\" \"$@\" " +
                c.closing;
            args.insert(args.end(), c.command.begin(), c.command.end());
            run = RunProcess(unshare, args);
            sim.Stop();
        }
        EXPECT_EQ(run.exitCode, 72) << run.err;
        if (c.says.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.err,
                      "korvalith-cli: /dev/null can't be opened to stand in for the "
                      "closed " +
                          c.says + " (No such device or address); nothing was done\n");
        }
        // Not one byte reached the unit.
        EXPECT_EQ(Exchanges(log), std::vector<std::string>{});
    }

    // The simulator does the same.
    const ProcessResult sim = RunProcess(
        unshare, {"-m", "/bin/sh", "-c",
                  "mount --make-rprivate / && mount --bind \"$0\" /dev/null && exec \"$1\" >&-",
                  socketFile, KORVALITH_SIM_PATH});
    EXPECT_EQ(sim.exitCode, 72);
    EXPECT_EQ(sim.err,
              "korvalith-sim: /dev/null can't be opened to stand in for the closed "
              "standard output (No such device or address); nothing was done\n");
}

}  // namespace
}  // namespace korvalith::test
