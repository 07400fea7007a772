// Flashes the full-capacity image into four korvalith-sim --line-rate at once
// with one korvalith-cli command, and into one alone, and reports:
//   - each unit's download time against the line limit (the simulator's
//     clock, from the first packet to JUMP, as line_rate_bench times the tool);
//   - the whole four-unit command against the one-unit command (wall clock,
//     from the tool's start to its exit);
//   - the tool's CPU time (user + system, from wait4) per unit, and that as a
//     share of one core over the run.
//
//     multi_unit_bench [--units N] [--sim PATH] [--cli PATH]
//
// Exit status 0 when every flash went through, every unit holds the image,
// each unit reaches 0.99 of the line limit and the whole run takes at most
// 1.02 times the one-unit run; 1 otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/full_image_hex.h"
#include "bench/tool_run.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"
#include "unit/hex_loader.h"
#include "unit/line_time.h"
#include "unit/programming.h"

namespace {

using namespace korvalith;
using Clock = std::chrono::steady_clock;

constexpr double kUnitGoal = 0.99;
constexpr double kWholeGoal = 1.02;

// The simulator's --verbose lines: "korvalith-sim [   12.345] WHAT".
bool Stamp(const std::string& line, const std::string& what, double& seconds) {
    int at = 0;
    if (std::sscanf(line.c_str(), "korvalith-sim [%lf] %n", &seconds, &at) != 1 || at == 0) {
        return false;
    }
    return line.compare(static_cast<std::size_t>(at), what.size(), what) == 0;
}

// From the first packet's arrival to JUMP's, by the simulator's clock; -1
// when it logged neither.
double DownloadSeconds(const sim::SimProcess& unit) {
    double first = -1, jump = -1, stamp = 0;
    std::istringstream lines(unit.Stderr());
    for (std::string line; std::getline(lines, line);) {
        if (first < 0 && Stamp(line, "PROGRAM_WRITE packet 1 ", stamp)) first = stamp;
        if (Stamp(line, "JUMP: ACK", stamp)) jump = stamp;
    }
    return first >= 0 && jump >= first ? jump - first : -1;
}

bool HoldsImage(const std::string& memoryHex) {
    static FirmwareImage written;  // too large for the stack
    if (LoadHexFile(memoryHex.c_str(), written) != 1) return false;
    std::vector<int> memory(0x10000, -1);
    for (std::uint32_t i = 0; i < written.wordCount; ++i) {
        memory[written.words[i].address] = written.words[i].byte0;
        memory[(written.words[i].address + 1u) & 0xFFFFu] = written.words[i].byte1;
    }
    for (std::size_t k = 0; k < bench::kFullImageWords * 2; ++k) {
        if (memory[bench::kFullImageStart + k] != bench::FullImageByte(k)) return false;
    }
    return true;
}

// Every byte on the line from the first packet to the arrival of JUMP: the
// whole download but JUMP and its answer.
long long BytesFromFirstPacketToJump(const FirmwareImage& image) {
    std::uint64_t packets = 0;
    ProgramPacket packet;
    for (std::size_t next = 0; next < image.wordCount;) {
        next = GatherPacket(image, next, packet);
        ++packets;
    }
    return static_cast<long long>(DownloadLineBytes(image.wordCount, packets)) - 4;
}

struct Units {
    std::vector<std::unique_ptr<sim::SimProcess>> sims;
    std::vector<std::string> memories;
};

bool StartUnits(int n, const std::string& simPath, const test::TempDir& dir, const std::string& tag,
                Units& units) {
    for (int i = 0; i < n; ++i) {
        units.memories.push_back(dir.Path(tag + "-memory" + std::to_string(i) + ".hex"));
        units.sims.push_back(std::make_unique<sim::SimProcess>(
            std::vector<std::string>{"--line-rate", "--verbose", "--memory-out",
                                     units.memories.back()},
            simPath));
        if (!units.sims.back()->Running()) {
            std::fprintf(stderr, "multi_unit_bench: korvalith-sim did not start: %s\n",
                         units.sims.back()->Error().c_str());
            return false;
        }
    }
    return true;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "multi_unit_bench: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string simPath = KORVALITH_SIM_BINARY;
    std::string cliPath = KORVALITH_CLI_BINARY;
    int unitCount = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sim" && i + 1 < argc) {
            simPath = argv[++i];
        } else if (arg == "--cli" && i + 1 < argc) {
            cliPath = argv[++i];
        } else if (arg == "--units" && i + 1 < argc && std::atoi(argv[i + 1]) >= 2) {
            unitCount = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: multi_unit_bench [--units N] [--sim PATH] [--cli PATH]\n");
            return 2;
        }
    }

    test::TempDir dir("korvalith-multi-bench");
    const std::string hexPath = dir.Path("full_image.hex");
    if (!bench::WriteFullImageHex(hexPath)) return Fail("cannot write " + hexPath);
    static FirmwareImage image;
    if (LoadHexFile(hexPath.c_str(), image) != 1) return Fail("LoadHexFile refused " + hexPath);
    const long long bytes = BytesFromFirstPacketToJump(image);
    const double lineLimit = static_cast<double>(bytes) * kSecondsPerByte;
    std::printf(
        "image:        %zu words, line limit %.3f s a unit (%lld bytes, first packet to "
        "JUMP)\n",
        static_cast<std::size_t>(image.wordCount), lineLimit, bytes);

    // One unit alone, then every unit at once, each with one command.
    bench::ToolRun alone, together;
    bool unitsMet = false;  // of the run with every unit at once
    for (const int n : {1, unitCount}) {
        Units units;
        if (!StartUnits(n, simPath, dir, std::to_string(n), units)) return 1;
        std::vector<std::string> args;
        for (const auto& unit : units.sims) args.insert(args.end(), {"--port", unit->SlavePath()});
        args.insert(args.end(), {"--quiet", "flash", hexPath});
        const bench::ToolRun run = bench::RunMeasured(cliPath, args, dir.Dir().string());
        std::vector<double> seconds;
        for (auto& unit : units.sims) {
            unit->Stop();  // writes the memory out once more
            seconds.push_back(DownloadSeconds(*unit));
        }
        if (run.exitCode != 0) {
            return Fail("korvalith-cli gave exit code " + std::to_string(run.exitCode) + ":\n" +
                        run.err);
        }
        std::printf("\n%d unit%s, one command:\n", n, n == 1 ? "" : "s at once");
        bool met = true;
        for (int i = 0; i < n; ++i) {
            if (seconds[i] <= 0) return Fail("a simulator logged no first packet and JUMP");
            if (!HoldsImage(units.memories[i]))
                return Fail("a unit's memory differs from the image");
            const double ratio = lineLimit / seconds[i];
            met = met && ratio >= kUnitGoal;
            std::printf("  unit %d:     %.3f s, %.4f of the line limit\n", i + 1, seconds[i],
                        ratio);
        }
        std::printf("  command:    %.3f s from start to exit\n", run.wallSeconds);
        std::printf("  CPU:        %.3f s in all, %.3f s a unit = %.2f %% of a core a unit\n",
                    run.cpuSeconds, run.cpuSeconds / n,
                    100.0 * run.cpuSeconds / n / run.wallSeconds);
        if (n == 1) {
            alone = run;
        } else {
            together = run;
            unitsMet = met;
            std::printf("  each unit at >= %.2f of the line limit: %s\n", kUnitGoal,
                        met ? "met" : "missed");
        }
    }
    const double whole = together.wallSeconds / alone.wallSeconds;
    std::printf("\nwhole run:    %.4f x the one-unit command (goal <= %.2f)\n", whole, kWholeGoal);
    return unitsMet && whole <= kWholeGoal ? 0 : 1;
}
