// Two names for one device, told apart from two devices: the names a station's
// or several units' --port options give, before anything is opened.

#include "tools/cli/ports/device_identity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;

struct NamePair {
    const char* name;
    std::string first;
    std::string second;
    bool same;
};

TEST(DeviceIdentity, TellsOneDeviceUnderTwoNamesFromTwoDevices) {
    TempDir files;
    fs::create_symlink("/dev/null", files.Path("fixture1"));
    fs::create_symlink(files.Path("fixture1"), files.Path("fixture1-again"));
    fs::create_directory(files.Path("dir"));
    fs::create_symlink(files.Path("dir"), files.Path("dir-link"));
    const std::string missing = files.Path("dir/fixture9");
    const std::string cwdRelative = fs::relative(missing, fs::current_path()).string();

    const NamePair pairs[] = {
        {"a link and the device it leads to", files.Path("fixture1"), "/dev/null", true},
        {"a link to a link", files.Path("fixture1-again"), "/dev/null", true},
        {"a path with dots on the way", "/dev/../dev/./null", "/dev/null", true},
        {"two devices", "/dev/null", "/dev/zero", false},
        {"a device not there yet, spelled two ways", missing, files.Path("dir/../dir/fixture9"),
         true},
        {"through a link to its folder", files.Path("dir-link/fixture9"), missing, true},
        {"relative to the working folder", cwdRelative, missing, true},
        {"two devices not there yet", missing, files.Path("dir/fixture8"), false},
        {"the host's case and a final dot", "tcp://Fixture.Line7:4001", "tcp://fixture.line7.:4001",
         true},
        {"zeros before the port", "tcp://10.0.0.7:04001", "tcp://10.0.0.7:4001", true},
        {"one server port whatever the scheme", "tcp://10.0.0.7:4001", "rfc2217://10.0.0.7:4001",
         true},
        {"an IPv6 host's case", "tcp://[FE80::1]:4001", "tcp://[fe80::1]:4001", true},
        {"two ports of one server", "tcp://10.0.0.7:4001", "tcp://10.0.0.7:4002", false},
        {"two servers", "tcp://10.0.0.7:4001", "tcp://10.0.0.8:4001", false},
        {"two names that are no address, each as given", "tcp://10.0.0.7", "tcp://10.0.0.8", false},
        {"a URL and a path", "tcp://10.0.0.7:4001", files.Path("tcp:/10.0.0.7:4001"), false},
    };
    for (const NamePair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(cli::DeviceIdentity(pair.first) == cli::DeviceIdentity(pair.second), pair.same)
            << pair.first << " is " << cli::DeviceIdentity(pair.first) << ", " << pair.second
            << " is " << cli::DeviceIdentity(pair.second);
    }
}

TEST(DeviceIdentity, FindsTheFirstTwoNamesOfOneDevice) {
    EXPECT_FALSE(cli::FindSameDevice({}));
    EXPECT_FALSE(cli::FindSameDevice({"/dev/null"}));
    EXPECT_FALSE(cli::FindSameDevice({"/dev/null", "/dev/zero", "tcp://h:1"}));
    const auto same =
        cli::FindSameDevice({"/dev/zero", "tcp://h:1", "/dev/null", "tcp://H:0001", "/dev/zero"});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->first, 1u);
    EXPECT_EQ(same->second, 3u);
}

}  // namespace
}  // namespace korvalith::test
