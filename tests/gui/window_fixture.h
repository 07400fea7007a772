#pragma once

// The window's fixture with the scripted unit on Port 1.

#include <cstddef>

#include "tests/gui/window_driver.h"
#include "tests/support/scripted_unit.h"

namespace korvalith::test {

class WindowTest : public WindowDriver {
protected:
    void SetUp() override;

    // Connects on Port 1 with the versions 1.2 and 3.4; the handshake's bytes
    // are consumed.
    void ConnectToUnit();

    ScriptedUnit unit_;
};

// The bytes the unit got after the first `from`.
Bytes ReceivedSince(const ScriptedUnit& unit, std::size_t from);

}  // namespace korvalith::test
