#include <gmock/gmock.h>

#include "app/korvalith_application.h"

int main(int argc, char** argv) {
    // Off screen unless the caller picked a platform (e.g. xcb under Xvfb).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    korvalith::KorvalithApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
