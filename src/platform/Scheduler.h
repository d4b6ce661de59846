#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zembra {

// Runs calls later on the main thread. A call is tied to a context object: when the context is gone by then,
// the call is dropped. Tests give one that runs its calls when told.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> call) = 0;

    // The process-wide scheduler on Qt timers.
    static Scheduler& main();
};

// Qt's single-shot timers (precise).
class QtScheduler final : public Scheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> call) override
    {
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(call));
    }
};

inline Scheduler& Scheduler::main()
{
    static QtScheduler scheduler;
    return scheduler;
}

} // namespace zembra
