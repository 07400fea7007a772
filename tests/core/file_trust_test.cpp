// Whether the system-wide assignment file is believed: judged on planted
// owners, modes and access lists, and on this machine's own files.

#include "link/file_trust.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

// This machine's own files: the owner and mode planted with chown and chmod,
// which only root may do for another owner.
class SystemFileTrustHere : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "planting another owner needs root";
        folder = temp.Path("korvalith");
        fs::create_directory(folder);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        file = temp.Write("korvalith/ports.conf", "port1 = tcp://10.0.0.7:4001\n");
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    }

    test::TempDir temp;
    std::string folder;
    std::string file;
};

TEST_F(SystemFileTrustHere, JudgesTheFileAndItsFolder) {
    EXPECT_EQ(SystemFileTrust(file), "");
    EXPECT_EQ(SystemFileTrust(temp.Path("korvalith/none")), "");

    ASSERT_EQ(chown(file.c_str(), 65534, 0), 0);
    EXPECT_EQ(SystemFileTrust(file), std::string("is owned by uid 65534, not root") + kOnlyRoot);
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);

    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    EXPECT_EQ(SystemFileTrust(file),
              std::string("may be written by users other than root (mode 0666)") + kOnlyRoot);
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);

    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(SystemFileTrust(file), "is in the folder " + folder +
                                         ", which users other than root may write (mode 0777)" +
                                         kOnlyRoot);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), 65534, 0), 0);
    EXPECT_EQ(SystemFileTrust(file),
              "is in the folder " + folder + ", which uid 65534 owns, not root" + kOnlyRoot);
}

// A link is judged where it leads, and where it stands.
TEST_F(SystemFileTrustHere, FollowsALinkAndJudgesBothFolders) {
    const std::string elsewhere = temp.Path("elsewhere");
    fs::create_directory(elsewhere);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
    const std::string link = elsewhere + "/ports.conf";
    fs::create_symlink(file, link);
    EXPECT_EQ(SystemFileTrust(link), "");

    ASSERT_EQ(chown(folder.c_str(), 65534, 0), 0);  // the folder the link leads into
    EXPECT_THAT(SystemFileTrust(link), StartsWith("is in the folder " + folder + ", which"));
    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0777), 0);  // the folder the link stands in
    EXPECT_THAT(SystemFileTrust(link), StartsWith("is in the folder " + elsewhere + ", which"));
}

// The real reader and check behind ResolvePort: a planted file opens nothing
// and is named with the reason.
TEST_F(SystemFileTrustHere, APlantedSystemFileStopsTheResolution) {
    const PortLocations where{"", file, "/dev/ttyS0", "/dev/ttyS1"};
    const auto noVariables = [](const char*) { return std::optional<std::string>(); };
    EXPECT_EQ(ResolvePort(1, noVariables, where).device, "tcp://10.0.0.7:4001");

    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    const PortAssignment planted = ResolvePort(1, noVariables, where);
    EXPECT_EQ(planted.device, "");
    EXPECT_EQ(planted.source, PortSource::kSystemFile);
    ASSERT_TRUE(planted.problem);
    EXPECT_THAT(planted.problem->Text(), StartsWith(file + ": is owned by uid 65534, not root"));
}

}  // namespace
}  // namespace korvalith
