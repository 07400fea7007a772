// korvalith-cli.exe, the Windows build, run under wine against the virtual
// unit: the pseudo-terminal of each korvalith-sim is mapped into the wine
// prefix as a COM port, so the tool goes through its Win32 serial device.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line/record/attempt_id.h"
#include "tests/support/child_process.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/temp_dir.h"
#include "tools/cli/files/sha256.h"
#include "unit/hex_loader.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

constexpr int kDone = 0, kPort = 3, kUnit = 4;

// What a Windows program prints to a pipe ends its lines with CR LF.
std::string WithoutCr(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A Linux path as the tool sees it: the prefix's Z: drive is the root.
std::string WindowsPath(const std::string& path) { return "Z:" + path; }

ProcessResult RunWindowsCli(const std::vector<std::string>& args,
                            std::vector<std::pair<std::string, std::string>> env = {},
                            const SignalWhen& when = {}) {
    std::vector<std::string> wineArgs{KORVALITH_WINDOWS_CLI};
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    env.insert(env.end(), {{"WINEPREFIX", KORVALITH_WINE_PREFIX},
                           {"WINEDEBUG", "-all"},
                           {"WINEDLLOVERRIDES", "mscoree,mshtml="}});
    ProcessResult r = RunProcess(KORVALITH_WINE, wineArgs, env, std::chrono::seconds(120), when);
    r.out = WithoutCr(r.out);
    r.err = WithoutCr(r.err);
    return r;
}

// korvalith-sim with its line mapped as COMn in the prefix. n follows from
// the pseudo-terminal's number, so units that run at the same time get ports
// of their own, all above COM9, which Windows reaches only as \\.\COMn.
class SimOnComPort {
public:
    explicit SimOnComPort(std::vector<std::string> args)
        : process_(KORVALITH_SIM_PATH, std::move(args)) {
        const std::string& device = process_.FirstLine();
        const auto digits = device.find_last_not_of("0123456789") + 1;
        if (device.empty() || digits == device.size()) return;
        const int number = 10 + std::stoi(device.substr(digits)) % 240;
        port_ = "COM" + std::to_string(number);
        link_ = fs::path(KORVALITH_WINE_PREFIX) / "dosdevices" / ("com" + std::to_string(number));
        std::error_code ignored;
        fs::remove(link_, ignored);
        fs::create_symlink(device, link_);
    }
    ~SimOnComPort() {
        std::error_code ignored;
        if (!link_.empty()) fs::remove(link_, ignored);
    }

    const std::string& Port() const { return port_; }
    // The simulator's pseudo-terminal, as Linux names it.
    const std::string& Device() const { return process_.FirstLine(); }
    int Stop() { return process_.Stop(); }

    ProcessResult Cli(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--port", port_});
        return RunWindowsCli(args);
    }

private:
    BackgroundProcess process_;
    std::string port_;
    fs::path link_;
};

std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> WordsOf(const FirmwareImage& image) {
    std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> words;
    for (std::size_t i = 0; i < image.wordCount; ++i) {
        words[image.words[i].address] = {image.words[i].byte0, image.words[i].byte1};
    }
    return words;
}

// The HEX loader reads a file the same on both systems, whatever its line ends.
TEST(WindowsCli, HexSummaryIsTheLinuxOnesForLfAndCrLfFiles) {
    TempDir files;
    const std::string lf = TempDir::Read(KORVALITH_SAMPLE_HEX);
    std::string crlf;
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto summary = [](const ProcessResult& r) {
        auto json = nlohmann::json::parse(r.out);
        json.erase("file");
        return json;
    };
    const ProcessResult native = RunCli({"hex", "--json", KORVALITH_SAMPLE_HEX});
    ASSERT_EQ(native.exitCode, kDone) << native.err;
    for (const auto& [name, text] : {std::pair{"lf.hex", lf}, std::pair{"crlf.hex", crlf}}) {
        const ProcessResult r =
            RunWindowsCli({"hex", "--json", WindowsPath(files.Write(name, text))});
        ASSERT_EQ(r.exitCode, kDone) << name << ": " << r.err;
        EXPECT_EQ(summary(r), summary(native)) << name;
    }
}

TEST(WindowsCli, InfoShowsTheUnitsVersions) {
    SimOnComPort sim({"--versions", "1.2,3.4"});
    ASSERT_FALSE(sim.Port().empty());

    const ProcessResult info = sim.Cli({"info"});
    ASSERT_EQ(info.exitCode, kDone) << info.err;
    EXPECT_THAT(info.out, HasSubstr("Connected to Korvalith unit via " + sim.Port() + "\n"));
    EXPECT_THAT(info.out, HasSubstr("1.2"));
    EXPECT_THAT(info.out, HasSubstr("3.4"));
    EXPECT_THAT(info.out, HasSubstr("Disconnected from Korvalith unit\n"));

    const ProcessResult json = sim.Cli({"--json", "info"});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto versions = nlohmann::json::parse(json.out);
    EXPECT_EQ(versions["bootLoaderVersion"], "1.2");
    EXPECT_EQ(versions["applicationVersion"], "3.4");
}

TEST(WindowsCli, FlashLeavesTheSampleFirmwareInTheUnitsMemory) {
    TempDir files;
    const std::string memory = files.Path("memory.hex");
    SimOnComPort sim({"--memory-out", memory});
    ASSERT_FALSE(sim.Port().empty());

    const ProcessResult flash = sim.Cli({"flash", WindowsPath(KORVALITH_SAMPLE_HEX)});
    ASSERT_EQ(flash.exitCode, kDone) << flash.err;
    EXPECT_THAT(flash.out, HasSubstr("Jumping to Main Application\nCode download complete\n"));
    EXPECT_EQ(sim.Stop(), 0);

    auto sent = std::make_unique<FirmwareImage>();
    auto written = std::make_unique<FirmwareImage>();
    ASSERT_EQ(LoadHexFile(KORVALITH_SAMPLE_HEX, *sent), 1);
    ASSERT_EQ(LoadHexFile(memory.c_str(), *written), 1);
    ASSERT_GT(sent->wordCount, 0u);
    EXPECT_EQ(WordsOf(*written), WordsOf(*sent));
    EXPECT_EQ(written->startAddressByte0, sent->startAddressByte0);
    EXPECT_EQ(written->startAddressByte2, sent->startAddressByte2);
}

// The network devices on Winsock: the same flash through ser2net in front of
// the simulator, over raw TCP and over RFC 2217 (where every 0xFF byte of the
// image is escaped on the way).
TEST(WindowsCli, FlashThroughSer2netOverRawTcpAndRfc2217) {
    auto sent = std::make_unique<FirmwareImage>();
    ASSERT_EQ(LoadHexFile(KORVALITH_SAMPLE_HEX, *sent), 1);
    for (const auto protocol : {Ser2netProcess::kRawTcp, Ser2netProcess::kRfc2217}) {
        TempDir files;
        const std::string memory = files.Path("memory.hex");
        SimOnComPort sim({"--memory-out", memory});
        Ser2netProcess server({.device = sim.Device(), .protocol = protocol});
        ASSERT_TRUE(server.Running()) << server.Error();

        const ProcessResult flash =
            RunWindowsCli({"--port", server.Url(), "flash", WindowsPath(KORVALITH_SAMPLE_HEX)});
        ASSERT_EQ(flash.exitCode, kDone) << server.Url() << ": " << flash.err;
        EXPECT_THAT(flash.out, HasSubstr("Connected to Korvalith unit via " + server.Url()));
        server.Stop();
        EXPECT_EQ(sim.Stop(), 0);
        auto written = std::make_unique<FirmwareImage>();
        ASSERT_EQ(LoadHexFile(memory.c_str(), *written), 1) << server.Url();
        EXPECT_EQ(WordsOf(*written), WordsOf(*sent)) << server.Url();
    }
}

TEST(WindowsCli, ConfigSavedThenLoadedIsWhatTheUnitKeeps) {
    TempDir files;
    const std::string saved = files.Path("unit.json");
    SimOnComPort sim({"--record", files.Path("record.bin")});
    ASSERT_FALSE(sim.Port().empty());

    ASSERT_EQ(sim.Cli({"config", "save", WindowsPath(saved)}).exitCode, kDone);
    auto json = nlohmann::json::parse(TempDir::Read(saved));
    json["startUpText"] =
        "LINE 7 \xC2\xB0"
        "C";
    json["pidSampleTime"] = 25;
    json["ledBrightness"] = "Low";
    const std::string edited = files.Write("edited.json", json.dump(2));
    const ProcessResult loaded = sim.Cli({"config", "load", WindowsPath(edited)});
    ASSERT_EQ(loaded.exitCode, kDone) << loaded.err;

    // Saving again replaces the file the first save wrote.
    ASSERT_EQ(sim.Cli({"config", "save", WindowsPath(saved)}).exitCode, kDone);
    auto back = nlohmann::json::parse(TempDir::Read(saved));
    back.erase("unit");
    json.erase("unit");
    EXPECT_EQ(back, json);
}

TEST(WindowsCli, ASilentUnitIsTheUnitsFault) {
    SimOnComPort sim({"--fault", "silent"});
    ASSERT_FALSE(sim.Port().empty());
    const ProcessResult r = sim.Cli({"info"});
    EXPECT_EQ(r.exitCode, kUnit) << r.err;
    EXPECT_THAT(r.err, HasSubstr(sim.Port() + ": no answer from the unit after CONNECT"));
}

TEST(WindowsCli, AMissingComPortIsThePortsFault) {
    const ProcessResult r = RunWindowsCli({"--port", "COM250", "info"});
    EXPECT_EQ(r.exitCode, kPort) << r.err;
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: COM250: no such device"));
}

// Port 1 and Port 2 are COM1 and COM2 unless the environment or the user's
// assignment (under %APPDATA%) names others. The one test that touches the
// prefix's assignment file, so that tests running beside it never see it.
// Two units with one command: each on its own thread and COM port, each
// line named by its port, and a log line for each with Windows' own SHA-256
// of the file.
TEST(WindowsCli, TwoUnitsAtOnceEachWithItsLogLine) {
    TempDir files;
    const std::string log = files.Path("line.log");
    SimOnComPort first({});
    SimOnComPort second({"--fault", "nak:2"});
    ASSERT_FALSE(first.Port().empty());
    ASSERT_FALSE(second.Port().empty());

    const ProcessResult r =
        RunWindowsCli({"--port", first.Port(), "--port", second.Port(), "--log", WindowsPath(log),
                       "flash", WindowsPath(KORVALITH_SAMPLE_HEX)});
    EXPECT_EQ(r.exitCode, kUnit) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[" + first.Port() + "] Code download complete\n"));
    EXPECT_THAT(r.err, HasSubstr("[" + second.Port() + "] korvalith-cli: " + second.Port() +
                                 ": wrong answer from the unit after PROGRAM_WRITE packet 2"));
    EXPECT_THAT(r.out, HasSubstr("Summary: 2 units, 1 done, 1 failed\n"));

    const std::string digest = cli::Sha256Hex(TempDir::Read(KORVALITH_SAMPLE_HEX));
    std::map<std::string, int> logged;
    std::set<std::string> ids;
    std::istringstream lines(TempDir::Read(log));
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line);
        EXPECT_EQ(entry["sha256"], digest);
        EXPECT_FALSE(entry["host"].get<std::string>().empty());
        EXPECT_EQ(entry["station"], entry["host"]);
        // Each attempt's identity from Windows' own random bytes.
        const std::string id = entry["id"].get<std::string>();
        EXPECT_TRUE(korvalith::line::IsCanonicalUuid(id) && id[14] == '4') << id;
        EXPECT_TRUE(ids.insert(id).second) << id << " came twice";
        logged[entry["port"]] = entry["exitCode"];
    }
    EXPECT_EQ(logged, (std::map<std::string, int>{{first.Port(), kDone}, {second.Port(), kUnit}}));
}

// The station through the Win32 serial device: each unit the fixture is
// given flashed once. A station runs until stopped; here its reader goes
// away once both results are out, and the next event ends it.
TEST(WindowsCli, StationFlashesEachUnitOnTheFixtureOnce) {
    TempDir files;
    const std::string log = files.Path("station.log");
    const std::string script =
        files.Write("units.txt", "unit hold=200\nunit after=1200 fault=nak:2 hold=200\n");
    SimOnComPort fixture({"--fixture", script});
    ASSERT_FALSE(fixture.Port().empty());

    const ProcessResult r =
        RunWindowsCli({"station", WindowsPath(KORVALITH_SAMPLE_HEX), "--port", fixture.Port(),
                       "--json", "--quiet-gap", "800", "--log", WindowsPath(log)},
                      {}, {{"\"result\":\"pass\"", "\"result\":\"fail\""}, 0, true});
    EXPECT_EQ(r.exitCode, 141) << r.err;
    std::vector<std::string> results;
    std::istringstream lines(TempDir::Read(log));
    for (std::string line; std::getline(lines, line);) {
        const auto entry = nlohmann::json::parse(line);
        EXPECT_EQ(entry["port"], fixture.Port());
        results.push_back(entry["result"]);
    }
    EXPECT_EQ(results, (std::vector<std::string>{"done", "unit"}));
}

// The report on Windows: a log with CR LF line ends and a line cut short, the
// figures as JSON, and the page put in the place of an older one.
TEST(WindowsCli, ReportReadsALogAndReplacesItsPageWhole) {
    TempDir files;
    const std::string record =
        R"({"time":"2026-12-15T09:00:00.000Z","host":"line7","port":"COM3","byId":"",)"
        R"("bootLoaderVersion":"1.4","applicationVersion":"3.3","file":"fw.hex",)"
        R"("sha256":"5f1c","wordsSent":26625,"packetsSent":1665,"result":"RESULT",)"
        R"("exitCode":CODE,"seconds":35.5})";
    auto line = [&](const char* result, const char* code) {
        std::string text = record;
        text.replace(text.find("RESULT"), 6, result);
        text.replace(text.find("CODE"), 4, code);
        return text + "\r\n";
    };
    const std::string log =
        files.Write("line7.log", line("done", "0") + line("unit", "4") + "{\"time\":\"2026\r\n" +
                                     line("done", "0"));
    const std::string page = files.Write("shift.html", "the old page");

    const ProcessResult json = RunWindowsCli({"--json", "report", WindowsPath(log)});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["attempts"], 3);
    EXPECT_EQ(document["results"]["done"], 2);
    EXPECT_EQ(document["results"]["unit"], 1);
    EXPECT_EQ(document["notRecords"]["lines"][0]["line"], 3);
    EXPECT_EQ(document["stations"][0]["port"], "COM3");

    const ProcessResult html =
        RunWindowsCli({"report", "--html", WindowsPath(page), WindowsPath(log)});
    ASSERT_EQ(html.exitCode, kDone) << html.err;
    EXPECT_THAT(html.out, HasSubstr("Results: 2 of 3 done (66.7 %)\n"));
    EXPECT_THAT(TempDir::Read(page), HasSubstr("id=\"attempts\">3<"));
    EXPECT_EQ(std::distance(fs::directory_iterator(files.Dir()), fs::directory_iterator()), 2);
}

// A page whose path is as long as the file calls take (MAX_PATH less one):
// the temporary file beside it must fit too, when the page is made and when
// it is replaced.
TEST(WindowsCli, APageWithALongNameIsWrittenAndReplaced) {
    TempDir files;
    const std::string log = files.Write(
        "line7.log", R"({"time":"2026-12-15T09:00:00.000Z","host":"line7","port":"COM3","byId":"",)"
                     R"("bootLoaderVersion":"1.4","applicationVersion":"3.3","file":"fw.hex",)"
                     R"("sha256":"5f1c","wordsSent":26625,"packetsSent":1665,"result":"done",)"
                     R"("exitCode":0,"seconds":35.5})"
                     "\n");
    const std::size_t folder = WindowsPath(files.Dir().string()).size() + 1;
    ASSERT_LT(folder + 10, 259u);
    const std::string page = files.Path(std::string(259 - folder - 5, 'p') + ".html");
    ASSERT_EQ(WindowsPath(page).size(), 259u);
    for (const char* round : {"made", "replaced"}) {
        const ProcessResult r =
            RunWindowsCli({"report", "--html", WindowsPath(page), WindowsPath(log)});
        ASSERT_EQ(r.exitCode, kDone) << round << ": " << r.err;
        EXPECT_THAT(TempDir::Read(page), HasSubstr("id=\"attempts\">1<")) << round;
        EXPECT_EQ(std::distance(fs::directory_iterator(files.Dir()), fs::directory_iterator()), 2)
            << round;
    }
}

// A prefix of its own, run as the unprivileged user: root is refused by no
// folder, and wine takes its access from the Linux modes of the prefix.
class PrefixOfNobody {
public:
    PrefixOfNobody() {
        const passwd* nobody = getpwuid(kNobody);
        if (nobody == nullptr) return;
        user_ = nobody->pw_name;
        // The folder is root's; nobody may enter it and owns what is inside.
        fs::permissions(home_.Dir(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
        fs::create_directory(home_.Path("home"));
        fs::copy_file(KORVALITH_WINDOWS_CLI, home_.Path("korvalith-cli.exe"));
        for (const char* path : {"home", "korvalith-cli.exe"}) {
            if (chown(home_.Path(path).c_str(), kNobody, kNobody) != 0) return;
        }
        if (Wine({"wineboot", "-i"}).exitCode != 0) return;
        // Nothing this prefix runs may open the machine's own serial ports.
        for (const char* port : {"COM1", "COM2", "COM3", "COM4"}) {
            if (Wine({"reg", "add", R"(HKLM\Software\Wine\Ports)", "/v", port, "/d", "/dev/null",
                      "/f"})
                    .exitCode != 0) {
                return;
            }
        }
        ready_ = true;
    }
    ~PrefixOfNobody() {
        RunProcess("/usr/bin/setpriv", AsNobody({KORVALITH_WINESERVER, "-k"}));
        RunProcess("/usr/bin/setpriv", AsNobody({KORVALITH_WINESERVER, "-w"}));
    }

    bool Ready() const { return ready_; }
    // The user's %APPDATA%, as Linux names it.
    fs::path AppData() const {
        return fs::path(home_.Path("home/prefix/drive_c/users")) / user_ / "AppData" / "Roaming";
    }
    ProcessResult Cli(const std::vector<std::string>& args) const {
        std::vector<std::string> command{home_.Path("korvalith-cli.exe")};
        command.insert(command.end(), args.begin(), args.end());
        ProcessResult r = Wine(command);
        r.out = WithoutCr(r.out);
        r.err = WithoutCr(r.err);
        return r;
    }

private:
    static constexpr uid_t kNobody = 65534;

    std::vector<std::string> AsNobody(const std::vector<std::string>& command) const {
        std::vector<std::string> args{
            "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env", "-i",
            // The test's own folder may be closed to the user
            // (a clone under a private temporary folder): wine
            // would say so on stderr.
            "--chdir=" + home_.Path("home"), "PATH=/usr/bin:/bin", "HOME=" + home_.Path("home"),
            "WINEPREFIX=" + home_.Path("home/prefix"), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml="};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    ProcessResult Wine(const std::vector<std::string>& args) const {
        std::vector<std::string> command{KORVALITH_WINE};
        command.insert(command.end(), args.begin(), args.end());
        return RunProcess("/usr/bin/setpriv", AsNobody(command), {}, std::chrono::seconds(120));
    }

    TempDir home_;
    std::string user_;
    bool ready_ = false;
};

// A folder on the way to the user's file that the user may not search hides
// whether there is an assignment: it is refused, naming the folder, as on
// Linux, never taken for a missing file (which would fall through to the
// system's file or COM1).
TEST(WindowsCli, AUserFolderThatCannotBeSearchedIsNamed) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run wine as another user";
    }
    PrefixOfNobody prefix;
    ASSERT_TRUE(prefix.Ready());
    const fs::path roaming = prefix.AppData();
    fs::create_directories(roaming / "korvalith");
    std::ofstream(roaming / "korvalith" / "ports.conf", std::ios::binary) << "port1 = COM3\r\n";
    ASSERT_EQ(chown((roaming / "korvalith").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((roaming / "korvalith" / "ports.conf").c_str(), 65534, 65534), 0);
    ProcessResult r = prefix.Cli({"ports", "--json"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["port1"]["device"], "COM3");

    // Root's alone now: the user can't look inside.
    ASSERT_EQ(chown(roaming.c_str(), 0, 0), 0);
    fs::permissions(roaming, fs::perms::owner_all);
    r = prefix.Cli({"ports", "--json"});
    fs::permissions(roaming, fs::perms::all);
    EXPECT_EQ(r.exitCode, kPort) << r.err;
    const std::string appData = R"(C:\users\)" +
                                roaming.parent_path().parent_path().filename().string() +
                                R"(\AppData\Roaming)";
    const std::string problem = appData + R"(\korvalith\ports.conf: can't be read: the folder )" +
                                appData + " can't be searched: Permission denied";
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["port1"]["problem"], problem);
    EXPECT_EQ(doc["port1"]["device"], nullptr);
    EXPECT_EQ(r.err, "korvalith-cli: " + problem + "\n");
}

TEST(WindowsCli, PortsResolveFromEnvironmentAssignmentAndDefaults) {
    ProcessResult r = RunWindowsCli({"ports"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Port 1: COM1  (default)"));
    EXPECT_THAT(r.out, HasSubstr("Port 2: COM2  (default)"));

    r = RunWindowsCli({"ports"}, {{"KORVALITH_PORT1", "COM5"}});
    EXPECT_THAT(r.out, HasSubstr("Port 1: COM5  (variable KORVALITH_PORT1)"));

    r = RunWindowsCli({"ports", "assign", "2", "\\\\.\\com17"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Port 2 assigned to COM17"));
    r = RunWindowsCli({"ports"});
    EXPECT_THAT(r.out, HasSubstr("Port 2: COM17  ("));
    EXPECT_THAT(r.out, HasSubstr("\\korvalith\\ports.conf"));

    r = RunWindowsCli({"ports", "assign", "1", "/dev/ttyS0"});
    EXPECT_EQ(r.exitCode, kPort);
    EXPECT_THAT(r.err, HasSubstr("is not a COM port"));

    r = RunWindowsCli({"ports", "unassign", "2"});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    r = RunWindowsCli({"ports"});
    EXPECT_THAT(r.out, HasSubstr("Port 2: COM2  (default)"));

    // %ProgramData%'s file chooses every user's ports: one that others than
    // the administrators may change is refused, naming it and why. Wine
    // gives every file the user for its owner, so what it shows is the
    // refusal; who is believed is judged on planted access lists in the
    // core's tests.
    const fs::path system =
        fs::path(KORVALITH_WINE_PREFIX) / "drive_c" / "ProgramData" / "korvalith" / "ports.conf";
    fs::create_directories(system.parent_path());
    std::ofstream(system, std::ios::binary) << "port1 = tcp://10.9.9.9:4001\r\n";
    ASSERT_EQ(RunWindowsCli({"ports", "assign", "1", "COM7"}).exitCode, kDone);
    r = RunWindowsCli({"ports", "--json"});
    fs::remove_all(system.parent_path());
    const ProcessResult unassigned = RunWindowsCli({"ports", "unassign", "1"});
    EXPECT_EQ(r.exitCode, kPort) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // The user's own file comes first and is not judged.
    EXPECT_EQ(doc["port1"]["device"], "COM7");
    EXPECT_EQ(doc["port2"]["device"], nullptr);
    const std::string problem = doc["port2"]["problem"].is_string() ? doc["port2"]["problem"] : "";
    EXPECT_THAT(problem, testing::StartsWith(R"(C:\ProgramData\korvalith\ports.conf: )"));
    EXPECT_THAT(problem, HasSubstr("; a system-wide assignment file is believed only when nobody "
                                   "but the administrators may change it"));
    EXPECT_THAT(r.err, HasSubstr("korvalith-cli: " + problem));
    EXPECT_EQ(unassigned.exitCode, kDone) << unassigned.err;
}

}  // namespace
}  // namespace korvalith::test
