#pragma once

#include <string>

namespace korvalith {

// How the core tells its caller what a long operation is doing. The window
// appends to its status log and moves its progress bar; the command-line tool
// prints.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void AppendLine(const std::string& line) = 0;
    virtual void SetProgress(int position) = 0;  // 0 to 100
};

}  // namespace korvalith
