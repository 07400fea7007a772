// scripts/run.sh, with a stand-in for the window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/hex_text.h"
#include "tests/support/temp_dir.h"

namespace korvalith::simtest {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

struct ScriptRun {
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs the script with a clean environment of our choosing. Its output goes
// to a file, not a pipe, so a virtual unit left running (which would hold a
// pipe open) shows as a failure, not as a hang.
ScriptRun RunTheScript(const std::string& environment, const fs::path& outputFile) {
    const std::string command = "env -i PATH=/usr/bin:/bin " + environment + " bash " +
                                KORVALITH_RUN_SCRIPT + " " + KORVALITH_BUILD_DIR + " >" +
                                outputFile.string() + " 2>&1 </dev/null";
    ScriptRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = ReadWholeFile(outputFile.string());
    return run;
}

// Processes that run with `text` in their command line.
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = ReadWholeFile((entry.path() / "cmdline").string());
        if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

class RunScriptTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = base_ / "runtime";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        // A virtual unit the script failed to stop was started by this test.
        for (pid_t pid : ProcessesMentioning(dir_.string())) kill(pid, SIGKILL);
    }
    ScriptRun Run(const std::string& environment) {
        return RunTheScript("XDG_RUNTIME_DIR=" + dir_.string() + " " + environment,
                            base_ / "output");
    }
    test::TempDir temp_{"korvalith-run-test"};
    fs::path base_ = temp_.Dir();
    fs::path dir_;  // the script's XDG_RUNTIME_DIR
};

TEST_F(RunScriptTest, WithoutADisplayRunsACommandLineSessionOnTheVirtualUnit) {
    const ScriptRun run = Run("");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("no display"));
    EXPECT_THAT(run.output,
                HasSubstr("BootLoader Version: 1.4   Application Version: 3.3\n"));  // info
    EXPECT_THAT(run.output, HasSubstr("Line-rate time at 19200 baud: "));            // hex
    EXPECT_THAT(run.output,
                HasSubstr("Jumping to Main Application\nCode download complete\n"));  // flash
    EXPECT_THAT(run.output, HasSubstr("Configuration uploaded from unit\n"));         // config show
    EXPECT_THAT(run.output, HasSubstr("xvfb-run -a make run"));
    EXPECT_TRUE(fs::is_empty(dir_)) << "the virtual unit was stopped and its run dir removed";
}

TEST_F(RunScriptTest, OpensTheWindowOnTheVirtualUnitAndStopsItAfterwards) {
    const std::string report = (base_ / "report").string();
    const ScriptRun run = Run(std::string("DISPLAY=:99 KORVALITH_WINDOW=") +
                              KORVALITH_WINDOW_STAND_IN + " STAND_IN_REPORT=" + report);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("samples/korvalith-demo.hex"));

    std::ifstream in(report);
    std::string port, result;
    std::getline(in, port);
    std::getline(in, result);
    EXPECT_THAT(port, testing::StartsWith(dir_.string()))
        << "Port 1 is the link in the runtime dir";
    EXPECT_EQ(result, "1 1.4 3.3") << "the window's stand-in connected to the virtual unit";
    EXPECT_THAT(ProcessesMentioning(port), testing::IsEmpty()) << "the virtual unit was stopped";
    EXPECT_FALSE(fs::exists(fs::path(port).parent_path())) << "its run dir was removed";
}

TEST_F(RunScriptTest, PassesOnTheWindowsFailure) {
    // The stand-in fails when it cannot report.
    const ScriptRun run =
        Run(std::string("DISPLAY=:99 KORVALITH_WINDOW=") + KORVALITH_WINDOW_STAND_IN);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(fs::is_empty(dir_)) << "the run dir went with the virtual unit";
}

}  // namespace
}  // namespace korvalith::simtest
