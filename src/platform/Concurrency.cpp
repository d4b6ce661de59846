#include "platform/Concurrency.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zembra {

namespace {

// Threads kept for parallel loops, so that a loop starts no threads of its own and the working buffers a thread
// keeps (thread_local) live on from one loop to the next. Room for two loops on every core at once: loops run
// from several threads (the main thread, a background build) must not wait for each other's helpers.
QThreadPool& loopThreads()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(std::max(1, 2 * QThread::idealThreadCount() - 1));
        threads->setExpiryTimeout(60'000);
        return threads;
    }();
    return *pool;
}

} // namespace

void parallelForChunks(qsizetype count, const std::function<void(qsizetype begin, qsizetype end, int worker)>& body,
    ParallelOptions options)
{
    if (count <= 0)
        return;
    const qsizetype chunk = std::max<qsizetype>(1, options.chunk);
    const qsizetype chunks = (count + chunk - 1) / chunk;
    const int cores = options.threads > 0 ? options.threads : std::max(1, QThread::idealThreadCount());
    const int threads = int(std::min<qsizetype>(cores, chunks));
    if (threads <= 1) {
        body(0, count, 0);
        return;
    }
    // Helpers that start late, their threads busy elsewhere, find the loop closed and leave without touching
    // `body`: the caller takes the chunks left and waits only for the helpers that joined in.
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        int joined = 0;
        int active = 0;
        bool closed = false;
        std::atomic<qsizetype> next { 0 };
    };
    const auto shared = std::make_shared<Shared>();
    const auto run = [shared, count, chunk, &body](int worker) {
        for (qsizetype begin = shared->next.fetch_add(chunk); begin < count; begin = shared->next.fetch_add(chunk))
            body(begin, std::min(count, begin + chunk), worker);
    };
    QThreadPool& pool = loopThreads();
    for (int helper = 1; helper < threads; ++helper) {
        pool.start([shared, run] {
            int worker = 0;
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->closed)
                    return;
                worker = ++shared->joined;
                ++shared->active;
            }
            run(worker);
            const std::lock_guard lock(shared->mutex);
            if (--shared->active == 0)
                shared->idle.notify_all();
        });
    }
    run(0);
    std::unique_lock lock(shared->mutex);
    shared->closed = true;
    shared->idle.wait(lock, [&] { return shared->active == 0; });
}

} // namespace zembra
