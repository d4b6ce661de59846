/*
 * Checks the number on the app badge against the tasks in the index and the day on the fixture's
 * clock. Notes are parsed and handed straight to the indexer, settle() lets the update run, and
 * the fixture's badge then tells what was shown. The first test compares with fixed numbers, the
 * second with the lengths of the overdue and due lists after each of a chain of changes. A new day
 * takes two steps: setting the clock and calling checkDay().
 */
#include "StateFixture.h"

#include <functional>
#include <vector>

using namespace zembra;
using namespace zembra::test;

class BadgeTest : public StateFixture { };

// The badge counts the shown list's open overdue tasks plus its open tasks due today, by calendar day.
TEST_F(BadgeTest, CountsOpenOverdueAndDueTodayTasksOfTheShownList)
{
    struct Row {
        const char* name;
        QString note;
        // No value means that no badge is shown, which is different from showing 0.
        std::optional<int> shown;
    };
    // A task with an open marker or "[/]" counts, one with "[x]" or "[-]" does not. A past
    // scheduled date makes a task overdue when it has no due date, but not when its due date is
    // still to come. Due 05-02 and scheduled 05-03 counts once as overdue and once as due today,
    // so one task gives 2.
    const QList<Row> rows {
        { "nothing due", QStringLiteral("- [ ] later 📅 2024-05-09\n- [ ] undated\n"), std::nullopt },
        { "two overdue, one due", QStringLiteral("- [ ] a 📅 2024-05-01\n- [ ] b ⏳ 2024-05-02\n- [ ] c 📅 2024-05-03\n"),
            3 },
        { "done tasks never count",
            QStringLiteral("- [x] a 📅 2024-05-01\n- [-] b 📅 2024-05-03\n- [/] c 📅 2024-05-03\n"), 1 },
        { "due yesterday and scheduled today counts twice", QStringLiteral("- [ ] a 📅 2024-05-02 ⏳ 2024-05-03\n"), 2 },
        { "due tomorrow, scheduled yesterday counts neither", QStringLiteral("- [ ] a 📅 2024-05-04 ⏳ 2024-05-02\n"),
            std::nullopt },
    };
    const Vault vault = addVault(QStringLiteral("Badge"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] x\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    const QUrl a = noteURL(vault, QStringLiteral("a.md"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the tasks the index holds for a.md; the file itself keeps its first content, so
        // each row starts clean of the row before.
        s.indexer()->setTasks(TaskParser::parse(row.note, a), a);
        settle();
        EXPECT_EQ(badge.shown(), row.shown);
    }

    // Just before midnight in the user's zone, a task due "today" is still due, not overdue; after it, overdue.
    s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [ ] a 📅 2024-05-03\n"), a), a);
    settle();
    EXPECT_EQ(s.listReader().dueTasks().size(), 1);
    EXPECT_EQ(s.listReader().overdueTasks().size(), 0);
    // Five past midnight in Berlin is still 22:05 on 3 May in UTC, so a day taken from UTC would
    // leave the task due instead of overdue.
    clock.set(QDateTime(QDate(2024, 5, 4), QTime(0, 5), QTimeZone("Europe/Berlin")));
    s.checkDay();
    EXPECT_EQ(s.listReader().dueTasks().size(), 0);
    EXPECT_EQ(s.listReader().overdueTasks().size(), 1);

    // An undated task counts as due today only in today's daily note.
    const QUrl daily = noteURL(vault, QStringLiteral("2024-05-04.md"));
    // This note was never created in the vault; the URL follows from the date alone.
    EXPECT_EQ(s.listReader().todayDailyNoteURL(), daily);
    const TaskRows undated = TaskRows::ofNote(TaskParser::parseBlock(QStringLiteral("- [ ] call\n"), daily));
    // The same undated task gives 1 when its note is the daily note passed in, and 0 when there is
    // none or when the task lies in another note.
    EXPECT_EQ(ListReader::countDueToday(undated, daily, QDate(2024, 5, 4)), 1);
    EXPECT_EQ(ListReader::countDueToday(undated, std::nullopt, QDate(2024, 5, 4)), 0);
    EXPECT_EQ(ListReader::countDueToday(TaskRows::ofNote(TaskParser::parseBlock(QStringLiteral("- [ ] call\n"), a)),
                  daily, QDate(2024, 5, 4)),
        0);
}

// After an edit the badge is counted again for the changed notes only; whatever the edits, the number must be
// the one a count over the whole shown list gives.
TEST_F(BadgeTest, AfterEveryChangeTheCountEqualsACountOverTheWholeList)
{
    const Vault vault = addVault(QStringLiteral("Steps"),
        { { QStringLiteral("a.md"), QStringLiteral("- [ ] a1 📅 2024-05-01\n- [ ] a2 📅 2024-05-03\n") },
            { QStringLiteral("b.md"), QStringLiteral("- [ ] b1 ⏳ 2024-05-03\n  - [ ] b2 📅 2024-05-02\n") },
            { QStringLiteral("c.md"), QStringLiteral("- [ ] c1 📅 2024-05-09 #work\n") },
            { QStringLiteral("2024-05-03.md"), QStringLiteral("- [ ] undated in the daily note\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    const auto note = [&](const char* file) { return noteURL(vault, QString::fromUtf8(file)); };
    // Replaces the whole content of one note in the index, so a step has to repeat the tasks it
    // wants to keep, and an empty text leaves the note without tasks.
    const auto set = [&](const char* file, const char* text) {
        s.indexer()->setTasks(TaskParser::parse(QString::fromUtf8(text), note(file)), note(file));
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // Each step starts from what the earlier ones left, so their order matters. The edit made
    // while the inbox is shown, for example, must be in the count once Today is back. The first
    // step changes nothing and checks the starting count.
    const std::vector<Step> steps {
        { "first count", [] {} },
        { "an overdue task ticked", [&] { set("a.md", "- [x] a1 📅 2024-05-01\n- [ ] a2 📅 2024-05-03\n"); } },
        { "a note gains a task due today", [&] { set("c.md", "- [ ] c1 📅 2024-05-03 #work\n- [ ] c2 #work\n"); } },
        { "a subtask becomes overdue and due",
            [&] { set("b.md", "- [ ] b1\n  - [ ] b2 📅 2024-05-02 ⏳ 2024-05-03\n"); } },
        { "a note loses every task", [&] { set("a.md", ""); } },
        { "a new note", [&] { set("d.md", "- [ ] d1 📅 2024-04-30\n- [ ] d2 ⏳ 2024-05-03\n"); } },
        { "the daily note's undated task done", [&] { set("2024-05-03.md", "- [x] undated in the daily note\n"); } },
        { "another list shown", [&] { s.navigation().selectList(QStringLiteral("smart.inbox")); } },
        { "an edit there", [&] { set("c.md", "- [ ] c1 📅 2024-05-01 #work\n- [ ] c2 #work\n"); } },
        { "back to Today, filtered by tag",
            [&] {
                // The list and the tag filter change without a settle() between them, so one
                // update has to take in both.
                s.navigation().selectList(QStringLiteral("smart.today"));
                s.listReader().setTagFilter(QStringLiteral("work"));
            } },
        { "an edit under the filter",
            [&] { set("c.md", "- [ ] c1 📅 2024-05-03 #work\n- [ ] c3 📅 2024-05-02 #work\n"); } },
        { "the filter cleared", [&] { s.listReader().setTagFilter(std::nullopt); } },
        { "several notes at once",
            [&] {
                set("a.md", "- [ ] a3 📅 2024-05-03\n");
                set("b.md", "- [ ] b1 📅 2024-05-01\n");
                set("d.md", "");
            } },
        { "the next day",
            [&] {
                // No note is edited here, yet a3, due on 2024-05-03, moves from the due tasks to
                // the overdue ones.
                clock.set(QDateTime(QDate(2024, 5, 4), QTime(9, 0), Qt::UTC));
                s.checkDay();
            } },
        { "an edit on the next day", [&] { set("a.md", "- [ ] a3 📅 2024-05-04\n- [ ] a4 📅 2024-05-03\n"); } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        settle();
        // Asks for the badge directly, so the comparison does not depend on whether the step
        // itself led to an update.
        s.listReader().updateDockBadge();
        // The reference value, taken from the two full lists. A task that is both overdue and
        // scheduled for today is in both and adds 2, as in the table of the first test.
        const qsizetype whole = s.listReader().overdueTasks().size() + s.listReader().dueTasks().size();
        // A hidden badge has no value and must match a total of 0.
        EXPECT_EQ(badge.shown().value_or(0), whole);
        EXPECT_EQ(s.listReader().overdueAndDueCount(), whole);
    }
    // At least two recorded entries show that the badge was set again along the way and not just
    // once.
    EXPECT_GT(badge.history().size(), 1);
}
