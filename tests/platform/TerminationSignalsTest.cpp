#include "platform/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace zembra;

TEST(TerminationSignalsTest, EachQuitSignalArrivesInTheEventLoopInsteadOfEndingTheProcess)
{
    TerminationSignals signals_;
    ASSERT_TRUE(signals_.isActive());
    // A second instance in the same process stays inactive and leaves the first one's handlers alone.
    TerminationSignals second;
    EXPECT_FALSE(second.isActive());

    QSignalSpy spy(&signals_, &TerminationSignals::received);
    for (int number : { SIGTERM, SIGINT, SIGHUP }) {
        spy.clear();
        ASSERT_EQ(::raise(number), 0);
        // Nothing is delivered from inside the handler: only the loop hands it on.
        EXPECT_EQ(spy.count(), 0);
        ASSERT_TRUE(spy.wait(5000)) << number;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), number);
    }
    // Two signals before the loop runs are both delivered, in order.
    spy.clear();
    ::raise(SIGHUP);
    ::raise(SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&spy] { return spy.count() == 2; }, 5000));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGHUP);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGTERM);
}

TEST(TerminationSignalsTest, AfterTheInstanceGoesANewOneTakesTheSignalsAgain)
{
    {
        TerminationSignals first;
        EXPECT_TRUE(first.isActive());
    }
    TerminationSignals again;
    ASSERT_TRUE(again.isActive());
    QSignalSpy spy(&again, &TerminationSignals::received);
    ::raise(SIGINT);
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGINT);
}
