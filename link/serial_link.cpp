#include "link/serial_link.h"

#include <cerrno>

#include "link/port_assignment.h"
#include "link/termios_device.h"

namespace korvalith {
namespace {

// The port handle: empty while the port is closed. Every operation on a closed
// port fails at once.
std::unique_ptr<PortDevice>& Port() {
    static std::unique_ptr<PortDevice> port;
    return port;
}

int lastOpenError = 0;
LinkObserver* observer = nullptr;

}  // namespace

std::string PortDeviceName(int portNumber) { return ResolvePort(portNumber).device; }

int OpenPort(int portNumber) { return OpenPortDevice(PortDeviceName(portNumber)); }

int OpenPortDevice(const std::string& path) {
    auto device = TermiosDevice::Open(path);
    if (!device) {
        lastOpenError = errno ? errno : EIO;
        return 0;
    }
    lastOpenError = 0;
    Port() = std::move(device);
    return 1;
}

int LastOpenError() { return lastOpenError; }

void ClosePort() { Port().reset(); }

void AttachPort(std::unique_ptr<PortDevice> device) {
    ClosePort();
    Port() = std::move(device);
}

int SetupPortBuffers() { return Port() ? Port()->SetupBuffers() : 0; }

bool PortLost() { return Port() && Port()->Lost(); }

int ReadBlock(unsigned char* buffer, int n) {
    if (!Port() || !buffer) return 0;
    const int got = Port()->Read(buffer, n);
    if (got > 0 && observer) observer->BytesRead(buffer, got);
    return got;
}

unsigned char ReadByte() {
    unsigned char byte = 0;
    // A time-out and a failed read both give 0x00, which no reply byte the
    // protocol tests ever equals.
    return ReadBlock(&byte, 1) == 1 ? byte : 0x00;
}

int WriteBlock(const unsigned char* buffer, int n) {
    if (!Port() || !buffer) return 0;
    const int done = Port()->Write(buffer, n);
    if (done && observer) observer->BytesWritten(buffer, n);
    return done;
}

int WriteByte(int value) {
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return WriteBlock(&byte, 1);
}

void SetLinkObserver(LinkObserver* newObserver) { observer = newObserver; }

}  // namespace korvalith
