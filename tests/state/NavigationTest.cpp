/*
 * Checks how the active list, the history of selected lists, the selection, the open card and
 * focus requests change, and which signals announce it. Selecting a list writes both history and
 * active list, while setting the active list directly leaves the history alone. Tests of
 * navigation alone drive it on a bare state. Those that need notes add a vault first, then make
 * the state and wait for the scan before reading lists or tasks.
 */
#include "StateFixture.h"

#include "state/ListTitles.h"

using namespace zembra;
using namespace zembra::test;

class NavigationTest : public StateFixture {
protected:
    // For tests that add no vault and wait for no scan. They select lists by id, whether or not
    // such a list exists.
    AppState& bare()
    {
        AppState& s = makeState(false);
        return s;
    }
};

namespace {

// A script of navigation steps and the history it must leave.
struct HistoryRow {
    const char* name;
    QStringList steps; // a list id selects it; "<" goes back, ">" goes forward
    // Oldest entry first, including entries ahead of the current one after going back.
    QStringList history;
    // Zero-based position in the history of the entry being shown.
    int navIndex;
    QString active;
    bool canGoBack;
    bool canGoForward;
};

} // namespace

TEST_F(NavigationTest, HistoryFollowsSelectBackAndForward)
{
    const QString A = QStringLiteral("smart.inbox"), B = QStringLiteral("smart.today"),
                  C = QStringLiteral("smart.upcoming"), D = QStringLiteral("smart.completed");
    // Going back moves the index and keeps the entries: A, B, C and two steps back leave all three
    // with index 0. Selecting D from there removes B and C, then appends D, which gives A, D with
    // index 1.
    const QList<HistoryRow> rows {
        { "first selection", { A }, { A }, 0, A, false, false },
        { "selecting the active list changes nothing", { A, A }, { A }, 0, A, false, false },
        { "back twice", { A, B, C, "<", "<" }, { A, B, C }, 0, A, false, true },
        { "selecting after going back drops the forward part", { A, B, C, "<", "<", D }, { A, D }, 1, D, true, false },
        { "back then forward", { A, B, "<", ">" }, { A, B }, 1, B, true, false },
        { "back at the first entry does nothing", { A, "<" }, { A }, 0, A, false, false },
        { "forward at the last entry does nothing", { A, B, ">" }, { A, B }, 1, B, true, false },
        { "no de-duplication", { A, B, A }, { A, B, A }, 2, A, true, false },
    };
    for (const HistoryRow& row : rows) {
        SCOPED_TRACE(row.name);
        AppState& s = bare();
        for (const QString& step : row.steps) {
            if (step == QLatin1String("<"))
                s.navigation().goBack();
            else if (step == QLatin1String(">"))
                s.navigation().goForward();
            else
                s.navigation().selectList(step);
        }
        EXPECT_EQ(s.navigation().recentListIds(), row.history);
        EXPECT_EQ(s.navigation().navIndex(), row.navIndex);
        EXPECT_EQ(s.navigation().activeListId(), row.active);
        EXPECT_EQ(s.navigation().canGoBack(), row.canGoBack);
        EXPECT_EQ(s.navigation().canGoForward(), row.canGoForward);
        // Each row starts from a new state, so no history carries over. The reference s must not
        // be used after this.
        state.reset();
    }
}

TEST_F(NavigationTest, HistoryKeepsTheNewestFifty)
{
    AppState& s = bare();
    // Selects n0 to n50, one more than the limit. The oldest, n0, drops out, so n1 is at the front
    // and the index ends at 49 rather than 50. The ids have to differ, because selecting the
    // active list again adds nothing.
    for (int i = 0; i < 51; ++i)
        s.navigation().selectList(QStringLiteral("file:///n%1.md").arg(i));
    EXPECT_EQ(s.navigation().recentListIds().size(), 50);
    EXPECT_EQ(s.navigation().recentListIds().front(), QStringLiteral("file:///n1.md"));
    EXPECT_EQ(s.navigation().navIndex(), 49);
}

TEST_F(NavigationTest, HistoryIsWrittenBeforeTheActiveListAndFallbacksStayOutOfIt)
{
    AppState& s = bare();
    s.navigation().selectList(QStringLiteral("smart.inbox"));
    QStringList seenHistory;
    // The lambda runs inside selectList, while the signal is being sent, and copies the history as
    // it stands then. One entry exists already, so seeing two proves that the new one was written
    // before the signal.
    QObject::connect(
        &s.navigation(), &Navigation::activeListIdChanged, &s, [&] { seenHistory = s.navigation().recentListIds(); });
    s.navigation().selectList(QStringLiteral("smart.upcoming"));
    EXPECT_EQ(seenHistory.size(), 2) << "observers of the active list see the new history";

    // A fallback write is not in the history; selecting the current entry then appends it again.
    s.navigation().setActiveListId(QStringLiteral("smart.today"));
    // The history still ends with smart.upcoming, but the active list is now smart.today. A
    // selection is compared with the active list, not with the last entry, so it counts as a
    // change and is appended.
    s.navigation().selectList(QStringLiteral("smart.upcoming"));
    EXPECT_EQ(s.navigation().recentListIds(),
        (QStringList {
            QStringLiteral("smart.inbox"), QStringLiteral("smart.upcoming"), QStringLiteral("smart.upcoming") }));

    // Going back to an entry equal to the active list moves the index without announcing the list.
    QSignalSpy active(&s.navigation(), &Navigation::activeListIdChanged);
    // Both spies are made after the steps above, so they count just the signals of goBack. The
    // index moves from 2 to 1, and both entries are smart.upcoming.
    QSignalSpy nav(&s.navigation(), &Navigation::navIndexChanged);
    s.navigation().goBack();
    EXPECT_EQ(nav.count(), 1);
    EXPECT_EQ(active.count(), 0);
}

TEST_F(NavigationTest, SelectionAndOpenCardAnnounceOnlyChanges)
{
    AppState& s = bare();
    const QUrl note = QUrl::fromLocalFile(QStringLiteral("/v/a.md"));
    // Selection and open card are both a TaskRefState and must follow the same rules, so one set
    // of steps runs on each.
    for (TaskRefState* holder : { &s.navigation().selection(), &s.navigation().openCard() }) {
        // Writes go through a different Navigation setter for each holder, and the address tells
        // which one to use.
        const bool isSelection = holder == &s.navigation().selection();
        auto set = [&](std::optional<TaskRef> ref) {
            if (isSelection)
                s.navigation().setSelection(std::move(ref));
            else
                s.navigation().setOpenCard(std::move(ref));
        };
        QSignalSpy spy(holder, &TaskRefState::refChanged);
        set(std::nullopt);
        EXPECT_EQ(spy.count(), 0) << "none to none";
        set(TaskRef { note, 3 });
        set(TaskRef { note, 3 });
        EXPECT_EQ(spy.count(), 1) << "equal reference";
        set(TaskRef { note, 4 });
        EXPECT_EQ(spy.count(), 2) << "another line";
        set(std::nullopt);
        EXPECT_EQ(spy.count(), 3);
    }
}

TEST_F(NavigationTest, FocusRequestsCountEachRequest)
{
    AppState& s = bare();
    // A request raises a counter instead of setting a flag, so asking twice in a row is announced
    // twice. The search request has its own counter and leaves the composer's at 2.
    QSignalSpy composer(&s.navigation().focusRequests(), &FocusRequests::composerChanged);
    s.navigation().focusRequests().requestComposer();
    s.navigation().focusRequests().requestComposer();
    s.navigation().focusRequests().requestSearch();
    EXPECT_EQ(composer.count(), 2);
    EXPECT_EQ(s.navigation().focusRequests().composer(), 2);
    EXPECT_EQ(s.navigation().focusRequests().search(), 1);
}

TEST_F(NavigationTest, SelectedTaskIsFoundThroughItsParent)
{
    // References use zero-based line numbers: 0 is the parent, 1 the indented child and 2 the
    // plain line. The vault has no b.md, which the last row relies on.
    const Vault vault = addVault(QStringLiteral("Sel"),
        { { QStringLiteral("a.md"), QStringLiteral("- [ ] parent\n    - [ ] child\nplain line\n") } });
    AppState& s = makeState();
    // The tasks come from the scan, so the test stops here if it doesn't finish.
    ASSERT_TRUE(waitForScan());
    const QUrl a = noteURL(vault, QStringLiteral("a.md"));
    struct Row {
        const char* name;
        std::optional<TaskRef> ref;
        // No value means that no task may be found.
        std::optional<QString> text;
    };
    const QList<Row> rows {
        { "none", std::nullopt, std::nullopt },
        { "top level", TaskRef { a, 0 }, QStringLiteral("parent") },
        { "subtask", TaskRef { a, 1 }, QStringLiteral("child") },
        { "line without a task", TaskRef { a, 2 }, std::nullopt },
        { "note without tasks", TaskRef { noteURL(vault, QStringLiteral("b.md")), 0 }, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s.navigation().setSelection(row.ref);
        const auto task = s.listReader().selectedTask();
        // Turns a missing task into an empty optional, so found and not found are checked by one
        // comparison and an empty result is never dereferenced.
        EXPECT_EQ(task ? std::optional<QString>(task->text) : std::nullopt, row.text);
    }
}

TEST_F(NavigationTest, ListsAreBuiltInThenSmartThenNotesByTitle)
{
    // The notes are given out of order and one lies in a subfolder. Sorting by path would put
    // sub/Banana.md last, while sorting by title puts it between apple and cherry.
    const Vault vault = addVault(QStringLiteral("Order"),
        { { QStringLiteral("cherry.md"), QStringLiteral("- [ ] c\n") },
            { QStringLiteral("sub/Banana.md"), QStringLiteral("- [ ] b\n") },
            { QStringLiteral("apple.md"), QStringLiteral("- [ ] a\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today")) << "none becomes Today at the first build";

    SmartListDefinition edited;
    edited.name = QStringLiteral("Errands");
    s.listReader().saveSmartList(edited);
    // The list id is built from the definition's id, not its name, so it stays the same when the
    // list is renamed below.
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("custom.") + edited.idString())
        << "a new smart list is shown";
    // Showing a new smart list also enters it in the history.
    EXPECT_EQ(s.navigation().recentListIds().constLast(), QStringLiteral("custom.") + edited.idString());
    QStringList titles;
    for (const TaskList& list : s.listReader().lists())
        titles.append(listTitle(list));
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Today"), QStringLiteral("Upcoming"), QStringLiteral("Inbox"),
            QStringLiteral("Completed"), QStringLiteral("Errands"), QStringLiteral("apple"), QStringLiteral("Banana"),
            QStringLiteral("cherry") }));

    // Moves away from the smart list first, so that a jump back to it on saving would be noticed.
    s.navigation().selectList(QStringLiteral("smart.inbox"));
    edited.name = QStringLiteral("Chores");
    s.listReader().saveSmartList(edited);
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.inbox"))
        << "saving an edited list keeps the shown one";
    // Index 4 follows the four built-in lists. Saving with the same id renamed the entry in place.
    EXPECT_EQ(listTitle(s.listReader().lists().at(4)), QStringLiteral("Chores"));

    SmartListDefinition other;
    other.name = QStringLiteral("Other");
    s.listReader().saveSmartList(other);
    // Saving Other made it the active list, so the inbox is selected again before Errands, now
    // called Chores, is deleted.
    s.navigation().selectList(QStringLiteral("smart.inbox"));
    s.listReader().deleteSmartList(edited.id);
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.inbox")) << "deleting a list not shown";
    // This time the list is the active one when it is deleted, so Today takes its place.
    s.navigation().selectList(QStringLiteral("custom.") + other.idString());
    s.listReader().deleteSmartList(other.id);
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.today")) << "deleting the shown list";
    // Both saved definitions are gone, so none is left over from the rename either.
    EXPECT_TRUE(s.listReader().smartLists().isEmpty());
    Q_UNUSED(vault)
}
