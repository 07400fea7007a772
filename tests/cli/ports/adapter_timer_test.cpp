// A USB adapter's latency timer on Linux, from a sysfs tree and a /dev that
// the test plants the way the kernel lays them out for real adapters: read,
// explained by ports, and set by ports tune.

#include "tools/cli/ports/adapter_timer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using cli::AdapterTimerOf;
using testing::HasSubstr;
using testing::Not;

// /dev and /sys for one machine's adapters. An adapter's tty is reached as the
// kernel links it: /sys/class/tty/NAME -> its node under the USB interface,
// whose device link leads to the usb-serial port that carries the driver link
// and, for a driver that has one, latency_timer. Each adapter is a USB device
// of its own (1-K) on the root hub (usb1), each of them with its idVendor and
// idProduct when given.
class AdapterTree {
public:
    // The text of idVendor and idProduct, as the kernel writes them ("0403\n").
    struct Ids {
        std::string vendor;
        std::optional<std::string> product;  // none: no idProduct file
    };

    AdapterTree() {
        fs::create_directories(Dev());
        fs::create_directories(Sys() + "/class/tty");
        fs::permissions(root_.Dir(), fs::perms(0755));
        WriteIds(Hub(), Ids{"1d6b\n", "0002\n"});
    }

    std::string Dev() const { return root_.Path("dev"); }
    std::string Sys() const { return root_.Path("sys"); }

    // timer: the latency_timer file's text, or none for a driver without it.
    std::string Plant(const std::string& name, const std::string& driver,
                      const std::optional<std::string>& timer,
                      const std::optional<Ids>& ids = std::nullopt) {
        const std::string device = Dev() + "/" + name;
        std::ofstream(device).flush();
        const std::string usb = NextUsbDevice(ids);
        const fs::path port = Hub() / usb / (usb + ":1.0") / name;
        fs::create_directories(port / "tty" / name);
        fs::create_symlink("../../../../../../../bus/usb-serial/drivers/" + driver,
                           port / "driver");
        fs::create_symlink("../../../" + name, port / "tty" / name / "device");
        fs::create_symlink(
            "../../devices/pci0000:00/usb1/" + usb + "/" + usb + ":1.0/" + name + "/tty/" + name,
            fs::path(Sys()) / "class/tty" / name);
        if (timer) {
            std::ofstream(port / "latency_timer") << *timer;
            fs::permissions(port / "latency_timer", fs::perms(0644));
        }
        Number(name, port / "tty" / name);
        return device;
    }

    // A tty of cdc_acm's: it hangs from the USB interface itself, which
    // carries the driver link.
    std::string PlantAcm(const std::string& name, const std::optional<Ids>& ids) {
        const std::string device = Dev() + "/" + name;
        std::ofstream(device).flush();
        const std::string usb = NextUsbDevice(ids);
        const fs::path interface = Hub() / usb / (usb + ":1.0");
        fs::create_directories(interface / "tty" / name);
        fs::create_symlink("../../../../../../bus/usb/drivers/cdc_acm", interface / "driver");
        fs::create_symlink("../../../" + usb + ":1.0", interface / "tty" / name / "device");
        fs::create_symlink("../../devices/pci0000:00/usb1/" + usb + "/" + usb + ":1.0/tty/" + name,
                           fs::path(Sys()) / "class/tty" / name);
        Number(name, interface / "tty" / name);
        return device;
    }

    // A device node as the kernel's devtmpfs makes it: a character device of
    // the number `ofTty` has (a planted device is a plain file until then).
    // Only root may make one; false otherwise.
    bool MakeNode(const std::string& device, const std::string& ofTty) {
        const std::string& number = numbers_.at(ofTty);
        const unsigned minorNumber = static_cast<unsigned>(std::stoul(number.substr(4)));
        fs::remove(device);
        return mknod(device.c_str(), S_IFCHR | 0600, makedev(188, minorNumber)) == 0;
    }

    // A UART on the mainboard: a tty with a driver, but no USB.
    std::string PlantUart(const std::string& name) {
        const std::string device = Dev() + "/" + name;
        std::ofstream(device).flush();
        const fs::path port = fs::path(Sys()) / "devices/platform/serial8250/tty" / name;
        fs::create_directories(port);
        fs::create_symlink("../../../../bus/platform/drivers/serial8250", port / "driver");
        fs::create_symlink(port, fs::path(Sys()) / "class/tty" / name);
        fs::create_directory_symlink(port, port / "device");
        return device;
    }

    // As the tool names it: by the tty's class link, the way people know it.
    std::string TimerFile(const std::string& name) const {
        return Sys() + "/class/tty/" + name + "/device/latency_timer";
    }

private:
    // The tty's device number, in its dev file and the kernel's link for the
    // number: major 188 (USB serial), minors in planting order.
    void Number(const std::string& name, const fs::path& tty) {
        const std::string number = "188:" + std::to_string(nextMinor_++);
        std::ofstream(tty / "dev") << number << "\n";
        fs::create_directories(Sys() + "/dev/char");
        fs::create_symlink(fs::relative(tty, Sys() + "/dev/char"), Sys() + "/dev/char/" + number);
        numbers_[name] = number;
    }

    fs::path Hub() const { return fs::path(Sys()) / "devices/pci0000:00/usb1"; }

    std::string NextUsbDevice(const std::optional<Ids>& ids) {
        const std::string usb = "1-" + std::to_string(++usbDevices_);
        fs::create_directories(Hub() / usb);
        if (ids) WriteIds(Hub() / usb, *ids);
        return usb;
    }

    static void WriteIds(const fs::path& dir, const Ids& ids) {
        fs::create_directories(dir);
        std::ofstream(dir / "idVendor") << ids.vendor;
        if (ids.product) std::ofstream(dir / "idProduct") << *ids.product;
    }

    TempDir root_{"korvalith-adapters"};
    int usbDevices_ = 0;
    int nextMinor_ = 0;
    std::map<std::string, std::string> numbers_;
};

// Without idVendor and idProduct above the tty the driver names the chip.
TEST(AdapterTimerOf, ReadsTheChipDriverAndTimerOfEachKindOfDevice) {
    AdapterTree tree;
    struct Case {
        std::string name, driver;
        std::optional<std::string> timer;
        std::string chip;
        bool hasTimer;
        std::optional<int> ms;
    };
    const std::vector<Case> cases = {
        {"ttyUSB0", "ftdi_sio", "16\n", "FTDI", true, 16},
        {"ttyUSB1", "ftdi_sio", "1\n", "FTDI", true, 1},
        {"ttyUSB2", "cp210x", std::nullopt, "CP210x", false, std::nullopt},
        {"ttyUSB3", "ch341", std::nullopt, "CH340", false, std::nullopt},
        {"ttyUSB10", "pl2303", std::nullopt, "PL2303", false, std::nullopt},
        // What the file holds is not trusted: not a number, out of range, too long.
        {"ttyUSB4", "ftdi_sio", "16ms\n", "FTDI", true, std::nullopt},
        {"ttyUSB5", "ftdi_sio", "256\n", "FTDI", true, std::nullopt},
        {"ttyUSB6", "ftdi_sio", std::string(4096, '1'), "FTDI", true, std::nullopt},
        {"ttyUSB7", "ftdi_sio", "", "FTDI", true, std::nullopt},
        // A driver this tool does not know, but with a timer: read all the same.
        {"ttyUSB8", "newchip", "8\n", "", true, 8},
    };
    for (const Case& c : cases) tree.Plant(c.name, c.driver, c.timer);
    for (const Case& c : cases) {
        const auto adapter = AdapterTimerOf(tree.Dev() + "/" + c.name, tree.Sys());
        ASSERT_TRUE(adapter) << c.name;
        EXPECT_EQ(adapter->driver, c.driver) << c.name;
        EXPECT_EQ(adapter->chip, c.chip) << c.name;
        EXPECT_EQ(adapter->hasTimer, c.hasTimer) << c.name;
        EXPECT_EQ(adapter->timerMs, c.ms) << c.name;
        EXPECT_EQ(adapter->timerPlace, c.timer ? tree.TimerFile(c.name) : "") << c.name;
    }
    // Through a by-id link the tty's own name counts.
    fs::create_directories(tree.Dev() + "/serial/by-id");
    fs::create_symlink("../../ttyUSB0", tree.Dev() + "/serial/by-id/usb-FTDI_FT232R-if00-port0");
    const auto linked =
        AdapterTimerOf(tree.Dev() + "/serial/by-id/usb-FTDI_FT232R-if00-port0", tree.Sys());
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->timerMs, 16);

    // Not a USB adapter, or nothing the kernel knows of: nothing to say.
    EXPECT_FALSE(AdapterTimerOf(tree.PlantUart("ttyS0"), tree.Sys()));
    EXPECT_FALSE(AdapterTimerOf(tree.Dev() + "/ttyUSB9", tree.Sys()));
    EXPECT_FALSE(AdapterTimerOf("/dev/ttyUSB0", "/nonexistent-sys"));
}

// The USB device's IDs name the chip, whatever driver serves it; the driver
// only where they name no chip or can't be read.
TEST(AdapterTimerOf, TakesTheChipFromTheUsbIdsOfTheDeviceAboveTheTty) {
    using Ids = AdapterTree::Ids;
    AdapterTree tree;
    struct Case {
        std::string name;
        std::string device;
        std::string driver;
        std::string chip;
        bool hasTimer;
        std::optional<int> ms;
    };
    const std::vector<Case> cases = {
        // As the kernel writes them: lower case, a line end after.
        {"ftdi", tree.Plant("ttyUSB0", "ftdi_sio", "16\n", Ids{"0403\n", "6001\n"}), "ftdi_sio",
         "FTDI", true, 16},
        {"cp210x", tree.Plant("ttyUSB1", "cp210x", std::nullopt, Ids{"10c4\n", "ea60\n"}), "cp210x",
         "CP210x", false, std::nullopt},
        {"ch340", tree.Plant("ttyUSB2", "ch341", std::nullopt, Ids{"1a86\n", "7523\n"}), "ch341",
         "CH340", false, std::nullopt},
        {"pl2303", tree.Plant("ttyUSB3", "pl2303", std::nullopt, Ids{"067b\n", "23a3\n"}), "pl2303",
         "PL2303", false, std::nullopt},
        {"upper case", tree.Plant("ttyUSB4", "cp210x", std::nullopt, Ids{"10C4\n", "EA70\n"}),
         "cp210x", "CP210x", false, std::nullopt},
        // A chip on a driver of no row's: cdc_acm serves some of one maker's.
        {"acm chip", tree.PlantAcm("ttyACM0", Ids{"1a86\n", "55d4\n"}), "cdc_acm", "CH340", false,
         std::nullopt},
        // IDs of no row's: the driver serves its family under other makers' IDs too.
        {"other product", tree.Plant("ttyUSB5", "cp210x", std::nullopt, Ids{"10c4\n", "8a2a\n"}),
         "cp210x", "CP210x", false, std::nullopt},
        {"other vendor", tree.Plant("ttyUSB6", "ftdi_sio", "8\n", Ids{"0856\n", "ac01\n"}),
         "ftdi_sio", "FTDI", true, 8},
        // A USB tty that neither the IDs nor the driver name: an adapter of no known chip.
        {"acm board", tree.PlantAcm("ttyACM1", Ids{"2341\n", "0043\n"}), "cdc_acm", "", false,
         std::nullopt},
        {"modem", tree.Plant("ttyUSB7", "option", std::nullopt, Ids{"12d1\n", "1001\n"}), "option",
         "", false, std::nullopt},
        // IDs that can't be read: the driver decides.
        {"bad vendor", tree.Plant("ttyUSB8", "ftdi_sio", "2\n", Ids{"040g\n", "6001\n"}),
         "ftdi_sio", "FTDI", true, 2},
        {"no product", tree.Plant("ttyUSB9", "cp210x", std::nullopt, Ids{"0403\n", std::nullopt}),
         "cp210x", "CP210x", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto adapter = AdapterTimerOf(c.device, tree.Sys());
        ASSERT_TRUE(adapter) << c.name;
        EXPECT_EQ(adapter->driver, c.driver) << c.name;
        EXPECT_EQ(adapter->chip, c.chip) << c.name;
        // The row's, that the timer and the advice are decided by.
        EXPECT_EQ(adapter->family ? adapter->family->name : std::string_view(), c.chip) << c.name;
        EXPECT_EQ(adapter->hasTimer, c.hasTimer) << c.name;
        EXPECT_EQ(adapter->timerMs, c.ms) << c.name;
    }

    // IDs that can't be read make no USB device of a driver no row has; nor
    // does the search go on to the hub above, whose IDs can be read.
    const std::string unread[] = {
        tree.Plant("ttyUSB20", "option", std::nullopt, Ids{"12d1\n", "10011\n"}),
        tree.Plant("ttyUSB21", "option", std::nullopt,
                   Ids{"12d1" + std::string(4096, '0'), "1001\n"}),
        tree.Plant("ttyUSB22", "option", std::nullopt, Ids{"", "1001\n"}),
        tree.PlantAcm("ttyACM20", Ids{"2341\n", "00 43\n"}),
    };
    for (const std::string& device : unread)
        EXPECT_FALSE(AdapterTimerOf(device, tree.Sys())) << device;
}

// ports in process, on the planted machine, as text and as JSON. Port 1 and
// Port 2 are planted too, so that no port of this machine is opened.
class PortsOnPlantedMachine : public testing::Test {
protected:
    void SetUp() override {
        setenv("KORVALITH_PORT1", (tree.Dev() + "/ttyUSB0").c_str(), 1);
        setenv("KORVALITH_PORT2", (tree.Dev() + "/ttyUSB9").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KORVALITH_PORT1");
        unsetenv("KORVALITH_PORT2");
    }
    std::string Run(bool json) {
        cli::Invocation invocation;
        invocation.command = "ports";
        invocation.json = json;
        invocation.devDir = tree.Dev();
        invocation.sysRoot = tree.Sys();
        std::ostringstream out, err;
        cli::Console console(out, err);
        console.stdoutTaken = json;
        code = cli::RunPorts(invocation, console);
        return out.str();
    }
    AdapterTree tree;
    int code = -1;
};

TEST_F(PortsOnPlantedMachine, ExplainsAHighTimerWithItsCostAndTheWaysToLowerIt) {
    const std::string ftdi =
        tree.Plant("ttyUSB0", "ftdi_sio", "16\n", AdapterTree::Ids{"0403\n", "6001\n"});
    const std::string low =
        tree.Plant("ttyUSB1", "ftdi_sio", "2\n", AdapterTree::Ids{"0403\n", "6015\n"});
    tree.Plant("ttyUSB2", "cp210x", std::nullopt, AdapterTree::Ids{"10c4\n", "ea60\n"});

    const std::string text = Run(false);
    ASSERT_EQ(code, cli::kExitDone) << text;
    const std::string timer = tree.TimerFile("ttyUSB0");
    EXPECT_THAT(text, HasSubstr("  " + ftdi + "  group "));
    EXPECT_THAT(text, HasSubstr("    driver ftdi_sio, FTDI chip\n"
                                "    latency timer: 16 ms (" +
                                timer +
                                ")\n"
                                "      FTDI holds each answer from the unit up to 16 ms: a full "
                                "image (1665 packets, 34.7 s at the line's speed) can take up to "
                                "26.6 s longer. Set it to 2 ms:\n"));
    EXPECT_THAT(text, HasSubstr("        now, until it is plugged in again: sudo korvalith-cli "
                                "ports tune " +
                                ftdi + "\n"));
    EXPECT_THAT(text, HasSubstr("        or: echo 2 | sudo tee " + timer + "\n"));
    EXPECT_THAT(text, HasSubstr("        for good, a udev rule: echo 'ACTION==\"add\", "
                                "SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                                "ATTR{latency_timer}=\"2\"' | sudo tee "
                                "/etc/udev/rules.d/99-korvalith-latency.rules\n"));
    // A timer already low gets no advice; a chip without one is named.
    EXPECT_THAT(text, HasSubstr("    latency timer: 2 ms (" + tree.TimerFile("ttyUSB1") + ")\n  " +
                                tree.Dev() + "/ttyUSB2"));
    EXPECT_THAT(text, Not(HasSubstr("ports tune " + low)));
    EXPECT_THAT(text, HasSubstr("    driver cp210x, CP210x chip\n"
                                "    latency timer: none; CP210x passes short answers on by "
                                "itself, nothing to set\n"));

    const auto doc = nlohmann::json::parse(Run(true));
    ASSERT_EQ(doc["devices"].size(), 3u);
    const auto& high = doc["devices"][0]["adapter"];
    EXPECT_EQ(high["chip"], "FTDI");
    EXPECT_EQ(high["driver"], "ftdi_sio");
    EXPECT_EQ(high["latencyTimerMs"], 16);
    EXPECT_EQ(high["latencyTimerPlace"], timer);
    EXPECT_EQ(high["latencyTimerHigh"], true);
    EXPECT_EQ(high["advisedLatencyTimerMs"], 2);
    EXPECT_NEAR(high["fullImageCostSeconds"].get<double>(), 1665 * 0.016, 1e-9);
    EXPECT_THAT(high["toLowerIt"][0].get<std::string>(), HasSubstr("ports tune " + ftdi));
    EXPECT_EQ(doc["devices"][1]["adapter"]["latencyTimerHigh"], false);
    EXPECT_TRUE(doc["devices"][1]["adapter"]["toLowerIt"].empty());
    EXPECT_EQ(doc["devices"][2]["adapter"]["hasLatencyTimer"], false);
    EXPECT_TRUE(doc["devices"][2]["adapter"]["latencyTimerMs"].is_null());
}

// A chip on a driver that serves many makers' boards is named by its IDs.
TEST_F(PortsOnPlantedMachine, NamesTheChipOfAnAdapterOnCdcAcmByItsUsbIds) {
    const std::string acm = tree.PlantAcm("ttyACM0", AdapterTree::Ids{"1a86\n", "55d4\n"});
    const std::string text = Run(false);
    ASSERT_EQ(code, cli::kExitDone) << text;
    EXPECT_THAT(text, HasSubstr("  " + acm + "  group "));
    EXPECT_THAT(text, HasSubstr("    driver cdc_acm, CH340 chip\n"
                                "    latency timer: none; CH340 passes short answers on by "
                                "itself, nothing to set\n"));
    const auto doc = nlohmann::json::parse(Run(true));
    ASSERT_EQ(doc["devices"].size(), 1u);
    EXPECT_EQ(doc["devices"][0]["adapter"]["chip"], "CH340");
    EXPECT_EQ(doc["devices"][0]["adapter"]["hasLatencyTimer"], false);
}

TEST_F(PortsOnPlantedMachine, ADriverNameWithControlCharactersReachesTheTerminalEscaped) {
    tree.Plant("ttyUSB0", "evil\x1b[2J", "16\n");
    const std::string text = Run(false);
    EXPECT_THAT(text, Not(HasSubstr("\x1b")));
    EXPECT_THAT(text, HasSubstr("driver evil\\x1B[2J"));
    EXPECT_EQ(nlohmann::json::parse(Run(true))["devices"][0]["adapter"]["driver"], "evil\x1b[2J");
}

// ports tune in process: it writes the advised value into the driver's file,
// refuses what has no timer, and changes nothing without the right.
class PortsTune : public testing::Test {
protected:
    std::pair<int, std::string> Tune(const std::string& device, bool json = false) {
        cli::Invocation invocation;
        invocation.command = "ports tune";
        invocation.operands = {device};
        invocation.sysRoot = tree.Sys();
        invocation.json = json;
        std::ostringstream out, err;
        cli::Console console(out, err);
        console.stdoutTaken = json;
        const int code = cli::RunPortsTune(invocation, console);
        return {code, out.str() + err.str()};
    }
    AdapterTree tree;
};

TEST_F(PortsTune, SetsTheTimerAndSaysHowLongItHolds) {
    const std::string device = tree.Plant("ttyUSB0", "ftdi_sio", "16\n");
    if (!tree.MakeNode(device, "ttyUSB0")) GTEST_SKIP() << "making a device node needs root";
    const auto [code, text] = Tune(device);
    EXPECT_EQ(code, cli::kExitDone) << text;
    EXPECT_EQ(TempDir::Read(tree.TimerFile("ttyUSB0")), "2\n");
    EXPECT_THAT(text, HasSubstr("latency timer set from 16 ms to 2 ms (" +
                                tree.TimerFile("ttyUSB0") + ")"));
    EXPECT_THAT(text, HasSubstr("until the adapter is plugged in again"));

    // Once low, nothing more to do; the JSON tells the same.
    const auto again = Tune(device, true);
    EXPECT_EQ(again.first, cli::kExitDone);
    const auto doc = nlohmann::json::parse(again.second);
    EXPECT_EQ(doc["changed"], false);
    EXPECT_EQ(doc["latencyTimerMs"], 2);
}

TEST_F(PortsTune, RefusesAChipWithoutATimerAndADeviceThatIsNoAdapter) {
    const std::string cp210x = tree.Plant("ttyUSB2", "cp210x", std::nullopt);
    const std::string pl2303 =
        tree.Plant("ttyUSB3", "pl2303", std::nullopt, AdapterTree::Ids{"067b\n", "2303\n"});
    const std::string acm = tree.PlantAcm("ttyACM0", AdapterTree::Ids{"2341\n", "0043\n"});
    if (!tree.MakeNode(cp210x, "ttyUSB2")) GTEST_SKIP() << "making a device node needs root";
    ASSERT_TRUE(tree.MakeNode(pl2303, "ttyUSB3"));
    ASSERT_TRUE(tree.MakeNode(acm, "ttyACM0"));
    const struct {
        std::string device;
        const char* says;
    } cases[] = {
        {cp210x, "CP210x has no latency timer to set"},
        {pl2303, "PL2303 has no latency timer to set"},
        {acm, "not a USB adapter with a latency timer"},
        {tree.PlantUart("ttyS0"), "not a USB adapter with a latency timer"},
        {tree.Dev() + "/ttyUSB7", "not a USB adapter with a latency timer"},
    };
    for (const auto& c : cases) {
        const auto [code, text] = Tune(c.device);
        EXPECT_EQ(code, cli::kExitPort) << c.device;
        EXPECT_THAT(text, HasSubstr(c.says)) << c.device;
    }
}

TEST_F(PortsTune, WithoutTheRightItSaysSoAndChangesNothing) {
    const std::string device = tree.Plant("ttyUSB0", "ftdi_sio", "16\n");
    if (!tree.MakeNode(device, "ttyUSB0")) GTEST_SKIP() << "making a device node needs root";
    const std::string file = tree.TimerFile("ttyUSB0");
    // As the kernel's file is root's, 0644: another user may read, not write.
    int code = -1;
    std::string text;
    if (geteuid() == 0) {
        int pipe_[2];
        ASSERT_EQ(pipe(pipe_), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
            const auto [c, t] = Tune(device);
            (void)!write(pipe_[1], t.data(), t.size());
            _exit(c);
        }
        close(pipe_[1]);
        char buffer[4096];
        ssize_t got;
        while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
        close(pipe_[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        code = WEXITSTATUS(status);
        ASSERT_NE(code, 99) << "can't become another user";
    } else {
        fs::permissions(file, fs::perms(0444));
        std::tie(code, text) = Tune(device);
    }
    EXPECT_EQ(code, cli::kExitPort) << text;
    EXPECT_THAT(text, HasSubstr("changing the latency timer takes root: run sudo korvalith-cli "
                                "ports tune; nothing was changed"));
    EXPECT_EQ(TempDir::Read(file), "16\n");
}

// The timer written is the one of the tty the device node is, by its device
// number: a name that only looks like a tty's (a URL ending in ttyS0, a
// plain file called ttyUSB0) never reaches this machine's sysfs.
TEST_F(PortsTune, TunesOnlyTheTtyWhoseDeviceNumberTheNodeHas) {
    const std::string usb0 = tree.Plant("ttyUSB0", "ftdi_sio", "16\n");
    const std::string usb1 = tree.Plant("ttyUSB1", "ftdi_sio", "16\n");

    // A plain file by a tty's name is no tty.
    auto [code, text] = Tune(usb0);
    EXPECT_EQ(code, cli::kExitPort);
    EXPECT_THAT(text, HasSubstr("not a character device, so not a USB adapter with a latency "
                                "timer; nothing to change"));
    EXPECT_EQ(TempDir::Read(tree.TimerFile("ttyUSB0")), "16\n");

    // A node by another name (a fixture's own) is the tty of its number.
    const std::string fixture = tree.Dev() + "/fixture1";
    if (!tree.MakeNode(fixture, "ttyUSB1")) GTEST_SKIP() << "making a device node needs root";
    std::tie(code, text) = Tune(fixture);
    EXPECT_EQ(code, cli::kExitDone) << text;
    EXPECT_EQ(TempDir::Read(tree.TimerFile("ttyUSB1")), "2\n");
    EXPECT_EQ(TempDir::Read(tree.TimerFile("ttyUSB0")), "16\n");

    // A number no tty has, and a tty whose own number is another.
    ASSERT_EQ(mknod((tree.Dev() + "/stray").c_str(), S_IFCHR | 0600, makedev(188, 99)), 0);
    std::tie(code, text) = Tune(tree.Dev() + "/stray");
    EXPECT_EQ(code, cli::kExitPort);
    EXPECT_THAT(text, HasSubstr("the kernel serves no tty as its device number 188:99"));
    ASSERT_TRUE(tree.MakeNode(usb0, "ttyUSB0"));
    std::ofstream(tree.Sys() + "/class/tty/ttyUSB0/dev") << "188:7\n";
    std::tie(code, text) = Tune(usb0);
    EXPECT_EQ(code, cli::kExitPort);
    EXPECT_THAT(text, HasSubstr("the kernel's tty ttyUSB0 is not its device number 188:0"));
    EXPECT_EQ(TempDir::Read(tree.TimerFile("ttyUSB0")), "16\n");
}

// A device on the network has its adapter on the machine that serves it:
// refused by name, given or assigned, whatever the name ends with.
TEST_F(PortsTune, RefusesANetworkDeviceWhateverItsNameEndsWith) {
    const std::string device = tree.Plant("ttyUSB0", "ftdi_sio", "16\n");
    if (!tree.MakeNode(device, "ttyUSB0")) GTEST_SKIP() << "making a device node needs root";
    for (const std::string& url :
         {"tcp://10.0.0.7:4001/" + device, std::string("rfc2217://fixture:2217/ttyUSB0"),
          "tcp://10.0.0.7:4001" + device}) {
        const auto [code, text] = Tune(url);
        EXPECT_EQ(code, cli::kExitUsage) << url;
        EXPECT_THAT(text, HasSubstr(": is a network device (" + url.substr(0, url.find("://") + 3) +
                                    "): ports tune sets the latency timer of a USB adapter on "
                                    "this machine"))
            << url;
    }
    // Port 1 assigned to such a device.
    ASSERT_EQ(setenv("KORVALITH_PORT1", ("tcp://10.0.0.7:4001/" + device).c_str(), 1), 0);
    const auto [code, text] = Tune("1");
    unsetenv("KORVALITH_PORT1");
    EXPECT_EQ(code, cli::kExitPort);
    EXPECT_THAT(text, HasSubstr("is a network device (tcp://)"));
    const auto json = Tune("rfc2217://fixture:2217/ttyUSB0", true);
    EXPECT_EQ(json.first, cli::kExitUsage);
    EXPECT_EQ(TempDir::Read(tree.TimerFile("ttyUSB0")), "16\n");
}

}  // namespace
}  // namespace korvalith::test
