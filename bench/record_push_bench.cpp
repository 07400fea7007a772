// korvalith-cli record push of a long outage's log: 10,000 records (by
// default) that a station kept while the line's database was away, sent to
// a PostgreSQL server of the benchmark's own, then the same log again (every
// record already there). Each push is a child process timed by the wall
// clock. The database must hold exactly the log's records after both: one
// record stored twice, or one lost, fails the run; the times are reported.
//
//     record_push_bench [--records N]
//
// The server is the tests' throwaway one (no fsync), so the figures are the
// tool's and the protocol's, not a disk's.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/tool_run.h"
#include "line/record/attempt_id.h"
#include "line/record/attempt_record.h"
#include "tests/support/postgres_server.h"
#include "tests/support/temp_dir.h"

namespace {

using korvalith::bench::RunMeasured;
using korvalith::bench::ToolRun;

bool MakeLog(const std::string& path, long records) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    static constexpr const char* kResults[] = {"done", "done", "done", "unit", "port"};
    static constexpr int kCodes[] = {0, 0, 0, 4, 3};
    const korvalith::line::UtcMillis start = 1797580800000;  // 2026-12-18, UTC
    bool written = true;
    for (long i = 0; i < records && written; ++i) {
        korvalith::line::AttemptRecord r;
        r.time = start + i * 37000;
        r.host = "station-" + std::to_string(i % 8);
        r.port = "/dev/ttyUSB" + std::to_string(i % 4);
        r.byId = "";
        r.bootLoaderVersion = "2.1";
        r.applicationVersion = "1.07";
        r.file = "/srv/firmware/app-1.08.hex";
        r.sha256 = std::string(64, 'c');
        r.wordsSent = 26625;
        r.packetsSent = 1665;
        r.result = kResults[i % 5];
        r.exitCode = kCodes[i % 5];
        r.seconds = 35.2 + static_cast<double>(i % 7) / 10;
        r.id = korvalith::line::NewAttemptId();
        r.station = "line-2 station " + std::to_string(i % 8);
        r.operatorName = "shift-b";
        r.lot = "L-2026-118";
        const std::string line = korvalith::line::AttemptLine(r) + "\n";
        written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    }
    return std::fclose(file) == 0 && written;
}

// What the push said it did, from its --json document.
bool Pushed(const ToolRun& run, long read, long added, long there) {
    if (run.exitCode != 0) return false;
    const auto doc = nlohmann::json::parse(run.out, nullptr, false);
    return !doc.is_discarded() && doc.value("recordsRead", -1L) == read &&
           doc.value("new", -1L) == added && doc.value("alreadyThere", -1L) == there &&
           doc.value("linesSkipped", -1L) == 0;
}

int Run(long records) {
    korvalith::test::PostgresServer server;
    server.Run("CREATE DATABASE records");
    const std::string address = server.Address("records");
    korvalith::test::TempDir dir("korvalith-push-bench");
    const std::string log = dir.Path("outage.log");
    if (!MakeLog(log, records)) {
        std::fprintf(stderr, "record_push_bench: can't write %s\n", log.c_str());
        return 1;
    }

    const ToolRun init =
        RunMeasured(KORVALITH_CLI_BINARY, {"record", "init", address}, dir.Dir().string());
    if (init.exitCode != 0) {
        std::fprintf(stderr, "record_push_bench: record init failed (%d): %s\n", init.exitCode,
                     init.err.c_str());
        return 1;
    }

    std::printf("record push: %ld records of an outage to PostgreSQL on 127.0.0.1\n", records);
    const std::vector<std::string> push = {"record", "push", log, "--to", address, "--json"};
    bool ok = true;
    struct Pass {
        const char* what;
        long added;
        long there;
    };
    for (const Pass& pass : {Pass{"all new", records, 0}, Pass{"all there already", 0, records}}) {
        const ToolRun run = RunMeasured(KORVALITH_CLI_BINARY, push, dir.Dir().string());
        const bool right = Pushed(run, records, pass.added, pass.there);
        std::printf("  %-18s %7.2f s wall  %8.0f records/s  %5.2f s CPU  peak %ld KiB  %s\n",
                    pass.what, run.wallSeconds,
                    run.wallSeconds > 0 ? static_cast<double>(records) / run.wallSeconds : 0.0,
                    run.cpuSeconds, run.peakKiB, right ? "ok" : "WRONG");
        if (!right) std::fprintf(stderr, "%s%s\n", run.out.c_str(), run.err.c_str());
        ok = ok && right;
    }

    const std::string held =
        server.Run("SELECT count(*), count(DISTINCT id) FROM attempts", "records");
    const std::string expected = std::to_string(records) + "|" + std::to_string(records) + "\n";
    std::printf("  the database holds %s", held.c_str());
    if (held != expected) {
        std::fprintf(stderr, "record_push_bench: expected %s", expected.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    long records = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
            records = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: record_push_bench [--records N]\n");
            return 2;
        }
    }
    if (records < 1 || records > 10000000) {
        std::fprintf(stderr, "record_push_bench: --records takes 1 to 10000000\n");
        return 2;
    }
    try {
        return Run(records);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "record_push_bench: %s\n", e.what());
        return 1;
    }
}
