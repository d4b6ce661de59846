/*
 * Keeps the pending task reminders of a NotificationCenter in step with a table of tasks. Each
 * call to sync or removeAllTaskRequests becomes a job; one job runs at a time and at most one
 * waits. A sync asks for the authorization, works out the wanted requests, fetches the pending
 * ones, removes the stale and adds the missing one by one. Its callbacks check that their job is
 * still the current one, and a job that a newer one supersedes hands its callers over. The state
 * has no lock, so it relies on being used from one thread.
 */
#include "system/NotificationScheduler.h"

#include "engine/TaskBlock.h"
#include "platform/Clock.h"
#include "platform/DateFormat.h"
#include "platform/Log.h"
#include "platform/Preferences.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zembra {

namespace {

// A notification shows plain text on one line: control characters go (a CRLF note's line ends in "\r"; a tab
// becomes a space), and so does white space at either end.
QString titleOf(QStringView text)
{
    QString title;
    title.reserve(text.size());
    // The tab is itself a control character, so it has to be tested before the category.
    for (const QChar c : text) {
        if (c == u'\t')
            title.append(u' ');
        else if (c.category() != QChar::Other_Control)
            title.append(c);
    }
    // Trimming comes after the replacement, so a text of nothing but tabs also ends up empty and
    // gets the stand-by title.
    title = title.trimmed();
    return title.isEmpty() ? QStringLiteral("Task due today") : title;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division rounds toward zero, so one is taken off when there is a remainder and the signs
    // differ: -30 by 1440 gives 0 - 1 = -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

qint64 triggerKey(const CalendarTrigger& t)
{
    // Each factor is larger than the greatest value of the field added after it (month below 13,
    // day below 32), so two different calendar minutes cannot share a key.
    return ((((qint64(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60) + t.minute;
}

} // namespace

// One call's work and its progress from step to step. `done` holds several callbacks once the job
// has taken over the callers of a job it replaced, and `addIndex` is the next entry of `toAdd` to
// hand to the center.
struct NotificationScheduler::Job {
    enum class Kind { Sync, RemoveAll };
    Kind kind = Kind::Sync;
    TasksByFile table;
    std::vector<std::function<void()>> done;
    quint64 generation = 0;
    QDateTime now;
    QList<QList<NotificationRequest>> wanted; // per note
    QList<NotificationRequest> toAdd;
    qsizetype addIndex = 0;
};

// Without a fire moment, the trigger and body keep their default values and must not be used.
struct NotificationScheduler::Moment {
    std::optional<QDateTime> fire;
    CalendarTrigger trigger;
    QString body;
};

// What one pass works out once per due day and once per trigger: most tasks share a few days.
class NotificationScheduler::MomentCache {
public:
    explicit MomentCache(qint64 minuteOfDay)
        : m_minute(minuteOfDay)
    {
    }
    // The reference points into the hash, so it must be used before another call inserts a new
    // day. Days without a fire moment are remembered as well.
    const Moment& forDue(const QDate& due)
    {
        auto it = m_byDay.find(due.toJulianDay());
        if (it != m_byDay.end())
            return *it;
        Moment moment;
        moment.fire = fireMoment(due, m_minute);
        if (moment.fire) {
            // The fire moment is kept in UTC for comparing, while trigger and body are made from
            // local time.
            const QDateTime local = moment.fire->toLocalTime();
            moment.trigger = CalendarTrigger::at(local);
            moment.body = QStringLiteral("Due ")
                + DateFormat::dateTime(
                    local.date(), local.time(), DateFormat::Style::Medium, DateFormat::Style::Short, m_locale);
        }
        return *m_byDay.insert(due.toJulianDay(), std::move(moment));
    }
    // The remembered moment does not depend on `now`; the comparison is made on each call. A
    // moment exactly at `now` counts as passed.
    std::optional<QDateTime> nextFireDate(const std::optional<CalendarTrigger>& trigger, const QDateTime& now)
    {
        if (!trigger)
            return std::nullopt;
        const qint64 key = triggerKey(*trigger);
        auto it = m_byTrigger.find(key);
        if (it == m_byTrigger.end())
            it = m_byTrigger.insert(key, trigger->moment());
        if (!*it || **it <= now)
            return std::nullopt;
        return *it;
    }

private:
    qint64 m_minute;
    QLocale m_locale;
    QHash<qint64, Moment> m_byDay;
    QHash<qint64, std::optional<QDateTime>> m_byTrigger;
};

NotificationScheduler::NotificationScheduler(NotificationCenter& center, Preferences& preferences, const Clock& clock)
    : m_center(center)
    , m_preferences(preferences)
    , m_clock(clock)
{
}

NotificationScheduler::~NotificationScheduler() = default;

void NotificationScheduler::requestAuthorization()
{
    // The request is made once in the scheduler's life, whatever the answer was.
    if (m_didRequestAuthorization)
        return;
    m_didRequestAuthorization = true;
    // The answer may come after the scheduler is gone; the guarded pointer is null then.
    QPointer<NotificationScheduler> self(this);
    m_center.requestAuthorization([self](bool granted, std::optional<QString> error) {
        if (self)
            self->handleAuthorizationResult(granted, error);
    });
}

void NotificationScheduler::handleAuthorizationResult(bool granted, const std::optional<QString>& error)
{
    if (error)
        qCCritical(lcNotificationScheduler).noquote() << "Authorization request failed:" << *error;
    // Stored on the main thread; dropped when the scheduler is gone by then.
    QMetaObject::invokeMethod(
        this, [this, granted] { m_authorizationGranted = granted; }, Qt::QueuedConnection);
}

void NotificationScheduler::refreshAuthorization(std::function<void()> done)
{
    // When the scheduler no longer exists, `done` is not called either.
    QPointer<NotificationScheduler> self(this);
    m_center.authorizationStatus([self, done = std::move(done)](NotificationAuthorization status) {
        if (!self)
            return;
        // The raw status is kept beside the yes or no because runSync must tell an unknown status
        // from a refusal.
        self->m_authorization = status;
        self->m_authorizationGranted
            = status == NotificationAuthorization::Authorized || status == NotificationAuthorization::Provisional;
        if (done)
            done();
    });
}

qint64 NotificationScheduler::reminderMinuteOfDay() const
{
    if (const std::optional<qint64> stored = m_preferences.stored(kReminderMinute))
        return *stored;
    // A number written by other means counts by its whole part.
    if (const std::optional<double> number = m_preferences.number(kReminderMinute.name())) {
        // Converting a double that is not finite or does not fit is undefined, so both are dealt
        // with before the cast, which drops the fraction: 90.7 becomes 90.
        if (std::isfinite(*number))
            return qint64(std::clamp(*number, -1e15, 1e15)); // far past any calendar either way
    }
    return kReminderMinute.defaultValue();
}

std::optional<QDateTime> NotificationScheduler::fireMoment(const QDate& due, qint64 minuteOfDay)
{
    if (!due.isValid())
        return std::nullopt;
    // The minute may lie outside the due day. For a due date of 10 March, -30 gives day -1 and
    // minute 1410, so 23:30 on 9 March; 1500 gives day 1 and minute 60, so 01:00 on 11 March.
    const qint64 days = floorDiv(minuteOfDay, 1440);
    // Far beyond any calendar the reminder could mean.
    if (days > 1'000'000 || days < -1'000'000)
        return std::nullopt;
    // Flooring leaves a remainder from 0 to 1439, which is what QTime needs here.
    const int minute = int(minuteOfDay - days * 1440);
    const QDate day = due.addDays(days);
    const QDateTime moment = localMoment(day, QTime(minute / 60, minute % 60));
    if (!moment.isValid())
        return std::nullopt;
    return moment.toUTC();
}

QString NotificationScheduler::identifier(const QUrl& file, int lineIndex)
{
    // request() builds the same text from a path already converted. The two must stay alike, or a
    // reminder could not be found again by its file and line.
    return QLatin1String(kIdentifierPrefix) + file.toLocalFile() + QLatin1Char(':') + QString::number(lineIndex);
}

std::optional<NotificationRequest> NotificationScheduler::request(const QString& path, int line, QStringView text,
    std::optional<Priority> priority, const QDate& due, const QDateTime& now, MomentCache& moments) const
{
    const Moment& moment = moments.forDue(due);
    // A reminder whose moment has come or gone is not asked for.
    if (!moment.fire || *moment.fire <= now)
        return std::nullopt;
    NotificationRequest request;
    // The line is part of the identifier, so a task that moves to another line gets a new one, and
    // its old pending request turns stale at the next sync.
    request.identifier = QLatin1String(kIdentifierPrefix) + path + QLatin1Char(':') + QString::number(line);
    request.trigger = moment.trigger;
    request.title = titleOf(text);
    if (priority)
        request.subtitle = priorityEmoji(*priority);
    request.body = moment.body;
    request.defaultSound = true;
    request.filePath = path;
    request.lineIndex = line;
    return request;
}

std::optional<NotificationRequest> NotificationScheduler::makeRequest(
    const TaskItem& task, const QDate& due, const QDateTime& now) const
{
    // A cache for this one request, so that it takes the same path as a whole pass.
    MomentCache moments(reminderMinuteOfDay());
    return request(task.sourceFile.toLocalFile(), task.lineIndex, task.text, task.priority, due, now, moments);
}

QList<NotificationRequest> NotificationScheduler::wantedRequests(
    const TasksByFile& tasksByFile, const QDateTime& now) const
{
    QList<NotificationRequest> wanted;
    for (const QList<NotificationRequest>& note : wantedByNote(tasksByFile, now))
        wanted.append(note);
    return wanted;
}

QList<QList<NotificationRequest>> NotificationScheduler::wantedByNote(
    const TasksByFile& tasksByFile, const QDateTime& now) const
{
    const qint64 minute = reminderMinuteOfDay();
    // What the requests of an unchanged note depend on besides its block.
    const QString context = QString::number(minute) + QLatin1Char('|') + QLocale().name() + QLatin1Char('|')
        + QString::fromLatin1(QTimeZone::systemTimeZoneId());
    // A new reminder minute, locale or time zone changes triggers or texts of notes that were not
    // edited, so all remembered requests go.
    if (context != m_cacheContext) {
        m_byBlock.clear();
        m_cacheContext = context;
    }
    MomentCache moments(minute);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Each entry used in this pass is stamped with its number; entries with an older stamp are
    // removed at the end.
    const quint64 pass = ++m_cachePass;
    m_byBlock.reserve(tasksByFile.size());
    QList<QList<NotificationRequest>> wanted;
    for (auto it = tasksByFile.cbegin(); it != tasksByFile.cend(); ++it) {
        const TaskBlockPtr& block = it.value();
        if (!block)
            continue;
        // The key is a bare address, which a later block may come to occupy. The weak pointer in
        // the entry proves that it is the same block without keeping it alive.
        BlockRequests& entry = m_byBlock[block.get()];
        entry.pass = pass;
        // A note whose block is the one seen last time calls for the same requests, less those now passed.
        if (entry.computedAt > nowMs || entry.block.lock() != block) {
            entry.block = block;
            // Requests already past at this moment are left out of the entry. Should the clock be
            // set back, they may be due again, which is why an entry computed later than `now` is
            // worked out anew.
            entry.computedAt = nowMs;
            entry.requests.clear();
            entry.fires.clear();
            QString path;
            // Records are in document order, each task before its subtasks.
            for (int task = 0; task < block->size(); ++task) {
                if (block->isClosed(task))
                    continue;
                const std::optional<QDate> due = block->date(task, TaskBlock::Due);
                if (!due)
                    continue;
                // The path is converted once per note, and only when an open task with a due date
                // turns up.
                if (path.isEmpty())
                    path = it.key().toLocalFile();
                if (auto made = request(path, block->line(task), block->text(task).toString(), block->priority(task),
                        *due, now, moments)) {
                    // request() returned something, so the fire moment is set. `fires` and
                    // `requests` grow together and share their indexes.
                    entry.fires.push_back(moments.forDue(*due).fire->toMSecsSinceEpoch());
                    entry.requests.append(std::move(*made));
                }
            }
        }
        if (entry.requests.isEmpty())
            continue;
        // Usually none has passed: the note's list is then shared, not copied.
        if (std::all_of(entry.fires.begin(), entry.fires.end(), [nowMs](qint64 fire) { return fire > nowMs; })) {
            wanted.append(entry.requests);
            continue;
        }
        // The entry keeps its full list; only the copy given out leaves the passed ones off.
        QList<NotificationRequest> left;
        for (qsizetype i = 0; i < entry.requests.size(); ++i) {
            if (entry.fires[size_t(i)] > nowMs)
                left.append(entry.requests.at(i));
        }
        if (!left.isEmpty())
            wanted.append(std::move(left));
    }
    // Notes no longer in the table.
    m_byBlock.removeIf([pass](const auto& item) { return item.value().pass != pass; });
    return wanted;
}

bool NotificationScheduler::isUnchanged(const NotificationRequest& pending,
    const QHash<QString, std::optional<QDateTime>>& nextFireDates, const QDateTime& now)
{
    const auto it = nextFireDates.constFind(pending.identifier);
    if (it == nextFireDates.constEnd())
        return false;
    // A missing trigger and one that will not fire again both give no moment, and two such sides
    // compare as equal.
    const std::optional<QDateTime> own = pending.trigger ? pending.trigger->nextFireDate(now) : std::nullopt;
    return own == *it;
}

void NotificationScheduler::sync(const TasksByFile& tasksByFile, std::function<void()> done)
{
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::Sync;
    // The job holds its own copy of the table, so it can wait without depending on the caller's.
    job->table = tasksByFile;
    job->done.push_back(std::move(done));
    submit(std::move(job));
}

void NotificationScheduler::removeAllTaskRequests(std::function<void()> done)
{
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::RemoveAll;
    job->done.push_back(std::move(done));
    submit(std::move(job));
}

void NotificationScheduler::submit(std::unique_ptr<Job> job)
{
    // Nothing runs, so the job starts within this call.
    if (!m_running) {
        start(std::move(job));
        return;
    }
    // Only the latest waits: each job sets the whole pending set, so an older waiting one has nothing left to do.
    if (m_next)
        job->done.insert(job->done.begin(), m_next->done.begin(), m_next->done.end());
    // The replaced job's callers were put in front of the new one's, so they are still answered in
    // the order they asked.
    m_next = std::move(job);
}

void NotificationScheduler::start(std::unique_ptr<Job> job)
{
    // Shared by all schedulers and never set back, so a late answer to a finished job cannot match
    // the number of a newer one.
    static quint64 generations = 0;
    m_running = true;
    job->generation = ++generations;
    // Must be set before the job runs, since its steps read their generation and data from here.
    m_current = std::move(job);
    if (m_current->kind == Job::Kind::Sync)
        runSync();
    else
        removeAllThenFinish();
}

void NotificationScheduler::finish()
{
    // Taking the job out leaves no current one, so late answers to it are ignored.
    std::unique_ptr<Job> finished = std::move(m_current);
    // A newer job waiting takes over the callers of this one when this one stopped early for it.
    m_running = false;
    if (m_next)
        start(std::move(m_next));
    // The callers run from the local job after the next one was started, so a callback that
    // submits again finds the state settled. Empty callbacks are skipped.
    for (const auto& done : finished->done) {
        if (done)
            done();
    }
}

void NotificationScheduler::runSync()
{
    QPointer<NotificationScheduler> self(this);
    const quint64 generation = m_current->generation;
    // True while the scheduler exists and still works on this very job. The callbacks below touch
    // `this` only after it holds.
    const auto current
        = [self, generation] { return self && self->m_current && self->m_current->generation == generation; };
    refreshAuthorization([this, current] {
        if (!current())
            return;
        // Stops before the costly part when a newer job would replace the result anyway.
        if (superseded()) {
            handOver();
            return;
        }
        // No answer is no refusal: the reminders go only when the permission is refused or was never asked for.
        if (!m_authorizationGranted && m_authorization != NotificationAuthorization::Unknown) {
            removeAllThenFinish();
            return;
        }
        // One moment serves the whole job, so wanted and pending requests are judged against the
        // same time.
        m_current->now = m_clock.now();
        m_current->wanted = wantedByNote(m_current->table, m_current->now);
        // The requests are made, so the table is let go before the wait for the center.
        m_current->table = {};
        m_center.pendingRequests([this, current](QList<NotificationRequest> pending) {
            if (current())
                applyPending(std::move(pending));
        });
    });
}

void NotificationScheduler::handOver()
{
    // Needs a waiting job, so it is called only when superseded. The callers are cleared here
    // before finish() runs, or they would be answered twice.
    m_next->done.insert(m_next->done.begin(), m_current->done.begin(), m_current->done.end());
    m_current->done.clear();
    finish();
}

void NotificationScheduler::applyPending(QList<NotificationRequest> pending)
{
    // A newer job may have arrived while the pending list was being fetched.
    if (superseded()) {
        handOver();
        return;
    }
    Job& job = *m_current;
    // The minute has no effect here, since only nextFireDate is asked of this cache.
    MomentCache moments(0);
    // Each wanted request, and whether a pending one already fires when it would.
    struct Wanted {
        const NotificationRequest* request = nullptr;
        bool pending = false;
    };
    // Points into job.wanted, which must stay unchanged until the last loop below is done;
    // as_const keeps the loops from detaching it.
    QHash<QString, Wanted> wanted;
    qsizetype count = 0;
    for (const QList<NotificationRequest>& note : std::as_const(job.wanted))
        count += note.size();
    wanted.reserve(count);
    for (const QList<NotificationRequest>& note : std::as_const(job.wanted)) {
        for (const NotificationRequest& request : note)
            wanted.insert(request.identifier, { &request });
    }

    QStringList stale;
    bool anyKept = false;
    for (const NotificationRequest& request : std::as_const(pending)) {
        // A pending request is either kept, or stale when it carries our prefix, or left alone as
        // belonging to something else. One of ours whose time has changed is stale and is added
        // again below.
        const auto it = wanted.find(request.identifier);
        // Equal triggers fire together; others are compared by the moments they name.
        if (it != wanted.end()
            && (request.trigger == it->request->trigger
                || moments.nextFireDate(request.trigger, job.now)
                    == moments.nextFireDate(it->request->trigger, job.now))) {
            it->pending = true;
            anyKept = true;
        } else if (request.identifier.startsWith(QLatin1String(kIdentifierPrefix))) {
            stale.append(request.identifier);
        }
    }
    // Removal comes before the adding, since a changed reminder returns under the same identifier
    // and would otherwise be removed again.
    if (!stale.isEmpty())
        m_center.removePendingRequests(stale);
    for (const QList<NotificationRequest>& note : std::as_const(job.wanted)) {
        for (const NotificationRequest& request : note) {
            // With nothing kept, all wanted requests are added and the lookups are spared.
            if (!anyKept || !wanted.value(request.identifier).pending)
                job.toAdd.append(request);
        }
    }
    // toAdd holds copies, so the lists the map points into can go now.
    job.wanted.clear();
    job.addIndex = 0;
    addNext();
}

void NotificationScheduler::addNext()
{
    // Completions that come back before `add` returns are taken in this loop, not by recursion.
    for (;;) {
        Job& job = *m_current;
        // Looked at before each request, so a newer job need not wait for a long list to be added.
        if (superseded()) {
            handOver();
            return;
        }
        if (job.addIndex >= job.toAdd.size()) {
            finish();
            return;
        }
        // The index moves on before the call, so whichever side continues takes the next request.
        // `job` is fetched anew in each round.
        NotificationRequest request = job.toAdd[job.addIndex++];
        const QString identifier = request.identifier;
        // Shared because the completion may outlive this call.
        auto inline_ = std::make_shared<int>(0); // 0: in the call, 1: answered in it, 2: answer comes later
        QPointer<NotificationScheduler> self(this);
        const quint64 generation = job.generation;
        m_center.add(std::move(request), [self, inline_, identifier, generation](std::optional<QString> error) {
            // A failed request is logged and the rest still go on.
            if (error) {
                qCCritical(lcNotificationScheduler).noquote()
                    << QStringLiteral("Failed to add request %1: %2").arg(identifier, *error);
            }
            if (*inline_ == 0) {
                *inline_ = 1;
                return;
            }
            // Reached only by an answer that came after this function returned, so it has to start
            // the loop again itself.
            if (self && self->m_current && self->m_current->generation == generation)
                self->addNext();
        });
        if (*inline_ == 1)
            continue;
        *inline_ = 2;
        return;
    }
}

void NotificationScheduler::removeAllThenFinish()
{
    QPointer<NotificationScheduler> self(this);
    const quint64 generation = m_current->generation;
    // Unlike a sync, this does not stop for a newer job: the removal is completed, and finish()
    // then starts the one waiting.
    m_center.pendingRequests([self, generation](QList<NotificationRequest> pending) {
        if (!self || !self->m_current || self->m_current->generation != generation)
            return;
        QStringList ours;
        for (const NotificationRequest& request : std::as_const(pending)) {
            // Requests without our prefix stay.
            if (request.identifier.startsWith(QLatin1String(kIdentifierPrefix)))
                ours.append(request.identifier);
        }
        if (!ours.isEmpty())
            self->m_center.removePendingRequests(ours);
        // Runs even when there was nothing to remove, so the callers are answered and a waiting
        // job starts.
        self->finish();
    });
}

} // namespace zembra
