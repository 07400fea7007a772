// Opening the port: which device a port number names, exclusive use, the line
// settings it leaves on the device, and the purge of what waited before.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <termios.h>
#include <unistd.h>

#include "link/port_assignment.h"
#include "link/posix/termios_device.h"
#include "tests/support/port_calls.h"
#include "tests/support/scripted_unit.h"
#include "tests/support/stopwatch.h"
#include "unit/service_session.h"

namespace korvalith {
namespace {

using test::ReadByte;
using test::WriteByte;

using test::Bytes;
using test::Millis;
using test::ScriptedUnit;
using ::testing::IsEmpty;

class LinkOpenTest : public ::testing::Test {
protected:
    void TearDown() override { session_.ClosePort(); }

    ServiceSession session_;
    Link& link_ = session_.GetLink();
};

// Sets an environment variable (or removes it) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(LinkOpenTest, PortOneIsPortOneAndEveryOtherNumberIsPortTwo) {
    {
        ScopedEnv one("KORVALITH_PORT1", "/dev/first");
        ScopedEnv two("KORVALITH_PORT2", "/dev/second");
        EXPECT_EQ(PortDeviceName(1), "/dev/first");
        for (int other : {2, 0, -1, 3, 255})
            EXPECT_EQ(PortDeviceName(other), "/dev/second") << other;
    }
    ScopedEnv one("KORVALITH_PORT1", nullptr);
    ScopedEnv two("KORVALITH_PORT2", nullptr);
    // No user assignment either: a folder that holds no ports.conf.
    ScopedEnv config("XDG_CONFIG_HOME", "/nonexistent-korvalith-config");
    if (::access("/etc/korvalith/ports.conf", F_OK) == 0) {
        GTEST_SKIP() << "/etc/korvalith/ports.conf assigns this machine's ports";
    }
    EXPECT_EQ(PortDeviceName(1), "/dev/ttyS0");
    EXPECT_EQ(PortDeviceName(2), "/dev/ttyS1");
    EXPECT_EQ(PortDeviceName(0), "/dev/ttyS1");
}

TEST_F(LinkOpenTest, OpenPortReachesTheUnitOnTheMappedDevice) {
    ScriptedUnit first;
    ScriptedUnit second;
    first.BindToPort(1);
    second.BindToPort(2);
    struct Case {
        int portNumber;
        ScriptedUnit* unit;
    };
    const Case cases[] = {{1, &first}, {2, &second}, {0, &second}, {7, &second}};
    unsigned char marker = 0x40;
    for (const Case& c : cases) {
        ++marker;
        const std::size_t before = c.unit->Received().size();
        ASSERT_TRUE(session_.OpenPort(c.portNumber)) << c.portNumber;
        EXPECT_EQ(link_.LastOpenError().systemCode, 0);
        ASSERT_EQ(WriteByte(link_, marker), 1);
        session_.ClosePort();
        ASSERT_TRUE(c.unit->WaitReceived(before + 1)) << c.portNumber;
        EXPECT_EQ(c.unit->Received().back(), marker) << c.portNumber;
    }
    EXPECT_EQ(first.Received(), (Bytes{0x41}));
    EXPECT_EQ(second.Received(), (Bytes{0x42, 0x43, 0x44}));
}

TEST_F(LinkOpenTest, APortInUseCannotBeOpenedAgainUntilItIsClosed) {
    ScriptedUnit unit;
    unit.BindToPort(1);

    ASSERT_TRUE(session_.OpenPort(1));
    OpenError error;
    EXPECT_EQ(TermiosDevice::Open(unit.SlavePath(), error), nullptr);
    EXPECT_EQ(error.kind, OpenFailure::kBusy);
    EXPECT_EQ(error.systemCode, EBUSY);
    session_.ClosePort();
    EXPECT_NE(TermiosDevice::Open(unit.SlavePath(), error), nullptr);
    EXPECT_EQ(error.kind, OpenFailure::kNone);

    // The other way round: another holder keeps OpenPort out and the port closed.
    auto holder = TermiosDevice::Open(unit.SlavePath(), error);
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(session_.OpenPort(1));
    EXPECT_EQ(link_.LastOpenError().systemCode, EBUSY);
    EXPECT_EQ(WriteByte(link_, 0x55), 0);
    holder.reset();
    EXPECT_TRUE(session_.OpenPort(1));
    EXPECT_EQ(link_.LastOpenError().systemCode, 0);
}

TEST_F(LinkOpenTest, AMissingDeviceFailsWithItsReasonAndLeavesThePortClosed) {
    EXPECT_EQ(link_.Open("/dev/korvalith-no-such-port"), 0);
    EXPECT_EQ(link_.LastOpenError().systemCode, ENOENT);
    EXPECT_EQ(WriteByte(link_, 0x55), 0);
    EXPECT_EQ(link_.Open(""), 0);
    EXPECT_NE(link_.LastOpenError().systemCode, 0);
}

TEST_F(LinkOpenTest, OpenSetsTheLineWhateverItWasBefore) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    termios spoiled = unit.SlaveSettings();
    spoiled.c_cflag = (spoiled.c_cflag & ~static_cast<tcflag_t>(CSIZE | CLOCAL)) | CS7 | PARENB |
                      PARODD | CSTOPB | CRTSCTS | HUPCL;
    spoiled.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP | INPCK | PARMRK;
    spoiled.c_oflag |= OPOST | ONLCR;
    spoiled.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cfsetispeed(&spoiled, B9600);
    cfsetospeed(&spoiled, B9600);
    unit.SetSlaveSettings(spoiled);

    ASSERT_TRUE(session_.OpenPort(1));
    const termios line = unit.SlaveSettings();
    EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(B19200));
    EXPECT_EQ(cfgetospeed(&line), static_cast<speed_t>(B19200));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // INPCK may stay: with no parity bit there is nothing to check.
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(LinkOpenTest, BytesWaitingBeforeTheOpenAreNeverRead) {
    ScriptedUnit unit;
    unit.BindToPort(1);
    unit.Reply({0x02, 0xEB});
    ASSERT_TRUE(unit.WaitDone());
    for (int i = 0; i < 100 && unit.BytesWaitingForPc() < 2; ++i)
        std::this_thread::sleep_for(Millis(5));
    ASSERT_EQ(unit.BytesWaitingForPc(), 2u);

    ASSERT_TRUE(session_.OpenPort(1));
    EXPECT_EQ(unit.BytesWaitingForPc(), 0u);
    // Nothing waits and nothing comes: the read times out after 250 ms.
    unsigned char byte = 0xAA;
    const auto ms = test::MillisecondsOf([&] { byte = ReadByte(link_); });
    EXPECT_EQ(byte, 0x00);
    EXPECT_GE(ms, 200);
    EXPECT_LT(ms, 1500);
    EXPECT_THAT(unit.Failures(), IsEmpty());
}

}  // namespace
}  // namespace korvalith
