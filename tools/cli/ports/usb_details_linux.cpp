#include <memory>

#include <libudev.h>
#include <sys/stat.h>

#include "tools/cli/ports/usb_details.h"

namespace korvalith::cli {
namespace {

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

std::string Attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    return value ? value : "";
}

}  // namespace

// Asked of the kernel's device tree by device number, so it works also where
// no udev daemon keeps its database (containers, early boot).
std::optional<UsbDetails> UsbDetailsOf(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    const std::unique_ptr<udev, UdevDeleter> context{udev_new()};
    if (!context) return std::nullopt;
    const std::unique_ptr<udev_device, UdevDeleter> node{
        udev_device_new_from_devnum(context.get(), 'c', info.st_rdev)};
    if (!node) return std::nullopt;
    // Not owned: it lives as long as the node.
    udev_device* usb =
        udev_device_get_parent_with_subsystem_devtype(node.get(), "usb", "usb_device");
    if (usb == nullptr) return std::nullopt;
    return UsbDetails{Attribute(usb, "idVendor"), Attribute(usb, "idProduct"),
                      Attribute(usb, "manufacturer"), Attribute(usb, "product"),
                      Attribute(usb, "serial")};
}

}  // namespace korvalith::cli
