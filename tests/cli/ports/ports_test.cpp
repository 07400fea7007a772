// korvalith-cli ports: assigning Port 1 and Port 2, and explaining what each
// comes to on this machine (missing, busy, forbidden, answering).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/posix/termios_device.h"
#include "tests/cli/cli_test_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scripted_unit.h"
#include "tools/cli/ports/port_access.h"
#include "tools/cli/ports/stored_device_name.h"
#include "unit/protocol_bytes.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using cli::DeviceOwnership;
using cli::PermissionAdvice;
using cli::Requester;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr int kDone = 0, kPort = 3, kFile = 5;

// The tool with its own assignment folder and no port variables of the test's.
class PortsCli : public testing::Test {
protected:
    ProcessResult Ports(std::vector<std::string> args,
                        std::vector<std::pair<std::string, std::string>> env = {}) {
        env.emplace_back("XDG_CONFIG_HOME", config.Path("cfg"));
        return RunCli(args, env);
    }
    nlohmann::json PortsJson(std::vector<std::pair<std::string, std::string>> env = {}) {
        const ProcessResult r = Ports({"ports", "--json"}, std::move(env));
        EXPECT_EQ(r.exitCode, kDone) << r.err;
        return nlohmann::json::parse(r.out);
    }
    std::string UserFile() const { return config.Path("cfg/korvalith/ports.conf"); }

    TempDir config;
};

TEST_F(PortsCli, AssignKeepsTheDeviceForEveryLaterRunUntilUnassigned) {
    ScriptedUnit unit;
    const ProcessResult assigned = Ports({"ports", "assign", "1", unit.SlavePath()});
    ASSERT_EQ(assigned.exitCode, kDone) << assigned.err;
    EXPECT_THAT(assigned.out,
                HasSubstr("Port 1 assigned to " + unit.SlavePath() + " in " + UserFile() + "\n"));
    EXPECT_THAT(TempDir::Read(UserFile()), HasSubstr("\nport1 = " + unit.SlavePath() + "\n"));

    // Port 2 through a terminal server: a URL is stored as given, unchecked.
    ASSERT_EQ(Ports({"ports", "assign", "2", "tcp://10.0.0.7:4001"}).exitCode, kDone);

    auto doc = PortsJson();
    EXPECT_EQ(doc["port1"]["device"], unit.SlavePath());
    EXPECT_EQ(doc["port1"]["source"], "user file");
    EXPECT_EQ(doc["port1"]["origin"], UserFile());
    EXPECT_EQ(doc["port1"]["present"], true);
    EXPECT_EQ(doc["port1"]["access"], "ok");
    // A pseudo-terminal's driver knows no low latency; a network device is not opened.
    EXPECT_EQ(doc["port1"]["lowLatencyGranted"], false);
    EXPECT_EQ(doc["port2"]["device"], "tcp://10.0.0.7:4001");
    EXPECT_EQ(doc["port2"]["access"], "notChecked");
    EXPECT_TRUE(doc["port2"]["lowLatencyGranted"].is_null());
    EXPECT_THAT(Ports({"ports"}).out,
                HasSubstr("  low latency: refused by the driver at this open (its own latency "
                          "stands)\n"));

    // The variable still wins over the file.
    doc = PortsJson({{"KORVALITH_PORT1", "/dev/ttyUSB9"}});
    EXPECT_EQ(doc["port1"]["device"], "/dev/ttyUSB9");
    EXPECT_EQ(doc["port1"]["source"], "variable");

    const ProcessResult unassigned = Ports({"ports", "unassign", "1"});
    ASSERT_EQ(unassigned.exitCode, kDone) << unassigned.err;
    EXPECT_THAT(unassigned.out, HasSubstr("Port 1 unassigned in " + UserFile()));
    EXPECT_THAT(TempDir::Read(UserFile()), testing::Not(HasSubstr("\nport1 =")));
    EXPECT_THAT(TempDir::Read(UserFile()), HasSubstr("port2 = tcp://10.0.0.7:4001\n"));
    doc = PortsJson();
    EXPECT_EQ(doc["port1"]["source"], "default");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(config.Path("cfg/korvalith")),
                            fs::directory_iterator{}),
              1);
}

TEST_F(PortsCli, AssignRefusesWhatIsNotACharacterDevice) {
    const std::string file = config.Write("notes.txt", "x");
    fs::create_directory(config.Path("folder"));
    const std::pair<std::string, std::string> refused[] = {
        {file, "is a regular file, not a character device"},
        {config.Path("folder"), "is a folder, not a character device"},
        {config.Path("ttyUSB7"), "No such file or directory"},
    };
    for (const auto& [device, reason] : refused) {
        const ProcessResult r = Ports({"ports", "assign", "2", device});
        EXPECT_EQ(r.exitCode, kPort) << device;
        EXPECT_EQ(r.err, "korvalith-cli: " + device + ": " + reason + "\n");
        EXPECT_FALSE(fs::exists(UserFile())) << device;
    }
}

TEST_F(PortsCli, AssignRefusesNamesTheFileCannotKeepAndUrlsThatDoNotParse) {
    const std::pair<std::string, std::string> refused[] = {
        // Would write a second line that assigns Port 2 behind the user's back.
        {"tcp://h:1\nport2 = /dev/pts/99",
         "tcp://h:1\\x0Aport2 = /dev/pts/99: the device name holds a control character "
         "(\\x0A)"},
        {" /dev/ttyS0", " /dev/ttyS0: the device name begins or ends with a blank"},
        {"ftp://h:21",
         "ftp://h:21: not a network address this tool opens (tcp://HOST:PORT, "
         "rfc2217://HOST:PORT)"},
        {"tcp://no-port-here", "tcp://no-port-here: "},
    };
    for (const auto& [device, error] : refused) {
        const ProcessResult r = Ports({"ports", "assign", "1", device});
        EXPECT_EQ(r.exitCode, kPort) << device;
        EXPECT_THAT(r.err, testing::StartsWith("korvalith-cli: " + error)) << device;
        EXPECT_FALSE(fs::exists(UserFile())) << device;
    }
}

// A broken or unreadable assignment file is never passed over: the port it
// may have assigned could be another than the next source names.
TEST_F(PortsCli, ABrokenFileIsAnErrorNamingItsLineAndNothingIsOpened) {
    ScriptedUnit unit;
    fs::create_directories(config.Path("cfg/korvalith"));
    const std::string firmware = config.Write("fw.hex", SmallFirmware());
    const std::pair<std::string, std::string> files[] = {
        {"port1 = " + unit.SlavePath() + "\nprot2 = /dev/ttyUSB1\n",
         UserFile() + ": line 2: unknown key 'prot2' (the keys are port1 and port2)"},
        {"<folder>", UserFile() + ": is a folder, not a file"},
    };
    for (const auto& [content, problem] : files) {
        fs::remove_all(UserFile());
        if (content == "<folder>") {
            fs::create_directory(UserFile());
        } else {
            config.Write("cfg/korvalith/ports.conf", content);
        }
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"info", "--port", "1"},
              {"config", "show"},
              {"flash", "--port", "2", firmware},
              {"info", "-p", "1", "-p", "2"}}) {
            const ProcessResult r = Ports(command);
            EXPECT_EQ(r.exitCode, kPort) << problem << ' ' << command[0];
            EXPECT_THAT(r.err, HasSubstr("korvalith-cli: " + problem + "\n"))
                << problem << ' ' << command[0];
        }
        const ProcessResult listed = Ports({"ports"});
        EXPECT_EQ(listed.exitCode, kPort) << problem;
        EXPECT_THAT(listed.out, HasSubstr("Port 1: none: " + problem + "\n"));
        EXPECT_THAT(listed.out, HasSubstr("Port 2: none: " + problem + "\n"));
        EXPECT_EQ(listed.err, "korvalith-cli: " + problem + "\n");
        const ProcessResult json = Ports({"ports", "--json"});
        EXPECT_EQ(json.exitCode, kPort) << problem;
        const auto doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["port1"]["problem"], problem);
        EXPECT_EQ(doc["port1"]["device"], nullptr);
        EXPECT_EQ(doc["exitCode"], kPort);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(unit.Received(), IsEmpty());
}

// The user's file is read before it is replaced, and never replaced with
// lines it did not have or by one that is still broken.
TEST_F(PortsCli, AssignLeavesAFileItCantReadOrThatStaysBrokenAsItIs) {
    ScriptedUnit unit;
    fs::create_directories(config.Path("cfg/korvalith"));

    fs::create_directory(UserFile());
    ProcessResult r = Ports({"ports", "assign", "1", unit.SlavePath()});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + UserFile() +
                         ": is a folder, not a file; the file is left as it is\n");
    EXPECT_TRUE(fs::is_directory(UserFile()));
    fs::remove(UserFile());

    const std::string broken = "# bench 3\nprot2 = /dev/ttyUSB1\n";
    config.Write("cfg/korvalith/ports.conf", broken);
    r = Ports({"ports", "assign", "1", unit.SlavePath()});
    EXPECT_EQ(r.exitCode, kFile);
    EXPECT_EQ(r.err, "korvalith-cli: " + UserFile() +
                         ": line 2: unknown key 'prot2' (the keys are port1 and port2); the file "
                         "is left as it is\n");
    EXPECT_EQ(TempDir::Read(UserFile()), broken);

    // An assignment that mends the file's one broken line is taken.
    config.Write("cfg/korvalith/ports.conf", "# bench 3\nport1 =\n");
    r = Ports({"ports", "assign", "1", unit.SlavePath()});
    EXPECT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_EQ(TempDir::Read(UserFile()), "# bench 3\nport1 = " + unit.SlavePath() + "\n");
}

// The stable name replaces the kernel's, which moves with the plugging order.
TEST(NameToStore, PrefersTheByIdLinkThatLeadsToTheDevice) {
    ScriptedUnit unit;
    ScriptedUnit other;
    TempDir byId;
    const std::string link = byId.Path("usb-Maker_Adapter_A1-if00-port0");
    fs::create_symlink(unit.SlavePath(), link);
    fs::create_symlink(other.SlavePath(), byId.Path("usb-Maker_Adapter_B2-if00-port0"));
    const std::string dir = fs::path(link).parent_path().string();

    EXPECT_EQ(cli::NameToStore(unit.SlavePath(), dir).name, link);
    EXPECT_EQ(cli::NameToStore(link, dir).name, link);
    EXPECT_EQ(cli::NameToStore(unit.SlavePath(), "/nonexistent").name, unit.SlavePath());
    EXPECT_EQ(cli::NameToStore("rfc2217://host:7000", dir).name, "rfc2217://host:7000");
}

TEST_F(PortsCli, ExplainsAMissingAndABusyDevice) {
    ScriptedUnit unit;
    // Held as the link holds a port: flock and TIOCEXCL.
    OpenError openError;
    auto holder = TermiosDevice::Open(unit.SlavePath(), openError);
    ASSERT_NE(holder, nullptr);
    const std::vector<std::pair<std::string, std::string>> env = {
        {"KORVALITH_PORT1", "/dev/korvalith-no-such-port"}, {"KORVALITH_PORT2", unit.SlavePath()}};

    const auto doc = PortsJson(env);
    EXPECT_EQ(doc["port1"]["present"], false);
    EXPECT_EQ(doc["port1"]["access"], "noSuchDevice");
    EXPECT_EQ(doc["port1"]["source"], "variable");
    EXPECT_EQ(doc["port2"]["present"], true);
    EXPECT_EQ(doc["port2"]["access"], "busy");
    // A URL of a scheme no network kind has is a path, and this one is not
    // there: the link would open it as a path, so it is no network device.
    const auto unknownScheme = PortsJson({{"KORVALITH_PORT1", "foo://10.0.0.7:4001"}});
    EXPECT_EQ(unknownScheme["port1"]["access"], "noSuchDevice");
    EXPECT_EQ(PortsJson({{"KORVALITH_PORT1", "rfc2217://10.0.0.7:4001"}})["port1"]["access"],
              "notChecked");

    const ProcessResult text = Ports({"ports"}, env);
    EXPECT_THAT(text.out, HasSubstr("Port 1: /dev/korvalith-no-such-port  (variable "
                                    "KORVALITH_PORT1)\n  present: no\n"
                                    "  opens now: no: no such device\n"));
    EXPECT_THAT(text.out, HasSubstr("  opens now: no: busy: another program holds the port\n"));

    holder.reset();
    EXPECT_EQ(PortsJson(env)["port2"]["access"], "ok");
}

TEST_F(PortsCli, ProbeSaysWhetherABootLoaderAnswered) {
    using namespace protocol;
    ScriptedUnit unit;
    unit.Expect({STX, CONNECT})
        .Reply({STX, CONNECT_REPLY, '1', '4', '3', '3'})
        .Expect({DISCONNECT});
    const ProcessResult r =
        Ports({"ports", "--probe", "--json"}, {{"KORVALITH_PORT1", unit.SlavePath()},
                                               {"KORVALITH_PORT2", "/dev/korvalith-no-such-port"}});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["port1"]["probe"]["answered"], true);
    EXPECT_EQ(doc["port1"]["probe"]["versionLine"],
              "BootLoader Version: 1.4   Application Version: 3.3");
    EXPECT_EQ(doc["port1"]["probe"]["reason"], nullptr);
    EXPECT_FALSE(doc["port2"].contains("probe"));  // nothing there to ask
    EXPECT_TRUE(unit.WaitDone());
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

TEST_F(PortsCli, ProbeOfASilentUnitSaysWhyAsInfoDoesAndTracesWithVerbose) {
    using namespace protocol;
    ScriptedUnit silent;
    silent.Expect({STX, CONNECT});
    const ProcessResult r = Ports({"ports", "--probe", "--verbose"},
                                  {{"KORVALITH_PORT1", silent.SlavePath()},
                                   {"KORVALITH_PORT2", "/dev/korvalith-no-such-port"}});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_TRUE(silent.WaitDone());

    ScriptedUnit alsoSilent;
    alsoSilent.Expect({STX, CONNECT});
    const ProcessResult info = Ports({"info"}, {{"KORVALITH_PORT1", alsoSilent.SlavePath()}});
    const std::string prefix = "korvalith-cli: " + alsoSilent.SlavePath() + ": ";
    ASSERT_EQ(info.err.rfind(prefix, 0), 0u) << info.err;
    const std::string reason = info.err.substr(prefix.size(), info.err.find('\n') - prefix.size());
    EXPECT_THAT(reason, HasSubstr("CONNECT"));

    EXPECT_THAT(r.out, HasSubstr("  boot loader: no answer to the handshake: " + reason + "\n"));
    EXPECT_THAT(r.err, HasSubstr("> 02 EA\n")) << "the probe's bytes are traced";
    EXPECT_THAT(r.err, Not(HasSubstr("> EC"))) << "no DISCONNECT to a unit that never answered";

    const ProcessResult json =
        Ports({"ports", "--probe", "--json"}, {{"KORVALITH_PORT1", alsoSilent.SlavePath()}});
    ASSERT_EQ(json.exitCode, kDone) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["port1"]["probe"]["answered"], false);
    EXPECT_EQ(doc["port1"]["probe"]["reason"], reason);
}

// The tests run as root, whom no device refuses: the refusal is seen through
// an unprivileged user, where the system lets us become one.
TEST_F(PortsCli, ExplainsAForbiddenDeviceWithAdviceThatFitsItsMode) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    }
    ScriptedUnit unit;
    const std::string device = unit.SlavePath();
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);

    const auto asNobody = [&] {
        return RunProcess("/usr/bin/setpriv",
                          {"--reuid=65534", "--regid=65534", "--clear-groups", KORVALITH_CLI_PATH,
                           "ports", "--json"},
                          // Not the test's folder, which only root may enter: a folder
                          // that can't be searched may hide an assignment, and is an error.
                          {{"KORVALITH_PORT1", device}, {"XDG_CONFIG_HOME", "/nonexistent"}});
    };

    ASSERT_EQ(chown(device.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(device.c_str(), 0600), 0);
    ProcessResult r = asNobody();
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    auto port1 = nlohmann::json::parse(r.out)["port1"];
    EXPECT_EQ(port1["access"], "permission");
    EXPECT_THAT(port1["reason"].get<std::string>(),
                HasSubstr("its mode 0600 root:root lets only root read and write it, and joining "
                          "'root' is not the way"));

    ASSERT_EQ(chown(device.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    r = asNobody();
    port1 = nlohmann::json::parse(r.out)["port1"];
    EXPECT_EQ(port1["access"], "permission");
    EXPECT_EQ(port1["reason"],
              "permission denied: join the group 'dialout' that may read and "
              "write it (sudo usermod -aG dialout $USER, then log in again)");
}

// A folder on the way to the user's file that the user may not search hides
// whether there is an assignment: refused, naming that folder, as the one
// thing to mend.
TEST_F(PortsCli, AFolderThatCannotBeSearchedIsNamed) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
    }
    // The test's folder is root's alone (0700): nobody may search it.
    ASSERT_EQ(chmod(config.Dir().c_str(), 0700), 0);
    const ProcessResult r = RunProcess(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", KORVALITH_CLI_PATH, "ports", "--json"},
        {{"XDG_CONFIG_HOME", config.Path("cfg")}, {"KORVALITH_PORT2", "/dev/null"}});
    EXPECT_EQ(r.exitCode, kPort) << r.err;
    const std::string problem = UserFile() + ": can't be read: the folder " +
                                config.Dir().string() + " can't be searched: Permission denied";
    EXPECT_EQ(nlohmann::json::parse(r.out)["port1"]["problem"], problem);
    EXPECT_EQ(r.err, "korvalith-cli: " + problem + "\n");
}

// A file as an editor on Windows writes it: a byte order mark, CR LF.
TEST_F(PortsCli, AssignKeepsTheFilesMarkAndLineEnds) {
    ScriptedUnit unit;
    fs::create_directories(config.Path("cfg/korvalith"));
    config.Write("cfg/korvalith/ports.conf", "\xEF\xBB\xBFport1 = /dev/ttyS3\r\n# spare\r\n");
    EXPECT_EQ(PortsJson()["port1"]["device"], "/dev/ttyS3");

    const ProcessResult r = Ports({"ports", "assign", "1", unit.SlavePath()});
    ASSERT_EQ(r.exitCode, kDone) << r.err;
    EXPECT_EQ(TempDir::Read(UserFile()),
              "\xEF\xBB\xBFport1 = " + unit.SlavePath() + "\r\n# spare\r\n");
    ASSERT_EQ(Ports({"ports", "assign", "2", "tcp://10.0.0.7:4001"}).exitCode, kDone);
    EXPECT_EQ(TempDir::Read(UserFile()), "\xEF\xBB\xBFport1 = " + unit.SlavePath() +
                                             "\r\n# spare\r\nport2 = tcp://10.0.0.7:4001\r\n");
}

struct AdviceCase {
    const char* name;
    mode_t mode;
    gid_t group;
    std::vector<gid_t> session;
    std::vector<gid_t> account;
    std::string advice;
};

void PrintTo(const AdviceCase& c, std::ostream* os) { *os << c.name; }

class PermissionAdviceTest : public testing::TestWithParam<AdviceCase> {};

// A user (uid 1000) refused a device owned by root.
TEST_P(PermissionAdviceTest, FitsTheDevicesMode) {
    const AdviceCase& c = GetParam();
    const DeviceOwnership device{0, c.group, static_cast<mode_t>(S_IFCHR | c.mode), "root",
                                 c.group == 0 ? "root" : "dialout"};
    EXPECT_EQ(PermissionAdvice(device, Requester{1000, c.session, c.account}), c.advice);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PermissionAdviceTest,
    testing::Values(
        AdviceCase{"GroupMayReadAndWrite",
                   0660,
                   20,
                   {1000},
                   {1000},
                   "join the group 'dialout' that may read and write it (sudo usermod -aG "
                   "dialout $USER, then log in again)"},
        AdviceCase{"JoinedButNotLoggedInAgain",
                   0660,
                   20,
                   {1000},
                   {1000, 20},
                   "you are in the group 'dialout' that may read and write it, but this "
                   "session is not yet: log out and in again (or start a shell with 'newgrp "
                   "dialout')"},
        AdviceCase{"InTheGroupAndStillRefused",
                   0660,
                   20,
                   {1000, 20},
                   {1000, 20},
                   "this session is in the group 'dialout' that may read and write it: "
                   "something else refuses (an ACL or a security module)"},
        AdviceCase{"OwnerOnly",
                   0600,
                   0,
                   {1000},
                   {1000},
                   "its mode 0600 root:root lets only root read and write it, and joining "
                   "'root' is not the way: have the administrator give serial devices to a group "
                   "such as 'dialout' with mode 0660 (a udev rule), then join that group, or run "
                   "the tool as root"},
        AdviceCase{"GroupMayOnlyWrite",
                   0620,
                   20,
                   {1000},
                   {1000},
                   "its mode 0620 root:dialout lets only root read and write it, and joining "
                   "'dialout' is not the way: have the administrator give serial devices to a "
                   "group such as 'dialout' with mode 0660 (a udev rule), then join that group, "
                   "or run the tool as root"},
        AdviceCase{"RootsGroup",
                   0660,
                   0,
                   {1000},
                   {1000},
                   "its mode 0660 root:root lets only root and the group 'root' read and write "
                   "it, and joining 'root' is not the way: have the administrator give serial "
                   "devices to a group such as 'dialout' with mode 0660 (a udev rule), then join "
                   "that group, or run the tool as root"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korvalith::test
