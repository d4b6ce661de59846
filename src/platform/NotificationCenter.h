#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zembra {

// The wall-clock moment a notification is due: year, month, day, hour and minute in the local time zone, once.
struct CalendarTrigger {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;

    // The trigger for the local wall-clock fields of `moment`.
    static CalendarTrigger at(const QDateTime& moment);
    // The instant (in UTC) the fields name in the local zone (a time in a daylight-saving gap moves to the first
    // existing time after it); none when the fields name no day and time.
    std::optional<QDateTime> moment() const;
    // That instant when it lies after `after`; none once it has passed.
    std::optional<QDateTime> nextFireDate(const QDateTime& after) const;

    friend bool operator==(const CalendarTrigger&, const CalendarTrigger&) = default;
};

// The instant of a wall-clock day and time in the local time zone. A time that does not exist that day (a
// daylight-saving gap) gives the first existing instant after it; an ambiguous one (the repeated hour) gives
// the earlier of the two. Invalid when the day or time is.
QDateTime localMoment(const QDate& day, const QTime& time);

// One local notification as the app hands it to the system: shown once its trigger's moment has come.
struct NotificationRequest {
    QString identifier;
    // None: shown at once.
    std::optional<CalendarTrigger> trigger;
    QString title;
    // Empty: none.
    QString subtitle;
    QString body;
    bool defaultSound = true;
    // What the app may read back: the note's path and the task's line.
    QString filePath;
    int lineIndex = 0;

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// Unknown: the question got no answer (it timed out, or the service is still starting); neither given nor refused.
enum class NotificationAuthorization { NotDetermined, Denied, Authorized, Provisional, Unknown };

// The system's notification centre: whether the app may notify, and the requests it holds until they are due.
// Every completion runs on the main thread, later or before the call returns.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // Asks the user (or the desktop) whether the app may show alerts, play sounds and set badges.
    virtual void requestAuthorization(std::function<void(bool granted, std::optional<QString> error)> done) = 0;
    // The permission as it stands now.
    virtual void authorizationStatus(std::function<void(NotificationAuthorization)> done) = 0;
    // The requests not yet delivered, in the order they were added.
    virtual void pendingRequests(std::function<void(QList<NotificationRequest>)> done) = 0;
    // Adds a request; one with the identifier of a pending one replaces it. `done` gets the error's sentence.
    virtual void add(NotificationRequest request, std::function<void(std::optional<QString> error)> done) = 0;
    // Drops the pending requests with these identifiers; unknown identifiers are ignored.
    virtual void removePendingRequests(const QStringList& identifiers) = 0;
    // Calls `changed` on the main thread whenever the service behind the centre appears (so the permission and
    // what it holds may differ now); one callback at a time, an empty one stops the calls. Centres whose service
    // never changes ignore it.
    virtual void setServiceAppeared(std::function<void()> changed) { Q_UNUSED(changed) }
};

} // namespace zembra
