#include "tools/cli/output/flash_progress.h"

#include <algorithm>
#include <cstdio>

namespace korvalith::cli {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// Below this the rate is mostly noise.
constexpr double kMinSecondsForRate = 0.2;

std::string Rate(double bytesPerSecond) {
    char text[32];
    if (bytesPerSecond < 10000)
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    else
        std::snprintf(text, sizeof text, "%.1f kB/s", bytesPerSecond / 1000);
    return text;
}

std::string Duration(double seconds) {
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

std::string ProgressText(int percent, std::uint64_t doneBytes, std::uint64_t totalBytes,
                         double elapsedSeconds, int width) {
    percent = std::clamp(percent, 0, 100);
    char head[8];
    std::snprintf(head, sizeof head, "%3d%%", percent);
    std::string text = head;
    if (width > 0) {
        const int filled = percent * width / 100;
        text += " [" + std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(width - filled), ' ') + "]";
    }
    if (elapsedSeconds < kMinSecondsForRate || doneBytes == 0) return text + "  -- B/s  --:-- left";
    const double rate = static_cast<double>(doneBytes) / elapsedSeconds;
    const double left =
        static_cast<double>(totalBytes > doneBytes ? totalBytes - doneBytes : 0) / rate;
    return text + "  " + Rate(rate) + "  " + Duration(left) + " left";
}

FlashReporter::FlashReporter(const Console& console, const ExchangeTrace& trace,
                             std::uint64_t totalLineBytes, bool drawBar)
    : console_(console),
      trace_(trace),
      totalBytes_(totalLineBytes),
      startBytes_(trace.LineBytes()),
      drawBar_(drawBar),
      start_(Clock::now()),
      lastDraw_(start_) {}

std::uint64_t FlashReporter::DoneBytes() const { return trace_.LineBytes() - startBytes_; }

double FlashReporter::Elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void FlashReporter::SetProgress(int position) {
    if (!console_.ShowsProgress()) return;
    console_.PutOutHeld();
    if (drawBar_) {
        const auto now = Clock::now();
        if (position == lastPercent_ && now - lastDraw_ < kRedrawInterval) return;
        lastPercent_ = position;
        lastDraw_ = now;
        const std::string text =
            ProgressText(position, DoneBytes(), totalBytes_, Elapsed(), kBarWidth);
        if (console_.progressLine) {
            console_.progressLine->Show(text);
            return;
        }
        console_.err << "\r\033[K" << text << std::flush;
        barShown_ = true;
        return;
    }
    const int tenth = position / 10;
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    console_.err << "Progress: " << ProgressText(position, DoneBytes(), totalBytes_, Elapsed(), 0)
                 << '\n'
                 << std::flush;
}

void FlashReporter::Finish() {
    if (!barShown_) return;
    barShown_ = false;
    console_.err << '\n' << std::flush;
}

}  // namespace korvalith::cli
