/*
 * Turns a BoardState into lines of text and keeps them in place on a terminal. BoardLines escapes
 * and pads each cell, then passes every finished line through FitColumns. TerminalBoard remembers
 * the last frame and its height, moves the cursor up by that many rows and writes over them. That
 * only works while each line takes one terminal row, so the lines given to Draw must be narrower
 * than the terminal.
 */
#include "tools/cli/station/station_board.h"

#include <algorithm>
#include <cstdio>

#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {
namespace {

constexpr const char* kGreen = "\033[1;32m";
constexpr const char* kRed = "\033[1;31m";
constexpr const char* kReset = "\033[0m";
// A port's name wider than this is cut on the board (the plain lines and
// --json give it whole).
constexpr std::size_t kMaxPortColumn = 32;

// The columns a printable text takes: one a character, whatever its bytes.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é"
        // counts as one column.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    }
    return columns;
}

std::string Padded(std::string text, std::size_t width) {
    const std::size_t columns = Columns(text);
    if (columns < width) text.append(width - columns, ' ');
    return text;
}

// The end of a printable text that fits `width` columns, "..." first when cut
// there; never a character cut in half.
std::string EndFitting(const std::string& text, std::size_t width) {
    if (Columns(text) <= width) return text;
    std::size_t start = text.size();
    // Walks back from the end and counts a character only at its first byte, so the cut falls
    // between characters. A width of 32 keeps 29 characters after the dots. The width must be at
    // least 3, as the subtraction is unsigned.
    for (std::size_t kept = 0; kept < width - 3 && start > 0;) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) ++kept;
    }
    return "..." + text.substr(start);
}

std::string ResultText(const BoardRow& row, bool colour) {
    switch (row.last) {
    case LastResult::kNone:
        return "-";
    case LastResult::kPass:
        return colour ? std::string(kGreen) + "PASS" + kReset : "PASS";
    case LastResult::kFail:
        return (colour ? std::string(kRed) + "FAIL" + kReset : std::string("FAIL")) + " " +
               Printable(row.failure);
    }
    return "";
}

}  // namespace

std::string UnitsPerHourText(const StationCounts& counts,
                             std::chrono::steady_clock::duration running) {
    const double hours = std::chrono::duration<double>(running).count() / 3600;
    // This also keeps a running time of zero out of the division below. With 80 passed and 2
    // failed in two hours, the result is "41".
    if (hours < 1.0 / 60) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", (counts.passed + counts.failed) / hours);
    return text;
}

std::string FitColumns(const std::string& text, int columns) {
    std::string fitted;
    int used = 0;
    // Escape sequences are copied before the width is checked, so a reset right after the last
    // column that fits still goes out. A text of exactly `columns` characters is not cut, since
    // the check comes only when another character follows.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B) {
            // An attribute sequence, ESC [ ... final byte: no column.
            std::size_t end = i + 1;
            if (end < text.size() && text[end] == '[') {
                ++end;
                while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
            }
            // Steps past the final byte, or stops at the end of the text when the sequence is
            // unfinished.
            end = std::min(end + 1, text.size());
            fitted.append(text, i, end - i);
            i = end;
            continue;
        }
        std::size_t length = 1;
        if (c >= 0xC0) {
            while (i + length < text.size() && (text[i + length] & 0xC0) == 0x80) ++length;
        }
        if (used == columns) return fitted + kReset;
        if (c >= 0x80 && c < 0xC0) {
            // A byte that begins no character (0x9B alone is the 8-bit CSI to
            // some terminals) never goes out as it is.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            // The escape is four columns wide and goes in whole or not at all: with three columns
            // left, the line ends here.
            if (used + 4 > columns) return fitted + kReset;
            fitted += escape;
            used += 4;
        } else {
            fitted.append(text, i, length);
            ++used;
        }
        i += length;
    }
    return fitted;
}

std::vector<std::string> BoardLines(const BoardState& state, int columns, bool colour) {
    std::vector<std::string> lines;
    lines.push_back("Korvalith station: " + Printable(state.file) + "   passed " +
                    std::to_string(state.counts.passed) + "   failed " +
                    std::to_string(state.counts.failed) + "   yield " + YieldText(state.counts) +
                    "   units/h " + UnitsPerHourText(state.counts, state.running));
    if (!state.stopCause.empty()) {
        lines.push_back("Stopping on " + state.stopCause +
                        ": the units being flashed finish, no new one is taken");
    }
    // Four is the width of the heading "PORT", the least this column can have.
    std::size_t portWidth = 4;
    for (const BoardRow& row : state.rows) {
        portWidth = std::max(portWidth, std::min(Columns(Printable(row.port)), kMaxPortColumn));
    }
    // The gaps in the heading follow the cell widths used below plus two spaces: 9 for the state,
    // 8 for the progress, 11 for the versions. Change them together.
    lines.push_back(Padded("PORT", portWidth) + "  STATE      PROGRESS  VERSIONS     LAST RESULT");
    for (const BoardRow& row : state.rows) {
        const std::string port = EndFitting(Printable(row.port), kMaxPortColumn);
        char percent[8] = "";
        if (row.phase == FixturePhase::kFlashing) {
            // The clamp keeps the text to four characters, as in "  7%" or "100%", which fits the
            // buffer with its terminator.
            std::snprintf(percent, sizeof percent, "%3d%%", std::clamp(row.percent, 0, 100));
        }
        std::string line = Padded(port, portWidth) + "  " + Padded(PhaseName(row.phase), 9) + "  " +
                           Padded(percent, 8) + "  " +
                           Padded(row.versions ? VersionsText(*row.versions) : "-", 11) + "  " +
                           ResultText(row, colour);
        // A row can still hold a reason from earlier, so the phase decides whether it is shown.
        if (row.phase == FixturePhase::kGone && !row.absence.empty()) {
            line += "   (" + Printable(row.absence) + ")";
        }
        if (row.phase == FixturePhase::kFinished && !row.halt.empty()) {
            line += "   (" + Printable(row.halt) + ")";
        }
        lines.push_back(std::move(line));
    }
    // Cutting comes last, when colours and notes are in the line, so that the whole of it is
    // measured.
    for (std::string& line : lines) line = FitColumns(line, columns);
    return lines;
}

void TerminalBoard::Draw(const std::vector<std::string>& lines) {
    // The test of drawn_ matters: after WriteAbove has wiped the board, the same lines must be
    // drawn again.
    if (drawn_ > 0 && lines == last_) return;
    std::string frame;
    // Up to the board's first line, then each line over what stood there.
    if (drawn_ > 0) frame += "\033[" + std::to_string(drawn_) + "A\r";
    // The erase to the end of the row removes what a longer line left there; the one after the
    // loop removes rows left by a taller frame.
    for (const std::string& line : lines) frame += line + "\033[K\n";
    frame += "\033[J";
    terminal_ << frame << std::flush;
    drawn_ = lines.size();
    last_ = lines;
}

void TerminalBoard::WriteAbove(const std::string& line) {
    std::string frame;
    if (drawn_ > 0) frame += "\033[" + std::to_string(drawn_) + "A\r\033[J";
    terminal_ << frame << line << '\n' << std::flush;
    // With drawn_ at zero, Draw neither skips the unchanged lines nor moves up over the text just
    // written.
    drawn_ = 0;
    if (!last_.empty()) Draw(last_);
}

}  // namespace korvalith::cli
