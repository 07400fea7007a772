/*
 * Forwards plain calls to one shared link and flattens its results to ints. Opening by number
 * first resolves a device name; an unusable assignment file stops it before the link is touched,
 * and its text is kept here, apart from the link's own open error.
 */
#include "link/serial_link.h"

#include "link/port_assignment.h"

namespace korvalith {

Link& DefaultLink() {
    static Link link;
    return link;
}

namespace {

std::string& PortProblem() {
    static std::string problem;
    return problem;
}

}  // namespace

std::string PortDeviceName(int portNumber) { return ResolvePort(portNumber).device; }

int OpenPort(int portNumber) {
    const PortAssignment assignment = ResolvePort(portNumber);
    if (assignment.problem) {
        PortProblem() = assignment.problem->Text();
        return 0;
    }
    // Cleared before the open, so a 0 with no problem text means the device itself failed.
    PortProblem().clear();
    return OpenPortDevice(assignment.device);
}

const std::string& LastPortProblem() { return PortProblem(); }

int OpenPortDevice(const std::string& path) { return DefaultLink().Open(path) ? 1 : 0; }

int LastOpenError() { return DefaultLink().LastOpenError().systemCode; }

const OpenError& LastOpenFailure() { return DefaultLink().LastOpenError(); }

void ClosePort() { DefaultLink().Close(); }

void AttachPort(std::unique_ptr<PortDevice> device) { DefaultLink().Attach(std::move(device)); }

int SetupPortBuffers() { return DefaultLink().SetupBuffers() ? 1 : 0; }

bool PortLost() { return DefaultLink().Lost(); }

// The outcome is dropped: 0 may be silence or a lost device, and PortLost tells which.
int ReadBlock(unsigned char* buffer, int n) { return DefaultLink().Read(buffer, n).count; }

unsigned char ReadByte() {
    // A time-out and a failed read both give 0x00, which no reply byte the
    // protocol tests ever equals.
    unsigned char byte = 0;
    (void)DefaultLink().ReadByte(byte);
    return byte;
}

int WriteBlock(const unsigned char* buffer, int n) {
    // All or nothing: a time-out after 5 of 8 bytes gives 0, not 5.
    return DefaultLink().Write(buffer, n).Done() ? 1 : 0;
}

int WriteByte(int value) {
    // Only the low eight bits go out: 0x141 is sent as 0x41, -1 as 0xFF.
    return DefaultLink().WriteByte(static_cast<unsigned char>(value & 0xFF)).Done() ? 1 : 0;
}

void SetLinkObserver(LinkObserver* observer) { DefaultLink().SetObserver(observer); }

}  // namespace korvalith
