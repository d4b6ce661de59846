/*
 * Checks how open tasks with a due date become desktop reminders, and how a sync brings the
 * notification centre in line with them. Task tables are built from Markdown text, the clock and
 * the centre are fakes, and the time zone and default locale are fixed, so fire times and message
 * texts can be compared exactly. wantedRequests() works out what should be pending; sync()
 * compares that with what the centre holds, removes what no longer fits and adds what is missing.
 * The centre can also hold back its answers, which lets the tests place a newer sync, or the end
 * of the scheduler, between two steps of an older one.
 */
#include "system/NotificationScheduler.h"

#include "engine/TaskParser.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeNotificationCenter.h"
#include "support/Scopes.h"
#include "system/DesktopSystemHooks.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

// GoogleTest finds this by argument-dependent lookup. QString belongs to the global namespace, so
// the function has to be there too and not in the unnamed namespace below.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace zembra;

namespace {

// These paths serve as keys and as parts of identifiers. The note text is passed next to them, so
// no such file has to exist.
const QString kNote = QStringLiteral("/vault/Projects/Home.md");
const QString kOther = QStringLiteral("/vault/Inbox.md");

QDateTime utc(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// A table of notes from their Markdown text.
TasksByFile tableOf(const QList<std::pair<QString, QString>>& notes)
{
    QHash<QUrl, QList<TaskItem>> items;
    for (const auto& [path, text] : notes) {
        const QUrl url = QUrl::fromLocalFile(path);
        // A path given twice keeps the later text, since insert() replaces the value.
        items.insert(url, TaskParser::parse(text, url));
    }
    return tasksByFileFromItems(items);
}

// Builds the expected identifier without the scheduler's help, so a change of its format shows up
// as a failure. The line counts from 0, and moving a task to another line therefore gives it
// another identifier.
QString id(const QString& path, int line)
{
    return QStringLiteral("zmb.task.") + path + u':' + QString::number(line);
}

QStringList ids(const QList<NotificationRequest>& requests)
{
    QStringList out;
    for (const NotificationRequest& r : requests)
        out.append(r.identifier);
    return out;
}

class NotificationSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The body of a reminder is formatted with the default locale, so the expected texts need
        // a fixed one.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Friday 28 March 2025, 10:00 in Berlin (CET).
        clock.set(utc(2025, 3, 28, 9, 0));
    }
    // The default locale belongs to the whole process, and some tests change it again; without
    // this the last one set would leak into later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Runs a sync and checks it finished (the centre answers at once unless it holds its answers).
    void syncNow(const TasksByFile& table)
    {
        // The callback writes to this local variable, so it must have run before the function
        // returns. Tests that make the centre hold its answers call sync() directly.
        bool done = false;
        scheduler->sync(table, [&] { done = true; });
        ASSERT_TRUE(done);
    }

    // Expected local times are Berlin times unless a test switches the zone itself.
    test::ZoneSwitch zone { "Europe/Berlin" };
    FakeClock clock;
    Preferences preferences;
    FakeNotificationCenter center;
    // Built from the three members above, so it has to be declared after them. It is also
    // destroyed before them.
    std::unique_ptr<NotificationScheduler> scheduler
        = std::make_unique<NotificationScheduler>(center, preferences, clock);
};

// ----- One request -----------------------------------------------------------------------------------------------

struct RequestRow {
    const char* name;
    QString line; // one task line in a note
    std::optional<qint64> minute; // stored reminder minute; none: absent
    QDateTime now;
    bool wanted;
    // This and the fields below are read only for rows that want a request; the others leave them
    // at their defaults.
    QString title = {};
    QString subtitle = {};
    QString body = {};
    CalendarTrigger trigger = {};
};

// Each row puts one task line into a note and checks the single request made from it, or that
// there is none. The fixed `now` of 09:00 UTC is 10:00 in Berlin. A reminder due at 11:00 that day
// is still wanted, and one due at exactly 10:00 counts as reached.
TEST_F(NotificationSchedulerTest, BuildsOneRequestPerOpenDueTask)
{
    // The English locale data puts a narrow no-break space before AM and PM. It looks like a plain
    // space, so it is written as a code point.
    const QString nnbsp = QStringLiteral("\u202F");
    // The minute counts from midnight of the due day and may leave that day. 17 * 60 + 45 = 1065
    // is 17:45, 1440 + 90 = 1530 is 01:30 on the next day, and -30 is 23:30 on the day before. A
    // value too large for a date gives no request instead of a wrapped one.
    const QList<RequestRow> rows {
        { "due tomorrow, default time", QStringLiteral("- [ ] Pay rent 📅 2025-03-29"), std::nullopt,
            utc(2025, 3, 28, 9, 0), true, QStringLiteral("Pay rent"), QString(),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "high priority gives a subtitle", QStringLiteral("- [ ] Call mum ⏫ 📅 2025-03-29"), std::nullopt,
            utc(2025, 3, 28, 9, 0), true, QStringLiteral("Call mum"), QStringLiteral("⏫"),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "lowest priority", QStringLiteral("- [ ] Someday ⏬ 📅 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0), true,
            QStringLiteral("Someday"), QStringLiteral("⏬"),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "empty text", QStringLiteral("- [ ] 📅 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0), true,
            QStringLiteral("Task due today"), QString(),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "chosen time", QStringLiteral("- [ ] Pay rent 📅 2025-03-29"), 17 * 60 + 45, utc(2025, 3, 28, 9, 0), true,
            QStringLiteral("Pay rent"), QString(),
            QStringLiteral("Due Mar 29, 2025, 5:45") + nnbsp + QStringLiteral("PM"), { 2025, 3, 29, 17, 45 } },
        { "due today before the time", QStringLiteral("- [ ] Today 📅 2025-03-28"), 11 * 60, utc(2025, 3, 28, 9, 0),
            true, QStringLiteral("Today"), QString(),
            QStringLiteral("Due Mar 28, 2025, 11:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 28, 11, 0 } },
        { "due today, time reached", QStringLiteral("- [ ] Today 📅 2025-03-28"), 10 * 60, utc(2025, 3, 28, 9, 0),
            false },
        { "due today, time passed", QStringLiteral("- [ ] Today 📅 2025-03-28"), std::nullopt, utc(2025, 3, 28, 9, 0),
            false },
        { "overdue", QStringLiteral("- [ ] Late 📅 2025-03-01"), std::nullopt, utc(2025, 3, 28, 9, 0), false },
        { "no due date", QStringLiteral("- [ ] Whenever ⏳ 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0), false },
        { "done", QStringLiteral("- [x] Paid 📅 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0), false },
        { "cancelled", QStringLiteral("- [-] Dropped 📅 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0), false },
        { "forwarded", QStringLiteral("- [>] Moved 📅 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0), false },
        { "in progress counts as open", QStringLiteral("- [/] Going 📅 2025-03-29"), std::nullopt,
            utc(2025, 3, 28, 9, 0), true, QStringLiteral("Going"), QString(),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "custom marker counts as open", QStringLiteral("- [~] Odd 📅 2025-03-29"), std::nullopt,
            utc(2025, 3, 28, 9, 0), true, QStringLiteral("Odd"), QString(),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "minute 0: midnight of the due day", QStringLiteral("- [ ] Early 📅 2025-03-29"), 0, utc(2025, 3, 28, 9, 0),
            true, QStringLiteral("Early"), QString(),
            QStringLiteral("Due Mar 29, 2025, 12:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 0, 0 } },
        { "minute 0, due today: passed", QStringLiteral("- [ ] Early 📅 2025-03-28"), 0, utc(2025, 3, 28, 9, 0), false },
        { "minute past the day: the next morning", QStringLiteral("- [ ] Late night 📅 2025-03-29"), 1440 + 90,
            utc(2025, 3, 28, 9, 0), true, QStringLiteral("Late night"), QString(),
            QStringLiteral("Due Mar 30, 2025, 1:30") + nnbsp + QStringLiteral("AM"), { 2025, 3, 30, 1, 30 } },
        { "negative minute: the evening before", QStringLiteral("- [ ] Eve 📅 2025-03-29"), -30, utc(2025, 3, 28, 9, 0),
            true, QStringLiteral("Eve"), QString(),
            QStringLiteral("Due Mar 28, 2025, 11:30") + nnbsp + QStringLiteral("PM"), { 2025, 3, 28, 23, 30 } },
        { "a line of a CRLF note: no carriage return in the title", QStringLiteral("- [ ] Pay rent 📅 2025-03-29\r"),
            std::nullopt, utc(2025, 3, 28, 9, 0), true, QStringLiteral("Pay rent"), QString(),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "control characters in the text go, a tab is a space",
            QStringLiteral("- [ ] Pay\x1b]0;x\x07 the\trent\r 📅 2025-03-29"), std::nullopt, utc(2025, 3, 28, 9, 0),
            true, QStringLiteral("Pay]0;x the rent"), QString(),
            QStringLiteral("Due Mar 29, 2025, 9:00") + nnbsp + QStringLiteral("AM"), { 2025, 3, 29, 9, 0 } },
        { "absurd minute: no request", QStringLiteral("- [ ] Never 📅 2025-03-29"), std::numeric_limits<qint64>::max(),
            utc(2025, 3, 28, 9, 0), false },
    };
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The preferences are shared by all rows, so a row without a minute has to remove the
        // stored one. Otherwise the minute of an earlier row would take the place of the default.
        if (row.minute)
            preferences.set(QStringLiteral("reminderMinuteOfDay"), *row.minute);
        else
            preferences.remove(QStringLiteral("reminderMinuteOfDay"));
        const QList<NotificationRequest> wanted
            = scheduler->wantedRequests(tableOf({ { kNote, QStringLiteral("# Home\n") + row.line + u'\n' } }), row.now);
        if (!row.wanted) {
            EXPECT_TRUE(wanted.isEmpty());
            continue;
        }
        ASSERT_EQ(wanted.size(), 1);
        const NotificationRequest& r = wanted.front();
        EXPECT_EQ(r.identifier, id(kNote, 1));
        EXPECT_EQ(r.title, row.title);
        EXPECT_EQ(r.subtitle, row.subtitle);
        EXPECT_EQ(r.body, row.body);
        ASSERT_TRUE(r.trigger);
        EXPECT_EQ(*r.trigger, row.trigger);
        EXPECT_TRUE(r.defaultSound);
        EXPECT_EQ(r.filePath, kNote);
        EXPECT_EQ(r.lineIndex, 1);
    }
}

// A missing value and one that is not a number both give 540, which is 9:00. A number is handed on
// as it is: 5000 lies past the last minute of the day, 1439, and is not cut down.
TEST_F(NotificationSchedulerTest, ReminderMinuteIsReadAsStored)
{
    EXPECT_EQ(scheduler->reminderMinuteOfDay(), 540);
    preferences.set(QStringLiteral("reminderMinuteOfDay"), 1439);
    EXPECT_EQ(scheduler->reminderMinuteOfDay(), 1439);
    preferences.set(QStringLiteral("reminderMinuteOfDay"), 5000);
    EXPECT_EQ(scheduler->reminderMinuteOfDay(), 5000);
    preferences.set(QStringLiteral("reminderMinuteOfDay"), QStringLiteral("noon"));
    EXPECT_EQ(scheduler->reminderMinuteOfDay(), 540);
}

TEST_F(NotificationSchedulerTest, BodyFollowsTheUserLocale)
{
    // The date and the 24-hour time follow the German locale, while the word `Due` stays as it is.
    // TearDown() sets the default locale back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto wanted
        = scheduler->wantedRequests(tableOf({ { kNote, QStringLiteral("- [ ] Miete 📅 2025-03-29\n") } }), clock.now());
    ASSERT_EQ(wanted.size(), 1);
    EXPECT_EQ(wanted.front().body, QStringLiteral("Due 29.03.2025, 09:00"));
}

// Each step changes the time, the locale, the reminder minute or the zone and leaves the table
// alone. Results kept per block between calls would have to take all of these into account, or an
// unchanged note would give an outdated answer.
TEST_F(NotificationSchedulerTest, AnUnchangedNoteStillFollowsTimeLocaleAndReminderTime)
{
    // The same table (same blocks) asked again under changed circumstances.
    const TasksByFile table
        = tableOf({ { kNote, QStringLiteral("- [ ] Today 📅 2025-03-28\n- [ ] Later 📅 2025-03-29\n") } });
    // 11:00 lies after the 10:00 Berlin time of the first call, so today's task starts out as
    // wanted.
    preferences.set(QStringLiteral("reminderMinuteOfDay"), 11 * 60);
    EXPECT_EQ(scheduler->wantedRequests(table, utc(2025, 3, 28, 9, 0)).size(), 2);
    // 12:00 local: today's reminder has passed.
    EXPECT_EQ(ids(scheduler->wantedRequests(table, utc(2025, 3, 28, 11, 0))), QStringList { id(kNote, 1) });
    // The clock set back: today's is wanted again.
    EXPECT_EQ(scheduler->wantedRequests(table, utc(2025, 3, 28, 9, 0)).size(), 2);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(
        scheduler->wantedRequests(table, utc(2025, 3, 28, 9, 0)).back().body, QStringLiteral("Due 29.03.2025, 11:00"));
    // 8:00 has already passed at 10:00 local time, which leaves only tomorrow's task.
    preferences.set(QStringLiteral("reminderMinuteOfDay"), 8 * 60);
    const auto early = scheduler->wantedRequests(table, utc(2025, 3, 28, 9, 0));
    ASSERT_EQ(early.size(), 1);
    EXPECT_EQ(*early.front().trigger, (CalendarTrigger { 2025, 3, 29, 8, 0 }));
    // 07:30 UTC: 08:30 in Berlin, past the reminder; 07:30 in London, before it.
    EXPECT_TRUE(scheduler->wantedRequests(table, utc(2025, 3, 29, 7, 30)).isEmpty());
    // London is still on GMT on 29 March, so the same instant comes half an hour before the 8:00
    // reminder there.
    zone.set("Europe/London");
    EXPECT_EQ(scheduler->wantedRequests(table, utc(2025, 3, 29, 7, 30)).size(), 1);
}

TEST_F(NotificationSchedulerTest, SubtasksAreVisitedWhateverTheirParent)
{
    const TasksByFile table = tableOf({ { kNote,
        QStringLiteral("- [x] Done parent 📅 2025-03-29\n"
                       "    - [ ] Open child 📅 2025-03-30\n"
                       "        - [ ] Grandchild 📅 2025-03-31\n"
                       "- [ ] Open parent 📅 2025-03-29\n"
                       "    - [x] Closed child 📅 2025-03-30\n"
                       "    - [ ] No date child\n") } });
    EXPECT_EQ(
        ids(scheduler->wantedRequests(table, clock.now())), (QStringList { id(kNote, 1), id(kNote, 2), id(kNote, 3) }));
}

// The due date is an argument here and is not read from the task, which has none set. With no
// stored minute the default of 9:00 applies.
TEST_F(NotificationSchedulerTest, MakeRequestForOneTask)
{
    TaskItem task;
    task.sourceFile = QUrl::fromLocalFile(kOther);
    task.lineIndex = 12;
    task.text = QStringLiteral("Ship it");
    task.priority = Priority::Highest;
    const auto made = scheduler->makeRequest(task, QDate(2025, 4, 2), clock.now());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->identifier, QStringLiteral("zmb.task./vault/Inbox.md:12"));
    EXPECT_EQ(made->subtitle, QStringLiteral("🔺"));
    EXPECT_EQ(*made->trigger, (CalendarTrigger { 2025, 4, 2, 9, 0 }));
    // 9:00 on 27 March lies before the clock's 28 March, so there is nothing left to remind of.
    EXPECT_FALSE(scheduler->makeRequest(task, QDate(2025, 3, 27), clock.now()));
}

// ----- Daylight saving (Berlin: 30 March 2025 02:00 -> 03:00, 26 October 2025 03:00 -> 02:00) -------------------

TEST_F(NotificationSchedulerTest, ReminderInTheSpringGapMovesToTheFirstExistingTime)
{
    struct Row {
        const char* name;
        qint64 minute;
        QDateTime fireUtc;
        // The local calendar fields of the same moment as fireUtc. In the gap these differ from
        // what the minute alone would give.
        CalendarTrigger trigger;
    };
    // In the spring night the clock goes from 01:59 CET, 00:59 UTC, straight to 03:00 CEST, 01:00
    // UTC, so minutes 120 and 150 both end up at 01:00 UTC. In autumn 02:30 comes twice, at 00:30
    // and at 01:30 UTC, and the first one is taken.
    const QList<Row> rows {
        { "02:30 does not exist: 03:00 CEST", 150, utc(2025, 3, 30, 1, 0), { 2025, 3, 30, 3, 0 } },
        { "02:00 does not exist either", 120, utc(2025, 3, 30, 1, 0), { 2025, 3, 30, 3, 0 } },
        { "01:59 is still CET", 119, utc(2025, 3, 30, 0, 59), { 2025, 3, 30, 1, 59 } },
        { "09:00 is CEST", 540, utc(2025, 3, 30, 7, 0), { 2025, 3, 30, 9, 0 } },
        { "the repeated autumn hour: its first pass", 150, utc(2025, 10, 26, 0, 30), { 2025, 10, 26, 2, 30 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row has no due date of its own; the month of its expected trigger tells which of the
        // two nights it belongs to.
        const QDate due = row.trigger.month == 3 ? QDate(2025, 3, 30) : QDate(2025, 10, 26);
        // fireMoment() is static and gets the minute as an argument. makeRequest() below reads it
        // from the preferences, so it has to be stored before that call.
        const auto fire = NotificationScheduler::fireMoment(due, row.minute);
        ASSERT_TRUE(fire);
        EXPECT_EQ(fire->toUTC(), row.fireUtc);
        preferences.set(QStringLiteral("reminderMinuteOfDay"), row.minute);
        TaskItem task;
        task.sourceFile = QUrl::fromLocalFile(kNote);
        task.text = QStringLiteral("Clocks");
        const auto made = scheduler->makeRequest(task, due, utc(2025, 3, 29, 12, 0));
        ASSERT_TRUE(made);
        EXPECT_EQ(*made->trigger, row.trigger);
        // Turning the calendar fields back into a moment has to give the same instant. For the
        // repeated autumn hour this shows that 02:30 is read as its first pass on the way back
        // too.
        EXPECT_EQ(made->trigger->moment()->toUTC(), row.fireUtc);
    }
    // The body shows the time the reminder comes at.
    preferences.set(QStringLiteral("reminderMinuteOfDay"), 150);
    const auto wanted = scheduler->wantedRequests(
        tableOf({ { kNote, QStringLiteral("- [ ] Clocks 📅 2025-03-30\n") } }), utc(2025, 3, 29, 12, 0));
    ASSERT_EQ(wanted.size(), 1);
    EXPECT_EQ(wanted.front().body, QStringLiteral("Due Mar 30, 2025, 3:00\u202FAM"));
}

// ----- Sync ------------------------------------------------------------------------------------------------------

TEST_F(NotificationSchedulerTest, SyncAddsTheDifferenceAndLeavesTheRest)
{
    const QString base = QStringLiteral("- [ ] Rent 📅 2025-03-29\n- [ ] Taxes ⏫ 📅 2025-04-01\n");
    // A request without the task prefix stands for another program's reminder and has to survive
    // every step below.
    center.pending.append({ QStringLiteral("other.app.reminder"), CalendarTrigger { 2025, 3, 29, 9, 0 } });
    syncNow(tableOf({ { kNote, base }, { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }));
    // Three tasks and the foreign request.
    EXPECT_EQ(center.pending.size(), 4);
    EXPECT_TRUE(center.removeCalls.isEmpty());
    EXPECT_TRUE(scheduler->authorizationGranted());

    struct Step {
        const char* name;
        TasksByFile table;
        std::optional<qint64> minute;
        QStringList removed;
        QStringList added;
    };
    const QList<Step> steps {
        { "nothing changed", tableOf({ { kNote, base }, { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }),
            std::nullopt, {}, {} },
        { "text and priority edited in place: kept",
            tableOf({ { kNote, QStringLiteral("- [ ] Rent, online 🔺 📅 2025-03-29\n- [ ] Taxes ⏫ 📅 2025-04-01\n") },
                { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }),
            std::nullopt, {}, {} },
        { "moved a line down: new identifier",
            tableOf({ { kNote, QStringLiteral("\n- [ ] Rent 📅 2025-03-29\n- [ ] Taxes ⏫ 📅 2025-04-01\n") },
                { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }),
            std::nullopt, { id(kNote, 0), id(kNote, 1) }, { id(kNote, 1), id(kNote, 2) } },
        { "due date changed",
            tableOf({ { kNote, QStringLiteral("\n- [ ] Rent 📅 2025-03-31\n- [ ] Taxes ⏫ 📅 2025-04-01\n") },
                { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }),
            std::nullopt, { id(kNote, 1) }, { id(kNote, 1) } },
        { "closed, lost its date, note gone",
            tableOf({ { kNote, QStringLiteral("\n- [x] Rent 📅 2025-03-31\n- [ ] Taxes ⏫\n") } }), std::nullopt,
            { id(kNote, 1), id(kNote, 2), id(kOther, 0) }, {} },
        { "reminder time changed: all again",
            tableOf({ { kNote, base }, { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }), 8 * 60, {},
            { id(kNote, 0), id(kNote, 1), id(kOther, 0) } },
        { "reminder time changed back",
            tableOf({ { kNote, base }, { kOther, QStringLiteral("- [ ] Milk 📅 2025-03-30\n") } }), 9 * 60,
            { id(kNote, 0), id(kNote, 1), id(kOther, 0) }, { id(kNote, 0), id(kNote, 1), id(kOther, 0) } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A step without a minute keeps what is stored. None is stored before the first step that
        // sets one, so the earlier steps run with the default.
        if (step.minute)
            preferences.set(QStringLiteral("reminderMinuteOfDay"), *step.minute);
        // Cleared so that the comparison below sees the calls of this step only.
        center.removeCalls.clear();
        center.added.clear();
        syncNow(step.table);
        QStringList removed = center.removeCalls.isEmpty() ? QStringList() : center.removeCalls.front();
        // Both sides are sorted because the order of removals and adds is not part of what is
        // checked.
        removed.sort();
        EXPECT_LE(center.removeCalls.size(), 1); // one call for all
        QStringList expectedRemoved = step.removed;
        expectedRemoved.sort();
        EXPECT_EQ(removed, expectedRemoved);
        QStringList added = center.added;
        added.sort();
        QStringList expectedAdded = step.added;
        expectedAdded.sort();
        EXPECT_EQ(added, expectedAdded);
        EXPECT_TRUE(center.pendingIdentifiers().contains(QStringLiteral("other.app.reminder")));
        // What is pending is exactly what the tasks call for.
        QStringList pending = center.pendingIdentifiers();
        // The foreign request is taken out first, since wantedRequests() knows nothing of it.
        pending.removeAll(QStringLiteral("other.app.reminder"));
        pending.sort();
        QStringList wanted = ids(scheduler->wantedRequests(step.table, clock.now()));
        wanted.sort();
        EXPECT_EQ(pending, wanted);
    }
    // An edit in place keeps the earlier title.
    EXPECT_EQ(center.pending.size(), 4);
}

// A sync without permission removes the task reminders and adds none, and it leaves other requests
// alone. Once permission is back, the next sync adds the reminder again without any change to the
// note.
TEST_F(NotificationSchedulerTest, WithoutPermissionEveryTaskReminderGoes)
{
    const TasksByFile table = tableOf({ { kNote, QStringLiteral("- [ ] Rent 📅 2025-03-29\n") } });
    syncNow(table);
    center.pending.append({ QStringLiteral("other.app.reminder") });
    ASSERT_EQ(center.pending.size(), 2);

    // The first pass removes the reminder. The second starts with none, so it shows that a sync in
    // that state does not add one either.
    for (NotificationAuthorization status :
        { NotificationAuthorization::Denied, NotificationAuthorization::NotDetermined }) {
        center.status = status;
        syncNow(table);
        EXPECT_FALSE(scheduler->authorizationGranted());
        EXPECT_EQ(center.pendingIdentifiers(), QStringList { QStringLiteral("other.app.reminder") });
    }
    // Provisional permission counts as granted, so the reminder comes back next to the foreign
    // request.
    center.status = NotificationAuthorization::Provisional;
    syncNow(table);
    EXPECT_TRUE(scheduler->authorizationGranted());
    EXPECT_EQ(center.pending.size(), 2);
}

// A permission the centre could not learn (no answer in time) is no refusal: the reminders stay in line with the
// tasks, and those wanted are added.
TEST_F(NotificationSchedulerTest, AnUnknownPermissionKeepsTheRemindersInLine)
{
    syncNow(tableOf({ { kNote, QStringLiteral("- [ ] Rent 📅 2025-03-29\n") } }));
    center.status = NotificationAuthorization::Unknown;
    center.removeCalls.clear();
    // Rent is already pending at the same time and is left alone; Tax is new and is added.
    syncNow(tableOf({ { kNote, QStringLiteral("- [ ] Rent 📅 2025-03-29\n- [ ] Tax 📅 2025-03-30\n") } }));
    EXPECT_EQ(scheduler->authorization(), NotificationAuthorization::Unknown);
    // Unknown does not count as granted, although the sync goes on working, so this flag alone
    // does not tell whether reminders are being kept up.
    EXPECT_FALSE(scheduler->authorizationGranted());
    EXPECT_TRUE(center.removeCalls.isEmpty());
    EXPECT_EQ(center.pendingIdentifiers(), (QStringList { id(kNote, 0), id(kNote, 1) }));
    // A closed task still loses its reminder.
    syncNow(tableOf({ { kNote, QStringLiteral("- [x] Rent 📅 2025-03-29\n- [ ] Tax 📅 2025-03-30\n") } }));
    EXPECT_EQ(center.pendingIdentifiers(), QStringList { id(kNote, 1) });
}

// One refused request is logged and does not stop the others. It stays absent from the centre, so
// the next sync sees it as missing and tries again without keeping a list of failures.
TEST_F(NotificationSchedulerTest, FailedAddIsLoggedSkippedAndRetried)
{
    QStringList logged;
    // Qt's message handler is a plain function pointer, so the lambda can't capture anything. The
    // static pointer leads it to the local list.
    static QStringList* sink = nullptr;
    sink = &logged;
    test::MessageHandlerScope handler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg)
            sink->append(message);
    });
    const TasksByFile table
        = tableOf({ { kNote, QStringLiteral("- [ ] A 📅 2025-03-29\n- [ ] B 📅 2025-03-29\n- [ ] C 📅 2025-03-29\n") } });
    // The middle one of three fails, so the check below also shows that the request after it still
    // went through.
    center.failingAdds.insert(id(kNote, 1));
    syncNow(table);
    EXPECT_EQ(center.pendingIdentifiers(), (QStringList { id(kNote, 0), id(kNote, 2) }));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.front(),
        QStringLiteral("Failed to add request ") + id(kNote, 1) + QStringLiteral(": The request was refused."));

    center.failingAdds.clear();
    center.added.clear();
    syncNow(table);
    EXPECT_EQ(center.added, QStringList { id(kNote, 1) });
    // The handler goes first. If the pointer were cleared before that, a critical message in
    // between would be written through a null pointer.
    handler.restore();
    sink = nullptr;
}

TEST_F(NotificationSchedulerTest, RemoveAllTouchesOnlyTaskReminders)
{
    syncNow(tableOf({ { kNote, QStringLiteral("- [ ] A 📅 2025-03-29\n- [ ] B 📅 2025-03-30\n") } }));
    // Shares the start `zmb.` but not the whole prefix `zmb.task.`, so it must not be taken for a
    // task reminder.
    center.pending.append({ QStringLiteral("zmb.other") });
    bool done = false;
    scheduler->removeAllTaskRequests([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(center.pendingIdentifiers(), QStringList { QStringLiteral("zmb.other") });
    // Two reminders were pending and both went in a single call.
    ASSERT_EQ(center.removeCalls.size(), 1);
    // Nothing of ours left: no call at all.
    scheduler->removeAllTaskRequests();
    EXPECT_EQ(center.removeCalls.size(), 1);
}

// ----- Overlapping syncs -----------------------------------------------------------------------------------------

TEST_F(NotificationSchedulerTest, OverlappingSyncsNeverAddWhatTheLatestDropped)
{
    const TasksByFile both
        = tableOf({ { kNote, QStringLiteral("- [ ] Keep 📅 2025-03-29\n- [ ] Drop 📅 2025-03-29\n") } });
    const TasksByFile keepOnly
        = tableOf({ { kNote, QStringLiteral("- [ ] Keep 📅 2025-03-29\n- [x] Drop 📅 2025-03-29\n") } });
    // Asks for the opposite of `keepOnly`. If the replaced sync still had an effect after the last
    // one, Drop would be pending or Keep missing.
    const TasksByFile dropOnly
        = tableOf({ { kNote, QStringLiteral("- [x] Keep 📅 2025-03-29\n- [ ] Drop 📅 2025-03-29\n") } });

    // The newer sync is asked for at each point the older one waits on the centre.
    for (int releasedFirst = 0; releasedFirst <= 4; ++releasedFirst) {
        SCOPED_TRACE(releasedFirst);
        // All rounds use the same centre, so each has to start with nothing pending.
        center.pending.clear();
        // From here on the centre queues its answers, and a sync moves on only when one is
        // released.
        center.setHolding(true);
        int doneA = 0, doneB = 0, doneC = 0;
        scheduler->sync(both, [&] { ++doneA; });
        // Lets the first sync advance by that many answers. With 0 it has not even had its first
        // one when the others arrive.
        for (int i = 0; i < releasedFirst; ++i)
            center.releaseOne();
        scheduler->sync(dropOnly, [&] { ++doneB; });
        scheduler->sync(keepOnly, [&] { ++doneC; }); // replaces the waiting one
        EXPECT_TRUE(scheduler->isBusy());
        center.releaseAll();
        center.setHolding(false);
        EXPECT_FALSE(scheduler->isBusy());
        // Only what the last sync asked for remains. A late add of Drop by the first sync, after
        // the last one had done its comparison, would show up here.
        EXPECT_EQ(center.pendingIdentifiers(), QStringList { id(kNote, 0) });
        // Each callback runs exactly once, also for a sync that was replaced before it started, so
        // a caller waiting for it is not left hanging.
        EXPECT_EQ(doneA, 1);
        EXPECT_EQ(doneB, 1);
        EXPECT_EQ(doneC, 1);
    }
}

TEST_F(NotificationSchedulerTest, OnlyOneSyncTalksToTheCentreAtATime)
{
    center.setHolding(true);
    const TasksByFile table = tableOf({ { kNote, QStringLiteral("- [ ] A 📅 2025-03-29\n- [ ] B 📅 2025-03-30\n") } });
    scheduler->sync(table);
    scheduler->sync(table);
    // A waiting removal can be replaced by a later sync just as a waiting sync can, since that
    // sync decides anew what should be pending.
    scheduler->removeAllTaskRequests();
    scheduler->sync(table);
    // One call waits at any moment.
    while (center.heldCount() > 0) {
        EXPECT_EQ(center.heldCount(), 1);
        // An answer can lead to the next call to the centre, so the loop asks for the count again
        // each time.
        center.releaseOne();
    }
    // The first ran, the last replaced the two that waited.
    EXPECT_EQ(center.statusReads, 2);
    // Both reminders are there, so the removal that was asked for in between did not take effect
    // after the last sync.
    EXPECT_EQ(center.pending.size(), 2);
}

// The centre may answer after the scheduler is destroyed. Its late answers must not reach into the
// old object, and the sync must not go on to add a reminder.
TEST_F(NotificationSchedulerTest, SchedulerGoneBeforeTheCentreAnswers)
{
    center.setHolding(true);
    scheduler->requestAuthorization();
    scheduler->sync(tableOf({ { kNote, QStringLiteral("- [ ] A 📅 2025-03-29\n") } }));
    // Destroyed while answers to both calls are still outstanding.
    scheduler.reset();
    center.releaseAll();
    // Also runs what the released answers may have posted to the event loop, so that a late effect
    // would happen before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(center.pending.isEmpty());
}

// ----- Permission ------------------------------------------------------------------------------------------------

TEST_F(NotificationSchedulerTest, PermissionIsAskedOncePerRun)
{
    QStringList logged;
    // As in FailedAddIsLoggedSkippedAndRetried, the handler can't capture, so a static pointer
    // leads to the list.
    static QStringList* sink = nullptr;
    sink = &logged;
    test::MessageHandlerScope handler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg)
            sink->append(message);
    });
    // The answer carries a grant and an error at once. The error is logged and the grant still
    // counts.
    center.grant = true;
    center.authorizationError = QStringLiteral("The desktop said no.");
    EXPECT_FALSE(scheduler->didRequestAuthorization());
    scheduler->requestAuthorization();
    // The second call does not reach the centre, which the count of one request below shows.
    scheduler->requestAuthorization();
    EXPECT_TRUE(scheduler->didRequestAuthorization());
    EXPECT_EQ(center.authorizationRequests, 1);
    // The flag is stored on the main thread, after an error too.
    EXPECT_FALSE(scheduler->authorizationGranted());
    // The answer has already come, but the flag is set by an event on the main thread, so it
    // changes only once events are handled.
    QCoreApplication::processEvents();
    EXPECT_TRUE(scheduler->authorizationGranted());
    EXPECT_EQ(logged, QStringList { QStringLiteral("Authorization request failed: The desktop said no.") });
    handler.restore();
    sink = nullptr;

    // A later answer replaces the earlier one, here a refusal without an error text.
    scheduler->handleAuthorizationResult(false, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scheduler->authorizationGranted());
}

// isUnchanged() gets a pending request, the wanted fire dates by identifier, and the time to judge
// from. The request may stay if its identifier is wanted and its next fire date equals the wanted
// one; title and text play no part.
TEST_F(NotificationSchedulerTest, IsUnchangedComparesNextFireDates)
{
    const NotificationRequest pending { id(kNote, 0), CalendarTrigger { 2025, 3, 29, 9, 0 } };
    const QDateTime now = clock.now();
    const auto at
        = [](int h) { return std::optional<QDateTime>(QDateTime(QDate(2025, 3, 29), QTime(h, 0), Qt::LocalTime)); };
    // The trigger says 9:00 local time on 29 March. The same moment matches, while another hour,
    // another identifier or a missing date does not.
    EXPECT_TRUE(NotificationScheduler::isUnchanged(pending, { { id(kNote, 0), at(9) } }, now));
    EXPECT_FALSE(NotificationScheduler::isUnchanged(pending, { { id(kNote, 0), at(8) } }, now));
    EXPECT_FALSE(NotificationScheduler::isUnchanged(pending, { { id(kNote, 1), at(9) } }, now));
    EXPECT_FALSE(NotificationScheduler::isUnchanged(pending, { { id(kNote, 0), std::nullopt } }, now));
    // Without a trigger there is no next fire date, which equals a wanted entry that has none.
    const NotificationRequest untimed { id(kNote, 0) };
    EXPECT_TRUE(NotificationScheduler::isUnchanged(untimed, { { id(kNote, 0), std::nullopt } }, now));
    // A passed moment has no next fire date.
    EXPECT_TRUE(
        NotificationScheduler::isUnchanged(pending, { { id(kNote, 0), std::nullopt } }, utc(2025, 3, 30, 0, 0)));
}

TEST_F(NotificationSchedulerTest, DesktopHooksSyncTheReminders)
{
    DesktopSystemHooks hooks(*scheduler);
    // The call goes through a reference to the base type, so the check covers the virtual call
    // that leads to the scheduler's sync.
    SystemHooks& base = hooks;
    base.syncReminders(tableOf({ { kNote, QStringLiteral("- [ ] A 📅 2025-03-29\n") } }));
    EXPECT_EQ(center.pendingIdentifiers(), QStringList { id(kNote, 0) });
}

} // namespace
