/*
 * Sets the low-latency flag by reading the driver's serial settings first, so the others are
 * written back unchanged.
 */
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "link/posix/low_latency.h"

namespace korvalith {

bool RequestLowLatency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return false;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

}  // namespace korvalith
