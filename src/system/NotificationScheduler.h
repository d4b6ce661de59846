#pragma once

#include "engine/TaskModel.h"
#include "index/TasksByFile.h"
#include "platform/NotificationCenter.h"
#include "platform/PreferenceKey.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zembra {

class Clock;
class Preferences;

// One reminder per open task with a due date, on its due day at the time of day the user chose. The scheduler
// keeps no list of its own: each sync compares the requests the tasks call for with those the centre holds and
// touches only the difference. Only requests whose identifier starts with "zmb.task." are ever removed.
//
// Only a refusal (or no permission asked for) removes the reminders; a permission the centre could not learn
// (no answer in time) keeps them in line with the tasks, as a granted one does.
//
// Syncs never overlap: one asked for while another runs waits, and a newer one replaces a waiting one, so the
// latest table always wins; a running sync that sees a newer one waiting stops adding and leaves the rest to it.
// Main thread only.
class NotificationScheduler : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kIdentifierPrefix = "zmb.task.";
    // When due-date reminders fire: minutes after midnight of the due day (General settings); 09:00 while unset.
    static inline const PreferenceKey<qint64> kReminderMinute { "reminderMinuteOfDay", 9 * 60 };

    NotificationScheduler(NotificationCenter& center, Preferences& preferences, const Clock& clock);
    ~NotificationScheduler() override;

    // Asks once per run whether the app may notify; later calls do nothing.
    void requestAuthorization();
    // The answer to that request, on any thread: an error is logged; the flag is stored on the main thread.
    void handleAuthorizationResult(bool granted, const std::optional<QString>& error);
    // Reads the permission from the centre.
    void refreshAuthorization(std::function<void()> done = {});
    // Brings the centre's pending task reminders in line with the tasks. `done` runs once this table (or a
    // newer one that replaced it) has been applied.
    void sync(const TasksByFile& tasksByFile, std::function<void()> done = {});
    // Removes every pending task reminder, after any sync before it.
    void removeAllTaskRequests(std::function<void()> done = {});

    // The requests the tasks call for at `now`: every open task (subtasks too, whatever their parent's state)
    // with a due date whose reminder lies after `now`. Notes in no particular order, tasks in document order.
    QList<NotificationRequest> wantedRequests(const TasksByFile& tasksByFile, const QDateTime& now) const;
    // The request for one task due on `due`; none when its reminder would not lie after `now`.
    std::optional<NotificationRequest> makeRequest(const TaskItem& task, const QDate& due, const QDateTime& now) const;
    // Whether a pending request fires when the wanted one with its identifier does (two absent moments match).
    static bool isUnchanged(const NotificationRequest& pending,
        const QHash<QString, std::optional<QDateTime>>& nextFireDates, const QDateTime& now);
    // Minutes after midnight of the reminder: the stored value as it is, 540 (09:00) when absent.
    qint64 reminderMinuteOfDay() const;

    // The moment a task due on `due` is reminded of at minute `minuteOfDay` (counted from that day's local
    // midnight, so values outside a day move to another day); none when the day or moment cannot be formed.
    static std::optional<QDateTime> fireMoment(const QDate& due, qint64 minuteOfDay);
    // "zmb.task." + the note's path + ":" + the line index.
    static QString identifier(const QUrl& file, int lineIndex);

    bool didRequestAuthorization() const { return m_didRequestAuthorization; }
    bool authorizationGranted() const { return m_authorizationGranted; }
    // The permission as the last sync read it (Unknown before the first).
    NotificationAuthorization authorization() const { return m_authorization; }
    // Whether a sync or removal runs or waits.
    bool isBusy() const { return m_running; }

private:
    struct Job;
    struct Moment;
    class MomentCache;
    // The wanted requests note by note; an unchanged note's list is the one worked out before, shared.
    QList<QList<NotificationRequest>> wantedByNote(const TasksByFile& tasksByFile, const QDateTime& now) const;
    std::optional<NotificationRequest> request(const QString& path, int line, QStringView text,
        std::optional<Priority> priority, const QDate& due, const QDateTime& now, MomentCache& moments) const;

    void submit(std::unique_ptr<Job> job);
    void start(std::unique_ptr<Job> job);
    bool superseded() const { return m_next != nullptr; }
    void finish();
    void handOver();
    void runSync();
    void applyPending(QList<NotificationRequest> pending);
    void addNext();
    void removeAllThenFinish();

    NotificationCenter& m_center;
    Preferences& m_preferences;
    const Clock& m_clock;
    bool m_didRequestAuthorization = false;
    bool m_authorizationGranted = false;
    NotificationAuthorization m_authorization = NotificationAuthorization::Unknown;

    // The requests of each note's block as last worked out, with the settings they were worked out under.
    struct BlockRequests {
        std::weak_ptr<const TaskBlock> block; // a block is one note's, under that note's URL
        qint64 computedAt = 0; // ms since the epoch
        quint64 pass = 0; // the last call that saw the block
        QList<NotificationRequest> requests;
        std::vector<qint64> fires; // ms since the epoch, one per request
    };
    mutable QHash<const TaskBlock*, BlockRequests> m_byBlock;
    mutable QString m_cacheContext;
    mutable quint64 m_cachePass = 0;

    bool m_running = false;
    std::unique_ptr<Job> m_current;
    std::unique_ptr<Job> m_next;
};

} // namespace zembra
