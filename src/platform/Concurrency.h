#pragma once

#include "platform/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <type_traits>
#include <utility>

namespace zembra {

struct ParallelOptions {
    // Threads at most, the caller's included; 0: one per core.
    int threads = 0;
    // Consecutive indices handed to a thread at a time. With a single chunk all runs on the calling thread.
    qsizetype chunk = 1;
};

// Runs body(begin, end, worker) over [0, count) cut into chunks that the threads take in turn; `worker` numbers
// the threads from 0 (the calling thread) so a body can keep per-thread state. Returns when every chunk is done.
void parallelForChunks(qsizetype count, const std::function<void(qsizetype begin, qsizetype end, int worker)>& body,
    ParallelOptions options = {});

// Runs body(i), or body(i, worker), for every i in [0, count) on up to `options.threads` threads, the calling
// thread included, and returns when all are done.
template <typename Body> void parallelFor(qsizetype count, const Body& body, ParallelOptions options = {})
{
    parallelForChunks(
        count,
        [&body](qsizetype begin, qsizetype end, int worker) {
            for (qsizetype i = begin; i < end; ++i) {
                if constexpr (std::is_invocable_v<const Body&, qsizetype, int>)
                    body(i, worker);
                else
                    body(i);
            }
        },
        options);
}

// Runs work() on a thread of the shared pool, then done(result) (or done() for a work without result) on the main
// thread, but only while `context`, an object of the main thread, still exists: once it is destroyed the result is
// dropped and `done` never runs. `work` runs in any case, so it must not reach `context` or anything that dies with
// it: give it copies. `work` and `done` must be copyable.
template <typename Work, typename Done> void runInBackground(QObject* context, Work work, Done done)
{
    QThreadPool::globalInstance()->start(
        [guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                runOnMain([guard = std::move(guard), done = std::move(done)]() mutable {
                    if (guard)
                        done();
                });
            } else {
                auto result = work();
                runOnMain([guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                    if (guard)
                        done(std::move(result));
                });
            }
        });
}

// The same with `work` on `queue`, after everything posted to it before: the road of work that must keep its
// order (note edits). `done` runs on the main thread in the order the works finished.
template <typename Work, typename Done> void runInBackground(SerialQueue& queue, QObject* context, Work work, Done done)
{
    queue.async([guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            runOnMain([guard = std::move(guard), done = std::move(done)]() mutable {
                if (guard)
                    done();
            });
        } else {
            auto result = work();
            runOnMain([guard = std::move(guard), done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            });
        }
    });
}

} // namespace zembra
