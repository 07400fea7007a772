// korvalith-cli report over a log it makes: 100,000 records of a month on
// twenty stations (four ports each, five firmware, some failures, some lines
// torn), then four times as many. Each log is summed up as JSON and as a page,
// each run a child process timed by the wall clock, its peak memory from
// wait4. The report must count what the log holds, and its memory must not
// grow with the log: the larger log's peak at most 1.25 times the smaller's.
//
//     report_bench [--records N]

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/tool_run.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMemoryGoal = 1.25;

// MakeLog's own tally, which main holds against the report. A torn line counts in torn alone, not
// in records, and results is indexed like kResults in MakeLog, so results[2] is the number of
// "unit". When the log can't be opened every count stays zero, which main notices as records
// differing from n.
struct Made {
    std::size_t records = 0;
    std::size_t torn = 0;
    std::array<std::size_t, 5> results{};  // done port unit file stopped
    std::uintmax_t bytes = 0;
};

// A month of attempts, a little out of order as several stations' files
// put together are.
Made MakeLog(const std::string& path, std::size_t records) {
    Made made;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return made;
    // The seed is fixed, so the same --records gives the same log again.
    std::uint64_t state = 20261215;
    // A linear congruential step that relies on unsigned overflow wrapping. The top 53 bits over
    // 2^53 give a number from 0 up to but not including 1, so random() * 20 cut to an int is 0 to
    // 19, never 20.
    auto random = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    static constexpr const char* kResults[] = {"done", "port", "unit", "file", "stopped"};
    static constexpr int kCodes[] = {0, 3, 4, 5, 130};
    const long long start = 1796000000;  // a Tuesday in 2026, UTC
    // At 100,000 records this is 25.92 s. The random 0 to 600 s added to each time below is far
    // more, so a record can land behind some that follow it, up to about 23 places on.
    const double spacing = 30.0 * 86400 / static_cast<double>(records);
    for (std::size_t i = 0; i < records; ++i) {
        const auto when =
            static_cast<long long>(start + spacing * static_cast<double>(i) + 600 * random());
        const std::time_t seconds = when;
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char time[40];
        std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &utc);
        const int station = static_cast<int>(random() * 20);
        const int port = static_cast<int>(random() * 4);
        const int firmware = static_cast<int>(random() * 5);
        const double draw = random();
        // The number indexes kResults and kCodes alike, so the two must keep the same order. A
        // draw of 0.95 is past 0.93 but below 0.96: it gives 2, logged as "unit" with exit code 4.
        const std::size_t result = draw < 0.93   ? 0
                                   : draw < 0.96 ? 2
                                   : draw < 0.98 ? 1
                                   : draw < 0.99 ? 4
                                                 : 3;
        const bool done = result == 0;
        // Drawn for failures too, though they log 3.0 s, so each record uses the same number of
        // draws whatever its result.
        double attempt = 34.9 + 0.5 * random();
        if (station == 7 && port == 2) attempt *= 1.2;  // a slow adapter
        // station * 4 + port runs from 0 to 79, one byId for each port. The firmware number goes
        // into both the file name and the zero-padded sha256, so both tell the same five apart.
        // Keep random() to one call among these arguments: C++ leaves their order of evaluation
        // open, and a second call could make the log depend on the compiler.
        std::fprintf(file,
                     "{\"time\":\"%s.%03dZ\",\"host\":\"station-%02d\",\"port\":\"/dev/"
                     "ttyUSB%d\",\"byId\":\"usb-FTDI_FT232R_USB_UART_A%05d-if00-port0\","
                     "\"bootLoaderVersion\":\"1.4\",\"applicationVersion\":\"3.3\",\"file\":\"/srv/"
                     "firmware/korvalith-3.%d.hex\",\"sha256\":\"%064d\",\"wordsSent\":%d,"
                     "\"packetsSent\":%d,\"result\":\"%s\",\"exitCode\":%d,\"seconds\":%.3f}\n",
                     time, static_cast<int>(random() * 1000), station, port, station * 4 + port,
                     firmware, firmware, done ? 26625 : 800, done ? 1665 : 50, kResults[result],
                     kCodes[result], done ? attempt : 3.0);
        ++made.results[result];
        ++made.records;
        // Now and then a line cut short by a full disk.
        if (i % 10007 == 5000) {
            // Cut off inside a string, so it can't parse as JSON, but ended with a newline so that
            // the next record keeps its own line. 100,000 records get ten of these, the first
            // after i = 5000 and the last after i = 95063.
            std::fputs("{\"time\":\"2026-12-15T09:00:00.000Z\",\"host\":\"stati\n", file);
            ++made.torn;
        }
    }
    // Closing writes out what is still buffered, so it has to come before the size is read from
    // the end position.
    std::fclose(file);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    made.bytes = static_cast<std::uintmax_t>(in.tellg());
    return made;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "report_bench: %s\n", what.c_str());
    return 1;
}

// The best of three runs: the machine is shared.
korvalith::bench::ToolRun Best(const std::vector<std::string>& args, const std::string& dir) {
    korvalith::bench::ToolRun best;
    for (int i = 0; i < 3; ++i) {
        korvalith::bench::ToolRun run =
            korvalith::bench::RunMeasured(KORVALITH_CLI_BINARY, args, dir);
        // A failed run goes back at once, so the caller can report its exit code.
        if (run.exitCode != 0) return run;
        if (i == 0 || run.wallSeconds < best.wallSeconds) {
            const long peak = std::max(best.peakKiB, run.peakKiB);
            best = std::move(run);
            best.peakKiB = peak;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t records = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            records = std::strtoul(argv[++i], nullptr, 10);
        } else {
            return Fail("usage: report_bench [--records N]");
        }
    }
    korvalith::test::TempDir dir("korvalith-report-bench");
    std::printf("korvalith-cli report: JSON and page, best of 3 runs each\n");
    long peaks[2] = {0, 0};
    for (int size = 0; size < 2; ++size) {
        const std::size_t n = records * (size == 0 ? 1 : 4);
        const std::string log = dir.Path("log" + std::to_string(n) + ".log");
        const Made made = MakeLog(log, n);
        if (made.records != n) return Fail("can't write " + log);

        const korvalith::bench::ToolRun json = Best({"--json", "report", log}, dir.Dir().string());
        if (json.exitCode != 0)
            return Fail("report --json gave " + std::to_string(json.exitCode) + ": " + json.err);
        // With exceptions off, bad JSON becomes a discarded value, which is_object() turns down
        // before any key is looked up. The 80 below is twenty stations times four ports, so a
        // --records too small to draw every pair fails this check.
        const auto document = nlohmann::json::parse(json.out, nullptr, false);
        if (!document.is_object() || document["attempts"] != made.records ||
            document["notRecords"]["count"] != made.torn ||
            document["results"]["done"] != made.results[0] ||
            document["results"]["unit"] != made.results[2] || document["stations"].size() != 80 ||
            document["firmware"].size() != 5) {
            return Fail("the report does not count what the log holds");
        }
        const std::string page = dir.Path("page.html");
        const korvalith::bench::ToolRun html =
            Best({"report", "--html", page, log}, dir.Dir().string());
        if (html.exitCode != 0) return Fail("report --html gave " + std::to_string(html.exitCode));

        const double mb = static_cast<double>(made.bytes) / 1e6;
        std::printf("\n%zu records (%.1f MB, %zu torn lines):\n", made.records, mb, made.torn);
        std::printf("  --json:   %.3f s (%.0f records/s, %.0f MB/s), CPU %.3f s, peak %.1f MB\n",
                    json.wallSeconds, static_cast<double>(made.records) / json.wallSeconds,
                    mb / json.wallSeconds, json.cpuSeconds, json.peakKiB / 1024.0);
        std::printf("  --html:   %.3f s, CPU %.3f s, peak %.1f MB (text and a page of %.0f kB)\n",
                    html.wallSeconds, html.cpuSeconds, html.peakKiB / 1024.0,
                    static_cast<double>(korvalith::bench::ReadWholeFile(page).size()) / 1000);
        peaks[size] = std::max(json.peakKiB, html.peakKiB);
    }
    // Peaks of 20480 and 24576 KiB would give 1.20 and pass; anything above 1.25 makes the exit
    // status 1.
    const double growth = static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]);
    const bool met = growth <= kMemoryGoal;
    std::printf("\npeak memory, 4x the records: %.2f x (goal <= %.2f): %s\n", growth, kMemoryGoal,
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
