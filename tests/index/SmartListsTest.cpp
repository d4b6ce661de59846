/*
 * Checks smart lists from the single condition up to the finished list. Table rows first run one
 * task against one definition, covering status, tags, dates and waiting; folders have their own
 * test because they are matched against a path instead of a task. The storage test then takes
 * definitions through the preferences and back, including data that cannot be decoded. The last
 * test gives definitions and a table of notes to a task index and checks which tasks each list
 * shows, in what order, and how many it counts as open.
 */
#include "index/SmartLists.h"

#include "TaskBuilder.h"
#include "index/TaskIndex.h"
#include "index/WaitingOn.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::ItemTable;
using zembra::test::noteUrl;
using zembra::test::Task;

namespace {

const FakeClock clock(QDateTime(QDate(2024, 5, 15), QTime(7, 0), Qt::UTC));
// Must stay below the clock, since objects in one file are initialised in order of definition and
// this one reads the clock.
const QDate today = clock.today();
using Def = SmartListDefinition;

// A waiting rule that goes by the tag alone. The filter rows and the index test share it, so both
// judge waiting in the same way.
WaitingRule tagRule()
{
    WaitingSettings settings;
    settings.tagEnabled = true;
    return WaitingRule { settings, std::nullopt };
}

struct FilterRow {
    const char* name;
    // Applied to a freshly built definition, so whatever a row does not set keeps its default.
    std::function<void(Def&)> configure;
    TaskItem task;
    bool matches;
};

class Filters : public testing::TestWithParam<FilterRow> { };

// Runs one row: builds a default definition, lets the row configure it and matches the single
// task. No index or vault is involved, so a failure here lies in the conditions themselves.
TEST_P(Filters, matchTaskOwnFields)
{
    const FilterRow& row = GetParam();
    Def definition;
    row.configure(definition);
    EXPECT_EQ(SmartLists::matches(definition, row.task, tagRule(), today), row.matches) << row.name;
}

// These helpers return a function that sets one condition and captures its argument by value, as
// it runs long after the helper has returned. In the rows that use this one, in progress and
// question count as open, while cancelled and forwarded count as done.
auto status(Def::StatusFilter f)
{
    return [f](Def& d) { d.status = f; };
}
// Opens the status condition as well, so that the date alone decides the result.
auto date(Def::DateFilter f)
{
    return [f](Def& d) {
        d.status = Def::StatusFilter::Any;
        d.date = f;
    };
}
// Status has to be Any here: a closed task would otherwise fail on its status before the waiting
// condition could accept it.
auto waiting(Def::WaitingFilter f)
{
    return [f](Def& d) {
        d.status = Def::StatusFilter::Any;
        d.waiting = f;
    };
}
// Leaves the status at its default, which accepts open tasks; the tag rows therefore use open
// tasks only.
auto tags(QStringList wanted, QStringList excluded = {})
{
    return [wanted, excluded](Def& d) {
        d.tags = wanted;
        d.excludedTags = excluded;
    };
}

const QString f = QStringLiteral("a.md");
using S = Def::StatusFilter;
using D = Def::DateFilter;
using W = Def::WaitingFilter;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Status, Filters, testing::Values(
    FilterRow { "open accepts in progress", status(S::Open), Task(f, 0).status(TaskStatus::inProgress()), true },
    FilterRow { "open accepts a question", status(S::Open), Task(f, 0).status(TaskStatus::question()), true },
    FilterRow { "open rejects done", status(S::Open), Task(f, 0).done(), false },
    FilterRow { "done accepts cancelled", status(S::Done), Task(f, 0).status(TaskStatus::cancelled()), true },
    FilterRow { "done accepts forwarded", status(S::Done), Task(f, 0).status(TaskStatus::forwarded()), true },
    FilterRow { "done rejects open", status(S::Done), Task(f, 0), false },
    FilterRow { "any accepts done", status(S::Any), Task(f, 0).done(), true }));

// Entries and tags are compared without regard to case, level by level from the top. So "project"
// matches "Project/Alpha" but not "projects", and excluding "urgent" leaves "work/urgent" in.
// Entries lose their padding, '#' and slashes first; one with nothing left is dropped, and a list
// of only such entries sets no condition.
INSTANTIATE_TEST_SUITE_P(Tags, Filters, testing::Values(
    FilterRow { "entry matches a tag below it", tags({ "project" }), Task(f, 0).tag("Project/Alpha"), true },
    FilterRow { "entry is not a word prefix", tags({ "project" }), Task(f, 0).tag("projects"), false },
    FilterRow { "padded #Work/ behaves like work", tags({ " #Work/ " }), Task(f, 0).tag("work"), true },
    FilterRow { "one of several entries", tags({ "home", "work" }), Task(f, 0).tag("WORK"), true },
    FilterRow { "untagged task fails a tag condition", tags({ "work" }), Task(f, 0), false },
    FilterRow { "only blank entries: no condition", tags({ "#", "/", " " }), Task(f, 0), true },
    FilterRow { "excluded wins over wanted", tags({ "work" }, { "work/urgent" }), Task(f, 0).tag("work/urgent"), false },
    FilterRow { "excluded is not a suffix match", tags({ "work" }, { "urgent" }), Task(f, 0).tag("work/urgent"), true },
    FilterRow { "excluded among several tags", tags({}, { "later" }), Task(f, 0).tag("a").tag("Later"), false },
    FilterRow { "blank excluded entry ignored", tags({}, { "##" }), Task(f, 0).tag("a"), true }));

// The earlier of scheduled and due decides, and a start date is ignored. With today at 15 May, the
// seven-day window runs from 15 to 22 May, both included, and 23 May is out. A task scheduled for
// 14 May and due on 21 May is therefore overdue and not in the window, although its due date lies
// inside it.
INSTANTIATE_TEST_SUITE_P(Dates, Filters, testing::Values(
    FilterRow { "overdue rejects due today", date(D::Overdue), Task(f, 0).due(today), false },
    FilterRow { "overdue accepts due yesterday", date(D::Overdue), Task(f, 0).due(today.addDays(-1)), true },
    FilterRow { "overdue rejects undated", date(D::Overdue), Task(f, 0), false },
    FilterRow { "today and overdue accepts due today", date(D::TodayAndOverdue), Task(f, 0).due(today), true },
    FilterRow { "today and overdue accepts overdue", date(D::TodayAndOverdue), Task(f, 0).scheduled(today.addDays(-9)), true },
    FilterRow { "today and overdue rejects tomorrow", date(D::TodayAndOverdue), Task(f, 0).due(today.addDays(1)), false },
    FilterRow { "next 7 days accepts today", date(D::Next7Days), Task(f, 0).due(today), true },
    FilterRow { "next 7 days accepts today + 7", date(D::Next7Days), Task(f, 0).due(today.addDays(7)), true },
    FilterRow { "next 7 days rejects today + 8", date(D::Next7Days), Task(f, 0).due(today.addDays(8)), false },
    FilterRow { "earliest date decides: scheduled yesterday, due next week", date(D::Next7Days),
        Task(f, 0).scheduled(today.addDays(-1)).due(today.addDays(6)), false },
    FilterRow { "the same task is overdue", date(D::Overdue),
        Task(f, 0).scheduled(today.addDays(-1)).due(today.addDays(6)), true },
    FilterRow { "no date accepts undated", date(D::NoDate), Task(f, 0), true },
    FilterRow { "no date rejects start only", date(D::NoDate), Task(f, 0).start(today), false },
    FilterRow { "has date rejects start only", date(D::HasDate), Task(f, 0).start(today), false },
    FilterRow { "has date accepts scheduled", date(D::HasDate), Task(f, 0).scheduled(today.addDays(30)), true },
    FilterRow { "any accepts start only", date(D::Any), Task(f, 0).start(today), true },
    FilterRow { "calendar cannot form the window", [](Def& d) { d.date = D::Next7Days; },
        Task(f, 0).due(QDate()), false }));

// The tag counts as waiting both bare and with a level below it, as in "waiting/Bo". A closed task
// no longer waits for anything, so it passes as not waiting even with the tag.
INSTANTIATE_TEST_SUITE_P(Waiting, Filters, testing::Values(
    FilterRow { "waiting accepts the bare tag", waiting(W::Waiting), Task(f, 0).tag("waiting"), true },
    FilterRow { "waiting rejects an untagged task", waiting(W::Waiting), Task(f, 0), false },
    FilterRow { "not waiting accepts every closed task", waiting(W::NotWaiting), Task(f, 0).tag("waiting").done(), true },
    FilterRow { "not waiting rejects a waiting task", waiting(W::NotWaiting), Task(f, 0).tag("waiting/Bo"), false }));
// clang-format on

struct FolderRow {
    QStringList folders;
    QString path;
    bool passes;
};

// Paths are relative to the vault, and an entry must match whole folder names from the top,
// ignoring case. " /#projects/ " is reduced to "projects", which accepts "PROJECTS/a.md" but
// neither "projects.md" nor "projectsarchive/c.md". An entry with nothing left, such as " /#/ ",
// sets no condition, so even a note at the top level passes.
TEST(SmartListFolders, folderTestNormalisesEntries)
{
    const std::vector<FolderRow> rows {
        { {}, "anything/at/all.md", true },
        { { "Projects" }, "projects/a.md", true },
        { { "Projects" }, "Projects/x/b.md", true },
        { { "Projects" }, "projects.md", false },
        { { "Projects" }, "projectsarchive/c.md", false },
        { { "Projects" }, "top.md", false },
        { { " /#projects/ " }, "PROJECTS/a.md", true },
        { { "Work/Clients" }, "work/clients/acme.md", true },
        { { "Work/Clients" }, "work/other.md", false },
        { { "Home", "work" }, "Work/a.md", true },
        { { " /#/ " }, "top.md", true },
    };
    for (const FolderRow& row : rows) {
        Def definition;
        definition.folders = row.folders;
        EXPECT_EQ(SmartLists::passesFolderTest(definition, row.path), row.passes)
            << row.folders.join(",").toStdString() << " / " << row.path.toStdString();
    }
}

// Walks one key through its states: absent, saved, damaged, junk, empty array and deleted. The
// steps build on each other, so their order matters.
TEST(SmartListStorage, loadTellsNothingStoredFromUndecodable)
{
    Preferences prefs;
    const QString vault = QStringLiteral("vault-1");
    const QString key = QStringLiteral("zmb.vault.vault-1.smartLists");
    // Pins the literal key, which the steps below also use to read and replace the raw data. With
    // another key format, lists already stored would no longer be found.
    EXPECT_EQ(SmartLists::preferenceKey(vault).name(), key);

    SmartListLoad nothing = SmartLists::loadAll(vault, prefs);
    EXPECT_EQ(nothing.outcome, SmartListLoad::Outcome::NothingStored);
    EXPECT_TRUE(nothing.definitions.isEmpty());
    EXPECT_TRUE(nothing.mayOverwrite());

    Def a;
    a.name = QStringLiteral("Work");
    a.tags = { QStringLiteral("work") };
    Def b;
    b.name = QStringLiteral("Soon");
    b.date = D::Next7Days;
    // Fatal on failure, because the raw data is dereferenced further down and must exist by then.
    ASSERT_TRUE(SmartLists::saveAll({ a, b }, vault, prefs));
    SmartListLoad loaded = SmartLists::loadAll(vault, prefs);
    EXPECT_EQ(loaded.outcome, SmartListLoad::Outcome::Loaded);
    // Both the content and the order of the lists have to survive the round trip.
    EXPECT_EQ(loaded.definitions, (QList<Def> { a, b }));

    // One bad definition spoils the array: nothing is shown, nothing may be saved over it, the data stays.
    QJsonArray array = QJsonDocument::fromJson(*prefs.data(key)).array();
    QJsonObject second = array[1].toObject();
    // Only the second definition loses a field; the first would still decode. Returning just that
    // one would look like a good load, and the next save would then wipe out the other.
    second.remove(QStringLiteral("waiting"));
    // The object taken out above is a copy, so it has to be put back into the array.
    array[1] = second;
    const QByteArray broken = QJsonDocument(array).toJson();
    prefs.set(key, broken);
    SmartListLoad undecodable = SmartLists::loadAll(vault, prefs);
    EXPECT_EQ(undecodable.outcome, SmartListLoad::Outcome::Undecodable);
    EXPECT_TRUE(undecodable.definitions.isEmpty());
    EXPECT_FALSE(undecodable.mayOverwrite());
    // Loading must not repair or clear what it cannot read: the bytes are still exactly those set
    // above.
    EXPECT_EQ(prefs.data(key), broken);

    // Three ways to fail: bytes that are not JSON, valid JSON that is not an array, and a value
    // that is not bytes at all.
    for (const QVariant& junk : { QVariant(QByteArray("not json")), QVariant(QByteArray("{}")), QVariant(42) }) {
        prefs.set(key, junk);
        EXPECT_EQ(SmartLists::loadAll(vault, prefs).outcome, SmartListLoad::Outcome::Undecodable);
    }

    // A stored empty array is a good load with no lists, which differs from an absent key.
    prefs.set(key, QByteArray("[]"));
    EXPECT_EQ(SmartLists::loadAll(vault, prefs).outcome, SmartListLoad::Outcome::Loaded);

    // Saving an empty array deletes the key; other vaults are untouched.
    ASSERT_TRUE(SmartLists::saveAll({ a }, QStringLiteral("vault-2"), prefs));
    // Runs after vault-2 has been saved, so that a deletion reaching beyond its own key would
    // show.
    ASSERT_TRUE(SmartLists::saveAll({}, vault, prefs));
    EXPECT_FALSE(prefs.contains(key));
    EXPECT_EQ(SmartLists::loadAll(QStringLiteral("vault-2"), prefs).definitions, QList<Def> { a });
}

// Builds an index over three definitions and four notes, then looks at each list by its id. The
// definitions are never given an id here, so the test relies on each new one having its own.
TEST(SmartListIndex, customListsCountsAndFolders)
{
    Def work;
    work.tags = { QStringLiteral("work") };
    work.folders = { QStringLiteral("Projects") };
    Def closed;
    closed.status = S::Done;
    // Sets no condition, so only the default status filter applies and the list takes in every
    // open task of the vault.
    Def unused;

    Vault vault;
    vault.id = QStringLiteral("v");
    // The task builder's own root, so that the notes in the table count as inside the vault.
    vault.path = QUrl::fromLocalFile(Task::root);
    TaskIndex::Inputs inputs;
    inputs.vault = vault;
    inputs.day = today;
    inputs.waiting = tagRule();
    inputs.smartLists = { work, closed, unused };

    // Has a Projects folder in its path and carries the work tag, so that lying outside the vault
    // is the only reason to leave it out.
    const QUrl outside = QUrl::fromLocalFile(QStringLiteral("/elsewhere/Projects/x.md"));
    TaskItem outsideTask = Task("x", 0).tag("work");
    // Replaces the file the builder set, so that the task and its table key name the same outside
    // note.
    outsideTask.sourceFile = outside;
    ItemTable table {
        { noteUrl("Projects/b.md"),
            { Task("Projects/b.md", 0).tag("work").due(today.addDays(3)),
                Task("Projects/b.md", 1).tag("work").sub(Task("Projects/b.md", 2).tag("work")),
                Task("Projects/b.md", 3).tag("work").done() } },
        { noteUrl("Projects/a.md"), { Task("Projects/a.md", 4).tag("work").due(today) } },
        { noteUrl("Home/c.md"), { Task("Home/c.md", 0).tag("work"), Task("Home/c.md", 1).done() } },
        { outside, { outsideTask } },
    };
    TaskIndex index(table, inputs);
    auto placesOf = [](const TaskRows& rows) {
        QStringList out;
        for (const TaskItem& t : rows.items())
            out.append(t.sourceFile.fileName() + QLatin1Char(':') + QString::number(t.lineIndex)
                + (t.subtasks.isEmpty() ? QString() : QStringLiteral("+")));
        return out;
    };
    // Upcoming order: earliest date (none last), path, line; the matching subtask stays nested.
    EXPECT_EQ(placesOf(index.customTasks(work.id)), (QStringList { "a.md:4", "b.md:0", "b.md:1+" }));
    EXPECT_EQ(index.customOpenCounts().value(work.id), 3);
    EXPECT_EQ(placesOf(index.customTasks(closed.id)), (QStringList { "c.md:1", "b.md:3" })); // undated: by path
    // The list shows two tasks, but both are closed, and the count covers open ones only.
    EXPECT_EQ(index.customOpenCounts().value(closed.id), 0);
    // Every open top-level task of the vault (the open subtask nested), none from outside it.
    EXPECT_EQ(placesOf(index.customTasks(unused.id)), (QStringList { "a.md:4", "b.md:0", "c.md:0", "b.md:1+" }));
    // An id that belongs to no definition gives an empty list.
    EXPECT_TRUE(index.customTasks(QUuid::createUuid()).isEmpty());
    EXPECT_TRUE(index.customTasks(QUuid::createUuid()).isEmpty());

    // The table and definitions stay as they were, so the missing vault alone has to empty the
    // lists.
    inputs.vault.reset();
    TaskIndex noVault(table, inputs);
    EXPECT_TRUE(noVault.customTasks(unused.id).isEmpty());
    // The fallback of -1 tells a missing entry from a real zero: without a vault the list must
    // still have its count.
    EXPECT_EQ(noVault.customOpenCounts().value(unused.id, -1), 0);
    // All three definitions keep an entry, even though there is nothing to show.
    EXPECT_EQ(noVault.customOpenCounts().size(), 3);
}

} // namespace
