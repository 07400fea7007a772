#include "tests/gui/window_fixture.h"

namespace korvalith::test {

void WindowTest::SetUp() {
    unit_.BindToPort(1);
    WindowDriver::SetUp();
}

void WindowTest::ConnectToUnit() {
    unit_.Expect({0x02, 0xEA}).Reply({0x02, 0xEB, '1', '2', '3', '4'});
    ClickMain("ConnectButton");
    ASSERT_TRUE(unit_.WaitDone());
    ASSERT_EQ(LogLines().last(),
              QStringLiteral("BootLoader Version: 1.2   Application Version: 3.4"));
}

Bytes ReceivedSince(const ScriptedUnit& unit, std::size_t from) {
    const Bytes all = unit.Received();
    return from < all.size() ? Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : Bytes{};
}

}  // namespace korvalith::test
