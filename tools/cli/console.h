#pragma once

#include <ostream>
#include <string>

namespace korvalith::cli {

// Where the tool's words go: what a person or a machine reads to out, errors
// and progress to err.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;

    // One line: "korvalith-cli: SUBJECT: REASON".
    void Error(const std::string& subject, const std::string& reason) const {
        err << "korvalith-cli: " << subject << ": " << reason << '\n' << std::flush;
    }
};

}  // namespace korvalith::cli
