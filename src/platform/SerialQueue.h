#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace zembra {

class Clock;

// A named worker thread that runs posted functions one at a time, in the order posted (delayed ones when
// their time comes). The destructor runs what is already due, drops what is still delayed, and joins.
class SerialQueue {
public:
    // Delays are measured on a steady clock, or on `clock` when one is given (tests: a fake clock that moves only
    // when told; the queue looks at it every few milliseconds while delayed work waits).
    explicit SerialQueue(QString name, const Clock* clock = nullptr);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& name() const { return m_name; }

    void async(std::function<void()> work);
    // Runs `work` on the queue and waits for it. Called from the queue itself it runs inline.
    void sync(const std::function<void()>& work);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> work);
    // Blocks until nothing is queued, delayed or running (tests).
    void waitUntilIdle();
    bool isCurrent() const;

private:
    void run();
    // Milliseconds on the queue's clock.
    qint64 now() const;

    QString m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_ready;
    std::multimap<qint64, std::function<void()>> m_delayed; // by deadline
    const Clock* m_clock;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Posts `work` to the Qt main thread's event loop (a QCoreApplication must exist).
void runOnMain(std::function<void()> work);

} // namespace zembra
