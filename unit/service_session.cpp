#include "unit/service_session.h"

#include "link/port_assignment.h"
#include "unit/boot_loader.h"
#include "unit/config_transfer.h"

namespace korvalith {

bool ServiceSession::OpenPort(int portNumber) {
    const PortAssignment assignment = ResolvePort(portNumber);
    if (assignment.problem) {
        portProblem_ = assignment.problem->Text();
        return false;
    }
    portProblem_.clear();
    return link_.Open(assignment.device);
}

ExchangeResult ServiceSession::ConnectBootLoader() {
    return korvalith::ConnectBootLoader(link_, state_->versions);
}

ExchangeResult ServiceSession::DisconnectUnit() { return korvalith::DisconnectUnit(link_); }

DownloadResult ServiceSession::DownloadCode(ProgressSink& progress) {
    return korvalith::DownloadCode(link_, state_->image, progress);
}

ExchangeResult ServiceSession::UploadConfiguration() {
    return korvalith::UploadConfiguration(link_, state_->record.data(), kRecordSize);
}

ExchangeResult ServiceSession::RestoreConfiguration() {
    return korvalith::RestoreConfiguration(link_, state_->record.data(), kRecordSize);
}

ExchangeResult ServiceSession::DownloadConfiguration() {
    return korvalith::DownloadConfiguration(link_, state_->record.data(), kRecordSize);
}

}  // namespace korvalith
