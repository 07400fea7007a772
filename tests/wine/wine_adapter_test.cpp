// korvalith-cli.exe's ports and ports tune under wine, in a prefix of the
// test's own that holds the registry keys real adapters leave: an FTDI
// adapter on the chip maker's driver (its instance under FTDIBUS, with
// LatencyTimer in its Device Parameters) and a CP210x on the system's USB
// enumerator, each with the ports class and its COM port name.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

constexpr int kDone = 0, kPort = 3;

const std::string kEnum = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kPortsClass = "{4d36e978-e325-11ce-bfc1-08002be10318}";

std::string WithoutCr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

ProcessResult Wine(const std::vector<std::string>& args) {
    ProcessResult r = RunProcess(KORVALITH_WINE, args,
                                 {{"WINEPREFIX", KORVALITH_WINE_PREFIX},
                                  {"WINEDEBUG", "-all"},
                                  {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
                                 std::chrono::seconds(120));
    r.out = WithoutCr(r.out);
    r.err = WithoutCr(r.err);
    return r;
}

ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), KORVALITH_WINDOWS_CLI);
    return Wine(args);
}

// A REG_MULTI_SZ as a .reg file of the old format writes it: its bytes, each
// string ended by a NUL and the list by another.
std::string MultiSz(const std::vector<std::string>& strings) {
    std::string hex = "hex(7):";
    const auto add = [&](unsigned char byte) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%02x,", byte);
        hex += cell;
    };
    for (const std::string& s : strings) {
        for (const char c : s) add(static_cast<unsigned char>(c));
        add(0);
    }
    add(0);
    hex.pop_back();
    return hex;
}

// An adapter's keys: its instance under the enumerator, and Device Parameters.
std::string AdapterKeys(const std::string& instance, const std::vector<std::string>& hardwareIds,
                        const std::string& port, const std::string& parameters) {
    return "[" + kEnum + instance + "]\n\"ClassGUID\"=\"" + kPortsClass +
           "\"\n\"Class\"=\"Ports\"\n\"HardwareID\"=" + MultiSz(hardwareIds) +
           "\n\"FriendlyName\"=\"USB Serial Port (" + port + ")\"\n\n[" + kEnum + instance +
           "\\Device Parameters]\n\"PortName\"=\"" + port + "\"\n" + parameters + "\n";
}

const std::string kShownFtdi = "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000";
const std::string kTunedFtdi = "FTDIBUS\\VID_0403+PID_6015+DN05TUNEA\\0000";
const std::string kLockedFtdi = "FTDIBUS\\VID_0403+PID_6001+LOCKED01A\\0000";

class WineAdapters : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every COM port this prefix knows leads nowhere: wine would map
        // COM1 to COM4 to the host's own serial ports, and opening one must
        // not touch this machine's hardware. COM5 to COM8 are the adapters'.
        const fs::path dosdevices = fs::path(KORVALITH_WINE_PREFIX) / "dosdevices";
        std::string ports = "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
        for (int n = 1; n <= 8; ++n) {
            const std::string name = "com" + std::to_string(n);
            std::error_code ignored;
            fs::remove(dosdevices / name, ignored);
            fs::create_symlink("/dev/null", dosdevices / name);
            ports += "\"COM" + std::to_string(n) + "\"=\"/dev/null\"\n";
        }
        static TempDir files;
        const std::string reg =
            "REGEDIT4\n\n" + ports + "\n" +
            AdapterKeys(kShownFtdi, {"FTDIBUS\\COMPORT&VID_0403&PID_6001"}, "COM5",
                        "\"LatencyTimer\"=dword:00000010\n") +
            AdapterKeys("USB\\VID_10C4&PID_EA60\\0001",
                        {"USB\\VID_10C4&PID_EA60&REV_0100", "USB\\VID_10C4&PID_EA60"}, "COM6", "") +
            AdapterKeys(kTunedFtdi, {"FTDIBUS\\COMPORT&VID_0403&PID_6015"}, "COM7",
                        "\"LatencyTimer\"=dword:00000010\n") +
            AdapterKeys(kLockedFtdi, {"FTDIBUS\\COMPORT&VID_0403&PID_6001"}, "COM8",
                        "\"LatencyTimer\"=dword:00000010\n");
        const std::string file = files.Write("adapters.reg", reg);
        const ProcessResult imported = Wine({"reg", "import", "Z:" + file});
        ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
        // Wine names its COM ports to programs from what it finds at its
        // start: a new server and its services start over with these. They
        // stay on, holding no pipe of this test's, as the prefix's first did.
        const ProcessResult restarted = RunProcess(
            "/bin/bash",
            {"-c",
             "exec </dev/null >/dev/null 2>&1; wineserver -k; wineserver -w; wineserver -p; "
             "wineboot"},
            {{"WINEPREFIX", KORVALITH_WINE_PREFIX},
             {"WINEDEBUG", "-all"},
             {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
            std::chrono::seconds(120));
        ASSERT_EQ(restarted.exitCode, 0) << restarted.err;
    }
};

TEST_F(WineAdapters, PortsShowsTheFtdiTimerItsCostAndTheWayToLowerIt) {
    const ProcessResult r = Cli({"ports"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    const std::string place =
        "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\" + kShownFtdi + "\\Device Parameters";
    EXPECT_THAT(r.out, HasSubstr("  COM5\n"
                                 "    driver FTDIBUS, FTDI chip\n"
                                 "    latency timer: 16 ms (" +
                                 place + ")\n"));
    EXPECT_THAT(r.out, HasSubstr("can take up to 26.6 s longer. Set it to 2 ms:\n"
                                 "        korvalith-cli ports tune COM5 in a command prompt opened "
                                 "with \"Run as administrator\", then unplug the adapter and plug "
                                 "it in again\n"));
    EXPECT_THAT(r.out, HasSubstr("  COM6\n"
                                 "    driver USB, CP210x chip\n"
                                 "    latency timer: none; CP210x passes short answers on by "
                                 "itself, nothing to set\n"));
    // The ports without an adapter behind them get no such lines.
    EXPECT_THAT(r.out, HasSubstr("  COM1\n  COM2\n"));

    const ProcessResult json = Cli({"ports", "--json"});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    nlohmann::json ftdi, cp210x, com1;
    for (const auto& device : doc["devices"]) {
        if (device["device"] == "COM5") ftdi = device["adapter"];
        if (device["device"] == "COM6") cp210x = device["adapter"];
        if (device["device"] == "COM1") com1 = device;
    }
    EXPECT_EQ(ftdi["chip"], "FTDI");
    EXPECT_EQ(ftdi["latencyTimerMs"], 16);
    EXPECT_EQ(ftdi["latencyTimerHigh"], true);
    EXPECT_EQ(ftdi["latencyTimerPlace"], place);
    EXPECT_EQ(cp210x["chip"], "CP210x");
    EXPECT_EQ(cp210x["hasLatencyTimer"], false);
    ASSERT_FALSE(com1.is_null());
    EXPECT_TRUE(com1["adapter"].is_null());
}

TEST_F(WineAdapters, TuneSetsTheTimerForTheNextPlugInAndRefusesAChipWithoutOne) {
    ProcessResult r = Cli({"ports", "tune", "COM7"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("COM7: latency timer set from 16 ms to 2 ms ("));
    EXPECT_THAT(r.out, HasSubstr("Unplug the adapter and plug it in again"));
    const ProcessResult query =
        Wine({"reg", "query", kEnum + kTunedFtdi + "\\Device Parameters", "/v", "LatencyTimer"});
    EXPECT_THAT(query.out, testing::ContainsRegex("LatencyTimer +REG_DWORD +0x2\n"));
    r = Cli({"ports"});
    EXPECT_THAT(r.out, HasSubstr("    latency timer: 2 ms ("));
    EXPECT_THAT(r.out, Not(HasSubstr("ports tune COM7")));

    r = Cli({"ports", "tune", "COM6"});
    EXPECT_EQ(r.exitCode, kPort);
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: COM6: CP210x has no latency timer to set"));
    r = Cli({"ports", "tune", "COM1"});
    EXPECT_EQ(r.exitCode, kPort);
    EXPECT_THAT(r.err, HasSubstr("not a USB adapter with a latency timer"));
}

// As a user who is not an administrator meets it: the device's key may be
// read but not changed.
TEST_F(WineAdapters, TuneWithoutTheRightSaysSoAndChangesNothing) {
    const std::string key = kEnum + kLockedFtdi + "\\Device Parameters";
    const ProcessResult locked = Wine({KORVALITH_DENY_KEY_WRITES, key.substr(key.find('\\') + 1)});
    ASSERT_EQ(locked.exitCode, 0) << locked.err;

    const ProcessResult r = Cli({"ports", "tune", "COM8"});
    EXPECT_EQ(r.exitCode, kPort);
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: COM8: changing the latency timer takes an "
                                 "administrator: run korvalith-cli ports tune from a command "
                                 "prompt opened with \"Run as administrator\"; nothing was "
                                 "changed"));
    const ProcessResult query = Wine({"reg", "query", key, "/v", "LatencyTimer"});
    EXPECT_THAT(query.out, testing::ContainsRegex("LatencyTimer +REG_DWORD +0x10\n"));
    // ports still reads it, and still advises.
    EXPECT_THAT(Cli({"ports"}).out, HasSubstr("ports tune COM8"));
}

}  // namespace
}  // namespace korvalith::test
