#include "tests/support/ser2net_process.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/local_port.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace korvalith::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// True when a socket listens on 127.0.0.1:port. Read from the kernel's table
// rather than by connecting: a test connection would open the serial device
// behind ser2net, and its close could still hold the device when the real
// client comes.
bool ListensOnLoopback(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;  // TCP_LISTEN
    }
    return false;
}

std::string Ser2netBinary() {
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return "";
}

}  // namespace

Ser2netProcess::Ser2netProcess(const Options& options) : protocol_(options.protocol) {
    try {
        dir_ = std::make_unique<TempDir>("korvalith-ser2net");
    } catch (const std::exception& e) {
        error_ = std::string("cannot make a folder for ser2net: ") + e.what();
        return;
    }
    for (int attempt = 0; attempt < 3 && !Running(); ++attempt) {
        const int port = FreeLocalPort();
        if (port == 0) {
            error_ = "no free port on 127.0.0.1";
            return;
        }
        if (Start(options, port)) {
            port_ = port;
            error_.clear();
        }
    }
}

Ser2netProcess::~Ser2netProcess() { Stop(); }

std::string Ser2netProcess::Url() const {
    return std::string(protocol_ == kRfc2217 ? "rfc2217" : "tcp") +
           "://127.0.0.1:" + std::to_string(port_);
}

bool Ser2netProcess::Start(const Options& options, int port) {
    const std::string binary = Ser2netBinary();
    if (binary.empty()) {
        error_ = "ser2net is not installed (scripts/setup.sh installs it)";
        return false;
    }
    const std::string config = dir_->Path("ser2net.yaml");
    {
        std::ofstream out(config);
        out << "connection: &unit\n"
            << "  accepter: " << (options.protocol == kRfc2217 ? "telnet(rfc2217)," : "")
            << "tcp,127.0.0.1," << port << "\n"
            << "  connector: serialdev," << options.device << ",19200n81,local\n"
            << "  options:\n"
            << "    chardelay: " << (options.charDelay ? "true" : "false") << "\n";
        if (!out) {
            error_ = "cannot write " + config;
            return false;
        }
    }
    const std::string output = dir_->Path("output.txt");
    const std::string pidFile = dir_->Path("ser2net.pid");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -n: stay in the foreground; -u: no UUCP lock files; -P: its pid file
    // here rather than in /run, so that several can run at once.
    std::vector<std::string> args{binary, "-n", "-u", "-P", pidFile, "-c", config};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        error_ = "cannot start " + binary + ": " + std::strerror(spawned);
        return false;
    }
    if (AwaitListening(port)) return true;
    Stop();
    return false;
}

bool Ser2netProcess::AwaitListening(int port) {
    const auto deadline = Clock::now() + milliseconds(5000);
    while (Clock::now() < deadline) {
        if (ListensOnLoopback(port)) return true;
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "ser2net ended at start: " + Output();
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    error_ =
        "ser2net did not listen on 127.0.0.1:" + std::to_string(port) + " within 5 s: " + Output();
    return false;
}

void Ser2netProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
}

void Ser2netProcess::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + milliseconds(3000);
    while (Clock::now() < deadline) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    Kill();
}

std::string Ser2netProcess::Output() const {
    return dir_ ? TempDir::Read(dir_->Path("output.txt")) : "";
}

}  // namespace korvalith::test
