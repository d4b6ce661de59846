/*
 * Exercises a queue that runs posted closures one after another, with immediate, delayed and
 * synchronous posts plus a hop to the main thread. The closures write to locals of the test by
 * reference, so a test drains the queue or polls for the result before it reads them. Delays are
 * driven by a fake clock, which makes deadlines exact instead of dependent on machine speed.
 */
#include "platform/SerialQueue.h"
#include "platform/fake/FakeClock.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace zembra;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsInOrderOneAtATime)
{
    SerialQueue queue(QStringLiteral("com.quarnel.zembra.test"));
    // Has no lock: the pushes rely on the queue never overlapping two closures, and the read
    // relies on waitUntilIdle.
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
    FakeClock clock;
    SerialQueue queue(QStringLiteral("delays"), &clock);
    std::mutex mutex;
    std::vector<int> order;
    const auto ran = [&](int step) {
        return [&, step] {
            std::lock_guard lock(mutex);
            order.push_back(step);
        };
    };
    const auto orderNow = [&] {
        std::lock_guard lock(mutex);
        return order;
    };
    // Posted out of deadline order on purpose: 60 ms before 20 ms, so posting order would give 0,
    // 2, 1.
    queue.asyncAfter(60ms, ran(2));
    queue.asyncAfter(20ms, ran(1));
    queue.async(ran(0));
    queue.sync([] {}); // everything posted before it has run, unless it still waits for its time
    EXPECT_EQ(orderNow(), (std::vector<int> { 0 }));

    clock.set(clock.now().addMSecs(19));
    queue.sync([] {});
    EXPECT_EQ(orderNow(), (std::vector<int> { 0 }));
    // 19 + 1 reaches the 20 ms deadline exactly; the later 40 brings the total to 60.
    clock.set(clock.now().addMSecs(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return orderNow().size() == 2; }, 10000));
    EXPECT_EQ(orderNow(), (std::vector<int> { 0, 1 }));

    clock.set(clock.now().addMSecs(40));
    queue.waitUntilIdle();
    EXPECT_EQ(orderNow(), (std::vector<int> { 0, 1, 2 }));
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
    // qWaitFor keeps processing events, without which the closure posted to the main thread could
    // not run.
    queue.async([&] { runOnMain([&] { ranOnMain = QThread::currentThread() == qApp->thread(); }); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOnMain; }, 10000));
}
