// korvalith-cli's output/: console lines, progress, the trace, JSON, the log and how failures read.
#pragma once

#include <ostream>
#include <string>

#include "tools/cli/output/text_encoding.h"

namespace korvalith::cli {

class AttemptLog;

// A line that something (the --verbose trace) keeps back while it grows; it is
// put out whole before any other line, so that no two share a line.
class HeldLine {
public:
    virtual void PutOut() = 0;

protected:
    ~HeldLine() = default;
};

// One unit's progress line among several, redrawn in place on a terminal.
class ProgressLine {
public:
    virtual void Show(const std::string& text) = 0;

protected:
    ~ProgressLine() = default;
};

// Where the tool's words go: what a person or a machine reads to out, errors
// and progress to err. Every write is a whole line. Text from outside (names,
// reasons, the unit's bytes) is shown with its control characters escaped
// (Printable); a JSON document carries it exactly.
struct Console {
    Console(std::ostream& outStream, std::ostream& errStream, bool errTerminal = false)
        : out(outStream), err(errStream), errIsTerminal(errTerminal) {}

    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // and it understands escapes that redraw lines
    bool outIsTerminal = false;
    bool quiet = false;        // no progress, no informational lines
    bool stdoutTaken = false;  // out carries a JSON document or a file's text
    mutable HeldLine* held = nullptr;
    AttemptLog* log = nullptr;             // --log: a line per unit and attempt
    mutable std::string lastError;         // "SUBJECT: REASON" of the last Error(), unescaped
    ProgressLine* progressLine = nullptr;  // where the bar goes instead of a line of err's own
    mutable bool resultPrinted = false;    // the command printed its --json document, failure too

    // One line: "korvalith-cli: SUBJECT: REASON".
    void Error(const std::string& subject, const std::string& reason) const {
        PutOutHeld();
        out << std::flush;
        err << "korvalith-cli: " << Printable(subject) << ": " << Printable(reason) << '\n'
            << std::flush;
        lastError = subject + ": " + reason;
    }

    // "korvalith-cli: SUBJECT: warning: REASON"; the run goes on.
    void Warning(const std::string& subject, const std::string& reason) const {
        PutOutHeld();
        err << "korvalith-cli: " << Printable(subject) << ": warning: " << Printable(reason) << '\n'
            << std::flush;
    }

    // A line that tells what is going on (the window's log lines): to out,
    // unless --quiet or out carries a document.
    void Say(const std::string& line) const {
        if (quiet || stdoutTaken) return;
        PutOutHeld();
        out << Printable(line) << '\n' << std::flush;
    }

    bool ShowsProgress() const { return !quiet; }

    void PutOutHeld() const {
        if (held) held->PutOut();
    }
};

}  // namespace korvalith::cli
