#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cli/output/console.h"
#include "tools/cli/output/exchange_trace.h"
#include "unit/reporter.h"

namespace korvalith::cli {

// " 45% [#########           ]  1920 B/s  0:12 left": the bar is `width`
// cells; rate and time left need some time and some bytes behind them.
std::string ProgressText(int percent, std::uint64_t doneBytes, std::uint64_t totalBytes,
                         double elapsedSeconds, int width);

// The download's reporter: its lines go to out like the window's log; its
// progress to err, as a bar redrawn in place on a terminal, otherwise as a
// plain line at every tenth.
class FlashReporter final : public Reporter {
public:
    FlashReporter(const Console& console, const ExchangeTrace& trace, std::uint64_t totalLineBytes,
                  bool drawBar);
    void AppendLine(const std::string& line) override;
    void SetProgress(int position) override;
    // Ends the bar's line, if one is drawn.
    void Finish();

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::uint64_t DoneBytes() const;
    double Elapsed() const;

    const Console& console_;
    const ExchangeTrace& trace_;
    std::uint64_t totalBytes_;
    std::uint64_t startBytes_;
    bool drawBar_;
    bool barShown_ = false;
    int lastPercent_ = -1;
    int lastTenth_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    std::vector<std::string> lines_;
};

}  // namespace korvalith::cli
