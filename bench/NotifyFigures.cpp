#include "NotifyFigures.h"

#include "BenchCommon.h"

#include "platform/Clock.h"
#include "platform/HeldNotificationCenter.h"
#include "platform/Preferences.h"
#include "system/NotificationScheduler.h"

#include <QElapsedTimer>

namespace zembra::bench {

namespace {

// The window app's centre without a desktop: held requests, always allowed, shown nowhere.
class QuietCenter final : public HeldNotificationCenter {
public:
    QuietCenter()
        : HeldNotificationCenter(Clock::system(), QtOneShotTimer::factory())
    {
    }
    void requestAuthorization(std::function<void(bool, std::optional<QString>)> done) override { done(true, {}); }
    void authorizationStatus(std::function<void(NotificationAuthorization)> done) override
    {
        done(NotificationAuthorization::Authorized);
    }

protected:
    void deliver(const NotificationRequest&) override { }
};

double timedSync(NotificationScheduler& scheduler, const TasksByFile& table)
{
    QElapsedTimer timer;
    timer.start();
    bool done = false;
    scheduler.sync(table, [&] { done = true; });
    const double ms = elapsedMs(timer);
    return done ? ms : -1;
}

} // namespace

QString notifyFigures(const TasksByFile& table)
{
    qsizetype tasks = 0;
    for (const TaskBlockPtr& block : table)
        tasks += block ? block->size() : 0;
    Preferences preferences;
    QList<double> syncMs, resyncMs;
    qsizetype requests = 0;
    for (int run = 0; run < 3; ++run) {
        QuietCenter center;
        NotificationScheduler scheduler(center, preferences, Clock::system());
        syncMs.append(timedSync(scheduler, table));
        resyncMs.append(timedSync(scheduler, table));
        requests = center.pendingCount();
    }
    return QStringLiteral("tasks=%1 requests=%2 sync_ms=%3 resync_ms=%4")
        .arg(tasks)
        .arg(requests)
        .arg(median(syncMs))
        .arg(median(resyncMs));
}

} // namespace zembra::bench
