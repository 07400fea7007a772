#pragma once

namespace korvalith::test {

// A TCP port on 127.0.0.1 that nothing listened on a moment ago; 0 when none
// could be had. Another program could take it before the caller does.
int FreeLocalPort();

}  // namespace korvalith::test
