#include "tools/cli/report/figure_text.h"

#include <cstdio>

namespace korvalith::cli {

std::string SecondsText(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, seconds < 1000 ? "%.2f s" : "%.0f s", seconds);
    return text;
}

std::string RatioText(double ratio) {
    char text[48];
    std::snprintf(text, sizeof text,
                  ratio < 0.1   ? "%.3fx"
                  : ratio < 100 ? "%.2fx"
                                : "%.0fx",
                  ratio);
    return text;
}

std::string SlowPortNote(double medianLineRatio) {
    if (!(medianLineRatio >= kSlowLineRatio)) return "";
    return "likely a USB adapter's latency timer: korvalith-cli ports on that host says how "
           "to lower it";
}

std::string ShareText(std::uint64_t part, std::uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return text;
}

std::string ShortDigest(const std::string& sha256) {
    return sha256.size() > 12 ? sha256.substr(0, 12) : sha256;
}

}  // namespace korvalith::cli
