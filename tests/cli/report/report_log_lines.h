#pragma once

// Hand-made --log lines for the report's tests: a record as flash writes it,
// with the fields a case cares about set.

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/cli/report/log_summary.h"
#include "tools/cli/report/log_to_summary.h"

namespace korvalith::test {

struct Attempt {
    std::string time = "2026-12-15T09:00:00.000Z";
    std::string host = "line7";
    std::string port = "/dev/ttyUSB0";
    std::string result = "done";
    int exitCode = 0;
    double seconds = 35.0;
    int words = 26625;
    int packets = 1665;
    std::string file = "fw.hex";
    std::string sha256 = "5f1c0e2b";
};

// An attempt at `time` on `host` and `port`; one that did not end done sent
// no words.
inline Attempt At(const std::string& time, const std::string& host, const std::string& port,
                  const std::string& result = "done", int exitCode = 0, double seconds = 35.0) {
    Attempt a;
    a.time = time;
    a.host = host;
    a.port = port;
    a.result = result;
    a.exitCode = exitCode;
    a.seconds = seconds;
    if (result != "done") a.packets = a.words = 0;
    return a;
}

// One line, without its LF, in the writer's field order.
inline std::string RecordLine(const Attempt& a) {
    nlohmann::ordered_json entry;
    entry["time"] = a.time;
    entry["host"] = a.host;
    entry["port"] = a.port;
    entry["byId"] = "";
    const bool connected = a.result != "port";
    entry["bootLoaderVersion"] = connected ? nlohmann::ordered_json("1.4") : nullptr;
    entry["applicationVersion"] = connected ? nlohmann::ordered_json("3.3") : nullptr;
    entry["file"] = a.file;
    entry["sha256"] = a.sha256;
    entry["wordsSent"] = a.words;
    entry["packetsSent"] = a.packets;
    entry["result"] = a.result;
    entry["exitCode"] = a.exitCode;
    entry["seconds"] = a.seconds;
    return entry.dump();
}

inline std::string LogOf(const std::vector<Attempt>& attempts) {
    std::string text;
    for (const Attempt& a : attempts) text += RecordLine(a) + "\n";
    return text;
}

// The logs' texts read one after the other into a summary, as "log1",
// "log2", ...
inline void ReadLogs(const std::vector<std::string>& texts, cli::LogSummary& summary,
                     const cli::ReportWindow& window = {}) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::istringstream in(texts[i]);
        cli::ReadLog(in, "log" + std::to_string(i + 1), window, summary);
    }
}

}  // namespace korvalith::test

namespace korvalith::test {

// An eight-hour shift on two stations, as the page shows it in the README:
// one port keeps failing, one adapter is slow, the firmware changes in the
// afternoon. The same every time; `results` counts what it holds by result
// (done, port, unit, file, stopped, other).
struct ShiftLog {
    std::string text;
    std::array<int, 6> results{};
    int attempts = 0;
};

inline ShiftLog MakeShiftLog() {
    ShiftLog shift;
    std::uint32_t state = 20261215;
    auto random = [&state] {  // a small linear congruential generator: the same on every machine
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    };
    const std::vector<std::pair<std::string, std::string>> ports = {{"line7-a", "/dev/ttyUSB0"},
                                                                    {"line7-a", "/dev/ttyUSB1"},
                                                                    {"line7-a", "/dev/ttyUSB2"},
                                                                    {"line7-b", "/dev/ttyUSB0"},
                                                                    {"line7-b", "/dev/ttyUSB1"}};
    for (int i = 0; i < 400; ++i) {
        const auto& [host, port] = ports[static_cast<std::size_t>(random() * 5) % 5];
        const int second = 6 * 3600 + i * 72 + static_cast<int>(random() * 60);
        char time[40];
        std::snprintf(time, sizeof time, "2026-12-15T%02d:%02d:%02d.%03dZ", second / 3600,
                      second / 60 % 60, second % 60, static_cast<int>(random() * 1000));
        Attempt a;
        a.time = time;
        a.host = host;
        a.port = port;
        const double draw = random();
        std::size_t result = 0;
        if (host == "line7-b" && port == "/dev/ttyUSB1" && draw < 0.2) {
            result = 2;
        } else if (draw < 0.03) {
            result = 1;
        } else if (draw < 0.04) {
            result = 4;
        }
        static constexpr const char* kWords[] = {"done", "port", "unit", "file", "stopped"};
        static constexpr int kCodes[] = {0, 3, 4, 5, 130};
        a.result = kWords[result];
        a.exitCode = kCodes[result];
        a.seconds = 34.9 - 0.4 * std::log(1 - random());
        if (port == "/dev/ttyUSB2" && host == "line7-a") a.seconds *= 1.15;
        if (result != 0) {
            a.words = result == 1 ? 0 : 1000;
            a.packets = result == 1 ? 0 : 63;
            a.seconds = result == 1 ? 0.02 : 3 + 5 * random();
        }
        if (i >= 300) {
            a.file = "/srv/firmware/korvalith-3.4.hex";
            a.sha256 = "77ab12cc03d94f0e5b1a2c6e8f90d1b3c4a5e6f708192a3b4c5d6e7f80911a2b";
        } else {
            a.file = "/srv/firmware/korvalith-3.3.hex";
            a.sha256 = "5f1c0e2b9a8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29180f7e6d5c4b3a291807";
        }
        shift.text += RecordLine(a) + "\n";
        ++shift.results[result];
        ++shift.attempts;
    }
    return shift;
}

}  // namespace korvalith::test
