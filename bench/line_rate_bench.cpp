// Downloads the full-capacity image to korvalith-sim running at the real line
// rate and compares the time it took with the time the bytes need on a
// 19200-baud line. The protocol is stop-and-wait (a packet, then its two-byte
// reply), so nothing on the line overlaps: the line limit is simply every
// byte that crossed it, at 10 bits a byte.
//
// Then the same download by the command-line tool, korvalith-cli, and, given
// the Windows build and a wine prefix (scripts/wine_prefix.sh), by
// korvalith-cli.exe under wine; each timed by the simulator's clock.
//
//     line_rate_bench [--sim PATH] [--windows-cli EXE --wine-prefix DIR]
//     line_rate_bench [--sim PATH] --ser2net tcp|rfc2217 [--chardelay]
//
// With --ser2net the core's download alone reaches the simulator through
// ser2net on 127.0.0.1, over raw TCP or RFC 2217 (--chardelay keeps ser2net's
// default of holding the line's bytes for two characters' time; without it
// they go on at once).
//
// Exit status 0 when every download went through, the unit holds the image
// each time and the time is within 1 % of the line limit (2 % through ser2net
// and under wine); 1 otherwise.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cli_download.h"
#include "bench/full_image_hex.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"
#include "unit/boot_loader.h"
#include "unit/hex_loader.h"
#include "unit/line_time.h"
#include "unit/programming.h"
#include "unit/service_session.h"

namespace {

using namespace korvalith;
using Clock = std::chrono::steady_clock;

constexpr double kGoal = 0.99;
constexpr double kNetworkGoal = 0.98;
constexpr double kWineGoal = 0.98;

// Counts the bytes and keeps, for each PROGRAM_WRITE packet, when its write
// returned and when the second byte of its reply was read.
class LineWatch final : public LinkObserver {
public:
    struct Packet {
        Clock::time_point written;
        int length = 0;
        int replyBytes = 0;
        Clock::time_point replyDone;
    };

    void BytesWritten(const unsigned char*, int n) override {
        written += n;
        // Packets go out in one block, the closing commands a byte at a time.
        if (n > 1) packets.push_back({Clock::now(), n, 0, {}});
        inPacket = n > 1;
    }
    void BytesRead(const unsigned char*, int n) override {
        read += n;
        if (!inPacket) return;
        Packet& packet = packets.back();
        packet.replyBytes += n;
        if (packet.replyBytes >= 2) {
            packet.replyDone = Clock::now();
            inPacket = false;
        }
    }

    long long written = 0;
    long long read = 0;
    std::vector<Packet> packets;
    bool inPacket = false;
};

// The p-th percentile of the samples, in microseconds.
double PercentileMicros(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto at = static_cast<std::size_t>(p / 100.0 * static_cast<double>(samples.size() - 1));
    return samples[at] * 1e6;
}

class LastProgress final : public ProgressSink {
public:
    void SetProgress(int position) override { last = position; }
    int last = -1;
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "line_rate_bench: %s\n", what.c_str());
    return 1;
}

// The simulator's stderr goes to a file; what it said is passed on here.
void PassOnStderr(const sim::SimProcess& unit) { std::fputs(unit.Stderr().c_str(), stderr); }

int Fail(const std::string& what, const sim::SimProcess& unit) {
    PassOnStderr(unit);
    return Fail(what);
}

}  // namespace

int main(int argc, char** argv) {
    std::string simPath = KORVALITH_SIM_BINARY;
    std::string through;
    bool charDelay = false;
    std::string windowsCli;
    std::string winePrefix;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sim" && i + 1 < argc) {
            simPath = argv[++i];
        } else if (arg == "--ser2net" && i + 1 < argc &&
                   (std::string_view(argv[i + 1]) == "tcp" ||
                    std::string_view(argv[i + 1]) == "rfc2217")) {
            through = argv[++i];
        } else if (arg == "--chardelay") {
            charDelay = true;
        } else if (arg == "--windows-cli" && i + 1 < argc) {
            windowsCli = argv[++i];
        } else if (arg == "--wine-prefix" && i + 1 < argc) {
            winePrefix = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: line_rate_bench [--sim PATH] [--windows-cli EXE --wine-prefix "
                         "DIR | --ser2net tcp|rfc2217 [--chardelay]]\n");
            return 2;
        }
    }
    if (windowsCli.empty() != winePrefix.empty()) {
        std::fprintf(stderr, "line_rate_bench: --windows-cli and --wine-prefix go together\n");
        return 2;
    }
    if (!windowsCli.empty() && !through.empty()) {
        std::fprintf(stderr, "line_rate_bench: --windows-cli and --ser2net are separate runs\n");
        return 2;
    }
    const std::string wine = KORVALITH_WINE_BINARY;
    if (!windowsCli.empty() && wine.empty()) return Fail("wine was not found when this was built");
    const double goal = through.empty() ? kGoal : kNetworkGoal;

    std::unique_ptr<test::TempDir> dir;
    try {
        dir = std::make_unique<test::TempDir>("korvalith-bench");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    const std::string hexPath = dir->Path("full_image.hex");
    const std::string memoryPath = dir->Path("unit_memory.hex");
    if (!bench::WriteFullImageHex(hexPath)) return Fail("cannot write " + hexPath);

    ServiceSession session;
    const FirmwareImage& image = session.State().image;
    if (LoadHexFile(hexPath.c_str(), session.State().image) != 1)
        return Fail("LoadHexFile refused " + hexPath);
    if (image.wordCount != bench::kFullImageWords)
        return Fail("LoadHexFile stored " + std::to_string(image.wordCount) + " words");

    sim::SimProcess sim({"--line-rate", "--memory-out", memoryPath}, simPath);
    if (!sim.Running()) return Fail(sim.Error(), sim);
    std::string device = sim.SlavePath();
    std::unique_ptr<test::Ser2netProcess> server;
    if (!through.empty()) {
        server = std::make_unique<test::Ser2netProcess>(test::Ser2netProcess::Options{
            .device = sim.SlavePath(),
            .protocol = through == "rfc2217" ? test::Ser2netProcess::kRfc2217
                                             : test::Ser2netProcess::kRawTcp,
            .charDelay = charDelay});
        if (!server->Running()) return Fail(server->Error(), sim);
        device = server->Url();
    }
    Link& link = session.GetLink();
    if (!link.Open(device)) return Fail("cannot open " + device, sim);
    if (!session.ConnectBootLoader().Ok())
        return Fail("the boot loader did not answer CONNECT", sim);

    LineWatch counter;
    LastProgress reporter;
    link.SetObserver(&counter);
    const Clock::time_point start = Clock::now();
    const DownloadResult result = session.DownloadCode(reporter);
    const Clock::time_point end = Clock::now();
    link.SetObserver(nullptr);
    (void)session.DisconnectUnit();
    session.ClosePort();
    sim.Stop();  // writes the memory out once more at exit
    PassOnStderr(sim);

    if (!result.Ok()) return Fail("DownloadCode failed");
    if (reporter.last != 100) return Fail("the progress never reached 100");
    if (!result.ApplicationStarted()) return Fail("the boot loader did not ACK the JUMP");
    std::string why;
    if (!bench::UnitHoldsFullImage(memoryPath, why)) return Fail(why);

    const long long bytes = counter.written + counter.read;
    const double measured = std::chrono::duration<double>(end - start).count();
    const double lineLimit = static_cast<double>(bytes) * kSecondsPerByte;
    const double ratio = lineLimit / measured;
    const long long packets = static_cast<long long>(counter.packets.size());
    // Where the time above the line goes: the unit's side (from the packet's
    // write to its reply's last byte, less the line time of both) and the
    // PC's side (from that reply to the next packet's write returning).
    std::vector<double> unitSide, pcSide;
    for (std::size_t k = 0; k < counter.packets.size(); ++k) {
        const LineWatch::Packet& p = counter.packets[k];
        const double onLine = static_cast<double>(p.length + 2) * kSecondsPerByte;
        unitSide.push_back(std::chrono::duration<double>(p.replyDone - p.written).count() - onLine);
        if (k + 1 < counter.packets.size())
            pcSide.push_back(
                std::chrono::duration<double>(counter.packets[k + 1].written - p.replyDone)
                    .count());
    }
    if (server) {
        std::printf("route:        %s, ser2net with chardelay %s\n", device.c_str(),
                    charDelay ? "on (its default)" : "off");
    }
    std::printf("image:        %zu words from 0x%04X, %lld PROGRAM_WRITE packets\n",
                static_cast<std::size_t>(image.wordCount), bench::kFullImageStart, packets);
    std::printf("on the line:  %lld bytes written + %lld read = %lld bytes\n", counter.written,
                counter.read, bytes);
    std::printf("measured:     %.3f s (DownloadCode, first packet to the answer to JUMP)\n",
                measured);
    std::printf("line limit:   %.3f s (%lld bytes x 10/19200 s, stop-and-wait)\n", lineLimit,
                bytes);
    std::printf("above line:   %.1f us a packet on average\n",
                (measured - lineLimit) * 1e6 / static_cast<double>(packets));
    std::printf(
        "  unit side:  median %.1f us, p90 %.1f, p99 %.1f, max %.1f (write to reply, less line "
        "time)\n",
        PercentileMicros(unitSide, 50), PercentileMicros(unitSide, 90),
        PercentileMicros(unitSide, 99), PercentileMicros(unitSide, 100));
    std::printf(
        "  PC side:    median %.1f us, p90 %.1f, p99 %.1f, max %.1f (reply to next packet "
        "written)\n",
        PercentileMicros(pcSide, 50), PercentileMicros(pcSide, 90), PercentileMicros(pcSide, 99),
        PercentileMicros(pcSide, 100));
    std::printf("ratio:        %.4f of the line limit (goal >= %.2f)\n", ratio, goal);
    if (ratio > 1.0) return Fail("faster than the line: the simulator does not pace its line");
    bool met = ratio >= goal;
    if (server) return met ? 0 : 1;

    // The simulator stamps each command as it arrives; from the first packet
    // to JUMP the line carries every byte but JUMP and its answer.
    const double cliLineLimit = static_cast<double>(bytes - 4) * kSecondsPerByte;
    std::vector<std::pair<bench::CliLauncher, double>> tools{
        {{"korvalith-cli", {KORVALITH_CLI_BINARY}, {}, ""}, 0}};
    if (!windowsCli.empty()) {
        tools.push_back({{"korvalith-cli.exe under wine",
                          {wine, windowsCli},
                          {{"WINEPREFIX", winePrefix},
                           {"WINEDEBUG", "-all"},
                           {"WINEDLLOVERRIDES", "mscoree,mshtml="}},
                          winePrefix},
                         kWineGoal});
    }
    for (const auto& [tool, toolGoal] : tools) {
        const bench::CliDownload run = RunCliDownload(tool, simPath, hexPath, dir->Dir().string());
        if (!run.error.empty()) return Fail(tool.name + ": " + run.error);
        if (!bench::UnitHoldsFullImage(run.memoryHex, why)) return Fail(tool.name + ": " + why);
        const double toolRatio = cliLineLimit / run.seconds;
        std::printf("\n%s, flash of the same file:\n", tool.name.c_str());
        std::printf("measured:     %.3f s (the simulator's clock, first packet to JUMP)\n",
                    run.seconds);
        std::printf("line limit:   %.3f s (%lld bytes)\n", cliLineLimit, bytes - 4);
        if (toolGoal > 0) {
            std::printf("ratio:        %.4f of the line limit (goal >= %.2f)\n", toolRatio,
                        toolGoal);
            met = met && toolRatio >= toolGoal;
        } else {
            std::printf("ratio:        %.4f of the line limit\n", toolRatio);
        }
    }
    return met ? 0 : 1;
}
