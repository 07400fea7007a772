#pragma once

#include <string>
#include <vector>

namespace korvalith::bench {

// One run of a program as a child, with stdin from /dev/null and its output
// in files under `dir`, timed by the clock and by its own resource use.
struct ToolRun {
    int exitCode = -1;  // -1: it did not start, or a signal ended it
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system of the program
    long peakKiB = 0;       // its largest resident set
    std::string out;
    std::string err;
};

ToolRun RunMeasured(const std::string& program, const std::vector<std::string>& args,
                    const std::string& dir);

// The whole of a file's bytes; empty when it can't be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace korvalith::bench
