#pragma once

namespace korvalith {

// USB-serial adapters hold received bytes up to 16 ms before passing them on
// unless asked for low latency; with a reply per packet that would double a
// download. True when the driver took the request; drivers (and platforms)
// that don't know it refuse it, which is fine.
bool RequestLowLatency(int fd);

}  // namespace korvalith
