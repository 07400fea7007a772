#pragma once

namespace korvalith::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago; 0 when none
// could be had. Another program could take it before the caller does.
int FreeLocalPort();

// A TCP socket on 127.0.0.1 at a port the system picks (its number goes to
// `port`): listening with `backlog` waiting connections, or, with a negative
// backlog, bound only, so that a connection to it is refused. -1 when none
// could be had.
int LoopbackSocket(int backlog, int& port);

}  // namespace korvalith::test
