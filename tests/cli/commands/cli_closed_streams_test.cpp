// Started without stdout or stderr (`>&-`, as a scheduler or a daemon's set-up
// may leave them), the tool must still print nowhere near the unit: a closed
// descriptor is the next one the system hands out, and the serial port opened
// as stdout would take every line printed as bytes for the unit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace korvalith::test
