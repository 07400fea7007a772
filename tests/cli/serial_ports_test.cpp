#include "tools/cli/serial_ports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include <grp.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tools/cli/open_error.h"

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

TEST(DescribeOpenError, PermissionDeniedNamesTheGroupThatOwnsTheDevice) {
    test::TempDir dir;
    const std::string device = dir.Write("ttyUSB0", "");
    // dialout where the system has it, else whatever group we can hand it to.
    const group* dialout = getgrnam("dialout");
    const gid_t gid = dialout ? dialout->gr_gid : getgid();
    ASSERT_EQ(chown(device.c_str(), static_cast<uid_t>(-1), gid), 0);
    const std::string name = dialout ? "dialout" : OwningGroup(device);

    EXPECT_EQ(DescribeOpenError(device, EACCES), "permission denied: join the group '" + name +
                                                     "' that owns it (sudo usermod -aG " + name +
                                                     " $USER, then log in again)");
}

TEST(DescribeOpenError, TellsBusyAbsentAndNotASerialPort) {
    EXPECT_EQ(DescribeOpenError("/dev/ttyUSB0", EBUSY), "busy: another program holds the port");
    EXPECT_EQ(DescribeOpenError("/dev/ttyUSB7", ENOENT), "no such device");
    EXPECT_THAT(DescribeOpenError("/etc/hostname", ENOTTY), HasSubstr("not a serial port"));
    // Without the device to look at, permission denied can name no group.
    EXPECT_EQ(DescribeOpenError("/nonexistent/ttyUSB0", EACCES), "permission denied");
}

}  // namespace
}  // namespace korvalith::cli
