#pragma once

#include "platform/OneShotTimer.h"

#include <utility>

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

} // namespace zembra
