#include "platform/Concurrency.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zembra {

void parallelForChunks(qsizetype count, const std::function<void(qsizetype begin, qsizetype end, int worker)>& body,
    ParallelOptions options)
{
    if (count <= 0)
        return;
    const qsizetype chunk = std::max<qsizetype>(1, options.chunk);
    const qsizetype chunks = (count + chunk - 1) / chunk;
    const int cores = options.threads > 0 ? options.threads : std::max(1, QThread::idealThreadCount());
    const int threads = int(std::min<qsizetype>(cores, chunks));
    std::atomic<qsizetype> next { 0 };
    const auto run = [&](int worker) {
        for (qsizetype begin = next.fetch_add(chunk); begin < count; begin = next.fetch_add(chunk))
            body(begin, std::min(count, begin + chunk), worker);
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    for (int worker = 1; worker < threads; ++worker)
        pool.emplace_back(run, worker);
    run(0);
    for (std::thread& thread : pool)
        thread.join();
}

} // namespace zembra
