#include "tools/cli/ports/latency_timer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "unit/firmware_image.h"
#include "unit/line_time.h"
#include "unit/protocol_bytes.h"

namespace korvalith::cli {
namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The four hex digits after `key` ("VID_"), at a word's start; empty when none.
std::string IdAfter(const std::string& id, std::string_view key) {
    for (std::size_t at = id.find(key); at != std::string::npos; at = id.find(key, at + 1)) {
        const bool wordStart = at == 0 || id[at - 1] == '\\' || id[at - 1] == '&' ||
                               id[at - 1] == '+' || id[at - 1] == '#';
        const std::size_t digits = at + key.size();
        if (!wordStart || digits + 4 > id.size()) continue;
        if (!std::all_of(id.begin() + static_cast<long>(digits),
                         id.begin() + static_cast<long>(digits + 4), IsHex))
            continue;
        if (digits + 4 < id.size() && IsHex(id[digits + 4])) continue;
        return id.substr(digits, 4);
    }
    return "";
}

constexpr std::size_t FullImagePackets() {
    const std::size_t bytes = kImageCapacity * 2;
    return (bytes + protocol::kPacketMaxData - 1) / protocol::kPacketMaxData;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

std::optional<int> ParseLatencyTimer(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    return value;
}

std::optional<UsbIds> ParseUsbIds(std::string_view id) {
    const std::string upper = Upper(id.substr(0, std::min<std::size_t>(id.size(), 512)));
    UsbIds ids{IdAfter(upper, "VID_"), IdAfter(upper, "PID_")};
    if (ids.vendorId.empty() || ids.productId.empty()) return std::nullopt;
    return ids;
}

std::optional<std::string> ParseUsbIdAttribute(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), IsHex)) return std::nullopt;
    return Upper(text);
}

double FullImageCostSeconds(int timerMs) {
    return static_cast<double>(FullImagePackets()) * timerMs / 1000.0;
}

double FullImageLineSeconds() {
    return static_cast<double>(DownloadLineBytes(kImageCapacity, FullImagePackets())) *
           kSecondsPerByte;
}

std::vector<std::string> ExplainLatencyTimer(const AdapterTimer& adapter,
                                             const std::vector<std::string>& lowerIt) {
    std::vector<std::string> lines;
    const std::string chip = adapter.chip.empty() ? "this adapter's chip" : adapter.chip;
    if (!adapter.hasTimer) {
        if (adapter.family && !adapter.family->holdsAnswersOnTimer) {
            lines.push_back("latency timer: none; " + chip +
                            " passes short answers on by itself, nothing to set");
        }
        return lines;
    }
    if (!adapter.timerMs) {
        lines.push_back("latency timer: can't be read" +
                        (adapter.timerPlace.empty() ? "" : " (" + adapter.timerPlace + ")"));
        return lines;
    }
    const int ms = *adapter.timerMs;
    lines.push_back("latency timer: " + std::to_string(ms) + " ms" +
                    (adapter.timerPlace.empty() ? "" : " (" + adapter.timerPlace + ")"));
    if (ms <= kHighLatencyTimerMs) return lines;
    const double cost = FullImageCostSeconds(ms);
    const double line = FullImageLineSeconds();
    lines.push_back("  " + chip + " holds each answer from the unit up to " + std::to_string(ms) +
                    " ms: a full image (" + std::to_string(FullImagePackets()) + " packets, " +
                    Seconds(line) + " at the line's speed) can take up to " + Seconds(cost) +
                    " longer. Set it to " + std::to_string(kAdvisedLatencyTimerMs) + " ms:");
    for (const std::string& step : lowerIt) lines.push_back("    " + step);
    return lines;
}

}  // namespace korvalith::cli
