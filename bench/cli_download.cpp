#include "bench/cli_download.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/child_process.h"
#include "tools/sim/sim_process.h"

namespace korvalith::bench {
namespace {

namespace fs = std::filesystem;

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

    std::vector<std::string> words(launcher.command.begin() + 1, launcher.command.end());
    words.insert(words.end(), {"--port", port, "flash", file});
    const test::ProcessResult run =
        test::RunProcess(launcher.command[0], words, launcher.env, std::chrono::minutes(10));
    result.exitCode = run.exitCode;
    sim.Stop();  // writes the memory out once more
    if (!comLink.empty()) {
        std::error_code ignored;
        fs::remove(comLink, ignored);
    }
    if (result.exitCode != 0) {
        result.error =
            launcher.name + " gave exit code " + std::to_string(result.exitCode) + ":\n" + run.err;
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
