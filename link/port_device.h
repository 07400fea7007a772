#pragma once

namespace korvalith {

// What the serial link needs of an open device. The termios port is the one the
// product uses; tests and the fuzzer attach devices of their own.
class PortDevice {
public:
    virtual ~PortDevice() = default;

    // Reads up to n bytes under the read rule: waiting bytes at once, else the
    // first byte to arrive within 250 ms. Gives the count, 0 on time-out or failure.
    virtual int Read(unsigned char* buffer, int n) = 0;

    // Writes all n bytes within 250 ms + n ms. Gives 1 when done, 0 on failure.
    virtual int Write(const unsigned char* buffer, int n) = 0;

    // Queue sizes are hints here; gives 1 while the device is usable.
    virtual int SetupBuffers() = 0;

    // True once the device has gone (hung up, unplugged): from then on its
    // reads and writes fail at once. A device that can't tell says false.
    virtual bool Lost() const { return false; }
};

}  // namespace korvalith
