#include "link/posix/low_latency.h"

namespace korvalith {

// No such request outside Linux: the driver's own latency stands.
bool RequestLowLatency(int) { return false; }

}  // namespace korvalith
