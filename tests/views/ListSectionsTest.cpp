/*
 * Checks how the rows of each kind of list are divided into titled sections, how notes get their
 * labels, and when cached sections may be reused. Small Markdown notes are parsed or indexed,
 * inputsFor wraps the resulting rows, and ListSections::sections divides them with the help of a
 * NoteLabels object. The describe helper turns the result into one line per section so a whole
 * layout can be compared at once. The day is passed in everywhere, so tests can move past midnight
 * without a clock.
 */
#include "ViewsFixture.h"

#include "views/ListSections.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace zembra {
namespace {

using Kind = ListSection::Heading::Kind;

const QDate kToday(2024, 5, 3); // a Friday

// Makes a note such as Daily/2024-05-03.md count as the daily note of that day; the label tests
// depend on this folder and format.
DailyNoteResolver::Source dailySource()
{
    DailyNoteResolver::Source source;
    source.folder = QStringLiteral("Daily");
    source.format = QStringLiteral("YYYY-MM-DD");
    return source;
}

NoteLabels labels()
{
    return NoteLabels(NoteNamer { test::rowsVault(), dailySource() }, kToday, QLocale(QLocale::English));
}

// One line per section: "id | heading | rows".
QStringList describe(const QList<ListSection>& sections)
{
    // A section without a heading prints as "-". A folder detail follows the title in brackets,
    // the linked note follows an arrow, and "names" at the end marks sections whose rows must show
    // their note themselves.
    QStringList out;
    for (const ListSection& s : sections) {
        QString heading;
        switch (s.heading.kind) {
        case Kind::None:
            heading = QStringLiteral("-");
            break;
        case Kind::Overdue:
            // Prints the count stored in the heading, not the number of rows, so a collapsed group
            // can read "Overdue 2" with no rows after it.
            heading = QStringLiteral("Overdue %1").arg(s.heading.count);
            break;
        case Kind::Title:
            heading = s.heading.title;
            if (s.heading.detail)
                heading += QStringLiteral(" (") + *s.heading.detail + u')';
            if (s.heading.note)
                heading += QStringLiteral(" -> ") + QFileInfo(s.heading.note->path()).fileName();
            break;
        }
        out.append(s.id + QStringLiteral(" | ") + heading + QStringLiteral(" | ") + test::texts(s.tasks).join(u',')
            + (s.namesNote ? QStringLiteral(" | names") : QString()));
    }
    return out;
}

// Fills only what the kinds of list share. Tests for Today must add the overdue and dueToday rows,
// and tests for Waiting the rule, before asking for sections.
SectionInputs inputsFor(const TaskList& list, const TaskRows& tasks)
{
    SectionInputs inputs;
    inputs.list = list;
    inputs.tasks = tasks;
    inputs.today = kToday;
    inputs.vault = test::rowsVault();
    inputs.locale = QLocale(QLocale::English);
    return inputs;
}

TEST(ListSections, NoteIsDividedByItsHeadingsOpenTasksFirst)
{
    // The Plan heading appears twice with another heading between, to show that the runs are
    // merged where the first one stood.
    const TaskRows rows = test::noteRows(QStringLiteral("- [ ] loose\n"
                                                        "## Plan [[Projects/Big|big plan]]\n"
                                                        "- [x] shipped\n"
                                                        "- [ ] draft\n"
                                                        "## Other\n"
                                                        "- [-] dropped\n"
                                                        "## Plan [[Projects/Big|big plan]]\n"
                                                        "- [ ] review\n"));
    NoteLabels names = labels();
    const TaskList list = TaskList::file(test::vaultNote(QStringLiteral("note.md")), QStringLiteral("note"));
    // Rows before the first heading form section 0, which has no title. The Plan runs hold
    // shipped, draft and review; open ones move to the front, giving draft,review,shipped. The
    // title shows the link's alias instead of its raw text.
    EXPECT_EQ(describe(ListSections::sections(inputsFor(list, rows), names)),
        (QStringList {
            "heading-0- | - | loose",
            // Both runs under the same heading, in note order, open first; the id keeps the raw heading.
            "heading-1-Plan [[Projects/Big|big plan]] | Plan big plan | draft,review,shipped",
            "heading-2-Other | Other | dropped",
        }));
}

TEST(ListSections, OpenTasksFirstIsAStablePartition)
{
    const TaskRows rows
        = test::noteRows(QStringLiteral("- [x] d1\n- [ ] o1\n- [>] f1\n- [/] p1\n- [-] c1\n- [?] q1\n- [ ] o2\n"));
    // The marks / and ? count as open, while x, > and - count as closed. Each half keeps its order
    // from the note.
    EXPECT_EQ(
        test::texts(ListSections::openTasksFirst(rows)), (QStringList { "o1", "p1", "q1", "o2", "d1", "f1", "c1" }));
}

TEST(ListSections, NoRowsNoSections)
{
    // An empty list gives no sections at all, so no heading is left standing without rows.
    NoteLabels names = labels();
    for (const TaskList& list :
        { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed() })
        EXPECT_TRUE(ListSections::sections(inputsFor(list, TaskRows()), names).isEmpty()) << list.id().toStdString();
}

// The parameter says whether the Overdue group is expanded.
class TodaySections : public ::testing::TestWithParam<bool> { };

TEST_P(TodaySections, OverdueGroupThenTodayByNote)
{
    const bool expanded = GetParam();
    const QUrl daily = test::vaultNote(QStringLiteral("Daily/2024-05-03.md"));
    // Three ways to get into Today: dated today, dated earlier, or undated but written in today's
    // daily note. The note at the root holds a task that is late by its scheduled date rather than
    // a due date.
    const test::NotesIndex notes({ { QStringLiteral("Projects/Work/plan.md"),
                                       QStringLiteral("- [ ] late 📅 2024-05-01\n- [ ] now 📅 2024-05-03\n") },
                                     { QStringLiteral("Daily/2024-05-03.md"), QStringLiteral("- [ ] undated\n") },
                                     { QStringLiteral("root.md"), QStringLiteral("- [ ] also late ⏳ 2024-04-20\n") } },
        kToday, daily);
    const TaskRows today = notes.index->todayTasks();
    SectionInputs inputs = inputsFor(TaskList::today(), today);
    inputs.overdueExpanded = expanded;
    // Both groups are selected from the same rows and handed over ready-made. The same day must be
    // used for each selection and for inputs.today, or a task could land in the wrong group.
    inputs.overdue = ListReader::selectOverdue(today, kToday);
    inputs.dueToday = ListReader::selectDueToday(today, daily, kToday);
    NoteLabels names = labels();
    // Section ids for notes use the fully encoded URL, so the expected ids must be built the same
    // way.
    const QString dailyId = QStringLiteral("note-") + daily.toString(QUrl::FullyEncoded);
    const QString planId = QStringLiteral("note-")
        + test::vaultNote(QStringLiteral("Projects/Work/plan.md")).toString(QUrl::FullyEncoded);
    // The Overdue heading counts every overdue task, also while collapsed; daily notes show their day label and
    // no folder.
    const QString overdue = expanded ? QStringLiteral("overdue | Overdue 2 | also late,late | names")
                                     : QStringLiteral("overdue | Overdue 2 |  | names");
    // Overdue rows come from several notes and therefore name them. The sections below it have the
    // note as their heading, so their rows do not repeat it.
    const QStringList expected { overdue, planId + " | plan (Projects/Work) -> plan.md | now",
        dailyId + " | Today's note -> 2024-05-03.md | undated" };
    EXPECT_EQ(describe(ListSections::sections(inputs, names)), expected);
}

// Bool() runs the test twice, once collapsed and once expanded.
INSTANTIATE_TEST_SUITE_P(CollapsedAndExpanded, TodaySections, ::testing::Bool());

TEST(ListSections, TodayWithoutOverdueHasNoOverdueHeading)
{
    const test::NotesIndex notes({ { QStringLiteral("root.md"), QStringLiteral("- [ ] now 📅 2024-05-03\n") } }, kToday);
    const TaskRows today = notes.index->todayTasks();
    SectionInputs inputs = inputsFor(TaskList::today(), today);
    // The overdue rows are left empty, and the expected result is a missing group rather than a
    // heading that reads "Overdue 0".
    inputs.dueToday = ListReader::selectDueToday(today, std::nullopt, kToday);
    NoteLabels names = labels();
    const QList<ListSection> sections = ListSections::sections(inputs, names);
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].heading.title, QStringLiteral("root"));
    EXPECT_EQ(sections[0].heading.detail, std::nullopt); // a note at the vault root has no folder
}

TEST(ListSections, UpcomingIsGroupedByDay)
{
    // Monday's task is written first, so the expected order shows that days are sorted, while the
    // two Saturday tasks keep their order from the note.
    const test::NotesIndex notes({ { QStringLiteral("a.md"),
                                     QStringLiteral("- [ ] monday ⏳ 2024-05-06\n- [ ] saturday 📅 2024-05-04\n"
                                                    "- [ ] also saturday 📅 2024-05-04\n") } },
        kToday);
    NoteLabels names = labels();
    const QList<ListSection> sections
        = ListSections::sections(inputsFor(TaskList::upcoming(), notes.index->upcomingTasks()), names);
    // Counted from Friday, May 3, the 4th is shown as Tomorrow and the 6th by weekday and date.
    EXPECT_EQ(describe(sections),
        (QStringList { ListSections::dayId(QDate(2024, 5, 4)) + " | Tomorrow | saturday,also saturday | names",
            ListSections::dayId(QDate(2024, 5, 6)) + " | Monday, May 6 | monday | names" }));
    // The id is the day's local midnight in seconds, written with a fraction part.
    EXPECT_EQ(ListSections::dayId(QDate(2024, 5, 4)),
        QStringLiteral("day-%1.0").arg(QDate(2024, 5, 4).startOfDay().toSecsSinceEpoch()));
    EXPECT_EQ(
        ListSections::dayTitle(QDate(2024, 5, 6), kToday, QLocale(QLocale::German)), QStringLiteral("Montag, 6. Mai"));
}

TEST(ListSections, WaitingIsGroupedByPersonWithNobodyLast)
{
    WaitingSettings settings;
    settings.tagEnabled = true;
    // The same rule is used twice: the index needs it to pick the waiting rows, and the sections
    // need it to read the person from the tag.
    const WaitingRule rule { settings, std::nullopt };
    const test::NotesIndex notes({ { QStringLiteral("a.md"),
                                     QStringLiteral("- [ ] ask #waiting\n- [ ] call #waiting/Bob\n"
                                                    "- [ ] mail #waiting/alice\n- [ ] again #waiting/bob\n") } },
        kToday, std::nullopt, rule);
    SectionInputs inputs = inputsFor(TaskList::waiting(), notes.index->waitingTasks());
    inputs.waitingRule = rule;
    NoteLabels names = labels();
    // Bob and bob are one person, and the first spelling met names the group. Sorting ignores case
    // too: by character code, the capital B would come before alice. The group without a name goes
    // last and has nothing after "person-" in its id.
    EXPECT_EQ(describe(ListSections::sections(inputs, names)),
        (QStringList { "person-alice | alice | mail #waiting/alice | names",
            "person-Bob | Bob | call #waiting/Bob,again #waiting/bob | names",
            "person- | No one named | ask #waiting | names" }));
}

TEST(ListSections, CompletedIsOneRunInboxAndSmartListsByNote)
{
    const test::NotesIndex notes(
        { { QStringLiteral("Daily/2024-05-02.md"), QStringLiteral("- [ ] y\n- [x] done y ✅ 2024-05-02\n") },
            { QStringLiteral("Projects/plan.md"), QStringLiteral("- [ ] p\n- [x] done p ✅ 2024-05-01\n") } },
        kToday);
    NoteLabels names = labels();
    // Completed keeps the tasks of both notes in a single section without a heading, so its rows
    // have to name their notes.
    EXPECT_EQ(describe(ListSections::sections(inputsFor(TaskList::completed(), notes.index->completedTasks()), names)),
        (QStringList { "all | - | done y,done p | names" }));
    const QString dailyId
        = QStringLiteral("note-") + test::vaultNote(QStringLiteral("Daily/2024-05-02.md")).toString(QUrl::FullyEncoded);
    const QString planId
        = QStringLiteral("note-") + test::vaultNote(QStringLiteral("Projects/plan.md")).toString(QUrl::FullyEncoded);
    // The daily note of May 2 is labelled relative to May 3 and shows no folder, unlike the plan
    // note.
    EXPECT_EQ(describe(ListSections::sections(inputsFor(TaskList::inbox(), notes.index->inboxTasks()), names)),
        (QStringList {
            dailyId + " | Yesterday's note -> 2024-05-02.md | y", planId + " | plan (Projects) -> plan.md | p" }));
    SmartListDefinition smart;
    smart.name = QStringLiteral("Mine");
    // A smart list given the Inbox rows must give the very same sections, ids included.
    EXPECT_EQ(describe(ListSections::sections(inputsFor(TaskList::custom(smart), notes.index->inboxTasks()), names)),
        describe(ListSections::sections(inputsFor(TaskList::inbox(), notes.index->inboxTasks()), names)));
}

TEST(NoteLabels, WorksOutEachNoteOnceAndFallsBackToTheFileName)
{
    NoteLabels names = labels();
    // Notes close to today get a relative label, and April 29 a short date. A file in the daily
    // folder whose name does not fit the format has no date and keeps its file name.
    EXPECT_EQ(names.label(test::vaultNote(QStringLiteral("Daily/2024-05-03.md"))), QStringLiteral("Today's note"));
    EXPECT_EQ(names.label(test::vaultNote(QStringLiteral("Daily/2024-04-29.md"))), QStringLiteral("Mon, Apr 29"));
    EXPECT_EQ(names.label(test::vaultNote(QStringLiteral("Daily/notes.md"))), QStringLiteral("notes"));
    EXPECT_EQ(names.date(test::vaultNote(QStringLiteral("Daily/notes.md"))), std::nullopt);
    // Without a daily-note source every note is named by its file.
    NoteLabels plain(NoteNamer { test::rowsVault(), std::nullopt }, kToday);
    EXPECT_EQ(plain.label(test::vaultNote(QStringLiteral("Daily/2024-05-03.md"))), QStringLiteral("2024-05-03"));
    // Outside the vault: the file name is the path, without a folder.
    EXPECT_EQ(ListSections::notePath(QUrl::fromLocalFile(QStringLiteral("/elsewhere/x/y.md")), test::rowsVault()),
        QStringLiteral("y.md"));
    // Without a vault there is nothing to make the path relative to, so the Projects folder is
    // dropped.
    EXPECT_EQ(ListSections::notePath(test::vaultNote(QStringLiteral("Projects/plan.md")), std::nullopt),
        QStringLiteral("plan.md"));
}

// Labels read once serve later updates only while the day, the vault, its daily notes and the locale stay.
TEST(NoteLabels, HoldOnlyForTheSameInputs)
{
    const NoteLabels names = labels();
    const QLocale english(QLocale::English);
    DailyNoteResolver::Source otherFolder = dailySource();
    otherFolder.folder = QStringLiteral("Journal");
    Vault otherVault = test::rowsVault();
    otherVault.id = QStringLiteral("other");
    // The first check uses equal inputs; each one after it changes a single input, so a failure
    // points to the input that was not compared.
    EXPECT_TRUE(names.holdsFor(NoteNamer { test::rowsVault(), dailySource() }, kToday, english));
    EXPECT_FALSE(names.holdsFor(NoteNamer { test::rowsVault(), dailySource() }, kToday.addDays(1), english));
    EXPECT_FALSE(names.holdsFor(NoteNamer { test::rowsVault(), dailySource() }, kToday, QLocale(QLocale::German)));
    EXPECT_FALSE(names.holdsFor(NoteNamer { test::rowsVault(), otherFolder }, kToday, english));
    EXPECT_FALSE(names.holdsFor(NoteNamer { test::rowsVault(), std::nullopt }, kToday, english));
    EXPECT_FALSE(names.holdsFor(NoteNamer { otherVault, dailySource() }, kToday, english));
}

// Holds rows and a key that count as unchanged; tests copy the key and alter one field to see
// whether the cache notices.
class SectionCacheTest : public ::testing::Test {
protected:
    // Kept as a member because a lookup compares the rows' parsed block: parsing the same text
    // again would not give a hit.
    const TaskRows rows = test::noteRows(QStringLiteral("- [ ] a\n"));
    const SectionCache::Key key { false, kToday, QStringLiteral("v"), dailySource() };
    QList<ListSection> someSections() const { return { ListSection { QStringLiteral("all"), {}, rows, true } }; }
};

TEST_F(SectionCacheTest, HitsOnlyForTheSameRowsSettingDayVaultAndSource)
{
    SectionCache cache;
    cache.store(QStringLiteral("smart.today"), rows, key, someSections());
    EXPECT_TRUE(cache.lookup(QStringLiteral("smart.today"), rows, key).has_value());
    // The same rows read again from an unchanged note (same block) still hit.
    TaskRows again = rows.subset({ 0 });
    EXPECT_TRUE(cache.lookup(QStringLiteral("smart.today"), again, key).has_value());

    // Each copy differs from the stored key in one field, so each field is shown to cause a miss
    // by itself.
    SectionCache::Key expanded = key;
    expanded.overdueExpanded = true;
    SectionCache::Key nextDay = key;
    nextDay.day = kToday.addDays(1);
    SectionCache::Key otherVault = key;
    otherVault.vaultId = QStringLiteral("w");
    SectionCache::Key otherSource = key;
    // The optional can be dereferenced because the fixture's key has a source; the change reaches
    // only this copy.
    otherSource.dailyNoteSource->folder = QStringLiteral("Journal");
    for (const SectionCache::Key& changed : { expanded, nextDay, otherVault, otherSource })
        EXPECT_FALSE(cache.lookup(QStringLiteral("smart.today"), rows, changed).has_value());
    // A note parsed again is another block: the rows differ.
    EXPECT_FALSE(cache.lookup(QStringLiteral("smart.today"), test::noteRows(QStringLiteral("- [ ] a\n")), key));
    // The list id takes part in the match as well, so the same rows and key under another list are
    // not found.
    EXPECT_FALSE(cache.lookup(QStringLiteral("smart.inbox"), rows, key).has_value());
}

TEST_F(SectionCacheTest, ANinthListEmptiesTheCache)
{
    SectionCache cache;
    // Fills the cache exactly to its limit with list0 to list7.
    for (int i = 0; i < SectionCache::kLimit; ++i)
        cache.store(QStringLiteral("list%1").arg(i), rows, key, someSections());
    EXPECT_EQ(cache.size(), 8);
    cache.store(QStringLiteral("list0"), rows, key, someSections()); // replacing an entry evicts nothing
    EXPECT_EQ(cache.size(), 8);
    // The ninth id does not push out one old entry: all eight go and only the new one remains, so
    // the size drops from 8 to 1.
    cache.store(QStringLiteral("list8"), rows, key, someSections());
    EXPECT_EQ(cache.size(), 1);
    EXPECT_FALSE(cache.lookup(QStringLiteral("list0"), rows, key).has_value());
    EXPECT_TRUE(cache.lookup(QStringLiteral("list8"), rows, key).has_value());
}

TEST(ListSections, AfterMidnightTodayIsSectionedAgain)
{
    // Unchanged rows, but the day moved on: the cached Today sections are not reused, and sectioning again puts
    // yesterday's task under Overdue and names the new day's note "Today's note".
    const QUrl may3 = test::vaultNote(QStringLiteral("Daily/2024-05-03.md"));
    // The index is built for Friday, with Friday's daily note, so its Today rows hold both the due
    // task and the undated one.
    const test::NotesIndex notes({ { QStringLiteral("a.md"), QStringLiteral("- [ ] due friday 📅 2024-05-03\n") },
                                     { QStringLiteral("Daily/2024-05-03.md"), QStringLiteral("- [ ] in note\n") } },
        kToday, may3);
    const TaskRows today = notes.index->todayTasks();
    SectionCache cache;
    SectionCache::Key friday { true, kToday, QStringLiteral("v"), dailySource() };
    // The stored sections can be empty, since only hit or miss matters here.
    cache.store(QStringLiteral("smart.today"), today, friday, {});
    SectionCache::Key saturday = friday;
    saturday.day = kToday.addDays(1);
    EXPECT_FALSE(cache.lookup(QStringLiteral("smart.today"), today, saturday).has_value());

    SectionInputs inputs = inputsFor(TaskList::today(), today);
    // The rows are still Friday's; only the day given to the selections, the inputs and the labels
    // moves on.
    inputs.today = saturday.day;
    inputs.overdueExpanded = true;
    inputs.overdue = ListReader::selectOverdue(today, saturday.day);
    inputs.dueToday = ListReader::selectDueToday(today, may3, saturday.day);
    // New labels are needed as well: a set made for Friday no longer holds, and would still call
    // the May 3 note today's.
    NoteLabels names(NoteNamer { test::rowsVault(), dailySource() }, saturday.day, QLocale(QLocale::English));
    const QList<ListSection> sections = ListSections::sections(inputs, names);
    ASSERT_FALSE(sections.isEmpty());
    EXPECT_EQ(sections[0].heading.kind, Kind::Overdue);
    // The task due on May 3 is before May 4 and so is overdue. The one from the daily note has no
    // date and cannot be late.
    EXPECT_EQ(test::texts(sections[0].tasks), (QStringList { "due friday" }));
    EXPECT_EQ(names.label(may3), QStringLiteral("Yesterday's note"));
}

} // namespace
} // namespace zembra
