#pragma once

#include <memory>
#include <string>

#include "link/link.h"
#include "unit/exchange_result.h"
#include "unit/programming.h"
#include "unit/progress_sink.h"
#include "unit/service_state.h"

namespace korvalith {

// One front end's hold on a unit: the link to it and what is kept of it
// between operations. The window holds one for its whole run; each
// command-line session holds its own. The operations keep what they get in
// State(): the version bytes, the configuration record.
class ServiceSession {
public:
    ServiceSession() = default;
    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // Opens the device Port 1 (or, for any other number, Port 2) is assigned,
    // resolved anew at each call, at 19200 8N1, raw, exclusively, purged.
    // False when it did not open: an assignment file that can't be used tried
    // no device (LastPortProblem), else GetLink().LastOpenError() says why.
    bool OpenPort(int portNumber);
    // "FILE: line N: reason" when the last OpenPort tried no device, else "".
    const std::string& LastPortProblem() const { return portProblem_; }
    void ClosePort() { link_.Close(); }

    // The handshake, keeping the version bytes; DISCONNECT alone.
    ExchangeResult ConnectBootLoader();
    ExchangeResult DisconnectUnit();
    const VersionBytes& CurrentVersionBytes() const { return state_->versions; }

    // Downloads State().image.
    DownloadResult DownloadCode(ProgressSink& progress);

    // The record travels in and out of State().record.
    ExchangeResult UploadConfiguration();
    ExchangeResult RestoreConfiguration();
    ExchangeResult DownloadConfiguration();

    Link& GetLink() { return link_; }
    ServiceState& State() { return *state_; }

private:
    Link link_;
    // The firmware image is some 100 kB: never on a stack.
    std::unique_ptr<ServiceState> state_ = std::make_unique<ServiceState>();
    std::string portProblem_;
};

}  // namespace korvalith
