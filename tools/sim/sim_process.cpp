#include "tools/sim/sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvalith::sim {
namespace {

using std::chrono::milliseconds;

int StatusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Reads up to the first line end, waiting at most `timeout` in all; the
// simulator flushes its first line at once.
std::string ReadFirstLine(int fd, milliseconds timeout, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (true) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error =
                "korvalith-sim printed no line within " + std::to_string(timeout.count()) + " ms";
            return {};
        }
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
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

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

SimProcess::SimProcess(std::vector<std::string> args, std::string binary) {
    char stderrTemplate[] = "/tmp/korvalith-sim-stderr-XXXXXX";
    const int stderrFd = mkstemp(stderrTemplate);
    stderrPath_ = stderrTemplate;
    if (stderrFd < 0) {
        error_ = std::string("cannot make a file for its stderr: ") + std::strerror(errno);
        stderrPath_.clear();
        return;
    }
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        close(stderrFd);
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(stderrFd);
    if (spawned != 0) {
        pid_ = -1;
        error_ = "cannot start " + binary + ": " + std::strerror(spawned);
    } else {
        slavePath_ = ReadFirstLine(out[0], milliseconds(5000), error_);
    }
    close(out[0]);
}

SimProcess::~SimProcess() {
    if (pid_ > 0 && status_ == -2) {
        kill(pid_, SIGKILL);
        int raw = 0;
        waitpid(pid_, &raw, 0);
    }
    if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

int SimProcess::WaitExit(milliseconds timeout) {
    if (pid_ <= 0) return -1;
    if (status_ != -2) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) return status_ = StatusOf(raw);
        std::this_thread::sleep_for(milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return -2;
}

int SimProcess::Stop() {
    if (pid_ <= 0) return -1;
    if (status_ != -2) return status_;
    kill(pid_, SIGTERM);
    const int status = WaitExit(milliseconds(5000));
    if (status != -2) return status;
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    return status_ = -1;
}

std::string SimProcess::Stderr() const { return ReadWholeFile(stderrPath_); }

}  // namespace korvalith::sim
