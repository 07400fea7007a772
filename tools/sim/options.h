#pragma once

#include <chrono>
#include <string>

#include "tools/sim/fault.h"
#include "tools/sim/virtual_unit.h"

namespace korvalith::sim {

struct Options {
    std::string linkPath;
    Versions versions = {'1', '4', '3', '3'};
    bool lineRate = false;
    std::chrono::microseconds writeTime{0};
    std::chrono::milliseconds adapterLatency{0};  // 0: no USB adapter on the line
    Fault fault;
    std::string memoryOut;
    std::string recordFile;
    std::string fixtureFile;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the command line was good
};

ParsedOptions ParseOptions(int argc, const char* const* argv);

// What --help prints.
std::string UsageText();

}  // namespace korvalith::sim
