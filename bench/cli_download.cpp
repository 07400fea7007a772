#include "bench/cli_download.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/sim/sim_process.h"

extern char** environ;

namespace korvalith::bench {
namespace {

namespace fs = std::filesystem;

// Runs the program to its end with its output in logPath; its exit status,
// or -1 when it could not be started or did not exit.
int RunToEnd(const std::vector<std::string>& words,
             const std::vector<std::pair<std::string, std::string>>& env,
             const std::string& logPath) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = words;
    for (auto& word : copy) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string ReadFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return "";
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, got);
    }
    std::fclose(file);
    return text;
}

// The simulator's --verbose lines: "korvalith-sim [   12.345] WHAT".
bool Stamp(const std::string& line, const std::string& what, double& seconds) {
    int at = 0;
    if (std::sscanf(line.c_str(), "korvalith-sim [%lf] %n", &seconds, &at) != 1 || at == 0) {
        return false;
    }
    return line.compare(static_cast<std::size_t>(at), what.size(), what) == 0;
}

}  // namespace

CliDownload RunCliDownload(const CliLauncher& launcher, const std::string& simPath,
                           const std::string& hexPath, const std::string& dir) {
    CliDownload result;
    result.memoryHex = dir + "/cli_memory.hex";
    sim::SimProcess sim({"--line-rate", "--verbose", "--memory-out", result.memoryHex}, simPath);
    if (!sim.Running()) {
        result.error = "korvalith-sim did not start: " + sim.Error();
        return result;
    }

    std::string port = sim.SlavePath();
    std::string file = hexPath;
    fs::path comLink;
    if (!launcher.winePrefix.empty()) {
        const auto digits = port.find_last_not_of("0123456789") + 1;
        const int number = 10 + std::stoi(port.substr(digits)) % 240;
        comLink = fs::path(launcher.winePrefix) / "dosdevices" / ("com" + std::to_string(number));
        std::error_code ignored;
        fs::remove(comLink, ignored);
        fs::create_symlink(port, comLink);
        port = "COM" + std::to_string(number);
        file = "Z:" + hexPath;
    }

    std::vector<std::string> words = launcher.command;
    words.insert(words.end(), {"--port", port, "flash", file});
    const std::string logPath = dir + "/cli.log";
    result.exitCode = RunToEnd(words, launcher.env, logPath);
    sim.Stop();  // writes the memory out once more
    if (!comLink.empty()) {
        std::error_code ignored;
        fs::remove(comLink, ignored);
    }
    if (result.exitCode != 0) {
        result.error = launcher.name + " gave exit code " + std::to_string(result.exitCode) +
                       ":\n" + ReadFile(logPath);
        return result;
    }

    double first = -1, jump = -1, stamp = 0;
    std::istringstream lines(sim.Stderr());
    for (std::string line; std::getline(lines, line);) {
        if (first < 0 && Stamp(line, "PROGRAM_WRITE packet 1 ", stamp)) first = stamp;
        if (Stamp(line, "JUMP: ACK", stamp)) jump = stamp;
    }
    if (first < 0 || jump < first) {
        result.error = "the simulator logged no first packet and JUMP";
        return result;
    }
    result.seconds = jump - first;
    return result;
}

}  // namespace korvalith::bench
