/*
 * Runs parallelFor and runInBackground on real threads and checks where their work and callbacks
 * end up. The parallelFor rows tally into atomics, since several workers write at once, and the
 * totals are read after the call has returned. The background tests turn the event loop
 * themselves, through qWaitFor or sendPostedEvents, because results reach the main thread as
 * posted events.
 */
#include "platform/Concurrency.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace zembra;

namespace {

TEST(ParallelFor, RunsEveryIndexOnceOnNumberedWorkers)
{
    struct Row {
        qsizetype count;
        ParallelOptions options;
        // Worker numbers start at 0, so they must stay below this: 1000 indexes in chunks of 64
        // make 16 chunks, enough to keep 3 threads busy as workers 0 to 2.
        int maxWorkers;
    };
    const Row rows[] = {
        { 0, {}, 1 }, { 1, { .threads = 4 }, 1 }, { 1000, { .threads = 4 }, 4 },
        { 1000, { .threads = 3, .chunk = 64 }, 3 },
        { 10, { .threads = 8, .chunk = 32 }, 1 }, // one chunk: the calling thread alone
    };
    for (const Row& row : rows) {
        std::vector<std::atomic<int>> seen(size_t(row.count));
        std::atomic<int> highestWorker { 0 };
        std::atomic<int> onCaller { 0 };
        const QThread* caller = QThread::currentThread();
        parallelFor(
            row.count,
            [&](qsizetype i, int worker) {
                ++seen[size_t(i)];
                int highest = highestWorker.load();
                // An atomic maximum: a failed exchange reloads highest, so the loop ends once this
                // number or a larger one is stored.
                while (worker > highest && !highestWorker.compare_exchange_weak(highest, worker)) { }
                if (worker == 0 && QThread::currentThread() == caller)
                    ++onCaller;
            },
            row.options);
        for (qsizetype i = 0; i < row.count; ++i)
            EXPECT_EQ(seen[size_t(i)].load(), 1) << "count " << row.count << " index " << i;
        EXPECT_LT(highestWorker.load(), row.maxWorkers) << "count " << row.count;
        if (row.maxWorkers == 1) {
            // With several workers the caller's share depends on scheduling, so it is checked only
            // here.
            EXPECT_EQ(onCaller.load(), int(row.count));
        }
    }
}

TEST(RunInBackground, CallsBackOnTheMainThreadWhileTheContextLives)
{
    QObject context;
    std::optional<int> result;
    // Needs no atomic: it is read after the result has arrived, which follows the job.
    const QThread* workedOn = nullptr;
    const QThread* deliveredOn = nullptr;
    runInBackground(
        &context,
        [&workedOn] {
            workedOn = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            deliveredOn = QThread::currentThread();
            result = value;
        });
    bool voidDone = false;
    runInBackground(
        &context, [] {}, [&voidDone] { voidDone = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value() && voidDone; }, 10000));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(workedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}

// The callback reaches into the requester; had it run after the requester was destroyed, ASan would report it.
TEST(RunInBackground, NeverCallsBackOnceTheContextIsGone)
{
    struct Requester : QObject {
        int calls = 0;
    };
    auto requester = std::make_unique<Requester>();
    Requester* raw = requester.get();
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    auto worked = std::make_shared<std::atomic<bool>>(false);
    runInBackground(
        raw,
        [release, worked] {
            // Holds the job back until the requester is destroyed, so it cannot finish early.
            release.wait();
            *worked = true;
            return 1;
        },
        [raw](int) { ++raw->calls; });
    requester.reset();
    released.set_value();
    // The job must end first; a callback it had posted would then run in sendPostedEvents.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(*worked);
}

} // namespace
