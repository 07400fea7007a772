#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace korvalith::bench {

// korvalith-sim as a child process: started with the given arguments, its
// line's path read from the first line it prints, stopped with SIGTERM.
class SimProcess {
public:
    // Empty SlavePath() and a reason in Error() when it did not come up
    // within a few seconds.
    SimProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    const std::string& Error() const { return error_; }

    // Sends SIGTERM and waits for the exit; gives the exit status, or -1.
    int Stop();

private:
    pid_t pid_ = -1;
    std::string slavePath_;
    std::string error_;
};

}  // namespace korvalith::bench
