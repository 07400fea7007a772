#include <algorithm>

#include <windows.h>

#include "tools/cli/output/terminal_columns.h"

namespace korvalith::cli {

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::clamp(columns, 20, 1000) : 80;
}

}  // namespace korvalith::cli
