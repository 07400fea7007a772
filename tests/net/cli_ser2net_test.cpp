// The command-line tool through a real device server: ser2net on 127.0.0.1 in
// front of the virtual unit's pseudo-terminal, over raw TCP and over RFC 2217.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/config_record.h"
#include "tests/cli/cli_test_files.h"
#include "tests/cli/unit_memory_check.h"
#include "tests/support/child_process.h"
#include "tests/support/local_port.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/stopwatch.h"
#include "tests/support/temp_dir.h"
#include "unit/hex_loader.h"

namespace korvalith::test {
namespace {

using std::chrono::milliseconds;
using test::Ser2netProcess;
using testing::HasSubstr;

constexpr int kDone = 0, kPort = 3;

// The virtual unit behind ser2net.
class UnitBehindSer2net {
public:
    UnitBehindSer2net(Ser2netProcess::Protocol protocol, std::vector<std::string> simArgs)
        : sim_(KORVALITH_SIM_PATH, std::move(simArgs)) {
        if (!sim_.FirstLine().empty())
            server_ = std::make_unique<Ser2netProcess>(
                Ser2netProcess::Options{.device = sim_.FirstLine(), .protocol = protocol});
    }
    bool Running() const { return server_ && server_->Running(); }
    std::string Error() const { return server_ ? server_->Error() : "korvalith-sim did not start"; }
    std::string Url() const { return server_->Url(); }
    Ser2netProcess& Server() { return *server_; }
    int StopSim() { return sim_.Stop(); }

    ProcessResult Cli(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--port", Url()});
        return RunCli(args);
    }

private:
    BackgroundProcess sim_;
    std::unique_ptr<Ser2netProcess> server_;
};

// Words of 0xFF from 0x0000 on (`count` of them), start-address bytes 0xFF.
std::string FirmwareOfFF(int count) {
    std::string hex;
    for (int word = 0; word < count; word += 8) {
        const int n = std::min(8, count - word);
        hex += HexRecord(0x00, static_cast<unsigned>(word * 2),
                         std::vector<std::uint8_t>(static_cast<std::size_t>(n * 2), 0xFF));
    }
    return hex + HexRecord(0x05, 0x0000, {0xFF, 0xFF, 0xFF, 0xFF}) + HexRecord(0x01, 0x0000, {});
}

class ThroughSer2net : public testing::TestWithParam<Ser2netProcess::Protocol> {};

TEST_P(ThroughSer2net, InfoFlashAndConfigurationRoundTrip) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string memory = files.Path("memory.hex");
    const std::string recordFile = files.Path("record.bin");
    UnitBehindSer2net unit(
        GetParam(), {"--versions", "1.2,3.4", "--memory-out", memory, "--record", recordFile});
    ASSERT_TRUE(unit.Running()) << unit.Error();

    const ProcessResult info = unit.Cli({"info", "--json"});
    ASSERT_EQ(info.exitCode, kDone) << info.err;
    const auto versions = nlohmann::json::parse(info.out);
    EXPECT_EQ(versions["bootLoaderVersion"], "1.2");
    EXPECT_EQ(versions["applicationVersion"], "3.4");

    const ProcessResult flash = unit.Cli({"flash", firmware});
    ASSERT_EQ(flash.exitCode, kDone) << flash.err;
    EXPECT_THAT(flash.out, HasSubstr("Connected to Korvalith unit via " + unit.Url() + "\n"));
    EXPECT_THAT(flash.out, HasSubstr("Jumping to Main Application\nCode download complete\n"
                                     "Disconnected from Korvalith unit\n"));

    ASSERT_EQ(unit.Cli({"config", "restore"}).exitCode, kDone);
    const std::string saved = files.Path("unit.json");
    ASSERT_EQ(unit.Cli({"config", "save", saved}).exitCode, kDone);
    auto json = nlohmann::json::parse(TempDir::Read(saved));
    json["startUpText"] = "LINE 7";
    json["pidSampleTime"] = 25;
    json["ledBrightness"] = "Low";
    const ProcessResult loaded =
        unit.Cli({"config", "load", files.Write("edited.json", json.dump())});
    ASSERT_EQ(loaded.exitCode, kDone) << loaded.err;
    const ProcessResult shown = unit.Cli({"config", "show", "--json"});
    ASSERT_EQ(shown.exitCode, kDone) << shown.err;
    auto back = nlohmann::json::parse(shown.out);
    back.erase("unit");
    json.erase("unit");
    EXPECT_EQ(back, json);

    EXPECT_EQ(unit.StopSim(), 0);
    ExpectMemoryHolds(firmware, memory);
}

// ser2net ends as a device server that crashes or loses power: the download
// fails on the spot with its lines, as on an unplugged adapter.
TEST_P(ThroughSer2net, AServerKilledMidFlashFailsTheDownloadAtOnce) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", FirmwareOfFF(4000));
    UnitBehindSer2net unit(GetParam(), {"--line-rate"});
    ASSERT_TRUE(unit.Running()) << unit.Error();

    auto flash = std::async(std::launch::async, [&] { return unit.Cli({"flash", firmware}); });
    ASSERT_EQ(flash.wait_for(milliseconds(1500)), std::future_status::timeout)
        << "the download ended before the server went: " << flash.get().err;
    unit.Server().Kill();
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(flash.wait_for(milliseconds(1000)), std::future_status::ready)
        << "no end within a second of the server's";
    const ProcessResult r = flash.get();
    EXPECT_LT(std::chrono::steady_clock::now() - killed, milliseconds(1000));
    EXPECT_EQ(r.exitCode, kPort) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Downloading code ... \n"));
    EXPECT_THAT(r.out, HasSubstr("ERROR downloading code!\n"));
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: " + unit.Url() + ": "));
}

// A fixture on a device server is a station's port like any other: each unit
// the simulator puts on it flashed once, the failed one not retried.
TEST_P(ThroughSer2net, AStationFlashesEachUnitOnANetworkFixtureOnce) {
    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    const std::string script =
        files.Write("units.txt", "unit hold=200\nunit after=1200 fault=nak:2 hold=200\n");
    UnitBehindSer2net unit(GetParam(), {"--fixture", script});
    ASSERT_TRUE(unit.Running()) << unit.Error();

    const ProcessResult r =
        RunProcess(KORVALITH_CLI_PATH,
                   {"station", firmware, "--port", unit.Url(), "--json", "--quiet-gap", "800"}, {},
                   milliseconds(30000), {{"\"result\":\"pass\"", "\"result\":\"fail\""}, SIGINT});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    std::vector<std::string> results;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line);
        if (event["event"] == "result") results.push_back(event["result"]);
    }
    EXPECT_EQ(results, (std::vector<std::string>{"pass", "fail"}));
}

INSTANTIATE_TEST_SUITE_P(Protocols, ThroughSer2net,
                         testing::Values(Ser2netProcess::kRawTcp, Ser2netProcess::kRfc2217),
                         [](const testing::TestParamInfo<Ser2netProcess::Protocol>& param) {
                             return param.param == Ser2netProcess::kRfc2217 ? "Rfc2217" : "RawTcp";
                         });

// Firmware and configuration are full of 0xFF, telnet's command byte: over
// RFC 2217 it must be escaped both ways and pass unchanged.
TEST(Rfc2217ThroughSer2net, BytesOfFFPassUnchangedInTheImageAndTheRecord) {
    TempDir files;
    const std::string firmware = files.Write("ff.hex", FirmwareOfFF(100));
    const std::string memory = files.Path("memory.hex");
    const std::string recordFile = files.Path("record.bin");
    UnitBehindSer2net unit(Ser2netProcess::kRfc2217,
                           {"--memory-out", memory, "--record", recordFile});
    ASSERT_TRUE(unit.Running()) << unit.Error();

    const ProcessResult flash = unit.Cli({"flash", firmware});
    ASSERT_EQ(flash.exitCode, kDone) << flash.err;

    ASSERT_EQ(unit.Cli({"config", "restore"}).exitCode, kDone);
    const std::string saved = files.Path("unit.json");
    ASSERT_EQ(unit.Cli({"config", "save", saved}).exitCode, kDone);
    auto json = nlohmann::json::parse(TempDir::Read(saved));
    json["pidSampleTime"] = 255;
    json["integralThreshold"] = 255;
    json["derivativeThreshold"] = 255;
    json["startUpText"] = "\xC3\xBF\xC3\xBF READY \xC3\xBF";  // ÿ is 0xFF in Latin-1
    const ProcessResult loaded = unit.Cli({"config", "load", files.Write("ff.json", json.dump())});
    ASSERT_EQ(loaded.exitCode, kDone) << loaded.err;

    const std::string bytes = TempDir::Read(recordFile);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRecordSize));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[kPidOffset]), 0xFF);
    EXPECT_EQ(bytes.substr(kStartUpTextOffset, 10), "\xFF\xFF READY \xFF");

    const ProcessResult shown = unit.Cli({"config", "show", "--json"});
    ASSERT_EQ(shown.exitCode, kDone) << shown.err;
    auto back = nlohmann::json::parse(shown.out);
    back.erase("unit");
    json.erase("unit");
    EXPECT_EQ(back, json);

    EXPECT_EQ(unit.StopSim(), 0);
    ExpectMemoryHolds(firmware, memory);
}

TEST(NetworkPort, ARefusedConnectionIsAPortFailureWithItsReason) {
    // A port of 127.0.0.1 held without listening: nothing takes the connection.
    int number = 0;
    const int holder = LoopbackSocket(-1, number);
    ASSERT_GE(holder, 0);
    const std::string port = std::to_string(number);

    for (const std::string scheme : {"tcp", "rfc2217"}) {
        const std::string url = scheme + "://127.0.0.1:" + port;
        const ProcessResult r = RunCli({"--port", url, "info"});
        EXPECT_EQ(r.exitCode, kPort);
        EXPECT_EQ(r.err, "korvalith-cli: " + url + ": connection refused\n");
    }
    close(holder);
}

// SIGINT or SIGTERM while a device server keeps the open waiting: the tool
// stops at once with the stop's line and exit code, not after the set-up's
// 3 s with a port failure. The server is a socket that listens and never
// accepts: connections complete, and nothing ever answers.
TEST(NetworkPort, AStopSignalEndsTheOpenAtOnce) {
    int port = 0;
    const int listener = LoopbackSocket(4, port);
    ASSERT_GE(listener, 0);
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);

    TempDir files;
    const std::string firmware = files.Write("fw.hex", SmallFirmware());
    for (const auto& [signal, code, name] :
         {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}}) {
        ProcessResult r;
        const auto ms = MillisecondsOf([&] {
            r = RunProcess(KORVALITH_CLI_PATH, {"--port", url, "flash", firmware}, {},
                           milliseconds(30000), {{"Hex file loaded"}, signal});
        });
        EXPECT_EQ(r.exitCode, code) << name;
        EXPECT_EQ(r.err, "korvalith-cli: " + url + ": stopped by " + name +
                             " before the port was opened: the unit is unchanged\n");
        EXPECT_LT(ms, 2000) << name;
    }
    close(listener);
}

}  // namespace
}  // namespace korvalith::test
