/*
 * Checks how tasks from indexed notes become a flat list of entities, and how that list is looked
 * up by id, suggested, searched, filtered, sorted and limited. The fixture writes and indexes two
 * notes before each test, and many expected titles follow from the dates, markers, tags and
 * headings in them. Tests reach the logic in two ways: static functions take an entity list
 * directly, while the query object reads the vault, the ready flag and the task table from the app
 * state. Some tests change that state as they go, so the order of their steps matters.
 */
#include "SystemFixture.h"

#include "system/TaskEntityQuery.h"

#include <QTest>
#include <future>

using namespace zembra;
using namespace zembra::test;

namespace {

using Mode = TaskEntityQuery::ComparatorMode;
using C = TaskQueryComparator;

// Keeps order and duplicates, so comparing the result checks the sequence and the count as well as
// the content.
QStringList titlesOf(const QList<TaskEntity>& entities)
{
    QStringList titles;
    for (const TaskEntity& entity : entities)
        titles.append(entity.title);
    return titles;
}

// Today is 2024-05-03 (the fixture's clock).
class TaskEntityQueryTest : public SystemFixture {
protected:
    // The query member is initialised before this body runs, hence before any note exists. It
    // still finds the tasks because it looks at the app state when it is called, not when it is
    // built.
    TaskEntityQueryTest()
    {
        // Eight tasks around today's date. Two finished ones, due 2024-05-01 and 2024-04-20, are
        // overdue as well, so a suggestion rule that looked at the date alone would show up by
        // picking them. The indented last line makes a subtask, and the heading covers the three
        // tasks below it. Changing a line here shifts the expected titles of several tests.
        writeNote(QStringLiteral("Home.md"),
            QStringLiteral("- [ ] Buy Milk #shopping 📅 2024-05-03\n"
                           "- [ ] Overdue bills ⏫ 📅 2024-04-26\n"
                           "- [ ] Tomorrow thing 🔼 📅 2024-05-04\n"
                           "- [ ] Undated chore #homework\n"
                           "- [x] Done already 🔺 📅 2024-05-01 ✅ 2024-05-02\n"
                           "## Garden\n"
                           "- [-] Cancelled plan 🔽 📅 2024-04-20\n"
                           "- [ ] zebra crossing 🔺 📅 2024-05-10\n"
                           "    - [ ] Paint stripes ⏬ 📅 2024-05-09\n"));
        // The last title is written with a plain e followed by a combining accent, so that a
        // search with the single-character form tests canonical equivalence. The folder name Work
        // is there to show that a text search does not look at paths.
        writeNote(QStringLiteral("Work/Plan.md"),
            QStringLiteral("- [ ] Zebra report ⏫ 📅 2024-05-06\n"
                           "- [/] apple pie 📅 2024-05-03\n"
                           "- [ ] Write e\u0301tude\n"));
        // Must come after both notes are written. It fills the table and makes the tasks known to
        // the identity store; a task without an identity would get no entity and be missing from
        // the lists.
        indexNotes({ QStringLiteral("Home.md"), QStringLiteral("Work/Plan.md") });
    }
    // Builds the entities straight from the table, without the vault check, the waiting or the
    // error handling of the query object. Gives the static functions their input and the other
    // tests a reference.
    QList<TaskEntity> all() { return TaskEntityQuery::buildEntities(app.table, vault.path, identities); }
    TaskEntityQuery query { context, identities };
};

// Flattening puts a subtask into the list as an entry of its own and also leaves it nested in its
// parent, so it can be found by itself.
TEST_F(TaskEntityQueryTest, LoadsEveryTaskDepthFirstWithItsSubtasks)
{
    const QList<TaskEntity> entities = all();
    // Eight tasks from Home.md, Paint stripes included, and three from Work/Plan.md.
    ASSERT_EQ(entities.size(), 11);
    // The position is searched for because the order of the notes is not fixed. indexOf gives -1
    // for a missing title, which the next check stops before it is used as an index.
    const int zebra = int(titlesOf(entities).indexOf(QStringLiteral("zebra crossing")));
    ASSERT_GE(zebra, 0);
    EXPECT_EQ(entities[zebra + 1].title, QStringLiteral("Paint stripes")) << "a subtask follows its parent";
    ASSERT_EQ(entities[zebra].subtasks.size(), 1);
    // Compares whole entities, so the nested copy and the flat one must not drift apart.
    EXPECT_EQ(entities[zebra].subtasks[0], entities[zebra + 1]);

    // Through the query: the same, read from the app from a worker thread.
    auto loaded = std::async(std::launch::async, [&] { return query.allEntities(); });
    // qWaitFor keeps processing events on this thread while it polls, so that anything the worker
    // needs done here can run. A blocking get() at this point would hold the event loop still. The
    // limit is ten seconds.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return loaded.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    const auto result = loaded.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 11);
}

// Four ids go in and three entities come out: the unknown X is skipped without an error, and the
// id asked for twice is answered twice.
TEST_F(TaskEntityQueryTest, ByIdsInRequestOrder)
{
    // The ids are taken by position, since which note comes first is not fixed; the expected
    // titles are read from the same list.
    const QList<TaskEntity> entities = all();
    const QString b = entities[1].id;
    const QString a = entities[0].id;
    const auto found = query.entities(QStringList { b, QStringLiteral("X"), a, b });
    ASSERT_TRUE(found);
    EXPECT_EQ(titlesOf(*found), (QStringList { entities[1].title, entities[0].title, entities[1].title }));
}

// Due today counts, so apple pie and Buy Milk are in beside the overdue bills. They tie on
// 2024-05-03 and come in title order without regard to case; a case-sensitive order would put the
// capital B first.
TEST_F(TaskEntityQueryTest, SuggestionsAreOpenTasksDueTodayOrEarlier)
{
    const auto suggested = query.suggestedEntities();
    ASSERT_TRUE(suggested);
    EXPECT_EQ(titlesOf(*suggested),
        (QStringList { QStringLiteral("Overdue bills"), QStringLiteral("apple pie"), QStringLiteral("Buy Milk") }));

    // At most ten, earliest first.
    QList<TaskEntity> many;
    // Due dates run backwards from today, so t14 is the oldest, at 2024-04-19, and was added last.
    // Finding it first shows that the sort happens before the cut to ten, which leaves t14 down to
    // t05.
    for (int i = 0; i < 15; ++i) {
        TaskEntity e = TaskEntity::empty(QString::number(i));
        e.title = QStringLiteral("t%1").arg(i, 2, 10, QChar(u'0'));
        e.dueDate = QDate(2024, 5, 3).addDays(-i);
        many.append(e);
    }
    const QList<TaskEntity> ten = TaskEntityQuery::suggestions(many, QDate(2024, 5, 3));
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.constFirst().title, QStringLiteral("t14"));
}

// The text is trimmed and matched without regard to case against titles and tags of open tasks.
TEST_F(TaskEntityQueryTest, TextSearch)
{
    struct Row {
        QString text;
        QStringList titles;
    };
    // The row for work finds only the chore tagged homework, not the tasks of Work/Plan.md, so
    // neither path nor list name is searched. The rows for done and plan are empty because the
    // tasks with those titles are finished or cancelled. The two zebra matches come by due date,
    // the 6th before the 10th.
    const Row rows[] = {
        { QStringLiteral("  milk\t"), { QStringLiteral("Buy Milk") } },
        { QStringLiteral("shop"), { QStringLiteral("Buy Milk") } },
        { QStringLiteral("work"), { QStringLiteral("Undated chore") } },
        { QStringLiteral("done"), {} },
        { QStringLiteral("plan"), {} },
        { QStringLiteral("ZEBRA"), { QStringLiteral("Zebra report"), QStringLiteral("zebra crossing") } },
    };
    for (const Row& row : rows) {
        const auto found = query.entities(row.text);
        ASSERT_TRUE(found) << row.text.toStdString();
        EXPECT_EQ(titlesOf(*found), row.titles) << row.text.toStdString();
    }
    // A blank text answers at once, also without a vault.
    app.vault = std::nullopt;
    const auto blank = query.entities(QStringLiteral(" \t "));
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->isEmpty());
    // With real text the missing vault does matter, which shows that the blank check comes before
    // the vault check.
    EXPECT_EQ(query.entities(QStringLiteral("milk")).error(), TaskIntentError::noVaultSelected());

    // Sixty matches: fifty kept, earliest due first, undated last, ties by title without regard to case.
    QList<TaskEntity> many;
    // Every third task, 20 of the 60, has no date, and the other 40 fall on the 1st to the 5th of
    // May. The fifty kept are therefore all 40 dated ones and 10 undated, so both sides of the
    // date boundary are present in the result. The alternating capital makes a case-sensitive tie
    // order fail.
    for (int i = 0; i < 60; ++i) {
        TaskEntity e = TaskEntity::empty(QString::number(i));
        e.title = (i % 2 ? QStringLiteral("Task ") : QStringLiteral("task ")) + QChar(u'a' + i % 26);
        if (i % 3)
            e.dueDate = QDate(2024, 5, 1 + i % 5);
        many.append(e);
    }
    const QList<TaskEntity> fifty = TaskEntityQuery::search(many, QStringLiteral("task"));
    ASSERT_EQ(fifty.size(), 50);
    // Checks each neighbouring pair rather than a fixed list. Once an undated entity has appeared,
    // no dated one may follow; equal dates compare titles, and unequal dates must strictly rise.
    for (qsizetype i = 1; i < fifty.size(); ++i) {
        const TaskEntity& a = fifty[i - 1];
        const TaskEntity& b = fifty[i];
        ASSERT_TRUE(a.dueDate || !b.dueDate) << "undated last";
        if (a.dueDate && b.dueDate && *a.dueDate == *b.dueDate) {
            EXPECT_LE(a.title.compare(b.title, Qt::CaseInsensitive), 0);
        } else if (a.dueDate && b.dueDate) {
            EXPECT_LT(*a.dueDate, *b.dueDate);
        }
    }
}

// Runs each comparator alone with no sort and no limit, so a failing row points at that
// comparator.
TEST_F(TaskEntityQueryTest, EveryComparator)
{
    const ListEntity work = ListEntity::make(noteUrl(QStringLiteral("Work/Plan.md")), vault.path);
    struct Row {
        const char* name;
        TaskQueryComparator comparator;
        QStringList titles; // in load order, sorted here for comparison
    };
    // The rows pin the edges. Title equality respects case but treats both spellings of the
    // accented letter as equal, while contains, prefix and suffix ignore case. dueBefore and
    // dueAfter leave out the given day: Done already, due on the 1st, is not before the 1st.
    // dueBetween includes both ends, in whichever order they are given. Flagged means highest
    // priority only, so High is not enough, and priorityAtMost skips tasks without a priority.
    const Row rows[] = {
        { "titleEquals", C::titleEquals(QStringLiteral("Write \u00e9tude")), { QStringLiteral("Write e\u0301tude") } },
        { "titleEquals case", C::titleEquals(QStringLiteral("buy milk")), {} },
        { "isCompleted", C::isCompletedEquals(true),
            { QStringLiteral("Cancelled plan"), QStringLiteral("Done already") } },
        { "isFlagged", C::isFlaggedEquals(true), { QStringLiteral("Done already"), QStringLiteral("zebra crossing") } },
        { "dueEquals", C::dueEquals(QDate(2024, 5, 3)), { QStringLiteral("Buy Milk"), QStringLiteral("apple pie") } },
        { "dueEquals none", C::dueEquals(std::nullopt),
            { QStringLiteral("Undated chore"), QStringLiteral("Write e\u0301tude") } },
        { "headingEquals", C::headingEquals(QStringLiteral("Garden")),
            { QStringLiteral("Cancelled plan"), QStringLiteral("Paint stripes"), QStringLiteral("zebra crossing") } },
        { "headingEquals none", C::headingEquals(std::nullopt),
            { QStringLiteral("Buy Milk"), QStringLiteral("Done already"), QStringLiteral("Overdue bills"),
                QStringLiteral("Tomorrow thing"), QStringLiteral("Undated chore"), QStringLiteral("Write e\u0301tude"),
                QStringLiteral("Zebra report"), QStringLiteral("apple pie") } },
        { "listEquals", C::listEquals(work),
            { QStringLiteral("Write e\u0301tude"), QStringLiteral("Zebra report"), QStringLiteral("apple pie") } },
        { "listEquals none", C::listEquals(std::nullopt), {} },
        { "priorityEquals", C::priorityEquals(TaskPriorityAppEnum::High),
            { QStringLiteral("Overdue bills"), QStringLiteral("Zebra report") } },
        { "priorityEquals none", C::priorityEquals(std::nullopt),
            { QStringLiteral("Buy Milk"), QStringLiteral("Undated chore"), QStringLiteral("Write e\u0301tude"),
                QStringLiteral("apple pie") } },
        { "statusEquals", C::statusEquals(QStringLiteral("In Progress")), { QStringLiteral("apple pie") } },
        { "titleContains", C::titleContains(QStringLiteral("ZEBRA")),
            { QStringLiteral("Zebra report"), QStringLiteral("zebra crossing") } },
        { "titleHasPrefix", C::titleHasPrefix(QStringLiteral("buy")), { QStringLiteral("Buy Milk") } },
        { "titleHasSuffix", C::titleHasSuffix(QStringLiteral("THING")), { QStringLiteral("Tomorrow thing") } },
        { "tagsContain", C::tagsContain(QStringLiteral("work")), { QStringLiteral("Undated chore") } },
        { "headingContains", C::headingContains(QStringLiteral("gar")),
            { QStringLiteral("Cancelled plan"), QStringLiteral("Paint stripes"), QStringLiteral("zebra crossing") } },
        { "dueBefore", C::dueBefore(QDate(2024, 5, 1)),
            { QStringLiteral("Cancelled plan"), QStringLiteral("Overdue bills") } },
        { "dueAfter", C::dueAfter(QDate(2024, 5, 6)),
            { QStringLiteral("Paint stripes"), QStringLiteral("zebra crossing") } },
        { "dueBetween", C::dueBetween(QDate(2024, 5, 4), QDate(2024, 5, 1)),
            { QStringLiteral("Buy Milk"), QStringLiteral("Done already"), QStringLiteral("Tomorrow thing"),
                QStringLiteral("apple pie") } },
        { "dueBetween swapped", C::dueBetween(QDate(2024, 5, 1), QDate(2024, 5, 4)),
            { QStringLiteral("Buy Milk"), QStringLiteral("Done already"), QStringLiteral("Tomorrow thing"),
                QStringLiteral("apple pie") } },
        { "priorityAtLeast", C::priorityAtLeast(TaskPriorityAppEnum::High),
            { QStringLiteral("Done already"), QStringLiteral("Overdue bills"), QStringLiteral("Zebra report"),
                QStringLiteral("zebra crossing") } },
        { "priorityAtMost", C::priorityAtMost(TaskPriorityAppEnum::Low),
            { QStringLiteral("Cancelled plan"), QStringLiteral("Paint stripes") } },
    };
    const QList<TaskEntity> entities = all();
    for (const Row& row : rows) {
        // Both sides are sorted before comparing, since the order in which the notes load is not
        // fixed. With a single comparator And and Or would give the same result.
        QStringList got = titlesOf(TaskEntityQuery::query(entities, { row.comparator }, Mode::And, {}, std::nullopt));
        got.sort();
        QStringList want = row.titles;
        want.sort();
        EXPECT_EQ(got, want) << row.name;
    }
    // Equality takes in the kind of comparator as well as its value: the same date under before
    // and after is not equal.
    EXPECT_EQ(C::dueBefore(QDate(2024, 5, 1)), C::dueBefore(QDate(2024, 5, 1)));
    EXPECT_FALSE(C::dueBefore(QDate(2024, 5, 1)) == C::dueAfter(QDate(2024, 5, 1)));
}

TEST_F(TaskEntityQueryTest, ModesSortsAndLimits)
{
    const QList<TaskEntity> entities = all();
    // And leaves only Overdue bills and Done already, which meet both conditions. Or adds the
    // three other tasks due before the 4th and the two zebra tasks, which qualify by priority
    // alone.
    const QList<C> filters { C::dueBefore(QDate(2024, 5, 4)), C::priorityAtLeast(TaskPriorityAppEnum::High) };
    struct Row {
        const char* name;
        QList<C> comparators;
        Mode mode;
        QList<TaskQuerySort> sorts;
        std::optional<int> limit;
        QStringList titles; // exact order
    };
    // Missing values go last in either direction, as the descending due date and priority rows
    // show. Title sorting here is by case, unlike in suggestions: Buy Milk comes before apple pie.
    // An empty comparator list matches everything, and the limit is applied after sorting, so two
    // by descending title gives zebra crossing and apple pie.
    const Row rows[] = {
        { "and, by due then title", filters, Mode::And,
            { { QStringLiteral("dueDate"), true }, { QStringLiteral("title"), true } }, std::nullopt,
            { QStringLiteral("Overdue bills"), QStringLiteral("Done already") } },
        { "or, by due then title", filters, Mode::Or,
            { { QStringLiteral("dueDate"), true }, { QStringLiteral("title"), true } }, std::nullopt,
            { QStringLiteral("Cancelled plan"), QStringLiteral("Overdue bills"), QStringLiteral("Done already"),
                QStringLiteral("Buy Milk"), QStringLiteral("apple pie"), QStringLiteral("Zebra report"),
                QStringLiteral("zebra crossing") } },
        { "due descending, undated last", { C::titleContains(QStringLiteral("e")) }, Mode::And,
            { { QStringLiteral("dueDate"), false }, { QStringLiteral("title"), true } }, std::nullopt,
            { QStringLiteral("zebra crossing"), QStringLiteral("Paint stripes"), QStringLiteral("Zebra report"),
                QStringLiteral("apple pie"), QStringLiteral("Done already"), QStringLiteral("Overdue bills"),
                QStringLiteral("Cancelled plan"), QStringLiteral("Undated chore"),
                QStringLiteral("Write e\u0301tude") } },
        { "title: upper case first", { C::titleContains(QStringLiteral("zebra")) }, Mode::And,
            { { QStringLiteral("title"), true } }, std::nullopt,
            { QStringLiteral("Zebra report"), QStringLiteral("zebra crossing") } },
        { "priority descending then title", {}, Mode::And,
            { { QStringLiteral("priorityLevel"), false }, { QStringLiteral("title"), true } }, std::nullopt,
            { QStringLiteral("Done already"), QStringLiteral("zebra crossing"), QStringLiteral("Overdue bills"),
                QStringLiteral("Zebra report"), QStringLiteral("Tomorrow thing"), QStringLiteral("Cancelled plan"),
                QStringLiteral("Paint stripes"), QStringLiteral("Buy Milk"), QStringLiteral("Undated chore"),
                QStringLiteral("Write e\u0301tude"), QStringLiteral("apple pie") } },
        { "completion date ascending", { C::isCompletedEquals(true) }, Mode::And,
            { { QStringLiteral("completionDate"), true } }, std::nullopt,
            { QStringLiteral("Done already"), QStringLiteral("Cancelled plan") } },
        { "unknown property keeps load order", { C::isCompletedEquals(true) }, Mode::Or,
            { { QStringLiteral("heading"), true } }, std::nullopt,
            { QStringLiteral("Done already"), QStringLiteral("Cancelled plan") } },
        { "limit", {}, Mode::And, { { QStringLiteral("title"), false } }, 2,
            { QStringLiteral("zebra crossing"), QStringLiteral("apple pie") } },
        { "limit zero", {}, Mode::And, {}, 0, {} },
    };
    for (const Row& row : rows) {
        // A copy, so clearing it for one row leaves the full list intact for the next.
        QList<TaskEntity> input = entities;
        // Picks rows by the start of their name, so renaming one of them changes the input it runs
        // on.
        if (QByteArray(row.name).startsWith("unknown") || QByteArray(row.name).startsWith("completion")) {
            // Load order is note order, which the table does not fix: give one note's tasks only.
            input.clear();
            for (const TaskEntity& e : entities) {
                if (e.filePath == QStringLiteral("Home.md"))
                    input.append(e);
            }
        }
        EXPECT_EQ(titlesOf(TaskEntityQuery::query(input, row.comparators, row.mode, row.sorts, row.limit)), row.titles)
            << row.name;
    }
    // A negative limit is ignored.
    EXPECT_EQ(TaskEntityQuery::query(entities, {}, Mode::And, {}, -1).size(), entities.size());
    // The same filters through the query object: two tasks match, and the limit keeps one.
    const auto queried = query.entities(filters, Mode::And, {}, 1);
    ASSERT_TRUE(queried);
    EXPECT_EQ(queried->size(), 1);
}

// The steps build on each other: no vault, then an index that never gets ready, with and without
// tasks, then a finished scan that found nothing.
TEST_F(TaskEntityQueryTest, FailsOnlyWithoutAVaultOrWithoutAnyEntityAfterTheWaitRanOut)
{
    app.vault = std::nullopt;
    EXPECT_EQ(query.allEntities().error(), TaskIntentError::noVaultSelected());
    EXPECT_EQ(query.suggestedEntities().error(), TaskIntentError::noVaultSelected());
    app.vault = vault;

    // Not ready and the wait runs out (the clock is moved past the deadline while it waits).
    app.ready = false;
    // Runs the request on a worker thread while this thread moves the test clock on and processes
    // events, round after round, until the request gives up. The 20 ms wait gives the worker real
    // time to notice each step. Calling the request directly would leave nobody to advance the
    // clock.
    const auto runOut = [&](auto request) {
        auto result = std::async(std::launch::async, request);
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            clock.advance(11);
            QCoreApplication::processEvents();
            result.wait_for(std::chrono::milliseconds(20));
        }
        return result.get();
    };
    const auto some = runOut([&] { return query.allEntities(); });
    ASSERT_TRUE(some) << "entities found are answered after a time-out";
    EXPECT_EQ(some->size(), 11);
    // Kept so the table can be put back at the end; in between, the table is empty while the vault
    // is still set.
    const TasksByFile table = app.table;
    app.table.clear();
    const auto none = runOut([&] { return query.allEntities(); });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), TaskIntentError::indexNotReady());
    // A finished scan of a vault without tasks is no failure.
    app.ready = true;
    // The table is as empty as in the failing case above; only the ready flag differs, and that
    // turns the error into an empty list.
    const auto empty = query.allEntities();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    app.table = table;
}

} // namespace
