#pragma once

#include <memory>
#include <string>

#include "link/link.h"
#include "link/port_device.h"

namespace korvalith {

// The window's serial port, as plain calls on its default link. Results follow
// the product's convention: 1 (or a count) for success, 0 for failure. None
// throws, prints or retries. Other front ends hold Link objects of their own.

// The link these calls use.
Link& DefaultLink();

// The device Port 1 opens, and for every other number the one Port 2 opens,
// resolved anew at each call (port_assignment.h): KORVALITH_PORT1 /
// KORVALITH_PORT2, else the user's assignment file, else the system's, else
// /dev/ttyS0 / /dev/ttyS1 (on Windows COM1 / COM2). Empty when an assignment
// file on the way can't be used.
std::string PortDeviceName(int portNumber);

// Opens the port at 19200 8N1, raw, no flow control, exclusively, and discards
// whatever waits in either direction. Called only while the port is closed.
// An assignment file that can't be used opens nothing (LastPortProblem).
int OpenPort(int portNumber);

// Why the last OpenPort tried no device: "FILE: line N: reason" of the
// assignment file that can't be used. Empty when it tried one.
const std::string& LastPortProblem();

// OpenPort for a device given by name.
int OpenPortDevice(const std::string& path);

// The platform's code (errno) of the last failed OpenPort/OpenPortDevice, 0
// after a successful one; DefaultLink().LastOpenError() tells more.
int LastOpenError();
// Why the last OpenPort/OpenPortDevice failed, in full; kind kNone after a
// successful one.
const OpenError& LastOpenFailure();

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

// At most one observer of the port's bytes; nullptr removes it. Not owned.
void SetLinkObserver(LinkObserver* observer);

}  // namespace korvalith
