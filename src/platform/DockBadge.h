#pragma once

#include <QString>

namespace zembra {

// The number shown on the app's launcher icon (the count of overdue and due-today tasks). A count of 0 or less
// removes the badge. Main thread.
class DockBadge {
public:
    virtual ~DockBadge() = default;
    virtual void setCount(int count) = 0;
};

// For a process without a launcher icon (headless commands, benchmarks).
class NoDockBadge final : public DockBadge {
public:
    void setCount(int) override { }
};

} // namespace zembra
