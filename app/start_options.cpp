#include "app/start_options.h"

#include <string_view>

namespace korvalith {

StartRequest ReadStartOptions(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return StartRequest::kHelp;
        if (arg == "--version") return StartRequest::kVersion;
    }
    return StartRequest::kWindow;
}

const char* WindowUsageText() {
    return R"(Usage: korvalith [--help | --version]

The Korvalith service window: connects to the unit's boot loader on Port 1 or
Port 2, downloads firmware into the unit, and uploads, edits and downloads its
configuration. Each action reports in the window's status log.

Options:
  --help, -h  this text
  --version   the window's version

korvalith-cli ports shows which serial device Port 1 and Port 2 open; the
same operations for scripts are in korvalith-cli (korvalith-cli --help).
)";
}

}  // namespace korvalith
