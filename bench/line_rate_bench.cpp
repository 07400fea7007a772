// Downloads the full-capacity image to korvalith-sim running at the real line
// rate and compares the time it took with the time the bytes need on a
// 19200-baud line. The protocol is stop-and-wait (a packet, then its two-byte
// reply), so nothing on the line overlaps: the line limit is simply every
// byte that crossed it, at 10 bits a byte.
//
//     line_rate_bench [--sim PATH]
//
// Exit status 0 when the download went through, the unit holds the image and
// the time is within 1 % of the line limit; 1 otherwise.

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

#include "bench/full_image_hex.h"
#include "link/serial_link.h"
#include "tests/support/temp_dir.h"
#include "tools/sim/sim_process.h"
#include "unit/boot_loader.h"
#include "unit/hex_loader.h"
#include "unit/programming.h"

namespace {

using namespace korvalith;
using Clock = std::chrono::steady_clock;

constexpr double kSecondsPerByte = 10.0 / 19200.0;
constexpr double kGoal = 0.99;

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

class QuietReporter final : public Reporter {
public:
    void AppendLine(const std::string& line) override { lines.push_back(line); }
    void SetProgress(int position) override { last = position; }
    std::vector<std::string> lines;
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

// The program memory the simulator wrote out, compared byte for byte with the
// image that was sent.
bool UnitHoldsFullImage(const std::string& memoryHex, std::string& why) {
    static FirmwareImage written;  // too large for the stack
    if (LoadHexFile(memoryHex.c_str(), written) != 1) {
        why = "cannot read the unit's memory from " + memoryHex;
        return false;
    }
    std::array<int, 0x10000> memory;
    memory.fill(-1);
    for (std::uint32_t i = 0; i < written.wordCount; ++i) {
        memory[written.words[i].address] = written.words[i].byte0;
        memory[(written.words[i].address + 1u) & 0xFFFFu] = written.words[i].byte1;
    }
    for (std::size_t k = 0; k < bench::kFullImageWords * 2; ++k) {
        if (memory[bench::kFullImageStart + k] != bench::FullImageByte(k)) {
            char text[96];
            std::snprintf(text, sizeof text, "the unit's memory differs from the image at 0x%04zX",
                          bench::kFullImageStart + k);
            why = text;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string simPath = KORVALITH_SIM_BINARY;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--sim" && i + 1 < argc) {
            simPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: line_rate_bench [--sim PATH]\n");
            return 2;
        }
    }

    std::unique_ptr<test::TempDir> dir;
    try {
        dir = std::make_unique<test::TempDir>("korvalith-bench");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    const std::string hexPath = dir->Path("full_image.hex");
    const std::string memoryPath = dir->Path("unit_memory.hex");
    if (!bench::WriteFullImageHex(hexPath)) return Fail("cannot write " + hexPath);

    if (LoadHexFile(hexPath.c_str()) != 1) return Fail("LoadHexFile refused " + hexPath);
    const FirmwareImage& image = TheFirmwareImage();
    if (image.wordCount != bench::kFullImageWords)
        return Fail("LoadHexFile stored " + std::to_string(image.wordCount) + " words");

    sim::SimProcess sim({"--line-rate", "--memory-out", memoryPath}, simPath);
    if (!sim.Running()) return Fail(sim.Error(), sim);
    if (OpenPortDevice(sim.SlavePath()) != 1) return Fail("cannot open " + sim.SlavePath(), sim);
    if (ConnectBootLoader() != 1) return Fail("the boot loader did not answer CONNECT", sim);

    LineWatch counter;
    QuietReporter reporter;
    SetLinkObserver(&counter);
    const Clock::time_point start = Clock::now();
    const int result = DownloadCode(reporter);
    const Clock::time_point end = Clock::now();
    SetLinkObserver(nullptr);
    DisconnectUnit();
    ClosePort();
    sim.Stop();  // writes the memory out once more at exit
    PassOnStderr(sim);

    if (result != 1) return Fail("DownloadCode gave 0");
    if (reporter.last != 100) return Fail("the progress never reached 100");
    if (reporter.lines != std::vector<std::string>{"Jumping to Main Application"})
        return Fail("DownloadCode ended without \"Jumping to Main Application\"");
    std::string why;
    if (!UnitHoldsFullImage(memoryPath, why)) return Fail(why);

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
    std::printf("ratio:        %.4f of the line limit (goal >= %.2f)\n", ratio, kGoal);
    if (ratio > 1.0) return Fail("faster than the line: the simulator does not pace its line");
    return ratio >= kGoal ? 0 : 1;
}
