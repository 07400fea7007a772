/*
 * Starts the simulator with its standard output on a pipe and takes the first line it prints as
 * the path to hand out. The constructor blocks until that line, an error or the timeout, and
 * reports failure through error_ instead of throwing. A child that started but printed no line
 * keeps its pid_, so Stop, which the destructor also calls, still ends it.
 */
#include "bench/sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvalith::bench {
namespace {

// Applied to each wait for a byte, so it limits silence, not the time for the whole line.
constexpr int kStartTimeoutMs = 5000;

// Reads up to the first line end; the simulator flushes its first line at once.
std::string ReadFirstLine(int fd, std::string& error) {
    std::string line;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, kStartTimeoutMs);
        if (ready == 0) {
            error = "korvalith-sim printed no line within 5 s";
            return {};
        }
        if (ready < 0 && errno == EINTR) continue;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = "korvalith-sim ended before printing its line";
            return {};
        }
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading: while it is open, a child that exits early
    // would never show as end of file.
    close(out[1]);
    if (spawned != 0) {
        pid_ = -1;
        close(out[0]);
        error_ = "cannot start " + program + ": " + std::strerror(spawned);
        return;
    }
    slavePath_ = ReadFirstLine(out[0], error_);
    close(out[0]);
}

SimProcess::~SimProcess() { Stop(); }

int SimProcess::Stop() {
    if (pid_ < 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t done;
    do done = waitpid(pid_, &status, 0);
    while (done < 0 && errno == EINTR);
    // Makes a second Stop, such as the destructor's, return -1 without signalling a process id
    // that may have been reused.
    pid_ = -1;
    return (done > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
}

}  // namespace korvalith::bench
