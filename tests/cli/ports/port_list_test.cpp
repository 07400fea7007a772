#include "tools/cli/ports/port_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <grp.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tools/cli/ports/open_error.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// A fake /dev: plain files stand for the device nodes. A plain file answers no
// serial ioctl, so the ttyS in it counts as a port without a UART.
TEST(ListSerialPorts, FindsUsbAndAcmDevicesWithTheirByIdNames) {
    test::TempDir dev;
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS3", "ttyUSB", "tty0", "null"}) {
        dev.Write(name, "");
    }
    fs::create_directories(dev.Path("serial/by-id"));
    fs::create_symlink("../../ttyUSB2", dev.Path("serial/by-id/usb-Maker_Adapter_A1-if00-port0"));
    fs::create_symlink("../../ttyUSB9", dev.Path("serial/by-id/usb-Gone-if00-port0"));  // dangling

    const auto ports = ListSerialPorts(fs::path(dev.Path("x")).parent_path().string());
    std::vector<std::string> devices;
    for (const auto& port : ports) devices.push_back(fs::path(port.device).filename().string());
    EXPECT_THAT(devices, ElementsAre("ttyACM0", "ttyUSB2", "ttyUSB10"));

    ASSERT_EQ(ports.size(), 3u);
    EXPECT_TRUE(ports[0].byId.empty());
    EXPECT_THAT(ports[1].byId,
                ElementsAre(dev.Path("serial/by-id/usb-Maker_Adapter_A1-if00-port0")));
    EXPECT_EQ(ports[1].group, OwningGroup(dev.Path("ttyUSB2")));
    EXPECT_FALSE(ports[1].group.empty());
}

TEST(ListSerialPorts, AFolderThatIsNotThereListsNothing) {
    EXPECT_TRUE(ListSerialPorts("/nonexistent-dev-folder").empty());
}

TEST(DescribeOpenError, PermissionDeniedNamesTheGroupOnlyWhereJoiningItHelps) {
    test::TempDir dir;
    const std::string device = dir.Write("ttyUSB0", "");
    // Another user's device, in a group this process is not in.
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    ASSERT_EQ(chown(device.c_str(), 65534, dialout->gr_gid), 0);
    gid_t groups[256];
    const int n = getgroups(256, groups);
    if (getegid() == dialout->gr_gid ||
        std::find(groups, groups + std::max(n, 0), dialout->gr_gid) != groups + std::max(n, 0)) {
        GTEST_SKIP() << "this process is in the group dialout";
    }

    ASSERT_EQ(chmod(device.c_str(), 0660), 0);
    EXPECT_THAT(DescribeOpenError(device, {OpenFailure::kPermission, EACCES, "open"}),
                testing::AnyOf("permission denied: join the group 'dialout' that may read and "
                               "write it (sudo usermod -aG dialout $USER, then log in again)",
                               testing::StartsWith("permission denied: you are in the group "
                                                   "'dialout' that may read and write it, but "
                                                   "this session is not yet")));
    // A group that may not write gets no advice to join it.
    ASSERT_EQ(chmod(device.c_str(), 0640), 0);
    EXPECT_THAT(DescribeOpenError(device, {OpenFailure::kPermission, EACCES, "open"}),
                HasSubstr("joining 'dialout' is not the way"));
}

TEST(DescribeOpenError, TellsBusyAbsentAndNotASerialPort) {
    EXPECT_EQ(DescribeOpenError("/dev/ttyUSB0", {OpenFailure::kBusy, EBUSY, "lock"}),
              "busy: another program holds the port");
    EXPECT_EQ(DescribeOpenError("/dev/ttyUSB7", {OpenFailure::kNoSuchDevice, ENOENT, "open"}),
              "no such device");
    EXPECT_THAT(DescribeOpenError("/etc/hostname",
                                  {OpenFailure::kSettingsRefused, ENOTTY, "line settings"}),
                HasSubstr("not a serial port"));
    // Without the device to look at, permission denied can name no group.
    EXPECT_EQ(DescribeOpenError("/nonexistent/ttyUSB0", {OpenFailure::kPermission, EACCES, "open"}),
              "permission denied");
    // Any other reason is the platform's own words for its code.
    EXPECT_EQ(DescribeOpenError("/dev/ttyUSB0", {OpenFailure::kOther, EIO, "open"}),
              std::strerror(EIO));
}

}  // namespace
}  // namespace korvalith::cli
