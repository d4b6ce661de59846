#pragma once

#include "platform/Scheduler.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace zembra {

// Runs its calls only when a test moves its time on.
class FakeScheduler final : public Scheduler {
public:
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> call) override
    {
        m_calls.push_back({ m_now + delay, m_sequence++, context, std::move(call) });
    }

    // Moves time on, running every call that falls due (in due order, then in order of scheduling), also those
    // scheduled on the way; a call whose context is gone is dropped.
    void advance(std::chrono::milliseconds by)
    {
        const auto end = m_now + by;
        for (;;) {
            const auto next = std::min_element(m_calls.begin(), m_calls.end(), [](const Call& a, const Call& b) {
                return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
            });
            if (next == m_calls.end() || next->due > end)
                break;
            Call call = std::move(*next);
            m_calls.erase(next);
            m_now = call.due;
            if (call.context)
                call.run();
        }
        m_now = end;
    }
    std::size_t pending() const { return m_calls.size(); }
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Call {
        std::chrono::milliseconds due;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> run;
    };
    std::vector<Call> m_calls;
    std::chrono::milliseconds m_now { 0 };
    quint64 m_sequence = 0;
};

} // namespace zembra
