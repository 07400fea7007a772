#pragma once

// SimProcess: korvalith-sim started as a child process, for the tests and the
// benchmarks.
//
//     korvalith::sim::SimProcess sim({"--versions", "1.2,3.4"});
//     ASSERT_TRUE(sim.Running()) << sim.Error() << sim.Stderr();
//     setenv("KORVALITH_PORT1", sim.SlavePath().c_str(), 1);
//     ...
//     EXPECT_EQ(sim.Stop(), 0);   // SIGTERM, then its exit status
//
// Every wait is bounded; the destructor kills a simulator still running.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace korvalith::sim {

class SimProcess {
public:
    // Starts the binary (KORVALITH_SIM_BINARY unless given) and reads the
    // line path from its first line on stdout.
    explicit SimProcess(std::vector<std::string> args, std::string binary = KORVALITH_SIM_BINARY);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Running() const { return pid_ > 0 && !slavePath_.empty(); }
    const std::string& SlavePath() const { return slavePath_; }
    pid_t Pid() const { return pid_; }
    // Why it did not come up; empty when it did.
    const std::string& Error() const { return error_; }

    // Sends SIGTERM and gives the exit status (-1 if it did not end in time
    // and had to be killed, 128 + n for a death by signal n).
    int Stop();
    // Waits for the simulator to end by itself; the status as for Stop, or
    // -2 while it still runs after `timeout`.
    int WaitExit(std::chrono::milliseconds timeout);
    // What it wrote on stderr so far.
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    int status_ = -2;
    std::string slavePath_;
    std::string stderrPath_;
    std::string error_;
};

}  // namespace korvalith::sim
