#include "HangWatchdog.h"

#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>
#include <time.h>

// Widget test binaries: a QApplication on the offscreen platform, a fixed zone and an English (US) locale, so
// layouts, numbers and dates are the same on every machine.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", "Europe/Berlin");
    tzset();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ::testing::InitGoogleTest(&argc, argv);
    zembra::test::installHangWatchdog();
    return RUN_ALL_TESTS();
}
