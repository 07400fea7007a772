#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tools/cli/ports/adapter_timer.h"

namespace korvalith::cli {
namespace {

namespace fs = std::filesystem;

// A usb-serial driver's tty hangs from its port, the port from the USB
// interface, the interface from the USB device; cdc_acm's from the interface.
constexpr int kLevelsToUsbDevice = 3;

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

bool Within(const fs::path& path, const fs::path& root) {
    const auto [rootEnd, pathAt] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end() && pathAt != path.end();
}

// The IDs of the USB device the tty belongs to: the nearest directory at or
// above its device that has idVendor. The search ends there even when the
// IDs can't be read, rather than take a hub's further up.
std::optional<UsbIds> UsbIdsAbove(const fs::path& node, const std::string& sysRoot) {
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return std::nullopt;
    fs::path dir = fs::canonical(node, ec);
    if (ec) return std::nullopt;
    for (int level = 0; level < kLevelsToUsbDevice && Within(dir, root); ++level) {
        if (fs::exists(fs::symlink_status(dir / "idVendor", ec))) {
            int error = 0;
            const auto vendorText = ReadSmallFile(dir / "idVendor", error);
            const auto productText = ReadSmallFile(dir / "idProduct", error);
            if (!vendorText || !productText) return std::nullopt;
            auto vendor = ParseUsbIdAttribute(*vendorText);
            auto product = ParseUsbIdAttribute(*productText);
            if (!vendor || !product) return std::nullopt;
            return UsbIds{std::move(*vendor), std::move(*product)};
        }
        dir = dir.parent_path();
    }
    return std::nullopt;
}

// The driver a udev rule names: the adapter's, else its family's, else the
// first family's with a timer.
std::string RuleDriver(const AdapterTimer& adapter) {
    if (!adapter.driver.empty()) return adapter.driver;
    if (adapter.family != nullptr && !adapter.family->linuxDriver.empty())
        return std::string(adapter.family->linuxDriver);
    for (const AdapterChip& chip : AdapterChips()) {
        if (chip.holdsAnswersOnTimer && !chip.linuxDriver.empty())
            return std::string(chip.linuxDriver);
    }
    return "";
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
    const auto ids = UsbIdsAbove(node, sysRoot);
    const AdapterChip* family = ids ? ChipOfUsbIds(ids->vendorId, ids->productId) : nullptr;
    // A driver serves its family under more makers' IDs than the table holds.
    if (family == nullptr) family = ChipOfLinuxDriver(driver);
    if (!ids && family == nullptr && !timerThere) return std::nullopt;

    AdapterTimer adapter;
    adapter.driver = driver;
    adapter.family = family;
    if (family != nullptr) adapter.chip = std::string(family->name);
    adapter.hasTimer = timerThere || (family != nullptr && family->holdsAnswersOnTimer);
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
    const std::string driver = RuleDriver(adapter);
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
        result.detail = adapter && adapter->family != nullptr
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
