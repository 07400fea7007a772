#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/cli/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/stop_signals.h"

int main(int argc, char** argv) {
    using namespace korvalith::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const Console console{std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
    InstallStopHandlers();
    try {
        return RunCli(args, console);
    } catch (const std::exception& e) {
        std::cerr << "korvalith-cli: internal error: " << e.what() << '\n';
        return kExitInternal;
    }
}
