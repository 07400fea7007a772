// The command-line tool through a device server no one here wrote: pyserial's
// RFC 2217 port manager in front of the virtual unit's pseudo-terminal, once
// greeting on connecting and once silent until the client has spoken.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/unit_memory_check.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

using testing::HasSubstr;

// Debian's interpreter, which python3-serial goes with (not whatever python3
// comes first on the PATH).
constexpr const char* kPython = "/usr/bin/python3";

class ThroughPyserial : public testing::TestWithParam<const char*> {};

TEST_P(ThroughPyserial, FlashLeavesTheFileInTheUnit) {
    const ProcessResult found = RunProcess(kPython, {"-c", "import serial.rfc2217"});
    ASSERT_EQ(found.exitCode, 0) << "pyserial is not installed (python3-serial, scripts/setup.sh)\n"
                                 << found.err;
    TempDir files;
    const std::string firmware = KORVALITH_SAMPLE_HEX;
    const std::string memory = files.Path("memory.hex");
    BackgroundProcess sim(KORVALITH_SIM_PATH, {"--memory-out", memory});
    ASSERT_FALSE(sim.FirstLine().empty()) << "korvalith-sim did not start";
    BackgroundProcess server(kPython, {KORVALITH_PYSERIAL_SERVER, sim.FirstLine(), GetParam()});
    ASSERT_FALSE(server.FirstLine().empty()) << "pyserial's port manager did not start";

    const std::string url = "rfc2217://127.0.0.1:" + server.FirstLine();
    const ProcessResult flash = RunCli({"--port", url, "flash", firmware});
    ASSERT_EQ(flash.exitCode, 0) << flash.err;
    EXPECT_THAT(flash.out, HasSubstr("Connected to Korvalith unit via " + url + "\n"));
    EXPECT_THAT(flash.out, HasSubstr("Code download complete\nDisconnected from Korvalith unit\n"));

    EXPECT_EQ(sim.Stop(), 0);
    ExpectMemoryHolds(firmware, memory);
}

INSTANTIATE_TEST_SUITE_P(Manners, ThroughPyserial, testing::Values("greet", "wait"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "greet" ? "GreetsFirst"
                                                                        : "WaitsToBeAsked";
                         });

}  // namespace
}  // namespace korvalith::test
