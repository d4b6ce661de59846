#pragma once

#include "platform/DockBadge.h"

#include <QList>
#include <optional>

namespace zembra {

// Remembers every count it was given; `shown()` is the badge as a user would see it (none when removed).
class FakeDockBadge final : public DockBadge {
public:
    void setCount(int count) override { m_history.append(count); }

    std::optional<int> shown() const
    {
        if (m_history.isEmpty() || m_history.constLast() <= 0)
            return std::nullopt;
        return m_history.constLast();
    }
    const QList<int>& history() const { return m_history; }
    void clearHistory() { m_history.clear(); }

private:
    QList<int> m_history;
};

} // namespace zembra
