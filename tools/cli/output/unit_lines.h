#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/cli/output/console.h"
#include "tools/cli/output/output_queue.h"
#include "tools/cli/output/whole_lines.h"

namespace korvalith::cli {

// stdout and stderr shared by several units' threads. Every line goes out
// whole with its unit's prefix; on a terminal each unit also has a progress
// line of its own, kept together as a board below the other lines and
// redrawn in place. The units' threads never write to a stream themselves:
// their lines wait in an OutputQueue until the thread that runs them writes
// them (Pump), so that no download waits on a terminal held with Ctrl-S or
// a reader that stopped reading.
class SharedLines {
public:
    // board: progress lines are drawn on err (a terminal).
    SharedLines(std::ostream& out, std::ostream& err, bool board);

    // A progress line for the unit called `label`; called before the units
    // start. Gives the line's number for Show.
    std::size_t AddProgressLine(std::string label);
    // From any thread; neither waits on a stream.
    void Show(std::size_t line, const std::string& text);
    // One line (without its '\n') to out or err.
    void Write(OutputQueue::Stream to, const std::string& line);

    // On the thread that runs the units alone: writes what was put, in
    // order, and redraws the board when it changed. May wait on the streams.
    void Pump();
    // Pumps what is left; the board as it stands stays on the screen, and
    // what follows goes below it.
    void LeaveBoard();

private:
    void EraseBoard();
    void DrawBoard(const std::vector<std::string>& progress);

    OutputQueue queue_;
    std::ostream& out_;
    std::ostream& err_;
    bool board_;
    std::mutex mutex_;  // the progress lines
    std::vector<std::string> labels_;
    std::vector<std::string> progress_;
    bool changed_ = false;
    std::size_t drawnLines_ = 0;  // the pumping thread's alone
};

// The streams one unit writes through: out and err whose lines come out
// prefixed on the shared streams, and its progress line on the board.
class UnitLines final : public ProgressLine {
public:
    UnitLines(SharedLines& shared, std::string prefix, std::size_t progressLine);
    UnitLines(const UnitLines&) = delete;
    UnitLines& operator=(const UnitLines&) = delete;

    std::ostream& Out() { return out_; }
    std::ostream& Err() { return err_; }
    void Show(const std::string& text) override { shared_.Show(progressLine_, text); }

private:
    SharedLines& shared_;
    std::string prefix_;
    std::size_t progressLine_;
    WholeLines outBuffer_;
    WholeLines errBuffer_;
    std::ostream out_;
    std::ostream err_;
};

}  // namespace korvalith::cli
