#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tools/cli/output/console.h"
#include "tools/cli/output/exchange_trace.h"
#include "unit/progress_sink.h"

namespace korvalith::cli {

// " 45% [#########           ]  1920 B/s  0:12 left": the bar is `width`
// cells; rate and time left need some time and some bytes behind them.
std::string ProgressText(int percent, std::uint64_t doneBytes, std::uint64_t totalBytes,
                         double elapsedSeconds, int width);

// The download's progress on err: a bar redrawn in place on a terminal,
// otherwise a plain line at every tenth.
class FlashReporter final : public ProgressSink {
public:
    FlashReporter(const Console& console, const ExchangeTrace& trace, std::uint64_t totalLineBytes,
                  bool drawBar);
    void SetProgress(int position) override;
    // Ends the bar's line, if one is drawn: before anything else is printed.
    void Finish();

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
};

}  // namespace korvalith::cli
