#include "link/serial_link.h"

#include <cstdlib>

namespace korvalith {
namespace {

// The port handle: empty while the port is closed. Every operation on a closed
// port fails at once.
std::unique_ptr<PortDevice>& Port() {
    static std::unique_ptr<PortDevice> port;
    return port;
}

OpenError lastOpenError;
LinkObserver* observer = nullptr;

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

}  // namespace

std::string PortDeviceName(int portNumber) {
    return portNumber == 1 ? EnvOr("KORVALITH_PORT1", "/dev/ttyS0")
                           : EnvOr("KORVALITH_PORT2", "/dev/ttyS1");
}

int OpenPort(int portNumber) { return OpenPortDevice(PortDeviceName(portNumber)); }

int OpenPortDevice(const std::string& path) {
    auto device = OpenDevice(path, lastOpenError);
    if (!device) return 0;
    Port() = std::move(device);
    return 1;
}

int LastOpenError() { return lastOpenError.systemCode; }

void ClosePort() { Port().reset(); }

void AttachPort(std::unique_ptr<PortDevice> device) {
    ClosePort();
    Port() = std::move(device);
}

int SetupPortBuffers() { return Port() && Port()->SetupBuffers() ? 1 : 0; }

bool PortLost() { return Port() && Port()->Lost(); }

int ReadBlock(unsigned char* buffer, int n) {
    if (!Port() || !buffer) return 0;
    const IoResult got = Port()->Read(buffer, n);
    if (got.count > 0 && observer) observer->BytesRead(buffer, got.count);
    return got.count;
}

unsigned char ReadByte() {
    unsigned char byte = 0;
    // A time-out and a failed read both give 0x00, which no reply byte the
    // protocol tests ever equals.
    return ReadBlock(&byte, 1) == 1 ? byte : 0x00;
}

int WriteBlock(const unsigned char* buffer, int n) {
    if (!Port() || !buffer) return 0;
    if (n < 0) return 0;
    const IoResult done = Port()->Write(buffer, n);
    if (!done.Done()) return 0;
    if (observer) observer->BytesWritten(buffer, n);
    return 1;
}

int WriteByte(int value) {
    const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
    return WriteBlock(&byte, 1);
}

void SetLinkObserver(LinkObserver* newObserver) { observer = newObserver; }

}  // namespace korvalith
