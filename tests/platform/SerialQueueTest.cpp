#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace zembra;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsInOrderOneAtATime)
{
    SerialQueue queue(QStringLiteral("com.quarnel.zembra.test"));
    std::vector<int> order;
    std::atomic<int> concurrent { 0 }, maxConcurrent { 0 };
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            const int now = ++concurrent;
            maxConcurrent = std::max(maxConcurrent.load(), now);
            order.push_back(i);
            --concurrent;
        });
    }
    queue.waitUntilIdle();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
}

TEST(SerialQueue, DelayedWorkRunsAfterItsDelayInDeadlineOrder)
{
    SerialQueue queue(QStringLiteral("delays"));
    std::vector<int> order;
    queue.asyncAfter(60ms, [&] { order.push_back(2); });
    queue.asyncAfter(20ms, [&] { order.push_back(1); });
    queue.async([&] { order.push_back(0); });
    queue.waitUntilIdle();
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}

TEST(SerialQueue, SyncFromInsideRunsInline)
{
    SerialQueue queue(QStringLiteral("sync"));
    int value = 0;
    queue.sync([&] { queue.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST(SerialQueue, RunOnMainPostsToTheEventLoop)
{
    SerialQueue queue(QStringLiteral("main"));
    bool ranOnMain = false;
    queue.async([&] { runOnMain([&] { ranOnMain = QThread::currentThread() == qApp->thread(); }); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOnMain; }, 10000));
}
