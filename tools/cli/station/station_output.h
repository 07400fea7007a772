#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/output/console.h"
#include "tools/cli/output/output_queue.h"
#include "tools/cli/station/station_board.h"
#include "tools/cli/station/station_events.h"

namespace korvalith::cli {

// Where a station's events go, from every port's thread: the board on a
// terminal, a plain line each on stdout when no one reads the board there,
// or a JSON line each with --json; and the station's counts. A port's thread
// never writes to a stream itself: what it tells waits in an OutputQueue,
// and the station's own thread writes it (Pump), so that no download waits
// on a terminal held with Ctrl-S or a reader that stopped reading.
class StationOutput {
public:
    struct Forms {
        bool board = false;  // drawn in place on err, a terminal
        bool plain = false;  // a line per event on out
        bool json = false;   // a JSON line per event on out
        bool bell = false;   // BEL on the board's terminal at each result
        bool quiet = false;  // plain lines for results, absences and the stop only
        int columns = 80;    // the board's terminal
    };

    StationOutput(const Console& console, Forms forms, std::string file,
                  const std::vector<std::string>& ports);

    // From any thread; none of these waits on a stream.
    // Stamps the event (time; a result's counts) and puts it out. `port` is
    // the port's index, or nullopt for the station's own events.
    void Tell(std::optional<std::size_t> port, StationEvent event);
    // The first stop, told once whichever port sees it first.
    void Stopping(const std::string& cause);
    // A port's phase and progress, for the board alone.
    void Show(std::size_t port, FixturePhase phase, int percent);
    // An error line, above the board.
    void Error(const std::string& subject, const std::string& reason);
    // A line for stderr (an error, the --verbose trace): above the board
    // when one is drawn.
    void Above(const std::string& line);

    // On the station's own thread alone: writes what was told, in order,
    // and redraws the board at once after a change, else when its time has
    // come (units per hour move on). May wait on the streams.
    void Pump();
    // Pumps what is left; the board as it stands stays, and what follows
    // goes below it.
    void LeaveBoard();

    StationCounts Counts() const;

private:
    const Console& console_;
    Forms forms_;
    OutputQueue queue_;
    mutable std::mutex mutex_;  // the state below
    BoardState state_;
    StationClock::time_point started_;
    bool changed_ = true;  // since the board was last drawn
    int bells_ = 0;        // results since the last pump
    bool stoppingTold_ = false;
    // The station's own thread alone.
    StationClock::time_point lastDraw_;
    std::optional<TerminalBoard> board_;
};

}  // namespace korvalith::cli
