#include "tools/cli/commands/unit_session.h"

#include "link/port_assignment.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/output/failure_reason.h"
#include "tools/cli/output/text_encoding.h"
#include "tools/cli/ports/open_error.h"
#include "tools/cli/stop_signals.h"
#include "unit/status_lines.h"
#include "unit/version_line.h"

namespace korvalith::cli {

UnitSession::UnitSession(const Invocation& invocation, const Console& console)
    : invocation_(invocation),
      console_(console),
      device_(invocation.port.path),
      trace_(invocation.verbose ? &console.err : nullptr) {
    if (invocation.port.number) {
        PortAssignment assignment = ResolvePort(invocation.port.number);
        device_ = assignment.device;
        portProblem_ = std::move(assignment.problem);
    }
    GetLink().SetObserver(&trace_);
    FollowProgramStop(GetLink());
    console_.held = &trace_;
}

UnitSession::~UnitSession() {
    Disconnect();
    console_.held = nullptr;
}

int UnitSession::Connect() {
    // A broken assignment file may have meant another device than the next
    // source names: nothing is opened.
    if (portProblem_) {
        console_.Error(portProblem_->file, portProblem_->reason);
        return kExitPort;
    }
    if (StopSignal()) return ReportStoppedBeforeOpen();
    if (!GetLink().Open(device_)) {
        // A stop ends a network device's connect or set-up early, with a
        // failure that only says so: the port was never open.
        if (StopSignal()) return ReportStoppedBeforeOpen();
        ReportError(DescribeOpenError(device_, GetLink().LastOpenError()));
        return kExitPort;
    }
    const ExchangeResult handshake = session_.ConnectBootLoader();
    if (!handshake.Ok()) {
        const int code = ReportFailure(handshake);
        // As after a failed Connect in the window: the port is closed, and no
        // DISCONNECT goes to a unit that never answered.
        session_.ClosePort();
        return code;
    }
    open_ = true;
    const std::string via =
        invocation_.port.number ? "comm port " + std::to_string(invocation_.port.number) : device_;
    console_.Say(status::kConnectedVia + via);
    console_.Say(PrintableLatin1(ComposeVersionLine(session_.CurrentVersionBytes())));
    return kExitDone;
}

void UnitSession::Disconnect() {
    if (!open_) return;
    open_ = false;
    const bool stopped = StopSignal() != 0;
    if (!stopped) (void)session_.DisconnectUnit();
    session_.ClosePort();
    trace_.FlushVerbose();
    if (!stopped) console_.Say(status::kDisconnected);
}

void UnitSession::WhenStopped(std::string operation, std::string state) {
    stoppedDuring_ = std::move(operation);
    stoppedState_ = std::move(state);
}

int UnitSession::ReportStoppedBeforeOpen() {
    console_.Error(device_, "stopped by " + StopCause() +
                                " before the port was opened: the unit is unchanged");
    return StopExitCode();
}

int UnitSession::ReportFailure(const ExchangeResult& result) {
    if (StopSignal()) {
        ReportError("stopped by " + StopCause() + " during " + stoppedDuring_ + ": " +
                    stoppedState_);
        return StopExitCode();
    }
    const FailureReason reason = ExplainFailure(result);
    ReportError(reason.text);
    return reason.exitCode;
}

void UnitSession::ReportError(const std::string& reason) {
    trace_.FlushVerbose();
    console_.Error(device_, reason);
}

}  // namespace korvalith::cli
