// The full-capacity image downloaded to korvalith-sim at the real line rate
// behind a modelled USB adapter (--adapter-latency), with the timer at 16 ms
// (the chips' default), at 2 ms (what korvalith-cli ports advises), at 1 ms,
// and with no adapter at all, one after the other in one run: each as time
// against the line limit, and against the download without an adapter.
//
//     adapter_latency_bench [--sim PATH]
//
// Exit status 0 when every download went through, the unit holds the image
// each time and the download at the advised timer takes at most 1.10 times
// the one without an adapter; 1 otherwise.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/full_image_hex.h"
#include "tests/support/temp_dir.h"
#include "tools/cli/ports/latency_timer.h"
#include "tools/cli/report/figure_text.h"
#include "tools/sim/sim_process.h"
#include "unit/boot_loader.h"
#include "unit/hex_loader.h"
#include "unit/line_time.h"
#include "unit/programming.h"
#include "unit/service_session.h"

namespace {

using namespace korvalith;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 1.10;  // the advised timer against no adapter

class ByteCount final : public LinkObserver {
public:
    void BytesWritten(const unsigned char*, int n) override { bytes += n; }
    void BytesRead(const unsigned char*, int n) override { bytes += n; }
    long long bytes = 0;
};

class NoProgress final : public ProgressSink {
public:
    void SetProgress(int) override {}
};

struct Run {
    int timerMs = 0;  // 0: no adapter
    double seconds = 0;
    double lineLimit = 0;
    std::string error;
};

double LoadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

Run Download(int timerMs, const std::string& simPath, const std::string& memoryPath,
             const FirmwareImage& image) {
    Run run;
    run.timerMs = timerMs;
    std::vector<std::string> args{"--line-rate", "--memory-out", memoryPath};
    if (timerMs > 0) args.insert(args.end(), {"--adapter-latency", std::to_string(timerMs)});
    sim::SimProcess unit(args, simPath);
    ServiceSession session;
    session.State().image = image;
    if (!unit.Running()) {
        run.error = unit.Error() + unit.Stderr();
        return run;
    }
    Link& link = session.GetLink();
    if (!link.Open(unit.SlavePath())) {
        run.error = "cannot open " + unit.SlavePath();
        return run;
    }
    if (!session.ConnectBootLoader().Ok()) {
        session.ClosePort();
        run.error = "the boot loader did not answer CONNECT";
        return run;
    }
    ByteCount counter;
    NoProgress progress;
    link.SetObserver(&counter);
    const Clock::time_point start = Clock::now();
    const DownloadResult result = session.DownloadCode(progress);
    const Clock::time_point end = Clock::now();
    link.SetObserver(nullptr);
    (void)session.DisconnectUnit();
    session.ClosePort();
    unit.Stop();  // writes the memory out once more at exit
    if (!result.ApplicationStarted()) {
        run.error = "the download did not end with the JUMP acknowledged";
        return run;
    }
    if (!bench::UnitHoldsFullImage(memoryPath, run.error)) return run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.lineLimit = static_cast<double>(counter.bytes) * kSecondsPerByte;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::string simPath = KORVALITH_SIM_BINARY;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--sim" && i + 1 < argc) {
            simPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: adapter_latency_bench [--sim PATH]\n");
            return 2;
        }
    }
    std::unique_ptr<test::TempDir> dir;
    try {
        dir = std::make_unique<test::TempDir>("korvalith-bench");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "adapter_latency_bench: %s\n", e.what());
        return 1;
    }
    const std::string hexPath = dir->Path("full_image.hex");
    const auto image = std::make_unique<FirmwareImage>();
    if (!bench::WriteFullImageHex(hexPath) || LoadHexFile(hexPath.c_str(), *image) != 1) {
        std::fprintf(stderr, "adapter_latency_bench: cannot write and load %s\n", hexPath.c_str());
        return 1;
    }

    constexpr int kAdvised = cli::kAdvisedLatencyTimerMs;
    const double loadBefore = LoadAverage();
    std::vector<Run> runs;
    for (const int timerMs : {0, 16, kAdvised, 1}) {
        runs.push_back(Download(timerMs, simPath, dir->Path("unit_memory.hex"), *image));
        if (!runs.back().error.empty()) {
            std::fprintf(stderr, "adapter_latency_bench: %s: %s\n",
                         timerMs ? (std::to_string(timerMs) + " ms").c_str() : "no adapter",
                         runs.back().error.c_str());
            return 1;
        }
    }
    const double loadAfter = LoadAverage();

    const Run& none = runs.front();
    std::printf("full image, %zu words, at the line rate; load average %.2f before, %.2f after\n",
                bench::kFullImageWords, loadBefore, loadAfter);
    std::printf("%-18s %10s %11s %10s %13s\n", "adapter timer", "measured", "line limit",
                "time/line", "against none");
    bool met = true;
    for (const Run& run : runs) {
        const double ratio = run.seconds / run.lineLimit;
        const double againstNone = run.seconds / none.seconds;
        std::string name = run.timerMs ? std::to_string(run.timerMs) + " ms" : "no adapter";
        if (run.timerMs == kAdvised) name += " (advised)";
        std::printf("%-18s %8.3f s %9.3f s %9.3fx %12.3fx%s\n", name.c_str(), run.seconds,
                    run.lineLimit, ratio, againstNone,
                    ratio >= cli::kSlowLineRatio ? "  (the report notes it)" : "");
        if (run.timerMs == kAdvised) met = againstNone <= kGoal;
    }
    std::printf("goal: the advised %d ms within %.2fx of no adapter: %s\n", kAdvised, kGoal,
                met ? "met" : "missed");
    return met ? 0 : 1;
}
