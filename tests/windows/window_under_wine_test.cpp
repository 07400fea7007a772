// The window built for Windows (window_on_com_port_test.exe) under wine, each
// case against korvalith-sim on a pseudo-terminal that the wine prefix maps as
// COM1 or COM2. The Windows half drives the window and checks what it shows;
// this half checks what the unit kept.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/hex_text.h"
#include "tests/windows/wine_prefix.h"
#include "tools/sim/sim_process.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using sim::SimProcess;
using simtest::ReadHexStrictly;
using simtest::ReadWholeFile;

const std::string kWindowTest = KORVALITH_WINDOWS_BIN "/window_on_com_port_test.exe";

struct WineCase {
    const char* name;  // the Windows half's case, in WindowOnComPort
    const char* comPort;
    std::vector<std::string> simArgs;  // MEMORY and RECORD stand for files in the case's folder
    std::function<void(const fs::path& dir)> checkUnit;
};

void PrintTo(const WineCase& c, std::ostream* os) { *os << c.name; }

void ExpectMemoryHoldsTheSample(const fs::path& dir) {
    std::string error;
    const auto sample = ReadHexStrictly(ReadWholeFile(KORVALITH_SAMPLE_HEX), error);
    ASSERT_TRUE(sample) << error;
    const auto memory = ReadHexStrictly(ReadWholeFile((dir / "memory.hex").string()), error);
    ASSERT_TRUE(memory) << error;
    EXPECT_EQ(memory->bytes, sample->bytes) << "the unit's memory holds the file's data";
    EXPECT_EQ(memory->startByte0, sample->startByte0);
    EXPECT_EQ(memory->startByte2, sample->startByte2);
}

void ExpectRecordFromTheWindow(const fs::path& dir) {
    // Deg F, backlight off, audio alarm, LED high; the PID values as they came.
    std::string expected = {0x22, 30, 4, 4, 60, 50, 0, 10, 0x00};
    expected += "SERVICE BAY 4";
    expected.resize(29, '\0');
    EXPECT_EQ(ReadWholeFile((dir / "record.bin").string()), expected)
        << "the unit got exactly the packed record";
}

class WindowUnderWine : public ::testing::TestWithParam<WineCase> {
protected:
    static void SetUpTestSuite() {
        prefix_ = std::make_unique<WinePrefix>(fs::path(KORVALITH_WINE_PREFIX_DIR));
    }
    static void TearDownTestSuite() { prefix_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(prefix_->Ready()) << prefix_->Error();
        ASSERT_TRUE(fs::exists(kWindowTest))
            << kWindowTest << " is missing: make windows builds it";
        dir_ = fs::path(KORVALITH_WINE_PREFIX_DIR).parent_path() / "window-under-wine" /
               GetParam().name;
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    static std::unique_ptr<WinePrefix> prefix_;
    fs::path dir_;
};

std::unique_ptr<WinePrefix> WindowUnderWine::prefix_;

TEST_P(WindowUnderWine, WindowCaseOnTheSimulator) {
    const WineCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& arg : c.simArgs)
        args.push_back(arg == "MEMORY"   ? (dir_ / "memory.hex").string()
                       : arg == "RECORD" ? (dir_ / "record.bin").string()
                                         : arg);
    SimProcess sim(args);
    ASSERT_TRUE(sim.Running()) << sim.Error() << sim.Stderr();
    ASSERT_TRUE(prefix_->MapComPort(c.comPort, sim.SlavePath())) << prefix_->Error();

    const WineRun run =
        prefix_->Run(kWindowTest, {std::string("--gtest_filter=WindowOnComPort.") + c.name},
                     {{"KORVALITH_SAMPLE_HEX", WinePrefix::WindowsPath(KORVALITH_SAMPLE_HEX)},
                      {"QT_QPA_PLATFORM", "offscreen"},
                      // The offscreen platform draws with FreeType from a font folder:
                      // wine's own, which holds the window's Tahoma.
                      {"QT_QPA_FONTDIR", WinePrefix::WindowsPath("/usr/share/wine/fonts")}},
                     std::chrono::seconds(120));
    prefix_->UnmapComPort(c.comPort);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_THAT(run.out, ::testing::HasSubstr("[  PASSED  ] 1 test.")) << run.out;

    // The simulator writes its memory at each disconnect and at its end.
    ASSERT_EQ(sim.Stop(), 0) << sim.Stderr();
    if (c.checkUnit) c.checkUnit(dir_);
}

INSTANTIATE_TEST_SUITE_P(
    OnComPorts, WindowUnderWine,
    ::testing::Values(
        WineCase{"Port1ConnectsShowsTheVersionsAndDisconnects",
                 "com1",
                 {"--versions", "1.2,3.4"},
                 nullptr},
        WineCase{"Port2ConnectsThroughCom2", "com2", {"--versions", "1.2,3.4"}, nullptr},
        WineCase{"DownloadsTheSampleFirmware",
                 "com1",
                 {"--memory-out", "MEMORY"},
                 ExpectMemoryHoldsTheSample},
        WineCase{
            "ConfigurationRoundTrip", "com1", {"--record", "RECORD"}, ExpectRecordFromTheWindow}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvalith::test
