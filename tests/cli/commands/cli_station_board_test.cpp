// The station's board as an operator sees it: korvalith-cli runs in a
// terminal of tmux's, a terminal no one here wrote, and the test reads the
// screen that tmux keeps after every redraw, not the bytes sent to it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"

namespace korvalith::test {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;

class Terminal {
public:
    // A terminal of `columns` x `rows` running `command` under sh.
    Terminal(const TempDir& files, int columns, int rows, const std::string& command)
        : socket_(files.Path("tmux.socket")) {
        started_ = RunProcess("/usr/bin/tmux",
                              {"-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x",
                               std::to_string(columns), "-y", std::to_string(rows), command});
    }
    ~Terminal() { RunProcess("/usr/bin/tmux", {"-S", socket_, "kill-server"}); }

    const ProcessResult& Started() const { return started_; }

    // The screen's lines as they stand; with `attributes`, colours as escapes.
    std::vector<std::string> Screen(bool attributes = false) const {
        std::vector<std::string> args = {"-S", socket_, "capture-pane", "-p", "-t", "0"};
        if (attributes) args.push_back("-e");
        std::istringstream text(RunProcess("/usr/bin/tmux", args).out);
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    std::string ScreenText() const {
        std::string text;
        for (const std::string& line : Screen()) text += line + "\n";
        return text;
    }
    bool WaitForScreen(const std::string& seen, milliseconds limit = milliseconds(20000)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ScreenText().find(seen) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(milliseconds(50));
        }
        return true;
    }
    void Keys(const std::string& keys) const {
        RunProcess("/usr/bin/tmux", {"-S", socket_, "send-keys", "-t", "0", keys});
    }

private:
    std::string socket_;
    ProcessResult started_;
};

// The one line of the screen that holds `text`; fails when not exactly one does.
std::string LineWith(const std::vector<std::string>& screen, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : screen) {
        if (line.find(text) != std::string::npos) found.push_back(line);
    }
    EXPECT_EQ(found.size(), 1u) << "lines holding '" << text << "'";
    return found.empty() ? "" : found.front();
}

TEST(StationBoard, IsOneLinePerPortRedrawnInPlaceWithTheResultsInColour) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string good = files.Path("good"), bad = files.Path("bad");
    BackgroundProcess goodSim(KORVALITH_SIM_PATH, {"--link", good, "--versions", "1.2,3.4"});
    BackgroundProcess badSim(KORVALITH_SIM_PATH, {"--link", bad, "--fault", "nak:2"});
    ASSERT_FALSE(goodSim.FirstLine().empty());
    ASSERT_FALSE(badSim.FirstLine().empty());

    const std::string station = std::string(KORVALITH_CLI_PATH) + " station " + firmware +
                                " --port " + good + " --port " + bad + " --port " +
                                files.Path("absent") + " --quiet-gap 600";
    Terminal terminal(files, 160, 16, station + "; echo exit $?; sleep 60");
    ASSERT_EQ(terminal.Started().exitCode, 0) << terminal.Started().err;

    ASSERT_TRUE(terminal.WaitForScreen("passed 1   failed 1")) << terminal.ScreenText();
    // Let the board be redrawn many times over: the handshakes go on.
    std::this_thread::sleep_for(milliseconds(1500));
    const std::vector<std::string> screen = terminal.Screen();
    const std::string text = terminal.ScreenText();
    EXPECT_THAT(LineWith(screen, "Korvalith station:"), HasSubstr("yield 50.0%"));
    LineWith(screen, "PORT ");
    EXPECT_THAT(LineWith(screen, good), HasSubstr("take out"));
    EXPECT_THAT(LineWith(screen, good), HasSubstr("1.2 / 3.4"));
    EXPECT_THAT(LineWith(screen, good), HasSubstr("PASS"));
    EXPECT_THAT(LineWith(screen, bad),
                HasSubstr("FAIL wrong answer from the unit after PROGRAM_WRITE packet 2"));
    EXPECT_THAT(LineWith(screen, files.Path("absent")), HasSubstr("no device"));
    // No plain event lines beside the board on its own terminal.
    EXPECT_THAT(text, testing::Not(HasSubstr("take the unit out")));

    std::string colours;
    for (const std::string& line : terminal.Screen(true)) colours += line + "\n";
    EXPECT_THAT(colours, testing::ContainsRegex("\x1b\\[[0-9;]*32m(\x1b\\[[0-9;]*m)*PASS"));
    EXPECT_THAT(colours, testing::ContainsRegex("\x1b\\[[0-9;]*31m(\x1b\\[[0-9;]*m)*FAIL"));

    terminal.Keys("C-c");
    ASSERT_TRUE(terminal.WaitForScreen("exit 0")) << terminal.ScreenText();
    const std::vector<std::string> stopped = terminal.Screen();
    LineWith(stopped, "Stopping on SIGINT: the units being flashed finish");
    EXPECT_THAT(LineWith(stopped, good), HasSubstr("stopped"));
    EXPECT_THAT(LineWith(stopped, good), HasSubstr("PASS"));
    LineWith(stopped, "Korvalith station:");
}

}  // namespace
}  // namespace korvalith::test
