#pragma once

#include "platform/OneShotTimer.h"

#include <memory>
#include <utility>
#include <vector>

namespace zembra {

// Fires only when the test says so.
class FakeOneShotTimer final : public OneShotTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_delay = delay;
        m_fire = std::move(fire);
        ++m_starts;
    }
    void stop() override { m_fire = {}; }
    bool isActive() const override { return bool(m_fire); }

    // Runs the pending call as if its delay had passed; false when none was pending.
    bool fire()
    {
        auto fire = std::exchange(m_fire, {});
        if (!fire)
            return false;
        fire();
        return true;
    }
    std::chrono::milliseconds delay() const { return m_delay; }
    int starts() const { return m_starts; }

private:
    std::function<void()> m_fire;
    std::chrono::milliseconds m_delay { 0 };
    int m_starts = 0;
};

// Timers that fire only when a test advances their shared clock. The clock must outlive its timers.
class FakeTimerClock {
public:
    class Timer final : public OneShotTimer {
    public:
        explicit Timer(FakeTimerClock& clock)
            : m_clock(clock)
        {
        }
        ~Timer() override { std::erase(m_clock.m_timers, this); }
        void start(std::chrono::milliseconds delay, std::function<void()> fire) override
        {
            m_due = m_clock.m_now + delay;
            m_fire = std::move(fire);
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

    private:
        friend class FakeTimerClock;
        FakeTimerClock& m_clock;
        std::chrono::milliseconds m_due { 0 };
        std::function<void()> m_fire;
        bool m_active = false;
    };

    OneShotTimerFactory factory()
    {
        return [this] {
            auto timer = std::make_unique<Timer>(*this);
            m_timers.push_back(timer.get());
            return timer;
        };
    }

    // Moves time on, firing every timer that falls due, in due order.
    void advance(std::chrono::milliseconds by)
    {
        const auto end = m_now + by;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : m_timers) {
                if (t->m_active && t->m_due <= end && (!next || t->m_due < next->m_due))
                    next = t;
            }
            if (!next)
                break;
            m_now = next->m_due;
            next->m_active = false;
            auto fire = next->m_fire;
            fire();
        }
        m_now = end;
    }

    int activeCount() const
    {
        int n = 0;
        for (Timer* t : m_timers)
            n += t->m_active ? 1 : 0;
        return n;
    }

private:
    std::chrono::milliseconds m_now { 0 };
    std::vector<Timer*> m_timers;
};

} // namespace zembra
