#include <QCoreApplication>
#include <gtest/gtest.h>

// Every core test binary gets a QCoreApplication so queued calls, timers and signals work.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
