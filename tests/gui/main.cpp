#include <gmock/gmock.h>

#include <cstdlib>

#include "app/korvalith_application.h"

int main(int argc, char** argv) {
    // Off screen unless the caller picked a platform (e.g. xcb under Xvfb).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    korvalith::KorvalithApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
