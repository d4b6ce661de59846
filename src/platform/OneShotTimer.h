#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace zembra {

// A restartable single-shot timer on the owner's thread, so delays (debounces, spring-open) can be stepped by
// hand in tests instead of waited for.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Runs `fire` once after `delay`; a running timer is restarted with the new delay and function.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// The real timer: a QTimer on the calling thread.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto fire = m_fire;
            if (fire)
                fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

    static OneShotTimerFactory factory()
    {
        return [] { return std::make_unique<QtOneShotTimer>(); };
    }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

} // namespace zembra
