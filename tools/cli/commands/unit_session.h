#pragma once

#include <memory>
#include <optional>
#include <string>

#include "link/link.h"
#include "link/port_assignment.h"
#include "tools/cli/cli_options.h"
#include "tools/cli/output/console.h"
#include "tools/cli/output/exchange_trace.h"
#include "unit/exchange_result.h"
#include "unit/service_session.h"

namespace korvalith::cli {

// One connection to the unit, from the open of the port to the disconnect
// byte and the close, on a link and a state of its own. Failures are printed
// as one line naming the device; the caller gets the exit code.
class UnitSession {
public:
    UnitSession(const Invocation& invocation, const Console& console);
    ~UnitSession();
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    // Opens the port and shakes hands with the boot loader. kExitDone, or the
    // exit code after the error line; an assignment file that can't be used
    // (naming its line) or a stop already asked for opens nothing.
    int Connect();

    // DISCONNECT, then the port is closed. Safe to call twice. After a stop
    // signal nothing more is sent.
    void Disconnect();

    // What the unit is left with when a stop signal ends the operation under
    // way ("the unit stays in its boot loader; flash again").
    void WhenStopped(std::string operation, std::string state);

    // Prints why a protocol operation failed and gives the exit code; after a
    // stop signal, the one line of what the unit is left with.
    int ReportFailure(const ExchangeResult& result);
    // Prints a reason of the caller's with the device's name.
    void ReportError(const std::string& reason);

    const std::string& Device() const { return device_; }
    Link& GetLink() { return session_.GetLink(); }
    ServiceState& State() { return session_.State(); }
    ServiceSession& Session() { return session_; }
    ExchangeTrace& Trace() { return trace_; }

private:
    // The one line of a stop that came before the port was open; its exit code.
    int ReportStoppedBeforeOpen();

    const Invocation& invocation_;
    const Console& console_;
    std::string device_;  // empty when Port 1 or 2 resolves to none
    std::optional<PortsFileProblem> portProblem_;
    ExchangeTrace trace_;
    ServiceSession session_;
    std::string stoppedDuring_ = "the exchange";
    std::string stoppedState_ = "the unit is unchanged";
    bool open_ = false;
};

}  // namespace korvalith::cli
