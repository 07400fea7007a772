#include "tools/cli/files/hex_summary.h"

#include <cstdio>

#include "tools/cli/output/text_encoding.h"
#include "unit/programming.h"

namespace korvalith::cli {
namespace {

std::string Hex(unsigned value, int digits) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

HexSummary SummarizeImage(const FirmwareImage& image) {
    HexSummary summary;
    summary.words = image.wordCount;
    summary.startAddressByte0 = image.startAddressByte0;
    summary.startAddressByte2 = image.startAddressByte2;

    for (std::size_t i = 0; i < image.wordCount; ++i) {
        const std::uint32_t address = image.words[i].address;
        // Consecutive without 16-bit wrap: a word at 0x0000 after 0xFFFE starts a new run.
        if (!summary.runs.empty() && summary.runs.back().last + 1 == address) {
            summary.runs.back().last = address + 1;
            ++summary.runs.back().words;
        } else {
            summary.runs.push_back({address, address + 1, 1});
        }
    }

    // The packets are counted by the same gathering the download uses.
    ProgramPacket packet;
    for (std::size_t next = 0; next < image.wordCount;) {
        next = GatherPacket(image, next, packet);
        ++summary.packets;
    }
    summary.lineBytes = DownloadLineBytes(summary.words, summary.packets);
    summary.lineSeconds = static_cast<double>(summary.lineBytes) * kSecondsPerByte;
    return summary;
}

void PrintHexSummary(const HexSummary& s, const std::string& file, std::ostream& out) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", s.lineSeconds);
    out << "File: " << Printable(file) << '\n'
        << "Words: " << s.words << " (" << 2 * std::uint64_t{s.words} << " data bytes)\n"
        << "Address runs (file order): " << s.runs.size() << '\n';
    for (const AddressRun& run : s.runs) {
        out << "  " << Hex(run.first, 4) << "-" << Hex(run.last, 4) << "  " << run.words
            << (run.words == 1 ? " word\n" : " words\n");
    }
    out << "Packets: " << s.packets << '\n'
        << "Start-address bytes: " << Hex(s.startAddressByte0, 2) << " (byte 0), "
        << Hex(s.startAddressByte2, 2) << " (byte 2)\n"
        << "Bytes on the line: " << s.lineBytes << " (packets, closing commands, answers)\n"
        << "Line-rate time at " << kLineBaud << " baud: " << seconds << '\n';
}

nlohmann::ordered_json HexSummaryJson(const HexSummary& s, const std::string& file) {
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (const AddressRun& run : s.runs) {
        runs.push_back({{"first", run.first}, {"last", run.last}, {"words", run.words}});
    }
    return {
        {"file", file},
        {"words", s.words},
        {"dataBytes", 2 * std::uint64_t{s.words}},
        {"runs", runs},
        {"packets", s.packets},
        {"startAddressByte0", s.startAddressByte0},
        {"startAddressByte2", s.startAddressByte2},
        {"lineBytes", s.lineBytes},
        {"baud", kLineBaud},
        {"lineSeconds", s.lineSeconds},
    };
}

}  // namespace korvalith::cli
