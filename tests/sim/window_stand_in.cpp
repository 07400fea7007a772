// Stands in for the window when the run script is tested: connects on Port 1
// as the window would, and writes what it found to $STAND_IN_REPORT.

#include <cstdio>
#include <cstdlib>

#include "link/serial_link.h"
#include "unit/boot_loader.h"

int main() {
    const char* report = std::getenv("STAND_IN_REPORT");
    const char* port = std::getenv("KORVALITH_PORT1");
    std::FILE* out = report ? std::fopen(report, "w") : nullptr;
    if (!out || !port) return 2;
    const int connected = korvalith::OpenPort(1) && korvalith::ConnectBootLoader();
    const auto& v = korvalith::CurrentVersionBytes();
    std::fprintf(out, "%s\n%d %c.%c %c.%c\n", port, connected, v[0], v[1], v[2], v[3]);
    korvalith::DisconnectUnit();
    korvalith::ClosePort();
    std::fclose(out);
    return connected ? 0 : 3;
}
