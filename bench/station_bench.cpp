// A production station's shift in small: korvalith-cli station on eight
// fixtures, each a korvalith-sim --fixture at the line rate, forty units put
// in and taken out with faults among them (a NAK, a line dropped and a unit
// taken out mid-download, a fixture whose device vanishes and returns).
// Reports and checks:
//   - every unit flashed exactly once (the simulators' own logs: one first
//     packet per unit put in), a result event and a --log record each;
//   - the station's counts against report's over its log;
//   - from a new unit's first answer to its first packet, and from its
//     putting in to its first answer (the handshake's pace);
//   - the station's own CPU (/proc) per port, while every fixture waits and
//     while units are flashed.
//
//     station_bench [--sim PATH] [--cli PATH]
//
// Exit status 0 when every check holds and every first packet goes out
// within 1 s of the unit's first answer; 1 otherwise.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/tool_run.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"

namespace {

using namespace korvalith;
using std::chrono::milliseconds;

constexpr int kFixtures = 8;
constexpr double kFirstPacketGoalSeconds = 1.0;

// Five units a fixture; the faults, and what the station must make of them.
// An operator takes a unit out half a second after its result and puts the
// next one in 1.5 s later, beyond the station's quiet gap of 1 s.
const char* const kScripts[kFixtures] = {
    "unit\nunit fault=nak:5\nunit\nunit\nunit\n",
    "unit\nunit\nunit out=packet:30 vanish=800\nunit\nunit\n",
    "unit\nunit out=packet:20\nunit\nunit\nunit\n",
    "unit\nunit\nunit\nunit hold=300 vanish=1500\nunit\n",
    "unit\nunit\nunit\nunit\nunit\n",
    "unit\nunit\nunit jump=silent\nunit\nunit\n",
    "unit\nunit\nunit\nunit\nunit\n",
    "unit\nunit\nunit\nunit\nunit versions=1.4,3.5\n",
};
// The swap takes 1.5 to 2 s, spread so that units arrive at every point of
// the station's handshake cycle.
std::string Swap(int unit) { return " after=" + std::to_string(1500 + unit * 97 % 500); }
constexpr const char* kQuietGapMs = "1000";
constexpr int kUnits = 40;
constexpr int kExpectedFailures = 3;

struct Stamped {
    double seconds;
    std::string what;
};

// The simulator's --verbose lines: "korvalith-sim [   12.345] WHAT".
std::vector<Stamped> SimLog(const std::string& text) {
    std::vector<Stamped> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        double seconds = 0;
        int at = 0;
        if (std::sscanf(line.c_str(), "korvalith-sim [%lf] %n", &seconds, &at) == 1 && at > 0) {
            lines.push_back({seconds, line.substr(static_cast<std::size_t>(at))});
        }
    }
    return lines;
}

struct UnitTimes {
    int firstPackets = 0;
    double putIn = -1, firstAnswer = -1, firstPacket = -1;
};

std::vector<UnitTimes> UnitsOf(const std::vector<Stamped>& log) {
    std::vector<UnitTimes> units;
    for (const Stamped& line : log) {
        if (line.what.starts_with("fixture: unit ") && line.what.ends_with(" put in")) {
            units.push_back({0, line.seconds, -1, -1});
        } else if (units.empty()) {
            continue;
        } else if (line.what.starts_with("CONNECT: CONNECT_REPLY")) {
            if (units.back().firstAnswer < 0) units.back().firstAnswer = line.seconds;
        } else if (line.what.starts_with("PROGRAM_WRITE packet 1 ")) {
            if (++units.back().firstPackets == 1) units.back().firstPacket = line.seconds;
        }
    }
    return units;
}

long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

std::vector<nlohmann::json> EventsOf(const std::string& out, const std::string& kind) {
    std::vector<nlohmann::json> events;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.value("event", "") == kind) events.push_back(event);
    }
    return events;
}

double Median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string simBinary = KORVALITH_SIM_BINARY;
    std::string cliBinary = KORVALITH_CLI_BINARY;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sim") simBinary = argv[i + 1];
        if (option == "--cli") cliBinary = argv[i + 1];
    }
    test::TempDir dir("korvalith-station-bench");
    std::vector<std::unique_ptr<sim::SimProcess>> sims;
    std::vector<std::string> args = {"station",  KORVALITH_SAMPLE_HEX,  "--json",
                                     "--log",    dir.Path("shift.log"), "--quiet-gap",
                                     kQuietGapMs};
    for (int i = 0; i < kFixtures; ++i) {
        std::string script;
        std::istringstream lines(kScripts[i]);
        int unit = 0;
        for (std::string line; std::getline(lines, line);) {
            script += line + Swap(i * 5 + unit++) + "\n";
        }
        const std::string scriptFile = dir.Write("fixture" + std::to_string(i) + ".txt", script);
        const std::string link = dir.Path("fixture" + std::to_string(i));
        sims.push_back(std::make_unique<sim::SimProcess>(
            std::vector<std::string>{"--fixture", scriptFile, "--line-rate", "--link", link,
                                     "--verbose"},
            simBinary));
        if (!sims.back()->Running()) {
            std::printf("station_bench: the simulator did not start: %s\n%s",
                        sims.back()->Error().c_str(), sims.back()->Stderr().c_str());
            return 1;
        }
        args.insert(args.end(), {"--port", link});
    }

    const auto started = std::chrono::steady_clock::now();
    test::WatchedProcess station(cliBinary, args);
    const long ticksAtStart = CpuTicks(station.Pid());
    const bool allResults = station.WaitForOut(
        [](const std::string& out) { return EventsOf(out, "result").size() >= kUnits; },
        milliseconds(120000));
    const auto lastResult = std::chrono::steady_clock::now();
    const long ticksAtLastResult = CpuTicks(station.Pid());
    // Every fixture empty now: the station only shakes hands.
    std::this_thread::sleep_for(milliseconds(3000));
    const long ticksAfterWaiting = CpuTicks(station.Pid());
    station.Signal(SIGINT);
    const int exitCode = station.Wait(milliseconds(20000));

    bool ok = allResults && exitCode == 0;
    const std::string out = station.Out();
    const auto results = EventsOf(out, "result");
    const auto ends = EventsOf(out, "end");
    int passed = 0, failed = 0;
    double flashingSeconds = 0;
    for (const auto& result : results) {
        (result["result"] == "pass" ? passed : failed) += 1;
        flashingSeconds += result["seconds"].get<double>();
    }
    std::printf(
        "station_bench: %d fixtures, %zu results of %d units: %d passed, %d failed "
        "(%d failures scripted); exit %d\n",
        kFixtures, results.size(), kUnits, passed, failed, kExpectedFailures, exitCode);
    ok = ok && static_cast<int>(results.size()) == kUnits && failed == kExpectedFailures;

    int flashedOnce = 0, units = 0;
    std::vector<double> answerToPacket, putInToAnswer;
    for (auto& unit : sims) {
        for (const UnitTimes& times : UnitsOf(SimLog(unit->Stderr()))) {
            ++units;
            flashedOnce += times.firstPackets == 1;
            if (times.firstAnswer >= 0 && times.firstPacket >= 0) {
                answerToPacket.push_back(times.firstPacket - times.firstAnswer);
                putInToAnswer.push_back(times.firstAnswer - times.putIn);
            }
        }
    }
    const double worstAnswerToPacket =
        answerToPacket.empty() ? -1
                               : *std::max_element(answerToPacket.begin(), answerToPacket.end());
    std::printf("  units put in %d, each flashed exactly once: %d\n", units, flashedOnce);
    std::printf("  first answer to first packet: median %.3f s, worst %.3f s (goal %.1f s)\n",
                Median(answerToPacket), worstAnswerToPacket, kFirstPacketGoalSeconds);
    std::printf(
        "  put in to first answer: median %.3f s, worst %.3f s\n", Median(putInToAnswer),
        putInToAnswer.empty() ? -1 : *std::max_element(putInToAnswer.begin(), putInToAnswer.end()));
    ok = ok && units == kUnits && flashedOnce == kUnits && worstAnswerToPacket >= 0 &&
         worstAnswerToPacket <= kFirstPacketGoalSeconds;

    const std::string logText = bench::ReadWholeFile(dir.Path("shift.log"));
    const auto records = std::count(logText.begin(), logText.end(), '\n');
    const bench::ToolRun report =
        bench::RunMeasured(cliBinary, {"report", "--json", dir.Path("shift.log")}, dir.Dir());
    const auto summary = nlohmann::json::parse(report.out, nullptr, false);
    const int reportDone = summary.is_object() ? summary["results"].value("done", -1) : -1;
    const int reportAttempts = summary.is_object() ? summary.value("attempts", -1) : -1;
    const int boardPassed = ends.empty() ? -1 : ends.back().value("passed", -1);
    const int boardFailed = ends.empty() ? -1 : ends.back().value("failed", -1);
    std::printf("  log records %ld; station passed %d failed %d; report done %d of %d\n",
                static_cast<long>(records), boardPassed, boardFailed, reportDone, reportAttempts);
    ok = ok && records == kUnits && boardPassed == reportDone &&
         boardPassed + boardFailed == reportAttempts;

    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double shiftSeconds = std::chrono::duration<double>(lastResult - started).count();
    const double waitingShare = (ticksAfterWaiting - ticksAtLastResult) / tick / 3.0 / kFixtures;
    const double shiftCpu = (ticksAtLastResult - ticksAtStart) / tick;
    // The shift's CPU over the port-seconds spent flashing: an upper bound
    // of a flashing port's share, the handshakes of the waiting ones in it.
    std::printf(
        "  station CPU per port: %.2f %% of a core while waiting; while flashing at most "
        "%.2f %% (%.2f s of CPU over %.0f port-seconds of flashing in a %.1f s shift)\n",
        100 * waitingShare, 100 * shiftCpu / flashingSeconds, shiftCpu, flashingSeconds,
        shiftSeconds);
    std::printf("station_bench: %s\n", ok ? "ok" : "FAILED");
    if (!ok) std::printf("station's stderr:\n%s\n", station.Err().c_str());
    return ok ? 0 : 1;
}
