// Whether the system-wide assignment file is believed: judged on planted
// owners, modes and access lists, and on this machine's own files.

#include "link/file_trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "link/port_assignment.h"
#include "tests/support/temp_dir.h"

namespace korvalith {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kOnlyRoot =
    "; a system-wide assignment file is believed only when nobody but root may change it";

struct PosixCase {
    const char* name;
    PosixOwnership file;
    PosixOwnership folder;
    std::string refusal;  // "" when believed
};

void PrintTo(const PosixCase& c, std::ostream* os) { *os << c.name; }

class PosixTrustTest : public testing::TestWithParam<PosixCase> {};

TEST_P(PosixTrustTest, BelievesOnlyWhatNobodyButRootMayChange) {
    const PosixCase& c = GetParam();
    EXPECT_EQ(PosixTrustRefusal("/etc/korvalith", c.file, c.folder),
              c.refusal.empty() ? "" : c.refusal + kOnlyRoot);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PosixTrustTest,
    testing::Values(
        PosixCase{"RootsReadableFile", {0, 0644}, {0, 0755}, ""},
        PosixCase{"RootsPrivateFile", {0, 0600}, {0, 0700}, ""},
        PosixCase{"OwnedByAUser", {1000, 0644}, {0, 0755}, "is owned by uid 1000, not root"},
        PosixCase{
            "OwnedByAUserAndReadOnly", {1000, 0444}, {0, 0755}, "is owned by uid 1000, not root"},
        PosixCase{"GroupMayWrite",
                  {0, 0664},
                  {0, 0755},
                  "may be written by users other than root (mode 0664)"},
        PosixCase{"OthersMayWrite",
                  {0, 0646},
                  {0, 0755},
                  "may be written by users other than root (mode 0646)"},
        PosixCase{"FolderOwnedByAUser",
                  {0, 0644},
                  {1000, 0755},
                  "is in the folder /etc/korvalith, which uid 1000 owns, not root"},
        PosixCase{"FolderGroupMayWrite",
                  {0, 0644},
                  {0, 0775},
                  "is in the folder /etc/korvalith, which users other than root may write "
                  "(mode 0775)"},
        // The sticky bit keeps others from replacing root's file, not from
        // putting one there before it is made.
        PosixCase{"StickyFolderAnyoneMayWrite",
                  {0, 0644},
                  {0, 01777},
                  "is in the folder /etc/korvalith, which users other than root may write "
                  "(mode 1777)"}),
    [](const auto& param) { return std::string(param.param.name); });

constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kSomeone = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr std::uint32_t kFullControl = 0x001F01FF;
constexpr std::uint32_t kReadAndExecute = 0x001200A9;
constexpr const char* kOnlyAdministrators =
    "; a system-wide assignment file is believed only when nobody but the administrators may "
    "change it";

// What the installer gives the folder, and so the file: Administrators and
// SYSTEM may do anything, Users read.
WindowsSecurity Installed(const std::string& owner = kAdministrators) {
    return WindowsSecurity{owner,
                           true,
                           {{true, false, kSystem, kFullControl},
                            {true, false, kAdministrators, kFullControl},
                            {true, false, kUsers, kReadAndExecute}}};
}

WindowsSecurity With(WindowsAce ace) {
    WindowsSecurity security = Installed();
    security.aces.push_back(std::move(ace));
    return security;
}

struct WindowsCase {
    const char* name;
    WindowsSecurity security;
    std::string refusal;
};

void PrintTo(const WindowsCase& c, std::ostream* os) { *os << c.name; }

class WindowsTrustTest : public testing::TestWithParam<WindowsCase> {};

TEST_P(WindowsTrustTest, BelievesOnlyWhatNobodyButTheAdministratorsMayChange) {
    const WindowsCase& c = GetParam();
    EXPECT_EQ(WindowsTrustRefusal(c.security),
              c.refusal.empty() ? "" : c.refusal + kOnlyAdministrators);
}

INSTANTIATE_TEST_SUITE_P(
    AccessLists, WindowsTrustTest,
    testing::Values(
        WindowsCase{"AsInstalled", Installed(), ""},
        WindowsCase{"OwnedBySystem", Installed(kSystem), ""},
        WindowsCase{"OwnedByTrustedInstaller", Installed(kTrustedInstaller), ""},
        WindowsCase{"OwnedByAUser", Installed(kSomeone),
                    std::string("is owned by ") + kSomeone +
                        ", not by Administrators, SYSTEM or TrustedInstaller"},
        WindowsCase{"OwnedByUsers", Installed(kUsers),
                    "is owned by Users (S-1-5-32-545), not by Administrators, SYSTEM or "
                    "TrustedInstaller"},
        WindowsCase{"NoAccessList", WindowsSecurity{kAdministrators, false, {}},
                    "has no access list: anyone may change it"},
        WindowsCase{"UsersMayWrite", With({true, false, kUsers, 0x0002}),
                    "lets Users (S-1-5-32-545) change it (access 0x00000002)"},
        WindowsCase{"EveryoneMayAppend", With({true, false, "S-1-1-0", 0x0004}),
                    "lets Everyone (S-1-1-0) change it (access 0x00000004)"},
        WindowsCase{"AUserMayDelete", With({true, false, kSomeone, 0x00010000}),
                    std::string("lets ") + kSomeone + " change it (access 0x00010000)"},
        WindowsCase{"AUserMayChangeTheList", With({true, false, kSomeone, 0x00040000}),
                    std::string("lets ") + kSomeone + " change it (access 0x00040000)"},
        WindowsCase{"AUserMayTakeIt", With({true, false, kSomeone, 0x00080000}),
                    std::string("lets ") + kSomeone + " change it (access 0x00080000)"},
        WindowsCase{"AuthenticatedUsersGenericWrite", With({true, false, "S-1-5-11", 0x40000000}),
                    "lets Authenticated Users (S-1-5-11) change it (access 0x40000000)"},
        WindowsCase{"AUserGenericAll", With({true, false, kSomeone, 0x10000000}),
                    std::string("lets ") + kSomeone + " change it (access 0x10000000)"},
        WindowsCase{"AUserMayModify", With({true, false, kSomeone, 0x001301BF}),
                    std::string("lets ") + kSomeone + " change it (access 0x001301BF)"},
        // Entries that let nobody else change the file.
        WindowsCase{"DenyingEntry", With({false, false, kUsers, kFullControl}), ""},
        WindowsCase{"InheritOnlyEntry", With({true, true, "S-1-3-0", 0x10000000}), ""},
        WindowsCase{"AUserMayReadAndSetAttributes", With({true, false, kSomeone, 0x001201A9}), ""},
        WindowsCase{"AdministratorsGenericAll", With({true, false, kAdministrators, 0x10000000}),
                    ""}),
    [](const auto& param) { return std::string(param.param.name); });

// The table of owners and modes above, as the walk meets them on this
// machine's own files: a temporary folder stands for "/", with etc/korvalith
// and the file in it as the installer leaves them; each case plants one
// change with chown, chmod or a link (another owner needs root).
constexpr const char* kInstalled = "port1 = tcp://10.0.0.7:4001\n";

class SystemFileOnDisk : public testing::Test {
public:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "planting another owner needs root";
        root = temp.Dir().string();
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        Folder("/etc");
        Folder("/etc/korvalith");
        File("/etc/korvalith/ports.conf", kInstalled);
    }

    // A folder below the root: root's, 0755, unless said otherwise.
    void Folder(const std::string& inner, uid_t owner = 0, mode_t mode = 0755) {
        fs::create_directories(root + inner);
        ASSERT_EQ(chown((root + inner).c_str(), owner, 0), 0);
        ASSERT_EQ(chmod((root + inner).c_str(), mode), 0);
    }
    void File(const std::string& inner, const std::string& text, uid_t owner = 0,
              mode_t mode = 0644) {
        temp.Write(inner.substr(1), text);
        ASSERT_EQ(chown((root + inner).c_str(), owner, 0), 0);
        ASSERT_EQ(chmod((root + inner).c_str(), mode), 0);
    }
    void Link(const std::string& inner, const std::string& target, uid_t owner = 0) {
        fs::create_symlink(target, root + inner);
        ASSERT_EQ(lchown((root + inner).c_str(), owner, 0), 0);
    }

    // What the walk gives for a path below the root: the text read from the
    // descriptor it opened, or why there is none.
    FileText Read(const std::string& inner) const {
        const BelievedOpen opened = OpenBelievedFile(inner, root);
        FileText read;
        read.missing = opened.missing;
        read.reason = opened.reason;
        if (opened.fd >= 0) {
            read = ReadOpenedPortsFile(opened.fd);
            close(opened.fd);
        }
        return read;
    }

    test::TempDir temp;
    std::string root;
};

struct OnDiskCase {
    const char* name;
    std::function<void(SystemFileOnDisk&)> plant;
    std::string path;     // below the root
    std::string outcome;  // "" believed (the installed text), "missing", else the
                          // refusal, with ROOT for the root folder's path
};

class SystemFileOnDiskTest : public SystemFileOnDisk,
                             public testing::WithParamInterface<OnDiskCase> {};

TEST_P(SystemFileOnDiskTest, BelievesOnlyWhatNobodyButRootMayChangeAllTheWayUp) {
    const OnDiskCase& c = GetParam();
    c.plant(*this);
    const FileText read = Read(c.path);
    if (c.outcome.empty()) {
        EXPECT_EQ(read.text, std::optional<std::string>(kInstalled)) << read.reason;
    } else if (c.outcome == "missing") {
        EXPECT_TRUE(read.missing) << read.reason;
        EXPECT_FALSE(read.text);
    } else {
        std::string expected = c.outcome;
        if (const auto at = expected.find("ROOT"); at != std::string::npos) {
            expected.replace(at, 4, root);
        }
        EXPECT_FALSE(read.text);
        EXPECT_FALSE(read.missing);
        EXPECT_EQ(read.reason, expected);
    }
}

const std::string kConf = "/etc/korvalith/ports.conf";
const std::string kRootOnly = kOnlyRoot;

INSTANTIATE_TEST_SUITE_P(
    Walks, SystemFileOnDiskTest,
    testing::Values(
        OnDiskCase{"AsInstalled", [](auto&) {}, kConf, ""},
        OnDiskCase{"NothingThere", [](auto&) {}, "/etc/korvalith/none", "missing"},
        OnDiskCase{"NoFolderThere", [](auto&) {}, "/etc/nothing/ports.conf", "missing"},
        // A folder nobody may trust hides nothing that is not there.
        OnDiskCase{"MissingBelowAnotherUsersFolder", [](auto& disk) { disk.Folder("/etc", 65534); },
                   "/etc/korvalith/none", "missing"},
        OnDiskCase{"FileOfAnotherUser", [](auto& disk) { disk.File(kConf, kInstalled, 65534); },
                   kConf, "is owned by uid 65534, not root" + kRootOnly},
        OnDiskCase{"FileTheGroupMayWrite",
                   [](auto& disk) { disk.File(kConf, kInstalled, 0, 0664); }, kConf,
                   "may be written by users other than root (mode 0664)" + kRootOnly},
        OnDiskCase{
            "TheRootFolderTheGroupMayWrite",
            [](auto& disk) { ASSERT_EQ(chmod(disk.root.c_str(), 0775), 0); }, kConf,
            "is in the folder ROOT, which users other than root may write (mode 0775)" + kRootOnly},
        OnDiskCase{"FirstFolderOfAnotherUser", [](auto& disk) { disk.Folder("/etc", 65534); },
                   kConf, "is in the folder ROOT/etc, which uid 65534 owns, not root" + kRootOnly},
        OnDiskCase{
            "LastFolderOfAnotherUser", [](auto& disk) { disk.Folder("/etc/korvalith", 65534); },
            kConf,
            "is in the folder ROOT/etc/korvalith, which uid 65534 owns, not root" + kRootOnly},
        OnDiskCase{"FirstFolderOthersMayWrite", [](auto& disk) { disk.Folder("/etc", 0, 0757); },
                   kConf,
                   "is in the folder ROOT/etc, which users other than root may write (mode "
                   "0757)" +
                       kRootOnly},
        // The sticky bit keeps others from replacing root's file, not from
        // putting one there before it is made.
        OnDiskCase{"StickyFolderAnyoneMayWrite",
                   [](auto& disk) { disk.Folder("/etc/korvalith", 0, 01777); }, kConf,
                   "is in the folder ROOT/etc/korvalith, which users other than root may write "
                   "(mode 1777)" +
                       kRootOnly},
        // A link is judged where it stands and where it leads.
        OnDiskCase{"LinkInATrustedFolderIntoATrustedOne",
                   [](auto& disk) {
                       disk.Folder("/srv");
                       disk.Link("/srv/ports.conf", kConf);
                   },
                   "/srv/ports.conf", ""},
        OnDiskCase{"LinkIntoATrustedFolderFromAnotherUsersFolder",
                   [](auto& disk) {
                       disk.Folder("/home/tech", 65534);
                       disk.Link("/home/tech/ports.conf", kConf, 65534);
                   },
                   "/home/tech/ports.conf",
                   "is in the folder ROOT/home/tech, which uid 65534 owns, not root" + kRootOnly},
        OnDiskCase{
            "LinkFromATrustedFolderIntoAnotherUsersFolder",
            [](auto& disk) {
                disk.Folder("/opt/korvalith", 65534);
                disk.File("/opt/korvalith/ports.conf", kInstalled);
                ASSERT_EQ(unlink((disk.root + kConf).c_str()), 0);
                disk.Link(kConf, "/opt/korvalith/ports.conf");
            },
            kConf,
            "is in the folder ROOT/opt/korvalith, which uid 65534 owns, not root" + kRootOnly},
        OnDiskCase{"RelativeLinkUpAndDown",
                   [](auto& disk) {
                       disk.Folder("/srv/conf");
                       disk.File("/srv/conf/ports.conf", kInstalled);
                       ASSERT_EQ(unlink((disk.root + kConf).c_str()), 0);
                       disk.Link(kConf, "../../srv/conf/ports.conf");
                   },
                   kConf, ""},
        // A folder that is a link: the folders it leads through are judged.
        OnDiskCase{"FolderLinkIntoAnotherUsersFolder",
                   [](auto& disk) {
                       disk.Folder("/home/tech/korvalith", 65534);
                       disk.File("/home/tech/korvalith/ports.conf", kInstalled);
                       fs::remove_all(disk.root + "/etc/korvalith");
                       disk.Link("/etc/korvalith", "/home/tech/korvalith");
                   },
                   kConf,
                   "is in the folder ROOT/home/tech/korvalith, which uid 65534 owns, not root" +
                       kRootOnly},
        // An absolute link stays inside the root, as "/.." is "/".
        OnDiskCase{"LinkAboveTheRootStaysInIt",
                   [](auto& disk) {
                       disk.Folder("/srv");
                       disk.Link("/srv/ports.conf", "/../../../etc/korvalith/ports.conf");
                   },
                   "/srv/ports.conf", ""},
        OnDiskCase{"AFolder", [](auto&) {}, "/etc/korvalith", "is a folder, not a file"},
        OnDiskCase{"APipe",
                   [](auto& disk) {
                       ASSERT_EQ(mkfifo((disk.root + "/etc/korvalith/pipe").c_str(), 0644), 0);
                   },
                   "/etc/korvalith/pipe", "is not a regular file"},
        OnDiskCase{"ALinkToItself",
                   [](auto& disk) { disk.Link("/etc/korvalith/loop", "/etc/korvalith/loop"); },
                   "/etc/korvalith/loop",
                   "can't be looked at (ROOT/etc/korvalith/loop): Too many levels of symbolic "
                   "links"}),
    [](const auto& param) { return std::string(param.param.name); });

// What is read is what was judged: once the descriptor is open, nobody can
// put another file or folder in its place for the read. (A check by name
// followed by a read by name believed a swapped folder's file 34 times in
// 300.)
TEST_F(SystemFileOnDisk, TheTextIsReadFromTheDescriptorThatWasJudged) {
    const BelievedOpen opened = OpenBelievedFile(kConf, root);
    ASSERT_GE(opened.fd, 0) << opened.reason;

    // Another user's folder swapped in for the judged one, holding a file of
    // theirs by the same name, and the judged file itself replaced.
    ASSERT_EQ(rename((root + "/etc/korvalith").c_str(), (root + "/etc/judged").c_str()), 0);
    Folder("/etc/korvalith", 65534, 0777);
    File(kConf, "port1 = tcp://203.0.113.9:4001\n", 65534, 0666);
    File("/etc/judged/replacement", "port1 = tcp://203.0.113.9:4002\n");
    ASSERT_EQ(rename((root + "/etc/judged/replacement").c_str(),
                     (root + "/etc/judged/ports.conf").c_str()),
              0);

    const FileText read = ReadOpenedPortsFile(opened.fd);
    close(opened.fd);
    EXPECT_EQ(read.text, std::optional<std::string>(kInstalled));
    // Judged again, the swapped-in folder is refused.
    EXPECT_THAT(Read(kConf).reason,
                StartsWith("is in the folder " + root + "/etc/korvalith, which"));
}

// The real reader behind ResolvePort walks from "/": a file in this
// machine's temporary folder, which anyone may write to, is never believed,
// whoever owns the file.
TEST(SystemFileHere, AFileInATemporaryFolderStopsTheResolution) {
    test::TempDir temp;
    const std::string file = temp.Write("ports.conf", "port1 = tcp://10.0.0.7:4001\n");
    const PortLocations where{"", file, "/dev/ttyS0", "/dev/ttyS1"};
    const auto noVariables = [](const char*) { return std::optional<std::string>(); };
    const PortAssignment planted = ResolvePort(1, noVariables, where);
    EXPECT_EQ(planted.device, "");
    EXPECT_EQ(planted.source, PortSource::kSystemFile);
    ASSERT_TRUE(planted.problem);
    EXPECT_THAT(planted.problem->Text(), StartsWith(file + ": "));
    EXPECT_THAT(planted.problem->Text(), HasSubstr(kOnlyRoot));

    // Nothing there is no problem: the default stands.
    const PortLocations nothing{"", temp.Path("none"), "/dev/ttyS0", "/dev/ttyS1"};
    EXPECT_EQ(ResolvePort(1, noVariables, nothing).device, "/dev/ttyS0");
}

}  // namespace
}  // namespace korvalith
