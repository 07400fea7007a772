#include "tools/cli/ports/usb_details.h"

namespace korvalith::cli {

// This platform's serial devices are not looked up by their USB parents.
std::optional<UsbDetails> UsbDetailsOf(const std::string&) { return std::nullopt; }

}  // namespace korvalith::cli
