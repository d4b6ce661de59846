#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// A case that never ends, run only by the test below in a process of its own.
TEST(HangWatchdogTest, DISABLED_NeverEnds)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A test program that stops making progress fails soon, with the case named, instead of running into the test
// runner's time-out without a word.
TEST(HangWatchdogTest, AStuckCaseEndsTheProgramNamingTheCase)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZEMBRA_TEST_HANG_SECONDS"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=HangWatchdogTest.DISABLED_NeverEnds") });
    ASSERT_TRUE(child.waitForFinished(120'000)) << "the watchdog did not end the stuck program";
    const QString err = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 3) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("[ HANG     ] HangWatchdogTest.DISABLED_NeverEnds: no progress for 2 s")))
        << err.toStdString();
}
