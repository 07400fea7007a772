#include <exception>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/cli/commands/commands.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/output/descriptor_output.h"
#include "tools/cli/output/stop_on_failed_write.h"
#include "tools/cli/output/text_encoding.h"
#include "tools/cli/stop_signals.h"
#include "tools/common/standard_streams.h"

namespace {

// Whether the progress bar may be drawn in place on stderr: a terminal that
// understands the escape that clears the line.
bool ErrIsTerminal() {
#ifdef _WIN32
    // A Windows console understands it only once asked to (Windows 10 and
    // later); elsewhere the progress goes out as plain lines.
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err == INVALID_HANDLE_VALUE || !GetConsoleMode(err, &mode)) return false;
    return SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

bool OutIsTerminal() {
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
    return isatty(STDOUT_FILENO) == 1;
#endif
}

#ifndef _WIN32
// std::cout and std::cerr through DescriptorOutput for as long as it lives;
// what they hold is out before the program ends.
class DescriptorStreams {
public:
    DescriptorStreams()
        : out_(STDOUT_FILENO),
          err_(STDERR_FILENO),
          oldOut_(std::cout.rdbuf(&out_)),
          oldErr_(std::cerr.rdbuf(&err_)) {}
    ~DescriptorStreams() {
        std::cout.flush();
        std::cerr.flush();
        std::cout.rdbuf(oldOut_);
        std::cerr.rdbuf(oldErr_);
    }
    DescriptorStreams(const DescriptorStreams&) = delete;
    DescriptorStreams& operator=(const DescriptorStreams&) = delete;

private:
    korvalith::cli::DescriptorOutput out_;
    korvalith::cli::DescriptorOutput err_;
    std::streambuf* oldOut_;
    std::streambuf* oldErr_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
    if (!korvalith::tools::OpenMissingStandardStreams("korvalith-cli")) {
        return korvalith::tools::kExitNoNullDevice;
    }
    using namespace korvalith::cli;
    const std::vector<std::string> args(argv + 1, argv + argc);
    InstallStopHandlers();
#ifndef _WIN32
    // A stop's signal cuts a write short: the stream goes on, not fails.
    const DescriptorStreams streams;
#endif
    StopOnFailedWrite watchedOut(std::cout.rdbuf());
    std::ostream out(&watchedOut);
    Console console{out, std::cerr, ErrIsTerminal()};
    console.outIsTerminal = OutIsTerminal();
    try {
        return RunCli(args, console);
    } catch (const std::exception& e) {
        std::cerr << "korvalith-cli: internal error: " << Printable(e.what()) << '\n';
        return kExitInternal;
    }
}
