#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvalith::bench {

// How to start a korvalith-cli: the program and its words before the
// tool's own, the environment it needs, and how it names the simulator's
// line and a file.
struct CliLauncher {
    std::string name;                  // for the figures: "korvalith-cli.exe under wine"
    std::vector<std::string> command;  // {"wine", ".../korvalith-cli.exe"}
    std::vector<std::pair<std::string, std::string>> env;
    std::string winePrefix;  // not empty: the line is mapped there as COMn
};

// One `flash` of the tool against korvalith-sim --line-rate, timed by the
// simulator's clock from the arrival of the first PROGRAM_WRITE packet to the
// arrival of JUMP: the tool's start, its connect and its reading of the file
// lie outside.
struct CliDownload {
    std::string error;  // empty when the tool flashed and the simulator logged it
    int exitCode = -1;
    double seconds = 0;
    std::string memoryHex;  // the simulator's --memory-out
};

CliDownload RunCliDownload(const CliLauncher& launcher, const std::string& simPath,
                           const std::string& hexPath, const std::string& dir);

}  // namespace korvalith::bench
