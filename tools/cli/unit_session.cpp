/*
 * Runs one connection to a unit's boot loader, from opening the port to closing it, and reports on
 * the console. The link's observer, trace_, is registered for the session's whole life, and
 * ReportFailure derives the reason and the exit code from it. open_ is set only once the boot
 * loader has connected, so Disconnect, which the destructor calls too, does nothing after a failed
 * Connect or a second time.
 */
#include "tools/cli/unit_session.h"

#include "link/serial_link.h"
#include "tools/cli/exit_codes.h"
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
    SetLinkObserver(&trace_);
}

UnitSession::~UnitSession() {
    // Disconnecting comes first, while the observer is still registered, so that it can follow
    // that exchange too. The observer is then taken away before trace_ is destroyed, or the link
    // would keep a dangling pointer.
    Disconnect();
    SetLinkObserver(nullptr);
}

int UnitSession::Connect() {
    // Port number 0 means that the port is given by its path.
    const int opened = invocation_.port.number ? OpenPort(invocation_.port.number)
                                               : OpenPortDevice(invocation_.port.path);
    if (!opened) {
        ReportError(DescribeOpenError(device_, LastOpenFailure()));
        return kExitPort;
    }
    trace_.Begin();
    if (!ConnectBootLoader()) {
        const int code = ReportFailure();
        // As after a failed Connect in the window: the port is closed, and no
        // DISCONNECT goes to a unit that never answered.
        ClosePort();
        return code;
    }
    open_ = true;
    if (printLines_) {
        const std::string via = invocation_.port.number
                                    ? "comm port " + std::to_string(invocation_.port.number)
                                    : device_;
        console_.out << "Connected to Korvalith unit via " << via << '\n'
                     << Latin1ToUtf8(ComposeVersionLine(CurrentVersionBytes())) << '\n'
                     << std::flush;
    }
    return kExitDone;
}

void UnitSession::Disconnect() {
    if (!open_) return;
    // Cleared before the exchange, so a later call returns at once whatever DisconnectUnit
    // reports.
    open_ = false;
    (void)DisconnectUnit();
    ClosePort();
    trace_.FlushVerbose();
    if (printLines_) console_.out << "Disconnected from Korvalith unit\n" << std::flush;
}

int UnitSession::ReportFailure() {
    const FailureReason reason = ExplainFailure(trace_);
    ReportError(reason.text);
    return reason.exitCode;
}

void UnitSession::ReportError(const std::string& reason) {
    trace_.FlushVerbose();
    // Flushed before the error line is written, so that on a shared terminal it comes after what
    // was printed earlier.
    console_.out << std::flush;
    console_.Error(device_, reason);
}

}  // namespace korvalith::cli
