#include "StateFixture.h"

using namespace zembra;
using namespace zembra::test;

class BadgeTest : public StateFixture { };

// The badge counts the shown list's open overdue tasks plus its open tasks due today, by calendar day.
TEST_F(BadgeTest, CountsOpenOverdueAndDueTodayTasksOfTheShownList)
{
    struct Row {
        const char* name;
        QString note;
        std::optional<int> shown;
    };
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
        s.indexer()->setTasks(TaskParser::parse(row.note, a), a);
        settle();
        EXPECT_EQ(badge.shown(), row.shown);
    }

    // Just before midnight in the user's zone, a task due "today" is still due, not overdue; after it, overdue.
    s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [ ] a 📅 2024-05-03\n"), a), a);
    settle();
    EXPECT_EQ(s.dueTasks().size(), 1);
    EXPECT_EQ(s.overdueTasks().size(), 0);
    clock.set(QDateTime(QDate(2024, 5, 4), QTime(0, 5), QTimeZone("Europe/Berlin")));
    s.checkDay();
    EXPECT_EQ(s.dueTasks().size(), 0);
    EXPECT_EQ(s.overdueTasks().size(), 1);

    // An undated task counts as due today only in today's daily note.
    const QUrl daily = noteURL(vault, QStringLiteral("2024-05-04.md"));
    EXPECT_EQ(s.todayDailyNoteURL(), daily);
    const TaskRows undated = TaskRows::ofNote(TaskParser::parseBlock(QStringLiteral("- [ ] call\n"), daily));
    EXPECT_EQ(AppState::countDueToday(undated, daily, QDate(2024, 5, 4)), 1);
    EXPECT_EQ(AppState::countDueToday(undated, std::nullopt, QDate(2024, 5, 4)), 0);
    EXPECT_EQ(AppState::countDueToday(TaskRows::ofNote(TaskParser::parseBlock(QStringLiteral("- [ ] call\n"), a)),
                  daily, QDate(2024, 5, 4)),
        0);
}
