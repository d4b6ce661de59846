/*
 * Pins down the planning rules: which tasks have slipped, which day "next week" is, how a listed
 * task is found again in a changed note, and how its line is rescheduled, linked back or forwarded
 * into a daily note. Most rules are tables: a struct holds one row, a parameterised test runs it,
 * and the row's name becomes the test's name. Inputs are note texts with a fixed today passed in,
 * so results do not depend on the clock. The task rows for slipping and locating go through the
 * real parser, which ties these tests to its idea of a task line. The listing of note paths is the
 * part that works on real folders, made by TempVault.
 */
#include "planning/PlanToday.h"

#include "engine/TaskParser.h"
#include "index/TaskIndex.h"
#include "index/TasksByFile.h"
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <ostream>
#include <unistd.h>

// GoogleTest finds PrintTo by argument-dependent lookup, in the namespace of the printed type.
// QString lives in the global namespace, so this has to stay outside zembra::test, or failures
// would not print the readable text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace zembra::test {
namespace {

using namespace PlanToday;

// Carries no trailing slash: noteUrl adds one and place cuts one character more than this length,
// so the three have to change together.
const QString kRoot = QStringLiteral("/vault");
const QDate kToday(2024, 5, 8); // a Wednesday

QUrl noteUrl(const QString& relative)
{
    return QUrl::fromLocalFile(kRoot + u'/' + relative);
}

QString place(const TaskItem& task)
{
    return task.sourceFile.path().mid(kRoot.size() + 1) + u':' + QString::number(task.lineIndex);
}

// The task parsed from `text` at `line`, as the lists would hand it over.
TaskItem taskAt(const QString& text, int line, const QString& file = QStringLiteral("a.md"))
{
    // The search calls itself for subtasks, so it needs a declared type; a lambda held by auto
    // cannot name itself in its own initialiser. It captures by reference and must not outlive
    // this call.
    std::function<std::optional<TaskItem>(const QList<TaskItem>&)> find
        = [&](const QList<TaskItem>& tasks) -> std::optional<TaskItem> {
        for (const TaskItem& task : tasks) {
            // A task is tested before its subtasks, and its whole subtree before the next sibling.
            if (task.lineIndex == line)
                return task;
            if (std::optional<TaskItem> inner = find(task.subtasks))
                return inner;
        }
        return std::nullopt;
    };
    const std::optional<TaskItem> found = find(TaskParser::parse(text, noteUrl(file)));
    // An ASSERT macro returns void and would not compile in a function with a result, so the
    // failure is recorded here and a default task is returned to let the test run on.
    EXPECT_TRUE(found.has_value()) << "no task on line " << line;
    return found.value_or(TaskItem {});
}

// ---- Which tasks slipped, in which order

struct SlipCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique within the table.
    const char* name;
    // Pairs of note path, relative to the root, and note text.
    QList<std::pair<QString, QString>> notes;
    QStringList expected; // "path:line" in review order
};

class SlippedTasksTest : public ::testing::TestWithParam<SlipCase> { };

TEST_P(SlippedTasksTest, KeepsOpenPastTasksInReviewOrder)
{
    const SlipCase& c = GetParam();
    // A QHash has no defined iteration order, so the order of the notes in a row carries no
    // meaning and the review order has to come from the code being tested.
    QHash<QUrl, QList<TaskItem>> items;
    for (const auto& [file, text] : c.notes)
        items.insert(noteUrl(file), TaskParser::parse(text, noteUrl(file)));
    TaskIndex::Inputs inputs;
    Vault vault;
    vault.id = QStringLiteral("v");
    vault.path = QUrl::fromLocalFile(kRoot);
    inputs.vault = vault;
    inputs.day = kToday;
    // Slipped tasks are picked out of the today list rather than the whole index, so a task has to
    // pass todayList with the same date before slippedTasks sees it.
    const TaskRows today = TaskIndex::todayList(tasksByFileFromItems(items), inputs);

    QStringList fromRows;
    // This overload works on the list's rows and the one further down on plain items. Both have to
    // give the same tasks in the same order, and slippedCount has to agree with their number.
    const TaskRows slipped = slippedTasks(today, kToday);
    for (qsizetype row = 0; row < slipped.size(); ++row)
        fromRows.append(place(slipped.item(row)));
    EXPECT_EQ(fromRows, c.expected);
    EXPECT_EQ(slippedCount(today, kToday), c.expected.size());

    QStringList fromItems;
    for (const TaskItem& task : slippedTasks(today.items(), kToday))
        fromItems.append(place(task));
    EXPECT_EQ(fromItems, c.expected);
}

// The earliest past day of a task decides its place. In the first row b.md is scheduled for 5 May
// and due on 7 May, so it counts as 5 May and comes before a.md, due on 7 May. On equal days the
// path decides, then the line, whether the day is a due or a scheduled one. A start date alone
// never makes a task slip, today is not yet past, and the statuses x, - and > are left out while
// /, ? and ! count as open.
INSTANTIATE_TEST_SUITE_P(Rules, SlippedTasksTest,
    ::testing::Values(SlipCase { "EarlierScheduledDayWinsOverLaterDue",
                          { { "a.md", "- [ ] due yesterday 📅 2024-05-07" },
                              { "b.md", "- [ ] due yesterday, planned earlier ⏳ 2024-05-05 📅 2024-05-07" } },
                          { "b.md:0", "a.md:0" } },
        SlipCase { "NothingDueTodayStartedClosedOrFutureSlips",
            { { "a.md",
                "- [ ] due today 📅 2024-05-08\n"
                "- [ ] started long ago 🛫 2024-04-01\n"
                "- [x] done late 📅 2024-05-01 ✅ 2024-05-02\n"
                "- [-] dropped 📅 2024-05-01\n"
                "- [>] forwarded 📅 2024-05-01\n"
                "- [ ] next week 📅 2024-05-13\n"
                "- [ ] scheduled today, due later ⏳ 2024-05-08 📅 2024-05-20" } },
            {} },
        SlipCase { "OtherStatusesSlipLikeOpenOnes",
            { { "a.md", "- [/] half done 📅 2024-05-01\n- [?] asked ⏳ 2024-05-02\n- [!] custom 📅 2024-05-03" } },
            { "a.md:0", "a.md:1", "a.md:2" } },
        SlipCase { "SameDayByNotePathThenLine",
            { { "b.md", "- [ ] b0 📅 2024-05-06\n\n- [ ] b2 📅 2024-05-06" }, { "a.md", "text\n- [ ] a1 ⏳ 2024-05-06" } },
            { "a.md:1", "b.md:0", "b.md:2" } }),
    [](const auto& row) { return std::string(row.param.name); });

// The two items share a due date of 5 May, three days past, and differ in the checkbox flag and
// the line index. The index then tells which of them was kept.
TEST(SlippedTasks, LineWithoutCheckboxNeverSlips)
{
    TaskItem todo;
    todo.sourceFile = noteUrl(QStringLiteral("a.md"));
    todo.due = kToday.addDays(-3);
    todo.hasCheckbox = false;
    TaskItem box = todo;
    box.hasCheckbox = true;
    box.lineIndex = 1;
    const QList<TaskItem> slipped = slippedTasks(QList<TaskItem> { todo, box }, kToday);
    // Stops the test here when the list is empty, since the next line reads its first element.
    ASSERT_EQ(slipped.size(), 1);
    EXPECT_EQ(slipped[0].lineIndex, 1);
}

// ---- Days

TEST(PlanDays, NextWeekIsTheMondayAtLeastTwoDaysAhead)
{
    // 2024-05-06 is a Monday.
    const QList<std::pair<QDate, QDate>> rows {
        { QDate(2024, 5, 6), QDate(2024, 5, 13) }, // Monday: a week later
        { QDate(2024, 5, 7), QDate(2024, 5, 13) }, { QDate(2024, 5, 8), QDate(2024, 5, 13) },
        { QDate(2024, 5, 10), QDate(2024, 5, 13) }, { QDate(2024, 5, 11), QDate(2024, 5, 13) }, // Saturday: two days
        { QDate(2024, 5, 12), QDate(2024, 5, 20) }, // Sunday: the Monday after next
        { QDate(2024, 12, 29), QDate(2025, 1, 6) }, // across the year
    };
    // The limit of two days is inclusive: from Saturday 11 May the 13th is just far enough, while
    // from Sunday 12 May it is one day off and the answer jumps eight days to the 20th. The start
    // date is streamed because all rows share this one line.
    for (const auto& [from, expected] : rows)
        EXPECT_EQ(nextWeek(from), expected) << from.toString(Qt::ISODate).toStdString();
}

// Keys are padded with zeros to year-month-day, so comparing them as text gives date order, and an
// invalid date sorts before the real ones. daysBetween counts from its second argument to its
// first: 8 May and 5 May give 3, and swapped they give -3.
TEST(PlanDays, DayKeysAndDayDistances)
{
    EXPECT_EQ(dayKey(QDate(2024, 3, 7)), QStringLiteral("2024-03-07"));
    EXPECT_EQ(dayKey(QDate(5, 1, 2)), QStringLiteral("0005-01-02"));
    EXPECT_EQ(dayKey(QDate()), QStringLiteral("0000-00-00"));
    EXPECT_EQ(daysBetween(QDate(2024, 5, 8), QDate(2024, 5, 5)), 3);
    EXPECT_EQ(daysBetween(QDate(2024, 5, 5), QDate(2024, 5, 8)), -3);
    EXPECT_EQ(daysBetween(QDate(2024, 3, 1), QDate(2024, 2, 28)), 2); // leap day counted
    EXPECT_EQ(daysBetween(QDate(2024, 3, 31), QDate(2024, 3, 30)), 1); // the day clocks change in Europe
    // An invalid date yields no distance at all instead of some huge number.
    EXPECT_EQ(daysBetween(QDate(), QDate(2024, 3, 30)), 0);
}

// ---- Finding a task's line again

struct LocateCase {
    const char* name;
    QString before; // the note when the task was listed
    int line; // the task's line then
    QString now; // the note's text at the action
    int expected; // -1: missing
};

class LocateTaskTest : public ::testing::TestWithParam<LocateCase> { };

TEST_P(LocateTaskTest, FindsTheOneMatchingCandidateLine)
{
    const LocateCase& c = GetParam();
    // The task keeps the text and line it had when listed; the search then runs against the later
    // text, as happens when a note is edited between listing and action.
    const TaskItem task = taskAt(c.before, c.line);
    const Expected<int, PlanTaskMissing> found = locateTask(task, c.now);
    if (c.expected < 0) {
        EXPECT_FALSE(found.hasValue()) << "found on line " << (found ? *found : -1);
    } else {
        ASSERT_TRUE(found.hasValue());
        EXPECT_EQ(*found, c.expected);
    }
    const QStringList nowLines = c.now.split(u'\n');
    if (c.expected >= 0) {
        // locateTask and lineMatches have to agree: the line found must also pass the check for a
        // single line.
        EXPECT_TRUE(lineMatches(nowLines[c.expected], task));
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, LocateTaskTest,
    ::testing::Values(LocateCase { "SameLine", "- [ ] A\n- [ ] B", 1, "- [ ] A\n- [ ] B", 1 },
        LocateCase { "MovedDown", "- [ ] A\n- [ ] B", 1, "new\nlines\n- [ ] A\n- [ ] B", 3 },
        LocateCase { "TextChanged", "- [ ] A\n- [ ] B", 1, "- [ ] A\n- [ ] B changed", -1 },
        LocateCase { "StatusChanged", "- [ ] A\n- [ ] B", 1, "- [ ] A\n- [x] B", -1 },
        LocateCase { "IndentChanged", "- [ ] A\n  - [ ] B", 1, "- [ ] A\n- [ ] B", -1 },
        LocateCase { "TwinElsewhereWhileOnItsLine", "- [ ] A\n- [ ] B", 1, "- [ ] A\n- [ ] B\n- [ ] B", 1 },
        LocateCase { "MovedAndTwinned", "- [ ] A\n- [ ] B", 1, "x\n- [ ] A\n- [ ] B\n- [ ] B", -1 },
        LocateCase { "TwinInCodeBlockIsNeverTaken", "- [ ] A\n- [ ] B", 1, "```\n- [ ] B\n```\n- [ ] A\n\n- [ ] B", 5 },
        LocateCase { "OnlyInCodeBlock", "- [ ] A\n- [ ] B", 1, "- [ ] A\n```\n- [ ] B\n```", -1 },
        LocateCase { "WindowsLineEnds", "- [ ] A\r\n- [ ] B", 1, "x\r\n- [ ] A\r\n- [ ] B", 2 }),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Rescheduling in place

struct RescheduleCase {
    const char* name;
    QString line;
    QDate day;
    QString expected;
};

class RescheduleLineTest : public ::testing::TestWithParam<RescheduleCase> { };

TEST_P(RescheduleLineTest, MovesPastDatesOnly)
{
    const RescheduleCase& c = GetParam();
    // The line sits between two others, so its index is 1 and an accidental change to a neighbour
    // or to the final line break would show in the comparison.
    const QString text = QStringLiteral("# Head\n") + c.line + QStringLiteral("\ntail\n");
    const TaskWriter::Result result = rescheduleLine(text, 1, c.day, kToday);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(*result, QStringLiteral("# Head\n") + c.expected + QStringLiteral("\ntail\n"));
}

// A date moves only if it lies before today. When both the scheduled and the due day are past, the
// due date takes the new day and the scheduled one is dropped, as in the first row. With due 10
// June still ahead, only the scheduled day moves to 9 May. A scheduled day equal to today stays
// while the past due date moves. Created and start dates stay even when past, and so does a
// carriage return at the end.
INSTANTIATE_TEST_SUITE_P(Rules, RescheduleLineTest,
    ::testing::Values(RescheduleCase { "BothPastBecomeTheDayAndScheduledGoes", "- [ ] A ⏳ 2024-05-06 📅 2024-05-01",
                          kToday, "- [ ] A 📅 2024-05-08" },
        RescheduleCase { "FutureDueStays", "- [ ] A ⏳ 2024-05-06 📅 2024-06-10", QDate(2024, 5, 9),
            "- [ ] A ⏳ 2024-05-09 📅 2024-06-10" },
        RescheduleCase {
            "TodayStays", "- [ ] A ⏳ 2024-05-08 📅 2024-05-01", QDate(2024, 5, 9), "- [ ] A ⏳ 2024-05-08 📅 2024-05-09" },
        RescheduleCase { "OtherFieldsKept",
            "  * [/] A ⏫ 🔁 every week ➕ 2024-04-01 🛫 2024-04-02 📅 2024-05-01", QDate(2024, 5, 13),
            "  * [/] A ⏫ 🔁 every week ➕ 2024-04-01 🛫 2024-04-02 📅 2024-05-13" },
        RescheduleCase { "CarriageReturnKept", "- [ ] A 📅 2024-05-01\r", kToday, "- [ ] A 📅 2024-05-08\r" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RescheduleLine, RefusesMissingAndNonTaskLines)
{
    const QString text = QStringLiteral("plain\n- [ ] A 📅 2024-05-01");
    EXPECT_EQ(rescheduleLine(text, 2, kToday, kToday).error(), TaskWriter::WriteError::lineNotFound(2));
    EXPECT_EQ(rescheduleLine(text, -1, kToday, kToday).error(), TaskWriter::WriteError::lineNotFound(-1));
    EXPECT_EQ(rescheduleLine(text, 0, kToday, kToday).error(), TaskWriter::WriteError::notATaskLine(0));
}

// ---- Link back to the task's note

TEST(BackLinks, LinkNameTellsNotesOfTheSameNameApart)
{
    struct Row {
        QString source;
        QStringList paths;
        QString expected;
    };
    // Names are compared without regard to case: Home/plan.md is enough to make Work/Plan.md need
    // its folder in the link. With no rival, or an empty list of paths, the bare name is used, and
    // the extension is cut in upper case too.
    const QList<Row> rows {
        { "Work/Plan.md", { "Work/Plan.md", "Home/plan.md", "Other.md" }, "Work/Plan" },
        { "Work/Plan.md", { "Work/Plan.md", "Other.md" }, "Plan" }, { "Work/Plan.md", {}, "Plan" },
        { "Notes/Idea.MD", { "Notes/Idea.MD" }, "Idea" },
        { "Inbox.md", { "Inbox.md", "Archive/Inbox.md" }, "Inbox" }, // the root note keeps its bare path
    };
    for (const Row& row : rows)
        EXPECT_EQ(linkName(row.source, row.paths), row.expected) << row.source.toStdString();
}

TEST(BackLinks, AddsTheLinkOnlyWhenTheTextHasNone)
{
    struct Row {
        // No value means that no link is wanted, and the text is then returned without one.
        std::optional<QString> link;
        QString text;
        QString expected;
    };
    // Handed over beside the link so that a link by full path is recognised even when the wanted
    // link is the short name.
    const QString path = QStringLiteral("Work/Plan.md");
    // A present link counts whatever its case, inner spaces, extension, alias or heading part, and
    // the text then stays as it is. Otherwise the text is trimmed and the link added after one
    // space, or without a space when the text is empty.
    const QList<Row> rows {
        { "Plan", "Call Ana", "Call Ana [[Plan]]" }, { "Plan", "  Call Ana \t", "Call Ana [[Plan]]" },
        { "Plan", "", "[[Plan]]" }, { std::nullopt, "Call Ana", "Call Ana" },
        { "Plan", "Call Ana [[Plan]]", "Call Ana [[Plan]]" }, { "Plan", "Call Ana [[plan]]", "Call Ana [[plan]]" },
        { "Plan", "Call [[Work/Plan.md]]", "Call [[Work/Plan.md]]" },
        { "Plan", "Call [[Work/Plan]]", "Call [[Work/Plan]]" },
        { "Plan", "Call [[Plan|the plan]]", "Call [[Plan|the plan]]" },
        { "Plan", "Call [[Plan#Monday]]", "Call [[Plan#Monday]]" }, { "Plan", "Call [[ Plan ]]", "Call [[ Plan ]]" },
        { "Plan", "Call [[Other]]", "Call [[Other]] [[Plan]]" },
        { "Work/Plan", "See [[Plan]]", "See [[Plan]] [[Work/Plan]]" }, // another note may be named Plan
    };
    for (const Row& row : rows)
        EXPECT_EQ(addBackLink(row.link, row.text, path), row.expected) << row.text.toStdString();
}

TEST(BackLinks, NotePathsListsVisibleNotesRelativeToTheFolder)
{
    TempVault vault;
    vault.writeText(QStringLiteral("Plan.md"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("Work/Deep/Notes.MD"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("Work/image.png"), QStringLiteral("x"));
    vault.writeText(QStringLiteral(".obsidian/workspace.md"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("Work/.hidden.md"), QStringLiteral("x"));
    TempVault outside;
    outside.writeText(QStringLiteral("Far/Away.md"), QStringLiteral("x"));
    // A link to a folder outside is never followed.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.filePath(QStringLiteral("Far"))).constData(),
                  QFile::encodeName(vault.filePath(QStringLiteral("Linked"))).constData()),
        0);

    // Sorted here because the order in which a folder is walked is not part of what is tested.
    QStringList paths = notePaths(vault.path());
    paths.sort();
    // Notes are known by their extension in any case, while the image and whatever lies in or is
    // itself a dot entry are left out. The outer parentheses keep the macro from splitting the
    // list at its comma.
    EXPECT_EQ(paths, (QStringList { "Plan.md", "Work/Deep/Notes.MD" }));
    EXPECT_TRUE(notePaths(vault.filePath(QStringLiteral("missing"))).isEmpty());
}

// ---- Marking the task's own line

TEST(MarkForwarded, ChangesTheStatusCharacterAlone)
{
    // The flame takes two UTF-16 units in a QString and ">" takes one, so the line gets shorter.
    // The mark has to replace the whole status range, not one unit, and the rest must be kept as
    // typed: tab, double spaces and carriage return.
    const QList<std::pair<QString, QString>> rows {
        { "- [ ] A 📅 2024-05-01", "- [>] A 📅 2024-05-01" },
        { "\t  + [/] A   two  spaces ⏫", "\t  + [>] A   two  spaces ⏫" },
        { "- [🔥] custom", "- [>] custom" },
        { "- [ ] crlf\r", "- [>] crlf\r" },
    };
    for (const auto& [line, expected] : rows) {
        const std::optional<TaskLine> parsed = TaskLine::parse(line);
        ASSERT_TRUE(parsed.has_value()) << line.toStdString();
        EXPECT_EQ(markForwarded(line, *parsed), expected);
    }
}

// ---- Forwarding into a daily note

struct ForwardCase {
    const char* name;
    QString source;
    int line;
    QString daily;
    // Without a value the copy gets no back link, as for a task that comes from a daily note.
    std::optional<QString> link;
    // Without a value the copy goes to the end of the daily note. A heading of blanks is treated
    // the same way and does not set headingMissing.
    std::optional<TaskInsertionSettings> insertion;
    QString expectedSource;
    QString expectedDaily;
    // Defaults to false so that rows can leave it out; only the row whose heading is absent from
    // the daily note sets it.
    bool headingMissing = false;
};

class ForwardTextTest : public ::testing::TestWithParam<ForwardCase> { };

TEST_P(ForwardTextTest, MarksTheTaskAndCopiesItWithItsChildren)
{
    const ForwardCase& c = GetParam();
    // One call returns the new text of both notes. The copy's new due day is 9 May, one day after
    // the today passed last.
    const Expected<ForwardResult, TaskWriter::WriteError> result = forwardText(
        c.source, c.line, c.daily, QDate(2024, 5, 9), c.link, QStringLiteral("Work/Plan.md"), c.insertion, kToday);
    ASSERT_TRUE(result.hasValue());
    // The source keeps its old dates and its own line ends; the task gets the forwarded mark and
    // its children leave with the copy.
    EXPECT_EQ(result->source, c.expectedSource);
    // The copy takes on the line ends of the daily note, so a Windows source adds no carriage
    // returns to a Unix note.
    EXPECT_EQ(result->daily, c.expectedDaily);
    EXPECT_EQ(result->headingMissing, c.headingMissing);
}

// Top places the copy directly below the heading, above the tasks already there.
const TaskInsertionSettings kUnderTasks { QStringLiteral("Tasks"), TaskWriter::InsertPosition::Top };

// In the first row the task is indented by two spaces, so the copy and its children each lose two:
// "Sub" goes from four to two. The scheduled day is dropped and the link stands before the
// priority. A copy already in the daily note is not added twice; children it lacks are put below
// it, at four spaces when the copy itself has two. If those are there as well, the daily note
// stays unchanged and the source is still marked. A missing final line break is added before the
// copy, never after it.
INSTANTIATE_TEST_SUITE_P(Rules, ForwardTextTest,
    ::testing::Values(
        ForwardCase { "IndentedTaskWithChildren",
            "- [ ] Parent\n  - [ ] Task ⏫ ⏳ 2024-05-01 📅 2024-05-06\n    - [ ] Sub\n    note\n  - [ ] Sibling\n", 1,
            "# Thursday\n", "Plan", std::nullopt,
            "- [ ] Parent\n  - [>] Task ⏫ ⏳ 2024-05-01 📅 2024-05-06\n  - [ ] Sibling\n",
            "# Thursday\n- [ ] Task [[Plan]] ⏫ 📅 2024-05-09\n  - [ ] Sub\n  note\n" },
        ForwardCase { "NoBackLinkForADailyNote", "- [ ] Task 📅 2024-05-06", 0, "", std::nullopt, std::nullopt,
            "- [>] Task 📅 2024-05-06", "- [ ] Task 📅 2024-05-09" },
        ForwardCase { "CopyAlreadyThereGetsItsChildrenIndentedLikeIt", "- [ ] Task 📅 2024-05-06\n  - [ ] Sub", 0,
            "# Day\n  - [ ] Task [[Plan]] 📅 2024-05-09\nafter", "Plan", std::nullopt, "- [>] Task 📅 2024-05-06",
            "# Day\n  - [ ] Task [[Plan]] 📅 2024-05-09\n    - [ ] Sub\nafter" },
        ForwardCase { "CopyAndChildrenAlreadyThere", "- [ ] Task 📅 2024-05-06\n  - [ ] Sub", 0,
            "- [ ] Task [[Plan]] 📅 2024-05-09\n  - [ ] Sub\n", "Plan", std::nullopt, "- [>] Task 📅 2024-05-06",
            "- [ ] Task [[Plan]] 📅 2024-05-09\n  - [ ] Sub\n" },
        ForwardCase { "UnderTheConfiguredHeading", "- [ ] Task 📅 2024-05-06", 0,
            "# Day\n## Tasks\n- [ ] first\n## Notes\nx", "Plan", kUnderTasks, "- [>] Task 📅 2024-05-06",
            "# Day\n## Tasks\n- [ ] Task [[Plan]] 📅 2024-05-09\n- [ ] first\n## Notes\nx" },
        ForwardCase { "MissingHeadingGoesToTheEnd", "- [ ] Task 📅 2024-05-06", 0, "# Day\nx\n", "Plan", kUnderTasks,
            "- [>] Task 📅 2024-05-06", "# Day\nx\n- [ ] Task [[Plan]] 📅 2024-05-09\n", true },
        ForwardCase { "BlankHeadingCountsAsNone", "- [ ] Task 📅 2024-05-06", 0, "x", "Plan",
            TaskInsertionSettings { QStringLiteral("  "), TaskWriter::InsertPosition::Bottom },
            "- [>] Task 📅 2024-05-06", "x\n- [ ] Task [[Plan]] 📅 2024-05-09" },
        ForwardCase { "CopyTakesTheDailyNotesWindowsLineEnds", "- [ ] Task 📅 2024-05-06\n  - [ ] Sub\nrest\n", 0,
            "# Day\r\n- [ ] other\r\n", "Plan", std::nullopt, "- [>] Task 📅 2024-05-06\nrest\n",
            "# Day\r\n- [ ] other\r\n- [ ] Task [[Plan]] 📅 2024-05-09\r\n  - [ ] Sub\r\n" },
        ForwardCase { "WindowsSourceIntoUnixDaily", "- [ ] Task 📅 2024-05-06\r\n  - [ ] Sub\r\nrest\r\n", 0, "# Day\n",
            "Plan", std::nullopt, "- [>] Task 📅 2024-05-06\r\nrest\r\n",
            "# Day\n- [ ] Task [[Plan]] 📅 2024-05-09\n  - [ ] Sub\n" },
        ForwardCase { "WindowsCopyLineIsRecognised", "- [ ] Task 📅 2024-05-06\r\n", 0,
            "# Day\r\n- [ ] Task [[Plan]] 📅 2024-05-09\r\n", "Plan", std::nullopt, "- [>] Task 📅 2024-05-06\r\n",
            "# Day\r\n- [ ] Task [[Plan]] 📅 2024-05-09\r\n" }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ForwardText, RefusesMissingAndNonTaskLines)
{
    const QString source = QStringLiteral("plain\n- [ ] Task");
    // Varies just the line index, so the two refusals below differ in nothing else.
    const auto forward = [&](int line) {
        return forwardText(source, line, QString(), kToday, std::nullopt, QStringLiteral("a.md"), std::nullopt, kToday);
    };
    EXPECT_EQ(forward(5).error(), TaskWriter::WriteError::lineNotFound(5));
    EXPECT_EQ(forward(0).error(), TaskWriter::WriteError::notATaskLine(0));
}

} // namespace
} // namespace zembra::test
