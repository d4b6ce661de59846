#pragma once

#include <QDate>
#include <QDateTime>

namespace zembra {

// The source of "now" and "today". Every component takes a Clock so tests can fix the time, cross midnight or
// move between time zones without sleeping. "Today" is read once per operation.
class Clock {
public:
    virtual ~Clock() = default;
    // The current instant (UTC-based QDateTime).
    virtual QDateTime now() const = 0;
    // The current calendar day in the local time zone.
    virtual QDate today() const { return now().toLocalTime().date(); }

    // The process-wide clock backed by the system time.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace zembra
