#pragma once

// Runs korvalith-cli (or the virtual unit) as a child process, the way a
// production script would, and captures what it prints.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace korvalith::test {

struct ProcessResult {
    int exitCode = -1;  // -1: killed or did not end in time
    std::string out;
    std::string err;
};

// A signal sent to the program once every text of `seenOnStdout` has appeared
// there; or, with closeStdout, the reading end of its stdout closed then, as a
// reader that has read what it wanted (head -1) closes it.
struct SignalWhen {
    std::vector<std::string> seenOnStdout;
    int signal = 0;  // 0: none
    bool closeStdout = false;
};

// Runs the program to its end (at most `limit`), with `env` added to the
// environment. stdin is /dev/null.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::pair<std::string, std::string>>& env = {},
                         std::chrono::milliseconds limit = std::chrono::milliseconds(30000),
                         const SignalWhen& when = {});

// The command-line tool built next to the tests.
ProcessResult RunCli(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {});

// A program that runs beside the test until destroyed (SIGTERM, then wait),
// whose first stdout line is read at start.
class BackgroundProcess {
public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Empty when the program printed no line within the wait.
    const std::string& FirstLine() const { return firstLine_; }
    // Stops it and gives its exit code (-1 when it had to be killed).
    int Stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string firstLine_;
};

// A program run beside the test whose stdout and stderr go to files, watched
// as it runs: the test waits for what it prints, signals it, and waits for
// its end. The destructor kills one still running.
class WatchedProcess {
public:
    WatchedProcess(const std::string& program, const std::vector<std::string>& args);
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    std::string Out() const { return TempDir::Read(files_.Path("out")); }
    std::string Err() const { return TempDir::Read(files_.Path("err")); }
    // Waits until `holds` is true of its stdout so far, at most `limit`.
    template <typename Holds>
    bool WaitForOut(Holds holds, std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!holds(Out())) {
            if (std::chrono::steady_clock::now() > end) return false;
            Nap();
        }
        return true;
    }
    void Signal(int signal) const;
    // Its exit code (128 + n after a death by signal n); -1 when it still
    // runs after `limit` (it is killed then).
    int Wait(std::chrono::milliseconds limit);

private:
    static void Nap();

    TempDir files_;
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

}  // namespace korvalith::test
