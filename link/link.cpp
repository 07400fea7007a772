#include "link/link.h"

namespace korvalith {

Link::~Link() { Close(); }

bool Link::Open(const std::string& name) {
    auto device = OpenDevice(name, openError_, stop_);
    if (!device) return false;
    device_ = std::move(device);
    lost_ = false;
    return true;
}

void Link::Attach(std::unique_ptr<PortDevice> device) {
    Close();
    device_ = std::move(device);
}

void Link::Close() {
    device_.reset();
    lost_ = false;
}

bool Link::Lost() const { return device_ && (lost_ || device_->Lost()); }

IoResult Link::Noted(IoResult result) {
    if (result.outcome == IoOutcome::kLost) lost_ = true;
    return result;
}

IoResult Link::ReadBlock(unsigned char* buffer, int n) {
    if (!device_ || !buffer || n < 0) return {IoOutcome::kLost, 0};
    if (Stopped()) return {IoOutcome::kTimedOut, 0};
    const IoResult got = Noted(device_->Read(buffer, n));
    if (got.count > 0 && observer_) observer_->BytesRead(buffer, got.count);
    return got;
}

IoResult Link::WriteBlock(const unsigned char* buffer, int n) {
    if (!device_ || !buffer || n < 0) return {IoOutcome::kLost, 0};
    if (Stopped()) return {IoOutcome::kTimedOut, 0};
    const IoResult done = Noted(device_->Write(buffer, n));
    if (done.Done() && observer_) observer_->BytesWritten(buffer, n);
    return done;
}

IoResult Link::ReadByte(unsigned char& byte) {
    unsigned char cell = 0;
    const IoResult got = ReadBlock(&cell, 1);
    byte = got.count == 1 ? cell : 0x00;
    return got;
}

IoResult Link::WriteByte(unsigned char byte) { return WriteBlock(&byte, 1); }

void Link::DiscardInput() {
    if (device_) device_->DiscardInput();
}

bool Link::SetupPortBuffers() { return device_ && !Stopped() && device_->SetupBuffers(); }

void Link::Pause(std::chrono::microseconds wait) {
    if (device_ && !Stopped()) device_->Pause(wait);
}

}  // namespace korvalith
