#include "link/win32/win32_device.h"

#include <algorithm>

#include <windows.h>

#include "link/limits.h"

namespace korvalith {
namespace {

constexpr DWORD kQueueBytes = 1024;
constexpr DWORD kBaudRate = 19200;

// Read: a ReadFile returns once it has the count it asked for, or after 250 ms
// with what it has. Read asks for what is already waiting, or for one byte
// when nothing is, which gives the read rule: waiting bytes at once, else the
// first byte to arrive within 250 ms. (The interval and multiplier of
// MAXDWORD, which mean the same on Windows itself, are not honoured by every
// implementation of these calls: some wait out the whole 250 ms.)
// Write: 250 ms + 1 ms a byte.
constexpr COMMTIMEOUTS kTimeouts{0, 0, static_cast<DWORD>(kReadFirstByteTimeout.count()),
                                 static_cast<DWORD>(kWriteTimeoutPerByte.count()),
                                 static_cast<DWORD>(kWriteTimeoutBase.count())};

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

OpenFailure FailureOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return OpenFailure::kNoSuchDevice;
    // A COM port that another program holds answers "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return OpenFailure::kBusy;
    default:
        return OpenFailure::kOther;
    }
}

OpenError Failed(OpenFailure kind, DWORD code, std::string detail) {
    return OpenError{kind, static_cast<int>(code), std::move(detail)};
}

// 19200 baud, 8 data bits, no parity, 1 stop bit; no XON/XOFF and no hardware
// handshake, and nothing done to any byte: binary, NUL bytes kept, no error
// character, no abort of reads and writes after a line error. DTR and RTS
// are raised and stay up, as a POSIX serial port leaves them when it opens.
// The driver's own block is the base, so that its other fields stay valid.
bool ApplyLineSettings(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    dcb.BaudRate = kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    // Unused without XON/XOFF, but a block whose two characters are equal is
    // refused.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    if (!SetCommState(port, &dcb)) return false;

    // A driver may take the block and keep some of its own; read it back.
    DCB back{};
    back.DCBlength = sizeof back;
    if (!GetCommState(port, &back)) return false;
    if (back.BaudRate != kBaudRate || back.ByteSize != 8 || back.Parity != NOPARITY ||
        back.StopBits != ONESTOPBIT || back.fOutxCtsFlow || back.fOutxDsrFlow || back.fOutX ||
        back.fInX || back.fNull || back.fRtsControl == RTS_CONTROL_HANDSHAKE ||
        back.fDtrControl == DTR_CONTROL_HANDSHAKE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

std::string Win32Device::DevicePath(const std::string& name) {
    if (name.starts_with("\\\\")) return name;
    return "\\\\.\\" + name;
}

std::unique_ptr<Win32Device> Win32Device::Open(const std::string& name, OpenError& error) {
    error = OpenError{};
    if (name.empty()) {
        error = Failed(OpenFailure::kNoSuchDevice, ERROR_FILE_NOT_FOUND, "no device named");
        return nullptr;
    }
    // Share mode 0: the port is ours alone while it is open.
    const HANDLE port = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = Failed(FailureOf(code), code, "CreateFile");
        return nullptr;
    }
    std::unique_ptr<Win32Device> device(new Win32Device(port));

    // A recommendation the driver may ignore; its answer does not matter here.
    (void)SetupComm(port, kQueueBytes, kQueueBytes);
    if (!ApplyLineSettings(port)) {
        const DWORD code = GetLastError();
        device->lost_ = true;  // nothing to drain at close
        error = Failed(OpenFailure::kSettingsRefused, code, "SetCommState");
        return nullptr;
    }
    // Bytes from before the open are never read.
    (void)PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    COMMTIMEOUTS timeouts = kTimeouts;
    if (!SetCommTimeouts(port, &timeouts)) {
        const DWORD code = GetLastError();
        device->lost_ = true;
        error = Failed(OpenFailure::kSettingsRefused, code, "SetCommTimeouts");
        return nullptr;
    }
    return device;
}

Win32Device::~Win32Device() {
    // A write is done when the driver has taken its bytes; the flush waits
    // until they have left, so that the close loses none of them.
    if (!lost_) (void)FlushFileBuffers(AsHandle(handle_));
    CloseHandle(AsHandle(handle_));
}

IoResult Win32Device::Read(unsigned char* buffer, int n) {
    if (lost_) return {IoOutcome::kLost, 0};
    if (n <= 0) return {IoOutcome::kDone, 0};
    DWORD ask = 1;
    if (n > 1) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(AsHandle(handle_), &errors, &status)) return Gone(0);
        ask = std::clamp<DWORD>(status.cbInQue, 1, static_cast<DWORD>(n));
    }
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer, ask, &got, nullptr)) return Gone(0);
    if (got == 0) return {IoOutcome::kTimedOut, 0};
    return {IoOutcome::kDone, static_cast<int>(got)};
}

IoResult Win32Device::Write(const unsigned char* buffer, int n) {
    if (lost_) return {IoOutcome::kLost, 0};
    if (n <= 0) return {IoOutcome::kDone, 0};
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle_), buffer, static_cast<DWORD>(n), &put, nullptr)) {
        return Gone(static_cast<int>(put));
    }
    // The write time-out ran out before the driver took every byte.
    if (put < static_cast<DWORD>(n)) return {IoOutcome::kTimedOut, static_cast<int>(put)};
    return {IoOutcome::kDone, n};
}

// What waits in the driver's queue; bytes an adapter still holds (its latency
// timer) arrive after it.
void Win32Device::DiscardInput() {
    if (!lost_) (void)PurgeComm(AsHandle(handle_), PURGE_RXCLEAR);
}

bool Win32Device::SetupBuffers() {
    return SetupComm(AsHandle(handle_), kQueueBytes, kQueueBytes) != FALSE;
}

IoResult Win32Device::Gone(int count) {
    lost_ = true;
    return {IoOutcome::kLost, count};
}

}  // namespace korvalith
