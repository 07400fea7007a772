// The window built for Windows under wine. window_on_com_port_test.exe
// (tests/windows) drives the window through its controls with its ports at
// their defaults; each case here puts korvalith-sim behind the COM port the
// case uses, runs that one case, and then checks what the unit kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/hex_text.h"
#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using simtest::ReadHexStrictly;
using testing::HasSubstr;

std::string WithoutCr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string WindowsPath(const std::string& path) { return "Z:" + path; }

ProcessResult RunUnderWine(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> wineArgs{exe};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    ProcessResult r = RunProcess(KORVALITH_WINE, wineArgs,
                                 {{"WINEPREFIX", KORVALITH_WINE_PREFIX},
                                  {"WINEDEBUG", "-all"},
                                  {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                                  {"KORVALITH_SAMPLE_HEX", WindowsPath(KORVALITH_SAMPLE_HEX)},
                                  // The ports stay at their defaults whatever the caller assigned.
                                  {"KORVALITH_PORT1", ""},
                                  {"KORVALITH_PORT2", ""},
                                  // Wine keeps variables named QT_* from Windows programs and
                                  // hands them WINEQT_* as QT_*. Qt's offscreen platform, linked
                                  // into the test program, draws with FreeType from a font
                                  // folder: wine's own, which holds Tahoma.
                                  {"WINEQT_QPA_PLATFORM", "offscreen"},
                                  {"WINEQT_QPA_FONTDIR", WindowsPath("/usr/share/wine/fonts")}},
                                 std::chrono::seconds(180));
    r.out = WithoutCr(r.out);
    r.err = WithoutCr(r.err);
    return r;
}

// korvalith-sim whose pseudo-terminal the prefix maps as `com` ("com1").
class SimBehindComPort {
public:
    SimBehindComPort(const std::string& com, std::vector<std::string> args)
        : process_(KORVALITH_SIM_PATH, std::move(args)),
          link_(fs::path(KORVALITH_WINE_PREFIX) / "dosdevices" / com) {
        std::error_code ignored;
        fs::remove(link_, ignored);
        if (!process_.FirstLine().empty()) fs::create_symlink(process_.FirstLine(), link_, ignored);
    }
    ~SimBehindComPort() {
        std::error_code ignored;
        fs::remove(link_, ignored);
    }
    bool Mapped() const { return fs::is_symlink(link_); }
    int Stop() { return process_.Stop(); }

private:
    BackgroundProcess process_;
    fs::path link_;
};

void ExpectMemoryHoldsTheSample(const TempDir& files) {
    std::string error;
    const auto sample = ReadHexStrictly(TempDir::Read(KORVALITH_SAMPLE_HEX), error);
    ASSERT_TRUE(sample) << error;
    const auto memory = ReadHexStrictly(TempDir::Read(files.Path("memory.hex")), error);
    ASSERT_TRUE(memory) << "the unit's memory: " << error;
    EXPECT_EQ(memory->bytes, sample->bytes) << "the unit's memory holds the file's data";
    EXPECT_EQ(memory->startByte0, sample->startByte0);
    EXPECT_EQ(memory->startByte2, sample->startByte2);
}

void ExpectRecordFromTheWindow(const TempDir& files) {
    // Deg F, backlight off, audio alarm, LED high; the PID values as they came.
    std::string expected = {0x22, 30, 4, 4, 60, 50, 0, 10, 0x00};
    expected += "SERVICE BAY 4";
    expected.resize(29, '\0');
    EXPECT_EQ(TempDir::Read(files.Path("record.bin")), expected)
        << "the unit got exactly the packed record";
}

struct WindowCase {
    const char* name;  // the case of WindowOnComPort in the Windows program
    const char* com;
    std::vector<std::string> simArgs;  // MEMORY and RECORD name files of the case's own
    std::function<void(const TempDir&)> checkUnit;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowUnderWine : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowUnderWine, CaseOnTheSimulator) {
    const WindowCase& c = GetParam();
    TempDir files;
    std::vector<std::string> args;
    for (const std::string& arg : c.simArgs)
        args.push_back(arg == "MEMORY"   ? files.Path("memory.hex")
                       : arg == "RECORD" ? files.Path("record.bin")
                                         : arg);
    SimBehindComPort sim(c.com, args);
    ASSERT_TRUE(sim.Mapped()) << "korvalith-sim did not come up behind " << c.com;

    const ProcessResult run = RunUnderWine(
        KORVALITH_WINDOW_TEST, {std::string("--gtest_filter=WindowOnComPort.") + c.name});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("[  PASSED  ] 1 test.")) << run.out << run.err;

    // The simulator writes its memory at each disconnect and at its end.
    ASSERT_EQ(sim.Stop(), 0);
    if (c.checkUnit) c.checkUnit(files);
}

INSTANTIATE_TEST_SUITE_P(
    OnComPorts, WindowUnderWine,
    testing::Values(
        WindowCase{"Port1ConnectsShowsTheVersionsAndDisconnects",
                   "com1",
                   {"--versions", "1.2,3.4"},
                   nullptr},
        WindowCase{"Port2ConnectsThroughCom2", "com2", {"--versions", "1.2,3.4"}, nullptr},
        WindowCase{"DownloadsTheSampleFirmware",
                   "com1",
                   {"--memory-out", "MEMORY"},
                   ExpectMemoryHoldsTheSample},
        WindowCase{
            "ConfigurationRoundTrip", "com1", {"--record", "RECORD"}, ExpectRecordFromTheWindow}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The program itself, as the zip carries it, loads under wine: every DLL it
// imports is there and its start-up options answer without a window.
TEST(WindowProgramUnderWine, AnswersItsVersion) {
    const ProcessResult r = RunUnderWine(KORVALITH_WINDOW_EXE, {"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "korvalith " KORVALITH_VERSION "\n");
}

}  // namespace
}  // namespace korvalith::test
