#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace zembra {

// A timer that calls back once on the main thread after a delay. Starting it again replaces the pending call;
// stopping it drops the call. Tests give a fake that fires when told.
class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;

// A QTimer on a monotonic clock.
class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto fire = std::exchange(m_fire, {}))
                fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void stop() override
    {
        m_timer.stop();
        m_fire = {};
    }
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
