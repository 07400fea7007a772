// Stands in for the window when the run script is tested: connects on Port 1
// as the window would, and writes what it found to $STAND_IN_REPORT.

#include <cstdio>
#include <cstdlib>

#include "unit/service_session.h"

int main() {
    const char* report = std::getenv("STAND_IN_REPORT");
    const char* port = std::getenv("KORVALITH_PORT1");
    std::FILE* out = report ? std::fopen(report, "w") : nullptr;
    if (!out || !port) return 2;
    korvalith::ServiceSession session;
    const int connected = session.OpenPort(1) && session.ConnectBootLoader().Ok();
    const auto& v = session.CurrentVersionBytes();
    std::fprintf(out, "%s\n%d %c.%c %c.%c\n", port, connected, v[0], v[1], v[2], v[3]);
    (void)session.DisconnectUnit();
    session.ClosePort();
    std::fclose(out);
    return connected ? 0 : 3;
}
