// Which device Port 1 and Port 2 open: the variable, the user's file, the
// system's file, the default, in that order, and the files' format.

#include "link/port_assignment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "tests/support/temp_dir.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

using Env = std::map<std::string, std::string>;
using Files = std::map<std::string, std::string>;

EnvironmentLookup Lookup(const Env& env) {
    return [env](const char* name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
}

// Files that are not in the map are not there; "!EACCES" stands for one that
// can't be read.
FileReader Reader(const Files& files) {
    return [files](const std::string& path) {
        FileText read;
        const auto found = files.find(path);
        if (found == files.end()) {
            read.missing = true;
        } else if (found->second == "!EACCES") {
            read.reason = "can't be read: Permission denied";
        } else {
            read.text = found->second;
        }
        return read;
    };
}

// The system file's reader: files in `refused` that are there are not
// believed, for the reason given, and so not read; every other is read as
// Reader reads it.
FileReader SystemReader(const Files& files, const Files& refused) {
    return [read = Reader(files), files, refused](const std::string& path) {
        const auto found = refused.find(path);
        if (found == refused.end() || !files.contains(path)) return read(path);
        FileText distrusted;
        distrusted.reason = found->second;
        return distrusted;
    };
}

const PortLocations kWhere{"/home/tech/.config/korvalith/ports.conf", "/etc/korvalith/ports.conf",
                           "/dev/ttyS0", "/dev/ttyS1"};
const std::string kUser = kWhere.userFile;
const std::string kSystem = kWhere.systemFile;

struct ResolveCase {
    const char* name;
    Env env;
    Files files;
    int port;
    std::string device;
    PortSource source;
    std::string origin;
    std::string problem = "";  // FILE: REASON of the file that stopped the resolution
    Files distrusted = {};     // the trust check's refusals
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolvePortTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePortTest, TakesTheFirstSourceThatAssignsThePort) {
    const ResolveCase& c = GetParam();
    const PortAssignment a = ResolvePort(c.port, Lookup(c.env), kWhere, Reader(c.files),
                                         SystemReader(c.files, c.distrusted));
    EXPECT_EQ(a.device, c.device);
    EXPECT_EQ(a.source, c.source);
    EXPECT_EQ(a.origin, c.origin);
    EXPECT_EQ(a.problem ? a.problem->Text() : "", c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ResolvePortTest,
    testing::Values(
        ResolveCase{"NothingGivesTheDefaults", {}, {}, 1, "/dev/ttyS0", PortSource::kDefault, ""},
        ResolveCase{
            "EveryNumberButOneIsPortTwo", {}, {}, 7, "/dev/ttyS1", PortSource::kDefault, ""},
        ResolveCase{"VariableWinsOverBothFiles",
                    {{"KORVALITH_PORT1", "/dev/ttyUSB3"}},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}, {kSystem, "port1 = /dev/ttyUSB1\n"}},
                    1,
                    "/dev/ttyUSB3",
                    PortSource::kVariable,
                    "KORVALITH_PORT1"},
        ResolveCase{"EmptyVariableCountsAsUnset",
                    {{"KORVALITH_PORT2", ""}},
                    {{kUser, "port2 = /dev/ttyACM0\n"}},
                    2,
                    "/dev/ttyACM0",
                    PortSource::kUserFile,
                    kUser},
        ResolveCase{"OtherPortsVariableIsNotRead",
                    {{"KORVALITH_PORT1", "/dev/ttyUSB3"}},
                    {},
                    2,
                    "/dev/ttyS1",
                    PortSource::kDefault,
                    ""},
        ResolveCase{"UserFileWinsOverSystemFile",
                    {},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}, {kSystem, "port1 = /dev/ttyUSB1\n"}},
                    1,
                    "/dev/ttyUSB0",
                    PortSource::kUserFile,
                    kUser},
        ResolveCase{"SystemFileForThePortTheUserLeftOpen",
                    {},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}, {kSystem, "port2 = tcp://10.0.0.7:4001\n"}},
                    2,
                    "tcp://10.0.0.7:4001",
                    PortSource::kSystemFile,
                    kSystem},
        // A broken file may have meant another device for this port than the
        // next source gives: no device at all, and the file and line named.
        ResolveCase{"BrokenUserFileResolvesNothing",
                    {},
                    {{kUser, "# mine\nport1 = /dev/ttyUSB0\nprot2 = /dev/ttyUSB1\n"},
                     {kSystem, "port1 = /dev/ttyUSB1\n"}},
                    1,
                    "",
                    PortSource::kUserFile,
                    kUser,
                    kUser + ": line 3: unknown key 'prot2' (the keys are port1 and port2)"},
        ResolveCase{"UnreadableUserFileResolvesNothing",
                    {},
                    {{kUser, "!EACCES"}},
                    2,
                    "",
                    PortSource::kUserFile,
                    kUser,
                    kUser + ": can't be read: Permission denied"},
        ResolveCase{"BrokenSystemFileForThePortTheUserLeftOpen",
                    {},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}, {kSystem, "port2 /dev/ttyUSB1\n"}},
                    2,
                    "",
                    PortSource::kSystemFile,
                    kSystem,
                    kSystem + ": line 1: expected \"port1 = DEVICE\" or \"port2 = DEVICE\""},
        ResolveCase{"BrokenSystemFileIsNotReadForThePortTheUserAssigned",
                    {},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}, {kSystem, "port2 /dev/ttyUSB1\n"}},
                    1,
                    "/dev/ttyUSB0",
                    PortSource::kUserFile,
                    kUser},
        // Anyone who may change the system's file may send every user's
        // transfers elsewhere: a file the check refuses stops the resolution.
        ResolveCase{"DistrustedSystemFileResolvesNothing",
                    {},
                    {{kSystem, "port1 = tcp://10.9.9.9:4001\n"}},
                    1,
                    "",
                    PortSource::kSystemFile,
                    kSystem,
                    kSystem + ": is owned by uid 1000, not root",
                    {{kSystem, "is owned by uid 1000, not root"}}},
        ResolveCase{"DistrustedSystemFileIsNotReadForThePortTheUserAssigned",
                    {},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}, {kSystem, "port2 = tcp://10.9.9.9:1\n"}},
                    1,
                    "/dev/ttyUSB0",
                    PortSource::kUserFile,
                    kUser,
                    "",
                    {{kSystem, "is owned by uid 1000, not root"}}},
        // The user's own file is the user's to trust.
        ResolveCase{"UserFileIsNotJudged",
                    {},
                    {{kUser, "port1 = /dev/ttyUSB0\n"}},
                    1,
                    "/dev/ttyUSB0",
                    PortSource::kUserFile,
                    kUser,
                    "",
                    {{kUser, "is owned by uid 1000, not root"}}},
        ResolveCase{"MissingSystemFileIsNotJudged",
                    {},
                    {},
                    2,
                    "/dev/ttyS1",
                    PortSource::kDefault,
                    "",
                    "",
                    {{kSystem, "is owned by uid 1000, not root"}}},
        ResolveCase{"VariableNeedsNoFile",
                    {{"KORVALITH_PORT2", "/dev/ttyUSB3"}},
                    {{kUser, "!EACCES"}},
                    2,
                    "/dev/ttyUSB3",
                    PortSource::kVariable,
                    "KORVALITH_PORT2"}),
    [](const auto& param) { return std::string(param.param.name); });

struct FileCase {
    const char* name;
    std::string text;
    std::optional<std::string> port1;
    std::optional<std::string> port2;
    int errorLine = 0;  // 0: the file is good
    std::string reason = "";
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class PortsFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(PortsFileTest, ReadsAssignmentsOrNamesTheBadLine) {
    const FileCase& c = GetParam();
    PortsFile parsed{"untouched", "untouched"};
    const auto error = ParsePortsFile(c.text, parsed);
    if (c.errorLine == 0) {
        ASSERT_FALSE(error) << error->reason;
        EXPECT_EQ(parsed.port1, c.port1);
        EXPECT_EQ(parsed.port2, c.port2);
    } else {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->line, c.errorLine);
        EXPECT_EQ(error->reason, c.reason);
        // A broken file assigns nothing.
        EXPECT_EQ(parsed.port1, "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortsFileTest,
    testing::Values(
        FileCase{"Empty", "", std::nullopt, std::nullopt},
        FileCase{"CommentsBlankLinesAndSpaces",
                 "# ports\n\n   \n\tport1\t=  /dev/serial/by-id/usb-A B-port0  \r\n  # port2 = x\n",
                 "/dev/serial/by-id/usb-A B-port0", std::nullopt},
        FileCase{"BothPortsAndAUrlWithEquals", "port2 = tcp://h:1/?a=b\nport1=/dev/ttyUSB0",
                 "/dev/ttyUSB0", "tcp://h:1/?a=b"},
        FileCase{"UnknownKey",
                 "port1 = /dev/ttyUSB0\n\nPort2 = /dev/ttyUSB1\n",
                 {},
                 {},
                 3,
                 "unknown key 'Port2' (the keys are port1 and port2)"},
        // Quoted short, control characters shown: the window shows the reason.
        FileCase{"UnknownKeyWithACarriageReturnInIt",
                 "port1 = /dev/ttyUSB0\npo\rt2" + std::string(100, 'x') + " = /dev/ttyUSB1\n",
                 {},
                 {},
                 2,
                 "unknown key 'po\\x0Dt2" + std::string(35, 'x') +
                     "...' (the keys are port1 and port2)"},
        FileCase{"NoEquals",
                 "# x\n/dev/ttyUSB0\n",
                 {},
                 {},
                 2,
                 "expected \"port1 = DEVICE\" or \"port2 = DEVICE\""},
        FileCase{"NoDevice", "port2 =\n", {}, {}, 1, "port2 names no device"},
        FileCase{"AssignedTwice", "port1 = a\nport1 = b\n", {}, {}, 2, "port1 is assigned twice"},
        // Notepad's UTF-8 begins with a byte order mark, which is no part of
        // the first key; anywhere else it is a character of the line.
        FileCase{"ByteOrderMarkAtTheStart", "\xEF\xBB\xBFport1 = /dev/ttyUSB0\r\n", "/dev/ttyUSB0",
                 std::nullopt},
        FileCase{"ByteOrderMarkBeforeACommentAtTheStart", "\xEF\xBB\xBF# mine\nport2 = b\n",
                 std::nullopt, "b"},
        FileCase{"ByteOrderMarkAfterTheStart",
                 "port1 = a\n\xEF\xBB\xBFport2 = b\n",
                 {},
                 {},
                 2,
                 "unknown key '\\uFEFFport2' (the keys are port1 and port2)"},
        FileCase{"TwoByteOrderMarks",
                 "\xEF\xBB\xBF\xEF\xBB\xBFport1 = a\n",
                 {},
                 {},
                 1,
                 "unknown key '\\uFEFFport1' (the keys are port1 and port2)"},
        // A device name that runs on into another line must not pass for one.
        FileCase{"ControlCharacterInTheDevice",
                 "port1 = tcp://h:1\rport2 = /dev/pts/99\n",
                 {},
                 {},
                 1,
                 "port1: the device name holds a control character (\\x0D)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PortsFileUpdate, SetsReplacesAndRemovesOnlyThePortsLine) {
    const std::string fresh = UpdatePortsFileText("", 2, "/dev/ttyACM0");
    PortsFile parsed;
    ASSERT_FALSE(ParsePortsFile(fresh, parsed));
    EXPECT_EQ(parsed.port2, "/dev/ttyACM0");
    EXPECT_EQ(parsed.port1, std::nullopt);
    EXPECT_THAT(fresh, testing::StartsWith("#"));  // a new file says what it is

    const std::string mine = "# bench 3\nport1 = /dev/ttyUSB0\n\n# spare\nport2 = /dev/ttyUSB1\n";
    EXPECT_EQ(UpdatePortsFileText(mine, 1, "/dev/ttyUSB7"),
              "# bench 3\nport1 = /dev/ttyUSB7\n\n# spare\nport2 = /dev/ttyUSB1\n");
    EXPECT_EQ(UpdatePortsFileText(mine, 2, std::nullopt),
              "# bench 3\nport1 = /dev/ttyUSB0\n\n# spare\n");
    EXPECT_EQ(UpdatePortsFileText("port1 = a\n", 2, "b"), "port1 = a\nport2 = b\n");
    EXPECT_EQ(UpdatePortsFileText("port1 = a", 1, std::nullopt), "");
    EXPECT_EQ(UpdatePortsFileText("port1 = a\n", 2, std::nullopt), "port1 = a\n");
}

struct QuotedKeyCase {
    const char* name;
    std::string key;
    std::string shown;  // as the reason quotes it
};

void PrintTo(const QuotedKeyCase& c, std::ostream* os) { *os << c.name; }

class QuotedKeyTest : public testing::TestWithParam<QuotedKeyCase> {};

// A key that looks right but is not: whatever a reader could not see is
// shown escaped, and what a reader sees stays as it is.
TEST_P(QuotedKeyTest, ShowsWhatCannotBeSeen) {
    const QuotedKeyCase& c = GetParam();
    PortsFile parsed;
    const auto error = ParsePortsFile("# x\n" + c.key + " = /dev/ttyUSB0\n", parsed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 2);
    EXPECT_EQ(error->reason, "unknown key '" + c.shown + "' (the keys are port1 and port2)");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, QuotedKeyTest,
    testing::Values(QuotedKeyCase{"VisibleLettersBeyondAscii", "p\xC3\xB6rt1", "p\xC3\xB6rt1"},
                    QuotedKeyCase{"Escape", "port\x1B[2J1", "port\\x1B[2J1"},
                    QuotedKeyCase{"Delete",
                                  "port\x7F"
                                  "1",
                                  "port\\x7F1"},
                    QuotedKeyCase{"NextLineC1",
                                  "port\xC2\x85"
                                  "1",
                                  "port\\u00851"},
                    QuotedKeyCase{"CsiC1",
                                  "port\xC2\x9B"
                                  "1",
                                  "port\\u009B1"},
                    QuotedKeyCase{"SoftHyphen",
                                  "port\xC2\xAD"
                                  "1",
                                  "port\\u00AD1"},
                    QuotedKeyCase{"ZeroWidthSpace",
                                  "port\xE2\x80\x8B"
                                  "1",
                                  "port\\u200B1"},
                    QuotedKeyCase{"RightToLeftMark", "port1\xE2\x80\x8F", "port1\\u200F"},
                    QuotedKeyCase{"RightToLeftOverride",
                                  "\xE2\x80\xAE"
                                  "1trop",
                                  "\\u202E1trop"},
                    QuotedKeyCase{"LeftToRightEmbedding", "\xE2\x80\xAAport1", "\\u202Aport1"},
                    QuotedKeyCase{"WordJoiner",
                                  "port\xE2\x81\xA0"
                                  "1",
                                  "port\\u20601"},
                    QuotedKeyCase{"PopDirectionalIsolate", "port1\xE2\x81\xA9", "port1\\u2069"},
                    QuotedKeyCase{"ByteOrderMarkInside",
                                  "port\xEF\xBB\xBF"
                                  "1",
                                  "port\\uFEFF1"},
                    QuotedKeyCase{"StrayByte",
                                  "port\xFF"
                                  "1",
                                  "port\\xFF1"},
                    QuotedKeyCase{"SequenceCutShort",
                                  "port\xE2\x80"
                                  "1",
                                  "port\\xE2\\x801"},
                    QuotedKeyCase{"OverlongSlash",
                                  "port\xC0\xAF"
                                  "1",
                                  "port\\xC0\\xAF1"},
                    QuotedKeyCase{"Surrogate",
                                  "port\xED\xA0\x80"
                                  "1",
                                  "port\\xED\\xA0\\x801"},
                    // Cut after 40 bytes of the key, never inside a character.
                    QuotedKeyCase{"LongKeyCutOnACharacter", std::string(39, 'x') + "\xC3\xB6tail",
                                  std::string(39, 'x') + "\xC3\xB6..."}),
    [](const auto& param) { return std::string(param.param.name); });

struct UpdateCase {
    const char* name;
    std::string text;
    int port;
    std::optional<std::string> device;
    std::string updated;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class PortsFileUpdateTest : public testing::TestWithParam<UpdateCase> {};

// The file stays as its editor wrote it: its byte order mark, its line ends.
TEST_P(PortsFileUpdateTest, KeepsTheFilesMarkAndLineEnds) {
    const UpdateCase& c = GetParam();
    const std::string updated = UpdatePortsFileText(c.text, c.port, c.device);
    EXPECT_EQ(updated, c.updated);
    PortsFile parsed;
    ASSERT_FALSE(ParsePortsFile(updated, parsed));
    EXPECT_EQ(c.port == 1 ? parsed.port1 : parsed.port2, c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PortsFileUpdateTest,
    testing::Values(UpdateCase{"CrLfLineAdded", "# bench\r\nport1 = a\r\n", 2, "b",
                               "# bench\r\nport1 = a\r\nport2 = b\r\n"},
                    UpdateCase{"CrLfLineReplaced", "port1 = a\r\n# spare\r\n", 1, "c",
                               "port1 = c\r\n# spare\r\n"},
                    UpdateCase{"CrLfLastLineWithoutEnd", "port1 = a\r\nport2 = b", 1, "c",
                               "port1 = c\r\nport2 = b\r\n"},
                    UpdateCase{"CrLfLineRemoved", "port1 = a\r\nport2 = b\r\n", 1, std::nullopt,
                               "port2 = b\r\n"},
                    UpdateCase{"LfLastLineWithoutEnd", "port1 = a", 2, "b",
                               "port1 = a\nport2 = b\n"},
                    UpdateCase{"MarkedFirstLineReplaced", "\xEF\xBB\xBFport1 = a\r\n", 1, "b",
                               "\xEF\xBB\xBFport1 = b\r\n"},
                    UpdateCase{"MarkedLineAdded", "\xEF\xBB\xBFport1 = a\n", 2, "b",
                               "\xEF\xBB\xBFport1 = a\nport2 = b\n"},
                    UpdateCase{"MarkedOtherLineRemoved", "\xEF\xBB\xBF# x\r\nport2 = b\r\n", 2,
                               std::nullopt, "\xEF\xBB\xBF# x\r\n"},
                    UpdateCase{"MarkedFirstLineRemoved", "\xEF\xBB\xBFport1 = a\r\n# x\r\n", 1,
                               std::nullopt, "\xEF\xBB\xBF# x\r\n"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DeviceNameRefusal, TakesOnlyWhatALineOfTheFileKeeps) {
    for (const char* good : {"/dev/ttyUSB0", "tcp://10.0.0.7:4001", "/dev/serial/by-id/usb-A B"}) {
        EXPECT_EQ(DeviceNameRefusal(good), "") << good;
    }
    EXPECT_EQ(DeviceNameRefusal(""), "is empty");
    EXPECT_EQ(DeviceNameRefusal("tcp://h:1\nport2 = /dev/pts/99"),
              "holds a control character (\\x0A)");
    EXPECT_EQ(DeviceNameRefusal("/dev/tty\x1b[2J"), "holds a control character (\\x1B)");
    EXPECT_EQ(DeviceNameRefusal(" /dev/ttyS0"), "begins or ends with a blank");
}

// What stands at the file's place decides how it is read, never whether the
// reader hangs, throws or swallows a device.
TEST(ReadPortsFileText, ReadsARegularFileAndNamesAnythingElse) {
    const test::TempDir temp;
    const std::string file = temp.Write("ports.conf", "port1 = /dev/ttyUSB0\n");
    fs::create_directory(temp.Path("folder"));
    ASSERT_EQ(mkfifo(temp.Path("pipe").c_str(), 0600), 0);
    temp.Write("huge", std::string(kMaxPortsFileSize + 1, '#'));

    EXPECT_EQ(ReadPortsFileText(file).text, "port1 = /dev/ttyUSB0\n");
    EXPECT_TRUE(ReadPortsFileText(temp.Path("none")).missing);
    EXPECT_TRUE(ReadPortsFileText(temp.Path("ports.conf/x")).missing);
    const std::pair<std::string, std::string> refused[] = {
        {temp.Path("folder"), "is a folder, not a file"},
        {temp.Path("pipe"), "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        {temp.Path("huge"), "is larger than 64 KiB; an assignment file holds a few lines"},
    };
    for (const auto& [path, reason] : refused) {
        const FileText read = ReadPortsFileText(path);
        EXPECT_FALSE(read.text) << path;
        EXPECT_FALSE(read.missing) << path;
        EXPECT_EQ(read.reason, reason) << path;
    }
}

TEST(PortLocationsOnThisPlatform, UserFileFollowsXdgConfigHomeElseHome) {
    EXPECT_EQ(
        PlatformPortLocations(Lookup({{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/t"}})).userFile,
        "/cfg/korvalith/ports.conf");
    // A relative XDG_CONFIG_HOME does not count.
    EXPECT_EQ(
        PlatformPortLocations(Lookup({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/t"}})).userFile,
        "/home/t/.config/korvalith/ports.conf");
    const PortLocations where = PlatformPortLocations(Lookup({{"HOME", "/home/t"}}));
    EXPECT_EQ(where.userFile, "/home/t/.config/korvalith/ports.conf");
    EXPECT_EQ(where.systemFile, "/etc/korvalith/ports.conf");
    EXPECT_EQ(where.defaultPort1, "/dev/ttyS0");
    EXPECT_EQ(where.defaultPort2, "/dev/ttyS1");
}

// The real lookup behind OpenPort: the user's file is read anew at each call.
TEST(PortDeviceNameFromFiles, ReadsTheUsersFileAtEachCall) {
    const test::TempDir temp;
    const std::string folder = temp.Dir().string();
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> savedConfig =
        oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
    const std::optional<std::string> saved1 = ProcessEnvironment("KORVALITH_PORT1");
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::unsetenv("KORVALITH_PORT1");

    if (!fs::exists("/etc/korvalith/ports.conf")) {
        EXPECT_EQ(PortDeviceName(1), "/dev/ttyS0");
    }
    fs::create_directories(folder + "/korvalith");
    std::ofstream(folder + "/korvalith/ports.conf") << "port1 = /dev/ttyUSB4\n";
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyUSB4");
    std::ofstream(folder + "/korvalith/ports.conf") << "port1 = /dev/ttyACM2\n";
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyACM2");
    // Broken: OpenPort opens nothing and says which file and line.
    std::ofstream(folder + "/korvalith/ports.conf") << "port1 = /dev/ttyACM2\nport2: x\n";
    EXPECT_EQ(PortDeviceName(1), "");
    ServiceSession session;
    EXPECT_FALSE(session.OpenPort(1));
    EXPECT_EQ(session.LastPortProblem(),
              folder +
                  "/korvalith/ports.conf: line 2: expected \"port1 = DEVICE\" "
                  "or \"port2 = DEVICE\"");
    std::ofstream(folder + "/korvalith/ports.conf") << "port1 = /dev/ttyACM2\n";
    ::setenv("KORVALITH_PORT1", "/dev/ttyUSB9", 1);
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyUSB9");

    if (savedConfig) {
        ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    if (saved1) {
        ::setenv("KORVALITH_PORT1", saved1->c_str(), 1);
    } else {
        ::unsetenv("KORVALITH_PORT1");
    }
}

}  // namespace
}  // namespace korvalith
