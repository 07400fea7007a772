#include "tools/sim/fault.h"

#include <array>
#include <charconv>

namespace korvalith::sim {
namespace {

struct FaultName {
    std::string_view name;
    FaultKind kind;
    bool takesNumber;
};

constexpr std::array<FaultName, 7> kFaultNames = {{
    {"silent", FaultKind::Silent, false},
    {"bad-handshake", FaultKind::BadHandshake, false},
    {"nak", FaultKind::NakPacket, true},
    {"no-reply", FaultKind::NoReplyPacket, true},
    {"short-record", FaultKind::ShortRecord, true},
    {"jump-nak", FaultKind::JumpNak, false},
    {"drop", FaultKind::DropLine, true},
}};

std::optional<unsigned> ParseCount(std::string_view digits) {
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, ec] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || ec != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<Fault> ParseFault(std::string_view text, std::string& error) {
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    for (const FaultName& known : kFaultNames) {
        if (known.name != name) continue;
        if (!known.takesNumber) {
            if (colon != std::string_view::npos) {
                error = "fault '" + std::string(name) + "' takes no number";
                return std::nullopt;
            }
            return Fault{known.kind, 0};
        }
        const auto n =
            colon == std::string_view::npos ? std::nullopt : ParseCount(text.substr(colon + 1));
        if (known.kind == FaultKind::ShortRecord) {
            if (!n || *n > 28) {
                error = "fault 'short-record' needs a byte count from 0 to 28: short-record:N";
                return std::nullopt;
            }
        } else if (!n || *n == 0) {
            error = "fault '" + std::string(name) +
                    "' needs a packet number from 1: " + std::string(name) + ":N";
            return std::nullopt;
        }
        return Fault{known.kind, *n};
    }
    error = "unknown fault '" + std::string(name) +
            "' (silent, bad-handshake, nak:N, no-reply:N, short-record:N, jump-nak, drop:N)";
    return std::nullopt;
}

std::string DescribeFault(const Fault& fault) {
    for (const FaultName& known : kFaultNames) {
        if (known.kind != fault.kind) continue;
        std::string text(known.name);
        if (known.takesNumber) text += ":" + std::to_string(fault.n);
        return text;
    }
    return "none";
}

}  // namespace korvalith::sim
