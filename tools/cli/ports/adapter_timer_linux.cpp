#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tools/cli/ports/adapter_timer.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

// The USB serial drivers, by the chip family they serve; cdc_acm serves
// modems and boards of many makers, none with a timer.
const std::map<std::string, std::string>& UsbSerialDrivers() {
    static const std::map<std::string, std::string> drivers = {
        {"ftdi_sio", "FTDI"}, {"cp210x", "CP210x"}, {"ch341", "CH340"},
        {"pl2303", "PL2303"}, {"cdc_acm", ""},
    };
    return drivers;
}

// A sysfs attribute is a few bytes; more than that is not the attribute.
std::optional<std::string> ReadSmallFile(const fs::path& path, int& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::array<char, 16> buffer{};
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    error = got < 0 ? errno : 0;
    (void)close(fd);
    if (got < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(got));
}

// The tty's name as the kernel knows it: by-id and other links followed.
std::string TtyName(const std::string& device) {
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    return (ec ? fs::path(device) : target).filename().string();
}

// The adapter behind the tty the kernel calls `name`.
std::optional<AdapterTimer> AdapterTimerOfTty(const std::string& name, const std::string& sysRoot) {
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const fs::path node = fs::path(sysRoot) / "class" / "tty" / name / "device";
    std::error_code ec;
    const fs::path driverLink = fs::read_symlink(node / "driver", ec);
    const std::string driver = ec ? "" : driverLink.filename().string();
    const fs::path timerFile = node / "latency_timer";
    const bool timerThere = fs::exists(timerFile, ec);
    const auto known = UsbSerialDrivers().find(driver);
    if (known == UsbSerialDrivers().end() && !timerThere) return std::nullopt;

    AdapterTimer adapter;
    adapter.driver = driver;
    adapter.chip = known == UsbSerialDrivers().end() ? "" : known->second;
    adapter.hasTimer = timerThere || ChipHasLatencyTimer(adapter.chip);
    if (timerThere) {
        adapter.timerPlace = timerFile.string();
        int error = 0;
        if (const auto text = ReadSmallFile(timerFile, error)) {
            adapter.timerMs = ParseLatencyTimer(*text);
        }
    }
    return adapter;
}

// The tty the kernel serves as the character device numbered `number`, by
// the link it keeps for the number (/sys/dev/char/MAJ:MIN), and only when
// that tty's own dev file gives the same number; "" when none does.
std::string TtyOfNumber(dev_t number, const std::string& sysRoot, std::string& why) {
    const std::string numbers = std::to_string(major(number)) + ":" + std::to_string(minor(number));
    std::error_code ec;
    const fs::path entry = fs::canonical(fs::path(sysRoot) / "dev" / "char" / numbers, ec);
    if (ec) {
        why = "the kernel serves no tty as its device number " + numbers;
        return "";
    }
    const std::string name = entry.filename().string();
    int error = 0;
    const auto text = ReadSmallFile(fs::path(sysRoot) / "class" / "tty" / name / "dev", error);
    if (!text || *text != numbers + "\n") {
        why = "the kernel's tty " + name + " is not its device number " + numbers;
        return "";
    }
    return name;
}

}  // namespace

std::optional<AdapterTimer> AdapterTimerOf(const std::string& device, const std::string& sysRoot) {
    return AdapterTimerOfTty(TtyName(device), sysRoot);
}

std::vector<std::string> WaysToLowerTimer(const AdapterTimer& adapter, const std::string& device) {
    const std::string ms = std::to_string(kAdvisedLatencyTimerMs);
    std::vector<std::string> ways;
    ways.push_back("now, until it is plugged in again: sudo korvalith-cli ports tune " + device);
    if (!adapter.timerPlace.empty()) {
        ways.push_back("or: echo " + ms + " | sudo tee " + adapter.timerPlace);
    }
    const std::string driver = adapter.driver.empty() ? "ftdi_sio" : adapter.driver;
    ways.push_back(
        "for good, a udev rule: echo 'ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
        "DRIVER==\"" +
        driver + "\", ATTR{latency_timer}=\"" + ms +
        "\"' | sudo tee /etc/udev/rules.d/99-korvalith-latency.rules");
    ways.push_back("then: sudo udevadm control --reload-rules, and plug the adapter in again");
    return ways;
}

TuneResult TuneLatencyTimer(const std::string& device, const std::string& sysRoot) {
    TuneResult result;
    // The timer written is the one of the tty this device node is, by its
    // device number, not by a name that looks like a tty's (a URL ending in
    // ttyS0, a file called ttyUSB0).
    struct stat node {};
    if (stat(device.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) {
        result.outcome = TuneOutcome::kNoTimer;
        result.detail = "not a character device, so not a USB adapter with a latency timer";
        return result;
    }
    std::string why;
    const std::string tty = TtyOfNumber(node.st_rdev, sysRoot, why);
    if (tty.empty()) {
        result.outcome = TuneOutcome::kNoTimer;
        result.detail = "not a USB adapter with a latency timer (" + why + ")";
        return result;
    }
    const auto adapter = AdapterTimerOfTty(tty, sysRoot);
    if (!adapter || adapter->timerPlace.empty()) {
        result.outcome = TuneOutcome::kNoTimer;
        result.detail = adapter && !adapter->chip.empty()
                            ? adapter->chip + " has no latency timer to set"
                            : "not a USB adapter with a latency timer";
        return result;
    }
    result.beforeMs = adapter->timerMs;
    result.detail = adapter->timerPlace;
    if (adapter->timerMs && *adapter->timerMs > 0 && *adapter->timerMs <= kAdvisedLatencyTimerMs) {
        result.outcome = TuneOutcome::kAlreadyLow;
        return result;
    }
    const int fd =
        open(adapter->timerPlace.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const std::string text = std::to_string(kAdvisedLatencyTimerMs) + "\n";
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        const ssize_t put = write(fd, text.data(), text.size());
        if (put != static_cast<ssize_t>(text.size())) error = put < 0 ? errno : EIO;
        if (close(fd) != 0 && error == 0) error = errno;
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
        result.outcome = TuneOutcome::kNoRights;
    } else if (error != 0) {
        result.outcome = TuneOutcome::kFailed;
        result.detail += ": " + std::string(std::strerror(error));
    } else {
        result.outcome = TuneOutcome::kDone;
    }
    return result;
}

}  // namespace korvalith::cli
