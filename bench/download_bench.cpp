// Downloads a full-capacity image (26,625 contiguous words) over a
// pseudo-terminal to a unit thread that answers every command at once with
// STX ACK, and prints the round trip of each PROGRAM_WRITE packet (from the
// end of its write to the reading of its ACK) and the time of the whole
// download. What it measures is the PC's side: the link, the packet loop and
// the pseudo-terminal, with no line rate in the way.
//
//     download_bench [--runs N]
//
// Exit status 0 when every download went through intact and the median round
// trip is within 100 µs; 1 otherwise.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/link.h"
#include "tests/support/scripted_unit.h"
#include "unit/programming.h"

namespace {

using namespace korvalith;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr double kGoalMedianMicros = 100.0;
constexpr std::uint16_t kImageStart = 0x0800;

std::unique_ptr<FirmwareImage> FullImage() {
    auto image = std::make_unique<FirmwareImage>();
    std::mt19937 random(2024);
    for (std::size_t k = 0; k < kImageCapacity; ++k) {
        image->words[k] = {static_cast<std::uint16_t>(kImageStart + 2 * k),
                           static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random())};
    }
    image->wordCount = kImageCapacity;
    image->startAddressByte0 = 0x00;
    image->startAddressByte2 = 0x08;
    return image;
}

// Times each packet from its write to the second reply byte read after it.
class RoundTripClock final : public LinkObserver {
public:
    void BytesWritten(const unsigned char* bytes, int n) override {
        if (n >= protocol::kPacketHeaderSize && bytes[0] == protocol::STX &&
            bytes[1] == protocol::PROGRAM_WRITE) {
            written_ = Clock::now();
            replyBytes_ = 0;
            waiting_ = true;
        }
    }
    void BytesRead(const unsigned char*, int n) override {
        if (!waiting_) return;
        replyBytes_ += n;
        if (replyBytes_ >= 2) {
            roundTrips_.push_back(Micros(Clock::now() - written_).count());
            waiting_ = false;
        }
    }
    std::vector<double>& RoundTrips() { return roundTrips_; }

private:
    Clock::time_point written_;
    int replyBytes_ = 0;
    bool waiting_ = false;
    std::vector<double> roundTrips_;
};

struct NoProgress final : ProgressSink {
    void SetProgress(int) override {}
};

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Whether the unit got every image byte at its address and the closing commands.
bool UnitGotTheImage(const test::ScriptedUnit& unit, const FirmwareImage& image) {
    std::vector<int> memory(0x10000, -1);
    int closing = 0;
    for (const test::BootCommand& command : unit.Commands()) {
        if (command.code != protocol::PROGRAM_WRITE) {
            ++closing;
            continue;
        }
        for (std::size_t k = 0; k < command.data.size(); ++k)
            memory[(command.address + k) & 0xFFFF] = command.data[k];
    }
    for (std::size_t k = 0; k < image.wordCount; ++k) {
        const ImageWord& word = image.words[k];
        if (memory[word.address] != word.byte0 || memory[(word.address + 1) & 0xFFFF] != word.byte1)
            return false;
    }
    return closing == 3 && unit.Failures().empty();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: download_bench [--runs N]\n");
            return 2;
        }
    }

    const auto image = FullImage();
    std::vector<double> all;
    bool intact = true;
    std::printf(
        "download_bench: %zu words from 0x%04X over a pseudo-terminal, unit answers at once\n",
        kImageCapacity, kImageStart);
    for (int run = 1; run <= runs; ++run) {
        test::ScriptedUnit unit;
        unit.AnswerBootLoader(test::AnswerStxAck, test::Millis(5000));
        Link link;
        if (!link.Open(unit.SlavePath())) {
            std::fprintf(stderr, "download_bench: cannot open %s\n", unit.SlavePath().c_str());
            return 1;
        }
        RoundTripClock clock;
        clock.RoundTrips().reserve(kImageCapacity);
        link.SetObserver(&clock);
        NoProgress progress;
        const auto start = Clock::now();
        const DownloadResult result = DownloadCode(link, *image, progress);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        link.SetObserver(nullptr);
        link.Close();
        unit.WaitDone(test::Millis(2000));

        const bool ok = result.ApplicationStarted() && UnitGotTheImage(unit, *image);
        intact = intact && ok;
        auto& trips = clock.RoundTrips();
        std::printf(
            "  run %d: %zu packets, whole download %.1f ms (%.1f us a packet), "
            "round trip median %.1f us, p99 %.1f us, max %.1f us%s\n",
            run, trips.size(), seconds * 1e3, seconds * 1e6 / static_cast<double>(trips.size()),
            Percentile(trips, 0.5), Percentile(trips, 0.99), Percentile(trips, 1.0),
            ok ? "" : "  DOWNLOAD FAILED");
        all.insert(all.end(), trips.begin(), trips.end());
    }

    const double median = Percentile(all, 0.5);
    std::printf("  all runs: %zu packets, round trip median %.1f us, p99 %.1f us\n", all.size(),
                median, Percentile(all, 0.99));
    const bool met = median <= kGoalMedianMicros;
    std::printf("  goal median <= %.0f us: %s\n", kGoalMedianMicros, met ? "met" : "NOT met");
    return intact && met ? 0 : 1;
}
