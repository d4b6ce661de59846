/*
 * Measures how long the reminders of a whole task table take to sync. Three runs each build a
 * fresh notification centre and scheduler, sync the table into the empty centre, then sync it
 * again unchanged, collecting wall-clock and CPU times side by side. The medians of the wall times
 * go into the returned line, those of the CPU times into the log.
 */
#include "NotifyFigures.h"

#include "BenchCommon.h"

#include "platform/Clock.h"
#include "platform/HeldNotificationCenter.h"
#include "platform/Preferences.h"
#include "system/NotificationScheduler.h"

#include <QDebug>
#include <QElapsedTimer>

#include <time.h>

namespace zembra::bench {

namespace {

// The window app's centre without a desktop: held requests, always allowed, shown nowhere.
class QuietCenter final : public HeldNotificationCenter {
public:
    QuietCenter()
        : HeldNotificationCenter(Clock::system(), QtOneShotTimer::factory())
    {
    }
    // Answers before returning, as the status query below does, so a caller needs no event loop to
    // learn the permission.
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> done) override { done(true, {}); }
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override
    {
        done(NotificationAuthorization::Authorized);
    }

protected:
    void deliver(const NotificationRequest&) override { }
};

double threadCpuMs()
{
    // Counts the calling thread alone; 2 s and 500000 ns give 2000 + 0.5 = 2000.5 ms.
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Wall-clock ms of one sync; its CPU ms go to `cpuMs`.
double timedSync(NotificationScheduler& scheduler, const TasksByFile& table, QList<double>& cpuMs)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    bool done = false;
    scheduler.sync(table, [&] { done = true; });
    const double ms = elapsedMs(timer);
    cpuMs.append(threadCpuMs() - cpuStart);
    // -1 marks a sync whose callback had not run when sync() returned; its CPU time is appended
    // either way.
    return done ? ms : -1;
}

} // namespace

QString notifyFigures(const TasksByFile& table)
{
    qsizetype tasks = 0;
    for (const TaskBlockPtr& block : table)
        tasks += block ? block->size() : 0;
    Preferences preferences;
    QList<double> syncMs, resyncMs, syncCpuMs, resyncCpuMs;
    qsizetype requests = 0;
    for (int run = 0; run < 3; ++run) {
        // New objects in each run keep the first sync a first one. The centre is declared before
        // the scheduler that refers to it, so it is destroyed after it.
        QuietCenter center;
        NotificationScheduler scheduler(center, preferences, Clock::system());
        syncMs.append(timedSync(scheduler, table, syncCpuMs));
        resyncMs.append(timedSync(scheduler, table, resyncCpuMs));
        requests = center.pendingCount();
    }
    // On a busy machine the wall clock counts waits for a processor too; the CPU time tells them apart.
    qInfo().noquote() << QStringLiteral("notify cpu: sync_cpu_ms=%1 resync_cpu_ms=%2")
                             .arg(median(syncCpuMs))
                             .arg(median(resyncCpuMs));
    return QStringLiteral("tasks=%1 requests=%2 sync_ms=%3 resync_ms=%4")
        .arg(tasks)
        .arg(requests)
        .arg(median(syncMs))
        .arg(median(resyncMs));
}

} // namespace zembra::bench
