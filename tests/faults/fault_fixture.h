#pragma once

// The window of the gui tests, with what the fault tests add: a fresh virtual
// unit on Port 1 after the line was lost, and clicks that are timed.

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/gui/window_fixture.h"
#include "tools/sim/sim_process.h"

namespace korvalith::test {

class FaultTest : public WindowTest {
protected:
    // Starts korvalith-sim with the versions 1.2 and 3.4 and the extra
    // arguments, and points Port 1 at it.
    sim::SimProcess& StartUnit(std::vector<std::string> extraArgs = {});

    // Connect succeeds: the two lines of a connection to the unit of StartUnit.
    void ExpectConnectWorks();

    // The click's duration in milliseconds; the handler runs to its end in it.
    long long TimedClick(const char* name);

    std::unique_ptr<sim::SimProcess> sim_;
};

// The buttons enabled while connected, and while not, before any load.
QStringList ConnectedButtons();
QStringList NotConnectedButtons();

// A second copy of the program holding a port: port_holder, a child process
// that opens the port with the program's own link and keeps it until
// released.
class PortHolder {
public:
    explicit PortHolder(const std::string& path);  // Holding() tells whether it took the port
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool Holding() const { return holding_; }
    // Lets the port go and gives port_holder's exit status (-1 if it had to
    // be killed).
    int Release();

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool holding_ = false;
};

}  // namespace korvalith::test
