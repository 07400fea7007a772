#pragma once

namespace korvalith {

// Where a long operation shows how far it got: the window moves its progress
// bar, the command-line tool draws a bar or prints a line at every tenth.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetProgress(int position) = 0;  // 0 to 100
};

}  // namespace korvalith
