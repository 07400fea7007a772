#include "tools/cli/files/hex_problems.h"

#include <cstdio>

namespace korvalith::cli {
namespace {

std::string Address(unsigned address) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", address & 0xFFFFu);
    return text;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
}

// The load keeps only the first of many.
void PrintMore(std::size_t all, std::size_t listed, std::ostream& out) {
    if (all > listed) out << "  and " << all - listed << " more\n";
}

}  // namespace

void PrintHexProblems(const HexDiagnostics& d, std::ostream& out) {
    if (d.damagedCount != 0) {
        out << "Damaged records (loaded as they stand): " << d.damagedCount << '\n';
        for (const DamagedRecord& record : d.damaged) out << "  " << DescribeDamage(record) << '\n';
        PrintMore(d.damagedCount, d.damaged.size(), out);
    }
    if (d.skippedCount != 0) {
        out << "Lines passed over after extended address records: " << d.skippedCount << " ("
            << Plural(d.SkippedBytes(), " data byte", " data bytes") << " not loaded)\n";
        for (const SkippedRecord& record : d.skipped) {
            out << "  line " << record.line << ": "
                << Plural(record.bytes, " data byte", " data bytes") << " at "
                << Address(record.address) << '\n';
        }
        PrintMore(d.skippedCount, d.skipped.size(), out);
    }
}

namespace {

const char* ProblemName(HexDamage damage) {
    switch (damage) {
    case HexDamage::kChecksum:
        return "checksum";
    case HexDamage::kNotHexDigit:
        return "notHexDigit";
    case HexDamage::kRunsOn:
        return "runsOn";
    }
    return "damaged";
}

}  // namespace

nlohmann::ordered_json HexProblemsJson(const HexDiagnostics& d) {
    nlohmann::ordered_json damaged = nlohmann::ordered_json::array();
    for (const DamagedRecord& record : d.damaged) {
        damaged.push_back({{"line", record.line}, {"problem", ProblemName(record.damage)}});
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const SkippedRecord& record : d.skipped) {
        skipped.push_back(
            {{"line", record.line}, {"address", record.address}, {"bytes", record.bytes}});
    }
    return {{"damaged", damaged},
            {"damagedCount", d.damagedCount},
            {"skipped", skipped},
            {"skippedCount", d.skippedCount},
            {"skippedBytes", d.SkippedBytes()}};
}

std::string SkippedDataLine(const HexDiagnostics& d) {
    if (d.skipped.empty()) return "";
    return "WARNING: " + Plural(d.SkippedBytes(), " data byte", " data bytes") + " on " +
           Plural(d.skippedCount, " line", " lines") +
           " after extended address records not loaded (korvalith-cli hex lists them)";
}

std::string DamageRefusal(const HexDiagnostics& d) {
    if (d.damaged.empty()) return "";
    std::string reason = DescribeDamage(d.damaged.front());
    if (d.damagedCount > 1) {
        reason += " (" + Plural(d.damagedCount, " damaged record", " damaged records") + " in all)";
    }
    return reason + "; not flashed (--allow-damaged flashes it as it stands)";
}

}  // namespace korvalith::cli
