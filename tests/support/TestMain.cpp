#include "HangWatchdog.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <time.h>

// Every core test binary gets a QCoreApplication so queued calls, timers and signals work. Tests run in a fixed
// zone with daylight-saving changes, on the offscreen platform.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", "Europe/Berlin");
    tzset();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    zembra::test::installHangWatchdog();
    return RUN_ALL_TESTS();
}
