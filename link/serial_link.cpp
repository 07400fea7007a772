#include "link/serial_link.h"

#include <cstdlib>

namespace korvalith {
namespace {

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return (value && *value) ? value : fallback;
}

}  // namespace

Link& DefaultLink() {
    static Link link;
    return link;
}

// The first and second serial port under the platform's own names.
#ifdef _WIN32
constexpr const char* kPort1Default = "COM1";
constexpr const char* kPort2Default = "COM2";
#else
constexpr const char* kPort1Default = "/dev/ttyS0";
constexpr const char* kPort2Default = "/dev/ttyS1";
#endif

std::string PortDeviceName(int portNumber) {
    return portNumber == 1 ? EnvOr("KORVALITH_PORT1", kPort1Default)
                           : EnvOr("KORVALITH_PORT2", kPort2Default);
}

int OpenPort(int portNumber) { return OpenPortDevice(PortDeviceName(portNumber)); }

int OpenPortDevice(const std::string& path) { return DefaultLink().Open(path) ? 1 : 0; }

int LastOpenError() { return DefaultLink().LastOpenError().systemCode; }

void ClosePort() { DefaultLink().Close(); }

void AttachPort(std::unique_ptr<PortDevice> device) { DefaultLink().Attach(std::move(device)); }

int SetupPortBuffers() { return DefaultLink().SetupBuffers() ? 1 : 0; }

bool PortLost() { return DefaultLink().Lost(); }

int ReadBlock(unsigned char* buffer, int n) { return DefaultLink().Read(buffer, n).count; }

unsigned char ReadByte() {
    // A time-out and a failed read both give 0x00, which no reply byte the
    // protocol tests ever equals.
    unsigned char byte = 0;
    (void)DefaultLink().ReadByte(byte);
    return byte;
}

int WriteBlock(const unsigned char* buffer, int n) {
    return DefaultLink().Write(buffer, n).Done() ? 1 : 0;
}

int WriteByte(int value) {
    return DefaultLink().WriteByte(static_cast<unsigned char>(value & 0xFF)).Done() ? 1 : 0;
}

void SetLinkObserver(LinkObserver* observer) { DefaultLink().SetObserver(observer); }

}  // namespace korvalith
