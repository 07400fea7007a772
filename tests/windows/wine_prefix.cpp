#include "tests/windows/wine_prefix.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvalith::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kWine = "/usr/bin/wine";
const char* const kWineserver = "/usr/bin/wineserver";
// Kept from the Windows programs: a display (wine runs headless) and the
// ports named for the Linux programs.
const char* const kWithheld[] = {
    "DISPLAY=", "WAYLAND_DISPLAY=", "KORVALITH_PORT1=", "KORVALITH_PORT2="};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

WinePrefix::WinePrefix(fs::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    fs::remove_all(dir_, ec);  // a run that was killed leaves its prefix behind
    fs::create_directories(dir_, ec);
    if (ec) {
        error_ = "can't create " + dir_.string() + ": " + ec.message();
        return;
    }
    // A persistent server first, so that every program of the run finds it;
    // wineboot then builds the prefix.
    const WineRun server = RunHere({kWineserver, "-p"}, {}, 30s);
    if (server.exitCode != 0) {
        error_ = "wineserver -p gave " + std::to_string(server.exitCode) + ": " + server.err;
        return;
    }
    const WineRun boot = RunHere({kWine, "wineboot", "-i"}, {}, 120s);
    if (boot.exitCode != 0)
        error_ = "wineboot -i gave " + std::to_string(boot.exitCode) + ": " + boot.err;
}

WinePrefix::~WinePrefix() {
    RunHere({kWineserver, "-k"}, {}, 30s);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

bool WinePrefix::MapComPort(const std::string& com, const std::string& device) {
    std::error_code ec;
    const fs::path link = dir_ / "dosdevices" / com;
    fs::remove(link, ec);
    fs::create_symlink(device, link, ec);
    if (ec) error_ = "can't map " + com + " to " + device + ": " + ec.message();
    return !ec;
}

void WinePrefix::UnmapComPort(const std::string& com) {
    std::error_code ec;
    fs::remove(dir_ / "dosdevices" / com, ec);
}

WineRun WinePrefix::Run(const std::string& exe, const std::vector<std::string>& args,
                        const Env& env, std::chrono::milliseconds limit) {
    std::vector<std::string> argv{kWine, exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunHere(argv, env, limit);
}

// Output goes to files, not pipes: wine's own background programs inherit
// the descriptors and would hold a pipe open after the program ended.
WineRun WinePrefix::RunHere(const std::vector<std::string>& argv, const Env& env,
                            std::chrono::milliseconds limit) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool drop = entry.starts_with("WINEPREFIX=") || entry.starts_with("WINEDEBUG=");
        for (const char* name : kWithheld) drop = drop || entry.starts_with(name);
        for (const auto& [name, value] : env) drop = drop || entry.starts_with(name + "=");
        if (!drop) envStrings.push_back(entry);
    }
    envStrings.push_back("WINEPREFIX=" + dir_.string());
    envStrings.push_back("WINEDEBUG=-all");
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);

    std::vector<char*> argp;
    for (const std::string& arg : argv) argp.push_back(const_cast<char*>(arg.c_str()));
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string outPath = (dir_ / "run.out").string();
    const std::string errPath = (dir_ / "run.err").string();

    WineRun result;
    const pid_t pid = fork();
    if (pid < 0) return result;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    } else if (done == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

}  // namespace korvalith::test
