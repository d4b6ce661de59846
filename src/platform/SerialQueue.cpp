/*
 * Runs posted functions on one worker thread and hands others to Qt's main event loop. Posting
 * puts work in a ready list or, with a deadline, in a sorted map, then wakes the loop in run(),
 * which moves due work to the ready list and runs it from the front. One mutex guards both
 * containers and the running and stopping flags; the loop releases it only while work runs or
 * while it waits.
 */
#include "platform/SerialQueue.h"

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <pthread.h>

namespace zembra {

namespace {
// How often a queue on an injected clock looks at it while delayed work waits.
constexpr std::chrono::milliseconds kClockPoll { 2 };
} // namespace

SerialQueue::SerialQueue(QString name, const Clock* clock)
    : m_name(std::move(name))
    , m_clock(clock)
{
    m_thread = std::thread([this] { run(); });
    // Linux limits thread names to 15 characters; keep the most specific end of the queue's name.
    const QByteArray full = m_name.toUtf8();
    pthread_setname_np(m_thread.native_handle(), full.right(15).constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(work));
    }
    m_wake.notify_all();
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_delayed.emplace(now() + delay.count(), std::move(work));
    }
    m_wake.notify_all();
}

// The inline branch prevents a deadlock: work that waited here for its own thread would never
// return.
void SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        // Notified with doneMutex still held, so the waiting caller cannot return and destroy
        // these locals before the notification is finished.
        doneCondition.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
}

void SerialQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    // m_running covers work already taken off m_ready but not yet finished.
    m_idle.wait(lock, [this] { return m_ready.empty() && m_delayed.empty() && !m_running; });
}

void SerialQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const qint64 time = now();
        while (!m_delayed.empty() && m_delayed.begin()->first <= time) {
            m_ready.push_back(std::move(m_delayed.begin()->second));
            m_delayed.erase(m_delayed.begin());
        }
        if (!m_ready.empty()) {
            auto work = std::move(m_ready.front());
            m_ready.pop_front();
            m_running = true;
            // Unlocked so that the work can itself post to this queue; m_mutex is not recursive.
            lock.unlock();
            work();
            lock.lock();
            m_running = false;
            continue;
        }
        // Reached only with m_ready empty, so due work still runs before the thread ends.
        if (m_stopping) {
            m_delayed.clear();
            m_idle.notify_all();
            return;
        }
        m_idle.notify_all();
        if (m_delayed.empty()) {
            m_wake.wait(lock);
        } else {
            // Always positive, as everything due at `time` was moved above. With a deadline of
            // 1500 and a time of 1000 it is 500 ms, cut to 2 ms on an injected clock, whose jumps
            // do not signal m_wake.
            const std::chrono::milliseconds remaining { m_delayed.begin()->first - time };
            m_wake.wait_for(lock, m_clock ? std::min(remaining, kClockPoll) : remaining);
        }
    }
}

qint64 SerialQueue::now() const
{
    if (m_clock)
        return m_clock->now().toMSecsSinceEpoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void runOnMain(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

} // namespace zembra
