#pragma once

#include <memory>
#include <string>

#include "link/port_device.h"

namespace korvalith {

// The program's one serial port, as plain calls on module state. Results follow
// the product's convention: 1 (or a count) for success, 0 for failure. None
// throws, prints or retries.

// Port 1 is the device named by KORVALITH_PORT1 (default /dev/ttyS0, on
// Windows COM1); every other number the one named by KORVALITH_PORT2 (default
// /dev/ttyS1, on Windows COM2).
std::string PortDeviceName(int portNumber);

// Opens the port at 19200 8N1, raw, no flow control, exclusively, and discards
// whatever waits in either direction. Called only while the port is closed.
int OpenPort(int portNumber);

// OpenPort for a device given by path (the command-line tool's --port).
int OpenPortDevice(const std::string& path);

// errno of the last failed OpenPort/OpenPortDevice (EACCES, ENOENT, EBUSY, ...),
// 0 after a successful one.
int LastOpenError();

void ClosePort();
int SetupPortBuffers();

// True when the open port's device went away since it opened (hung up,
// unplugged): a read that gave nothing then says nothing of the unit. False
// while the port is closed.
bool PortLost();
int ReadBlock(unsigned char* buffer, int n);
unsigned char ReadByte();
int WriteBlock(const unsigned char* buffer, int n);
int WriteByte(int value);

// Puts a device of the caller's in place of the port (tests, fuzzing). Any open
// port is closed first; ClosePort releases the device.
void AttachPort(std::unique_ptr<PortDevice> device);

// Sees every byte that crosses the link (the command-line tool's --verbose,
// benchmarks). At most one; nullptr removes it. Not owned.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void BytesWritten(const unsigned char* bytes, int n) = 0;
    virtual void BytesRead(const unsigned char* bytes, int n) = 0;
};
void SetLinkObserver(LinkObserver* observer);

}  // namespace korvalith
