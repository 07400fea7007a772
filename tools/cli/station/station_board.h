#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/cli/station/fixture_machine.h"
#include "tools/cli/station/station_events.h"
#include "unit/boot_loader.h"

namespace korvalith::cli {

enum class LastResult { kNone, kPass, kFail };

// One port's line on the board.
struct BoardRow {
    std::string port;
    FixturePhase phase = FixturePhase::kWaiting;
    int percent = 0;                       // while flashing
    std::optional<VersionBytes> versions;  // of the unit on it, or the last one
    LastResult last = LastResult::kNone;
    std::string failure;  // why the last unit failed
    std::string absence;  // why the device is not there
    std::string halt;     // why the port takes no more units
};

struct BoardState {
    std::string file;
    StationCounts counts;
    std::chrono::steady_clock::duration running{};
    std::string stopCause;  // set once the first stop came
    std::vector<BoardRow> rows;
};

// The board's lines, each cut to `columns` (what shows of it on a terminal
// that wide); with `colour`, PASS green and FAIL red. Text from outside is
// shown escaped.
std::vector<std::string> BoardLines(const BoardState& state, int columns, bool colour);

// "41" units an hour over the time the station has run, "-" before a minute.
std::string UnitsPerHourText(const StationCounts& counts,
                             std::chrono::steady_clock::duration running);

// The text cut to `columns` columns: escape sequences take none, a UTF-8
// character one, and one is never cut in half. A cut line ends with the
// attributes reset.
std::string FitColumns(const std::string& text, int columns);

// The board on a terminal: each Draw replaces the lines drawn before.
class TerminalBoard {
public:
    explicit TerminalBoard(std::ostream& terminal) : terminal_(terminal) {}
    void Draw(const std::vector<std::string>& lines);
    // Text that goes above the board (a warning); the board is drawn again below.
    void WriteAbove(const std::string& line);
    // The board stays as it stands; what follows goes below it.
    void Leave() { drawn_ = 0; }

private:
    std::ostream& terminal_;
    std::size_t drawn_ = 0;
    std::vector<std::string> last_;
};

}  // namespace korvalith::cli
