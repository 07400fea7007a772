#include "tools/cli/unit_session.h"

#include "link/serial_link.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/failure_reason.h"
#include "tools/cli/open_error.h"
#include "tools/cli/text_encoding.h"
#include "unit/boot_loader.h"
#include "unit/version_line.h"

namespace korvalith::cli {

UnitSession::UnitSession(const Invocation& invocation, const Console& console, bool printLines)
    : invocation_(invocation),
      console_(console),
      printLines_(printLines),
      device_(invocation.port.number ? PortDeviceName(invocation.port.number)
                                     : invocation.port.path),
      trace_(invocation.verbose ? &console.err : nullptr) {
    link_.SetObserver(&trace_);
}

UnitSession::~UnitSession() { Disconnect(); }

int UnitSession::Connect() {
    if (!link_.Open(device_)) {
        ReportError(DescribeOpenError(device_, link_.LastOpenError()));
        return kExitPort;
    }
    const ExchangeResult handshake = ConnectBootLoader(link_, state_->versions);
    if (!handshake.Ok()) {
        const int code = ReportFailure(handshake);
        // As after a failed Connect in the window: the port is closed, and no
        // DISCONNECT goes to a unit that never answered.
        link_.Close();
        return code;
    }
    open_ = true;
    if (printLines_) {
        const std::string via = invocation_.port.number
                                    ? "comm port " + std::to_string(invocation_.port.number)
                                    : device_;
        console_.out << "Connected to Korvalith unit via " << via << '\n'
                     << Latin1ToUtf8(ComposeVersionLine(state_->versions)) << '\n'
                     << std::flush;
    }
    return kExitDone;
}

void UnitSession::Disconnect() {
    if (!open_) return;
    open_ = false;
    (void)DisconnectUnit(link_);
    link_.Close();
    trace_.FlushVerbose();
    if (printLines_) console_.out << "Disconnected from Korvalith unit\n" << std::flush;
}

int UnitSession::ReportFailure(const ExchangeResult& result) {
    const FailureReason reason = ExplainFailure(result);
    ReportError(reason.text);
    return reason.exitCode;
}

void UnitSession::ReportError(const std::string& reason) {
    trace_.FlushVerbose();
    console_.out << std::flush;
    console_.Error(device_, reason);
}

}  // namespace korvalith::cli
