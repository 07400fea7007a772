#include "tools/sim/fixture_script.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalith::sim {
namespace {

constexpr std::size_t kShownWordBytes = 40;
constexpr const char* kKeyList =
    "after, fault, versions, jump, out, hold, vanish, noise, talk, flood";

enum Key {
    kAfter,
    kFault,
    kVersions,
    kJump,
    kOut,
    kHold,
    kVanish,
    kNoise,
    kTalk,
    kFlood,
    kKeyCount
};
constexpr std::array<std::string_view, kKeyCount> kKeys = {
    "after", "fault", "versions", "jump", "out", "hold", "vanish", "noise", "talk", "flood"};

// Text for a message, with nothing in it that a terminal would act on.
std::string Printable(std::string_view text) {
    std::string shown;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    return shown;
}

// A word of the script in a message, cut short.
std::string Shown(std::string_view word) {
    return Printable(word.substr(0, kShownWordBytes)) +
           (word.size() > kShownWordBytes ? "..." : "");
}

bool ParseNumber(std::string_view text, unsigned long long max, unsigned long long& value) {
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && stop == end && value <= max;
}

std::optional<std::chrono::milliseconds> ParseMs(std::string_view text) {
    unsigned long long value = 0;
    if (!ParseNumber(text, static_cast<unsigned long long>(kFixtureMaxMs.count()), value))
        return std::nullopt;
    return std::chrono::milliseconds(value);
}

std::string MsRefusal(std::string_view key) {
    return std::string(key) + " takes whole milliseconds from 0 to " +
           std::to_string(kFixtureMaxMs.count());
}

// Pairs of hex digits, 1 to kFixtureMaxHexBytes bytes.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0 || text.size() / 2 > kFixtureMaxHexBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const char* end = text.data() + i + 2;
        const auto [stop, ec] = std::from_chars(text.data() + i, end, value, 16);
        if (ec != std::errc() || stop != end) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsBlank(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !IsBlank(text[at])) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

// One KEY=VALUE word into the unit; the reason when it is refused.
std::string TakeValue(Key key, std::string_view value, FixtureUnit& unit) {
    switch (key) {
    case kAfter:
    case kHold:
    case kVanish: {
        const auto ms = ParseMs(value);
        if (!ms) return MsRefusal(kKeys[key]);
        if (key == kAfter) unit.after = *ms;
        if (key == kHold) unit.hold = *ms;
        if (key == kVanish) unit.vanish = *ms;
        return "";
    }
    case kFault: {
        std::string error;
        const auto fault = ParseFault(value, error);
        if (!fault) return error;
        if (fault->kind == FaultKind::DropLine)
            return "fault 'drop' has no place in a script: vanish=MS makes the device go";
        unit.fault = *fault;
        return "";
    }
    case kVersions: {
        Versions versions{};
        if (!ParseVersions(value, versions)) return "versions takes A.B,C.D, e.g. 1.2,3.4";
        unit.versions = versions;
        return "";
    }
    case kJump: {
        constexpr std::string_view kSilentFor = "silent:";
        const auto ms =
            value.starts_with(kSilentFor) ? ParseMs(value.substr(kSilentFor.size())) : std::nullopt;
        if (value != "stay" && value != "silent" && !ms)
            return "jump takes stay, silent or silent:MS (MS from 0 to " +
                   std::to_string(kFixtureMaxMs.count()) + ")";
        unit.silentAfterJump = value != "stay";
        unit.backAfterJump = ms;
        return "";
    }
    case kNoise:
    case kTalk: {
        const auto bytes = ParseHexBytes(value);
        if (!bytes)
            return std::string(kKeys[key]) + " takes 1 to " + std::to_string(kFixtureMaxHexBytes) +
                   " bytes as pairs of hex digits, e.g. 00 or 4552520D0A";
        (key == kNoise ? unit.noise : unit.talk) = *bytes;
        return "";
    }
    case kFlood: {
        unsigned long long rate = 0;
        if (!ParseNumber(value, kFixtureMaxFlood, rate) || rate == 0)
            return "flood takes bytes a second from 1 to " + std::to_string(kFixtureMaxFlood);
        unit.flood = static_cast<unsigned>(rate);
        return "";
    }
    case kOut: {
        constexpr std::string_view kPacket = "packet:";
        constexpr std::string_view kTime = "time:";
        unsigned long long packet = 0;
        if (value == "done") {
            unit.out = OutWhen::kDone;
        } else if (value.starts_with(kPacket) &&
                   ParseNumber(value.substr(kPacket.size()), 0xFFFF'FFFFULL, packet) &&
                   packet > 0) {
            unit.out = OutWhen::kPacket;
            unit.outPacket = static_cast<unsigned>(packet);
        } else if (const auto ms = value.starts_with(kTime) ? ParseMs(value.substr(kTime.size()))
                                                            : std::nullopt) {
            unit.out = OutWhen::kTime;
            unit.outTime = *ms;
        } else {
            return "out takes done, packet:N (N from 1) or time:MS (MS from 0 to " +
                   std::to_string(kFixtureMaxMs.count()) + ")";
        }
        return "";
    }
    case kKeyCount:
        break;
    }
    return "unknown key";
}

// The unit on a line of words, or the reason it is refused.
std::string ParseUnit(const std::vector<std::string_view>& words, FixtureUnit& unit) {
    if (words.front() != "unit")
        return "a line begins with 'unit', not '" + Shown(words.front()) + "'";
    std::array<bool, kKeyCount> given{};
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::size_t equals = word.find('=');
        if (equals == std::string_view::npos || equals == 0)
            return "'" + Shown(word) + "' is not KEY=VALUE";
        const std::string_view name = word.substr(0, equals);
        Key key = kKeyCount;
        for (int k = 0; k < kKeyCount; ++k) {
            if (kKeys[k] == name) key = static_cast<Key>(k);
        }
        if (key == kKeyCount) return "unknown key '" + Shown(name) + "' (" + kKeyList + ")";
        if (given[key]) return std::string(name) + " is given twice";
        given[key] = true;
        if (std::string reason = TakeValue(key, word.substr(equals + 1), unit); !reason.empty())
            return reason;
    }
    if (given[kHold] && unit.out != OutWhen::kDone)
        return "hold=MS goes with out=done: it counts from the DISCONNECT";
    // A silent unit hears neither a DISCONNECT nor a packet: it would stay in for good.
    if (unit.fault.kind == FaultKind::Silent && unit.out != OutWhen::kTime)
        return "a unit with fault=silent hears nothing to be taken out at: give it out=time:MS";
    if (given[kTalk] || given[kFlood]) {
        if (given[kFault] || given[kVersions] || given[kJump])
            return "talk and flood play a device that is not ours: it has no fault, versions or "
                   "jump";
        // It never hears a DISCONNECT or a packet either.
        if (unit.out != OutWhen::kTime)
            return "talk and flood play a device that is not ours: give it out=time:MS";
    }
    return "";
}

}  // namespace

bool FixtureUnit::SameUnit(const FixtureUnit& other) const {
    return after == other.after && fault.kind == other.fault.kind && fault.n == other.fault.n &&
           versions == other.versions && silentAfterJump == other.silentAfterJump &&
           backAfterJump == other.backAfterJump && out == other.out &&
           outPacket == other.outPacket && outTime == other.outTime && hold == other.hold &&
           vanish == other.vanish && noise == other.noise && talk == other.talk &&
           flood == other.flood;
}

FixtureParse ParseFixtureScript(std::string_view text) {
    FixtureParse parse;
    const auto refuse = [&parse](int line, const std::string& reason) {
        parse.units.clear();
        parse.errorLine = line;
        // A fault's reason quotes the script's word whole.
        parse.error = "line " + std::to_string(line) + ": " + Printable(reason);
        return parse;
    };
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte order mark

    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.size() > kFixtureMaxLineBytes)
            return refuse(lineNumber,
                          "longer than " + std::to_string(kFixtureMaxLineBytes) + " bytes");
        for (char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && c != '\t' && c != '\r') || byte == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", byte);
                return refuse(lineNumber, std::string("a control byte (") + hex + ")");
            }
        }
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        if (parse.units.size() == kFixtureMaxUnits)
            return refuse(lineNumber,
                          "more than " + std::to_string(kFixtureMaxUnits) + " units in a script");
        FixtureUnit unit;
        unit.line = lineNumber;
        if (std::string reason = ParseUnit(words, unit); !reason.empty())
            return refuse(lineNumber, reason);
        parse.units.push_back(unit);
    }
    return parse;
}

std::string FormatFixtureUnit(const FixtureUnit& unit) {
    const FixtureUnit defaults;
    std::string text = "unit";
    const auto ms = [](std::chrono::milliseconds value) { return std::to_string(value.count()); };
    if (unit.after != defaults.after) text += " after=" + ms(unit.after);
    if (unit.fault.kind != FaultKind::None) text += " fault=" + DescribeFault(unit.fault);
    if (unit.versions) text += " versions=" + FormatVersions(*unit.versions);
    if (unit.silentAfterJump) text += " jump=silent";
    if (unit.backAfterJump) text += ":" + ms(*unit.backAfterJump);
    switch (unit.out) {
    case OutWhen::kDone:
        if (unit.hold != defaults.hold) text += " hold=" + ms(unit.hold);
        break;
    case OutWhen::kPacket:
        text += " out=packet:" + std::to_string(unit.outPacket);
        break;
    case OutWhen::kTime:
        text += " out=time:" + ms(unit.outTime);
        break;
    }
    if (unit.vanish) text += " vanish=" + ms(*unit.vanish);
    if (!unit.noise.empty()) text += " noise=" + HexText(unit.noise);
    if (!unit.talk.empty()) text += " talk=" + HexText(unit.talk);
    if (unit.flood != 0) text += " flood=" + std::to_string(unit.flood);
    return text;
}

std::optional<std::vector<FixtureUnit>> LoadFixtureScript(const std::string& path, bool haveLink,
                                                          std::string& error) {
    // Non-blocking, so that a pipe or a device never holds the start-up up.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot read it: " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": not a regular file, not a fixture script";
    } else if (static_cast<unsigned long long>(info.st_size) > kFixtureMaxFileBytes) {
        error = path + ": larger than " + std::to_string(kFixtureMaxFileBytes) +
                " bytes, more than a fixture script may hold";
    } else {
        // One byte more than the bound tells a file that grew since.
        text.resize(kFixtureMaxFileBytes + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = path + ": cannot read it: " + std::strerror(errno);
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
        if (error.empty() && got > kFixtureMaxFileBytes)
            error = path + ": larger than " + std::to_string(kFixtureMaxFileBytes) +
                    " bytes, more than a fixture script may hold";
    }
    close(fd);
    if (!error.empty()) return std::nullopt;

    FixtureParse parse = ParseFixtureScript(text);
    if (!parse.error.empty()) {
        error = path + ": " + parse.error;
        return std::nullopt;
    }
    for (const FixtureUnit& unit : parse.units) {
        if (unit.vanish && !haveLink) {
            error = path + ": line " + std::to_string(unit.line) +
                    ": vanish=MS needs --link, the path the device comes back at";
            return std::nullopt;
        }
    }
    return std::move(parse.units);
}

}  // namespace korvalith::sim
