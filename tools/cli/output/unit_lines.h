#pragma once

#include <cstddef>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/cli/output/console.h"
#include "tools/cli/output/whole_lines.h"

namespace korvalith::cli {

// stdout and stderr shared by several units' threads. Every line goes out
// whole with its unit's prefix; on a terminal each unit also has a progress
// line of its own, kept together as a board below the other lines and
// redrawn in place.
class SharedLines {
public:
    // board: progress lines are drawn on err (a terminal).
    SharedLines(std::ostream& out, std::ostream& err, bool board);

    // A progress line for the unit called `label`; called before the units
    // start. Gives the line's number for Show.
    std::size_t AddProgressLine(std::string label);
    void Show(std::size_t line, const std::string& text);

    // One line (without its '\n') to out or err.
    void Write(std::ostream& to, const std::string& line);

    // The board as it stands stays on the screen; what follows goes below it.
    void LeaveBoard();

private:
    void EraseBoard();
    void DrawBoard();

    std::mutex mutex_;
    std::ostream& out_;
    std::ostream& err_;
    bool board_;
    std::vector<std::string> labels_;
    std::vector<std::string> progress_;
    std::size_t drawnLines_ = 0;
};

// The streams one unit writes through: out and err whose lines come out
// prefixed on the shared streams, and its progress line on the board.
class UnitLines final : public ProgressLine {
public:
    UnitLines(SharedLines& shared, std::ostream& out, std::ostream& err, std::string prefix,
              std::size_t progressLine);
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
