#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

#include "tools/cli/output/terminal_columns.h"

namespace korvalith::cli {

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return std::clamp<int>(size.ws_col, 20, 1000);
}

}  // namespace korvalith::cli
