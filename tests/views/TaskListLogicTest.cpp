/*
 * Drives the task list's logic with keys, ticks, searches and typed drafts, and checks the result
 * in the selection, the open card, the logic's signals and the text of the notes. A test puts
 * notes in place with open(), then calls show(), which selects a list and fills the model; the
 * logic does not exist before that call. A tick's write waits on the fake scheduler, so a test
 * first advances the time and then calls drain() to have the queued edits written before it reads
 * the note. The rows in the model stay as they were until refresh() reads them again from the
 * state.
 */
#include "tests/state/EditFixture.h"

#include "platform/fake/FakeScheduler.h"
#include "platform/fake/FakeSounds.h"
#include "views/TaskListLogic.h"
#include "views/TaskListModel.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace zembra {
namespace {

using namespace std::chrono_literals;

// The list logic over a real state and vault, its model filled from the shown list as the pane fills it.
class ListLogicFixture : public test::EditFixture {
protected:
    // The logic was built on a reference to the model, so it goes first. Both go here while the
    // scheduler, the sounds and the base fixture's state still exist, whatever order the members
    // are declared in.
    ~ListLogicFixture() override
    {
        logic.reset();
        model.reset();
    }

    TaskList noteList(const QString& file) { return TaskList::file(url(file), QFileInfo(file).completeBaseName()); }

    // Shows the list (selecting it in the state) and reads its rows.
    void show(const TaskList& list)
    {
        // Selected before refresh(), which asks the state for its current list and would otherwise
        // read the rows of the previous one.
        state->navigation().selectList(list.id());
        // Built on the first call only. A later show() switches the list on the same logic, which
        // the tests of what a switch closes depend on.
        if (!model) {
            model = std::make_unique<TaskListModel>();
            logic = std::make_unique<TaskListLogic>(
                TaskListLogic::Services { *state, clock, prefs, scheduler, sounds }, *model);
        }
        refresh();
    }
    void refresh()
    {
        const std::optional<TaskList> list = state->listReader().currentList();
        // A failed assertion in a helper leaves just the helper: the calling test goes on, with
        // the rows as they were before.
        ASSERT_TRUE(list);
        NoteLabels labels(NoteNamer { state->selectedVault(), std::nullopt }, clock.today());
        SectionInputs inputs;
        inputs.list = *list;
        inputs.tasks = state->listReader().activeTasks();
        inputs.today = clock.today();
        inputs.vault = state->selectedVault();
        inputs.waitingRule = WaitingRule { state->waitingSettings(), state->peopleNames() };
        // Other lists leave these two inputs empty and get their sections from the active tasks
        // alone.
        if (list->kind() == TaskList::Today) {
            inputs.overdue = state->listReader().overdueTasks();
            inputs.dueToday = state->listReader().dueTasks();
        }
        model->setContext(*list, clock.today(), state->selectedVault());
        model->setSections(ListSections::sections(inputs, labels), labels);
        // Told last, so that the model already holds the new rows when the logic reacts to the
        // list.
        logic->setShown(*list, inputs.tasks);
    }
    // Writes queued edits and reads the rows again.
    void writeAndRefresh()
    {
        // The edits must be written before the rows are read, or the model would be filled with
        // the old lines again.
        drain();
        refresh();
    }

    // Lines count from 0 and include those of done tasks and subtasks, so a task's line is not its
    // row in the list.
    TaskRef ref(const QString& file, int line) const { return TaskRef { url(file), line }; }
    // Gives the line without its file, which is enough while one note is in use. With two notes,
    // compare the whole reference instead.
    std::optional<int> selectedLine() const
    {
        const auto& sel = state->navigation().selection().ref();
        return sel ? std::optional<int>(sel->lineIndex) : std::nullopt;
    }
    std::optional<int> cardLine() const
    {
        const auto& card = state->navigation().openCard().ref();
        return card ? std::optional<int>(card->lineIndex) : std::nullopt;
    }
    // Reads from the model as last refreshed, so the line must belong to a task that is shown. The
    // copy returned keeps its values when a later write changes the note.
    TaskItem item(const QString& file, int line) { return model->item(model->rowOf(ref(file, line))); }

    FakeScheduler scheduler;
    FakeSounds sounds;
    std::unique_ptr<TaskListModel> model;
    std::unique_ptr<TaskListLogic> logic;
    const QString kNote = QStringLiteral("n.md");
};

// ---- Keys

// Shown in this order: a, a1 (a's subtask), b, d (in progress), then the done c.
const QString kKeysNote = QStringLiteral("- [ ] a\n  - [ ] a1\n- [ ] b\n- [x] c\n- [/] d\n");

struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::optional<int> selection = std::nullopt; // line
    std::optional<int> card = std::nullopt;
    bool handled = true;
    std::optional<int> selectionAfter = std::nullopt;
    std::optional<int> cardAfter = std::nullopt;
    std::optional<int> ticking = std::nullopt; // the line whose tick plays
    bool listFocused = true;
    bool editorFocused = false;
    // An empty pair of braces in a case gives an empty string here, not this default, so a case
    // that sets the note after it must spell out the mode.
    QString detailMode = QStringLiteral("card");
    QString note = kKeysNote;
};

class ListKeys : public ListLogicFixture, public testing::WithParamInterface<KeyCase> { };

TEST_P(ListKeys, KeyInStateGivesSelectionCardAndTick)
{
    const KeyCase& c = GetParam();
    open({ { kNote, c.note } });
    // Set before show(), so the preference is in place when the logic is built.
    prefs.set(QStringLiteral("zmb.detailMode"), c.detailMode);
    show(noteList(kNote));
    // The starting state is set through the navigation, not with keys, so the press under test is
    // the only one the logic handles.
    if (c.selection)
        state->navigation().setSelection(ref(kNote, *c.selection));
    if (c.card)
        state->navigation().setOpenCard(ref(kNote, *c.card));
    logic->setListFocused(c.listFocused);
    logic->setTextEditorFocused(c.editorFocused);

    // Neither the scheduler nor the edit queue runs after the press, so the checks below see its
    // immediate effect, before a tick is written.
    EXPECT_EQ(logic->handleKey(c.key, c.modifiers), c.handled);
    EXPECT_EQ(selectedLine(), c.selectionAfter);
    EXPECT_EQ(cardLine(), c.cardAfter);
    // The whole set is compared: a case without a ticking line also proves that no tick started.
    QSet<QString> ticking;
    if (c.ticking)
        ticking.insert(item(kNote, *c.ticking).id());
    EXPECT_EQ(logic->completing(), ticking);
}

const QString kLastOpen = QStringLiteral("- [ ] a\n- [ ] b\n- [x] c\n");

INSTANTIATE_TEST_SUITE_P(Keys, ListKeys,
    testing::Values(KeyCase { "DownWithNothingSelectedSelectsTheFirst", Qt::Key_Down, {}, {}, {}, true, 0 },
        KeyCase { "UpWithNothingSelectedSelectsTheLast", Qt::Key_Up, {}, {}, {}, true, 3 },
        KeyCase { "DownGoesIntoSubtasks", Qt::Key_Down, {}, 0, {}, true, 1 },
        KeyCase { "DownOnTheLastStays", Qt::Key_Down, {}, 3, {}, true, 3 },
        KeyCase { "UpOnTheFirstStays", Qt::Key_Up, {}, 0, {}, true, 0 },
        KeyCase { "KeypadArrowStillMoves", Qt::Key_Down, Qt::KeypadModifier, 1, {}, true, 2 },
        KeyCase { "ListWithoutFocusPassesTheKeyOn", Qt::Key_Down, {}, {}, {}, false, {}, {}, {}, false },
        KeyCase { "TextEditorKeepsItsArrows", Qt::Key_Down, {}, 0, {}, false, 0, {}, {}, true, true },
        KeyCase { "TextEditorKeepsItsSpace", Qt::Key_Space, {}, 2, {}, false, 2, {}, {}, true, true },
        KeyCase { "ReturnOpensTheCard", Qt::Key_Return, {}, 2, {}, true, 2, 2 },
        KeyCase { "ReturnInDrawerModeOnlySelects", Qt::Key_Return, {}, 2, {}, true, 2, {}, {}, true, false,
            QStringLiteral("drawer") },
        KeyCase { "ReturnWithNothingSelectedIsIgnored", Qt::Key_Return, {}, {}, {}, false },
        KeyCase { "EscapeClosesTheCardAndKeepsTheSelection", Qt::Key_Escape, {}, 2, 2, true, 2 },
        KeyCase { "EscapeThenClearsTheSelection", Qt::Key_Escape, {}, 2, {}, true },
        KeyCase { "EscapeWithNothingIsIgnored", Qt::Key_Escape, {}, {}, {}, false },
        KeyCase { "SpaceTicksAndSelectsTheNextOpen", Qt::Key_Space, {}, 2, {}, true, 4, {}, 2 },
        KeyCase { "SpaceOnInProgressTogglesAtOnceAndStays", Qt::Key_Space, {}, 4, {}, true, 4 },
        KeyCase { "SpaceWithNothingSelectedIsIgnored", Qt::Key_Space, {}, {}, {}, false },
        KeyCase { "SpaceOnTheLastOpenSelectsTheOneBefore", Qt::Key_Space, {}, 1, {}, true, 0, {}, 1, true, false,
            QStringLiteral("card"), kLastOpen },
        KeyCase { "SpaceOnTheOnlyOpenClearsTheSelection", Qt::Key_Space, {}, 0, {}, true, {}, {}, 0, true, false,
            QStringLiteral("card"), QStringLiteral("- [ ] a\n- [x] c\n") },
        KeyCase { "CtrlKTicksLikeSpace", Qt::Key_K, Qt::ControlModifier, 2, {}, true, 4, {}, 2 },
        KeyCase { "CtrlShiftKIsIgnored", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 2, {}, false, 2 },
        KeyCase { "PlainKIsIgnored", Qt::Key_K, {}, 2, {}, false, 2 },
        KeyCase { "MovingAwayFromTheOpenCardClosesIt", Qt::Key_Down, {}, 0, 0, true, 1 }),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

// The selected task is in another note, so Return and Space find nothing to act on, and Down
// starts at the first row as if nothing were selected.
TEST_F(ListLogicFixture, ASelectionNotShownCountsAsNone)
{
    open({ { kNote, kKeysNote }, { QStringLiteral("other.md"), QStringLiteral("- [ ] x\n") } });
    show(noteList(kNote));
    logic->setListFocused(true);
    state->navigation().setSelection(ref(QStringLiteral("other.md"), 0));
    EXPECT_FALSE(logic->handleKey(Qt::Key_Return, Qt::NoModifier));
    EXPECT_FALSE(logic->handleKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_TRUE(logic->handleKey(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(state->navigation().selection().ref(), ref(kNote, 0));
    // The done task and the subtask count as visible, unlike in the open count below.
    EXPECT_EQ(logic->visibleTasks().size(), 5);
    EXPECT_EQ(logic->openCount(), 3); // a, b and the in-progress d; subtasks are not counted
}

// ---- The tick

TEST_F(ListLogicFixture, ATickPlaysThenWritesAfterItsDelayAndTheMarkGoesLater)
{
    open({ { kNote, QStringLiteral("- [ ] a\n- [ ] b\n") } });
    show(noteList(kNote));
    QSignalSpy marks(logic.get(), &TaskListLogic::completingChanged);
    // Taken once and used to the end: the id must go on naming the mark after the write has
    // changed the line's text.
    const TaskItem a = item(kNote, 0);
    logic->toggleWithAnimation(a);
    logic->toggleWithAnimation(a); // a repeat click while it plays
    EXPECT_TRUE(logic->completing().contains(a.id()));
    EXPECT_EQ(sounds.plays, (QList<Sounds::Event> { Sounds::Event::Complete }));
    // One timer for the write at 600 ms and one for the mark at 600 + 1500 = 2100 ms. The repeat
    // click added neither a timer nor a sound.
    EXPECT_EQ(scheduler.pending(), 2u);

    scheduler.advance(599ms);
    // Drained just before the delay ends, so that an edit queued too early would show up in the
    // note.
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a\n- [ ] b\n"));
    scheduler.advance(1ms);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] b\n"));
    EXPECT_TRUE(logic->completing().contains(a.id()));
    scheduler.advance(1499ms);
    EXPECT_TRUE(logic->completing().contains(a.id()));
    scheduler.advance(1ms);
    EXPECT_TRUE(logic->completing().isEmpty());
    // One signal when the mark appears and one when it goes; the repeat click announces nothing.
    EXPECT_EQ(marks.size(), 2);
}

// The write comes at 200 ms instead of 600. The mark still outlasts it and is gone by 200 + 1500 =
// 1700 ms.
TEST_F(ListLogicFixture, ReduceMotionShortensTheDelay)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") } });
    show(noteList(kNote));
    logic->setReduceMotion(true);
    logic->toggleWithAnimation(item(kNote, 0));
    scheduler.advance(199ms);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a\n"));
    scheduler.advance(1ms);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] a ✅ 2024-05-03\n"));
    scheduler.advance(1500ms);
    EXPECT_TRUE(logic->completing().isEmpty());
}

// Reopening starts no timer: the edit is queued within the call, so drain() alone writes it, and
// the done date is removed with the tick.
TEST_F(ListLogicFixture, AClosedTaskReopensAtOnceWithoutSoundOrMark)
{
    open({ { kNote, QStringLiteral("- [x] a ✅ 2024-05-01\n") } });
    show(noteList(kNote));
    logic->toggleWithAnimation(item(kNote, 0));
    EXPECT_TRUE(logic->completing().isEmpty());
    EXPECT_TRUE(sounds.plays.isEmpty());
    EXPECT_EQ(scheduler.pending(), 0u);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] a\n"));
}

// The sound plays at the click, so the scheduler never has to advance. Each step ticks a different
// task, because a repeat on one that is still playing would be ignored and make no sound either
// way.
TEST_F(ListLogicFixture, TheSoundFollowsItsSetting)
{
    open({ { kNote, QStringLiteral("- [ ] a\n- [ ] b\n- [ ] c\n") } });
    show(noteList(kNote));
    prefs.set(QStringLiteral("zmb.completionSound"), QStringLiteral("yes")); // not a bool: counts as on
    logic->toggleWithAnimation(item(kNote, 0));
    EXPECT_EQ(sounds.plays.size(), 1);
    prefs.set(QStringLiteral("zmb.completionSound"), false);
    logic->toggleWithAnimation(item(kNote, 1));
    EXPECT_EQ(sounds.plays.size(), 1);
    prefs.set(QStringLiteral("zmb.completionSound"), true);
    logic->toggleWithAnimation(item(kNote, 2));
    EXPECT_EQ(sounds.plays.size(), 2);
}

TEST_F(ListLogicFixture, TheWriteOutlivesTheListThatAskedForIt)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") } });
    show(noteList(kNote));
    logic->toggleWithAnimation(item(kNote, 0));
    logic.reset(); // the list went away (another window content) before the delay ended
    // Reaches past the write at 600 ms to the moment the mark would have gone, so whatever is due
    // in that time runs without the logic.
    scheduler.advance(2100ms);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [x] a ✅ 2024-05-03\n"));
}

TEST_F(ListLogicFixture, TwoQuickTicksKeepARecurringTasksNewOccurrenceOpen)
{
    open({ { kNote, QStringLiteral("- [ ] water 🔁 every day 📅 2024-05-03\n- [ ] post\n") } });
    show(noteList(kNote));
    logic->setListFocused(true);
    state->navigation().setSelection(ref(kNote, 0));
    ASSERT_TRUE(logic->handleKey(Qt::Key_Space, Qt::NoModifier));
    ASSERT_EQ(selectedLine(), 1);
    ASSERT_TRUE(logic->handleKey(Qt::Key_Space, Qt::NoModifier));
    scheduler.advance(600ms);
    drain();
    EXPECT_EQ(note(kNote),
        QStringLiteral("- [x] water 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [ ] water 🔁 every day 📅 2024-05-04\n"
                       "- [x] post ✅ 2024-05-03\n"));
}

TEST_F(ListLogicFixture, SpaceOnARecurringTaskKeepsTheNextTaskSelectedAfterTheWrite)
{
    // The tick writes the next occurrence on the line below, where the selected task stood.
    open({ { kNote, QStringLiteral("- [ ] water 🔁 every day 📅 2024-05-03\n- [ ] post\n- [x] old\n") } });
    show(noteList(kNote));
    logic->setListFocused(true);
    state->navigation().setSelection(ref(kNote, 0));
    ASSERT_TRUE(logic->handleKey(Qt::Key_Space, Qt::NoModifier));
    ASSERT_EQ(selectedLine(), 1);
    scheduler.advance(600ms);
    // The rows have to be read again before the next Space, which needs the new occurrence among
    // them to select it.
    writeAndRefresh();
    ASSERT_TRUE(note(kNote).startsWith(QStringLiteral("- [x] water")));
    EXPECT_EQ(selectedLine(), 2);
    const std::optional<TaskItem> selected = state->listReader().selectedTask();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->text, QStringLiteral("post"));
    // The next Space ticks that task, and the selection moves on to none open below: the new occurrence above.
    ASSERT_TRUE(logic->handleKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_EQ(selectedLine(), 1);
    scheduler.advance(600ms);
    writeAndRefresh();
    EXPECT_EQ(note(kNote),
        QStringLiteral("- [x] water 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [ ] water 🔁 every day 📅 2024-05-04\n"
                       "- [x] post ✅ 2024-05-03\n- [x] old\n"));
    EXPECT_EQ(state->listReader().selectedTask()->status.kind(), TaskStatus::Open);
}

// ---- Lists, focus and the composer

TEST_F(ListLogicFixture, SwitchingListsClosesSearchComposerAndCard)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") }, { QStringLiteral("other.md"), QStringLiteral("- [ ] x\n") } });
    show(noteList(kNote));
    logic->beginSearch();
    // Opened before the card is set, because opening the composer closes an open card, while
    // setting a card leaves the composer open.
    logic->openComposer(false);
    logic->composer().setDraft(QStringLiteral("half typed"));
    state->navigation().setSelection(ref(kNote, 0));
    state->navigation().setOpenCard(ref(kNote, 0));
    refresh(); // the same list again: nothing closes
    EXPECT_TRUE(logic->isSearching());
    EXPECT_TRUE(logic->composer().isAdding());
    EXPECT_TRUE(state->navigation().openCard().ref());

    // A different list resets the lot, and the half-typed draft is dropped rather than carried
    // over to a list with another destination.
    show(noteList(QStringLiteral("other.md")));
    EXPECT_FALSE(logic->isSearching());
    EXPECT_FALSE(logic->searchFocused());
    EXPECT_FALSE(logic->composer().isAdding());
    EXPECT_TRUE(logic->composer().draft().isEmpty());
    EXPECT_FALSE(state->navigation().openCard().ref());
}

TEST_F(ListLogicFixture, FocusRequestsOpenTheComposerOrSearchAndAClosedCardGivesTheListFocus)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") } });
    show(noteList(kNote));
    // The spies start after show(), so they count only what the steps below cause. The list's
    // focus count rises to 1 when the composer closes, 2 when the search closes and 3 when a card
    // closes with neither of them open.
    QSignalSpy listFocus(logic.get(), &TaskListLogic::listFocusRequested);
    QSignalSpy searchFocus(logic.get(), &TaskListLogic::searchFocusRequested);

    state->navigation().setOpenCard(ref(kNote, 0));
    logic->requestNewTask(); // the toolbar's New Task: the counter, then the composer at the top
    EXPECT_TRUE(logic->composer().isAdding());
    EXPECT_FALSE(logic->composer().atBottom());
    EXPECT_FALSE(state->navigation().openCard().ref()); // opening the composer closes the card...
    EXPECT_EQ(listFocus.size(), 0); // ...without taking the focus from it
    logic->openComposer(true); // already open: moves and refocuses
    EXPECT_TRUE(logic->composer().atBottom());
    // The first open does not raise the tick; asking again while the composer is open does.
    EXPECT_EQ(logic->composer().focusTick(), 1);
    logic->closeComposer();
    EXPECT_EQ(listFocus.size(), 1);

    // Sent through the state's navigation and not to the logic, so this also checks that the logic
    // listens for it.
    state->navigation().focusRequests().requestSearch();
    EXPECT_TRUE(logic->isSearching());
    EXPECT_EQ(searchFocus.size(), 1);
    state->navigation().setOpenCard(ref(kNote, 0));
    state->navigation().setOpenCard(std::nullopt); // the search field has the focus: it keeps it
    EXPECT_EQ(listFocus.size(), 1);
    // Set directly in the state, to show that closing the search also clears the query there.
    state->listReader().setSearchQuery(QStringLiteral("a"));
    logic->closeSearch();
    EXPECT_EQ(state->listReader().searchQuery(), QString());
    EXPECT_FALSE(logic->isSearching());
    EXPECT_EQ(listFocus.size(), 2);
    state->navigation().setOpenCard(ref(kNote, 0));
    state->navigation().setOpenCard(std::nullopt);
    EXPECT_EQ(listFocus.size(), 3);
}

TEST_F(ListLogicFixture, ListsThatTakeNoTasksKeepTheComposerClosed)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") } });
    show(TaskList::completed());
    logic->openComposer(false);
    EXPECT_FALSE(logic->composer().isAdding());
    EXPECT_EQ(logic->destinationText(), QString());
    // Waiting on others takes tasks only while its tag is in use.
    logic->setShown(TaskList::waiting(), TaskRows());
    // The logic goes by the list given to setShown(), although the state still has the completed
    // list selected.
    logic->openComposer(false);
    EXPECT_FALSE(logic->composer().isAdding());
    // A copy: the changes count only once they are set back. The blanks around the tag are there
    // to be trimmed, giving #waiting in the text.
    WaitingSettings waiting = state->waitingSettings();
    waiting.tagEnabled = true;
    waiting.tag = QStringLiteral(" waiting ");
    state->setWaitingSettings(waiting);
    // The new settings take effect without the list being shown again.
    logic->openComposer(false);
    EXPECT_TRUE(logic->composer().isAdding());
    EXPECT_EQ(logic->destinationText(), QStringLiteral("your inbox, tagged #waiting"));
}

TEST(TaskListLogicTexts, DestinationByList)
{
    // Default settings have no waiting tag in use, so the waiting list has no destination here. An
    // empty text stands for a list that takes no tasks.
    const WaitingSettings none;
    const std::vector<std::pair<TaskList, QString>> rows = {
        { TaskList::file(QUrl::fromLocalFile(QStringLiteral("/v/Trip plan.md")), QStringLiteral("Trip plan")),
            QStringLiteral("the end of \u201CTrip plan\u201D") },
        { TaskList::today(), QStringLiteral("today's daily note") },
        { TaskList::upcoming(), QStringLiteral("your inbox, due tomorrow") },
        { TaskList::inbox(), QStringLiteral("your inbox") },
        { TaskList::waiting(), QString() },
        { TaskList::completed(), QString() },
        { TaskList::custom(SmartListDefinition {}), QString() },
    };
    for (const auto& [list, text] : rows)
        EXPECT_EQ(TaskListLogic::destinationText(list, none), text) << list.id().toStdString();
}

// The expected line is the task's text without its checkbox, which the test puts in front.
struct CommitCase {
    const char* name;
    QString typed;
    std::optional<QString> line; // none: nothing handed over
};

class ComposerCommits : public ListLogicFixture, public testing::WithParamInterface<CommitCase> { };

// 2024-05-03 is a Friday.
TEST_P(ComposerCommits, TheDraftBecomesOneLineInTheNote)
{
    const CommitCase& c = GetParam();
    const QString before = QStringLiteral("- [ ] first\n");
    open({ { kNote, before } });
    show(noteList(kNote));
    logic->openComposer(false);
    logic->composer().setDraft(c.typed);
    EXPECT_EQ(logic->commitComposer(), c.line.has_value());
    drain();
    if (!c.line) {
        // A draft with nothing to add stays exactly as typed, blanks and breaks included.
        EXPECT_EQ(logic->composer().draft(), c.typed);
        EXPECT_EQ(note(kNote), before);
        return;
    }
    EXPECT_EQ(note(kNote), before + QStringLiteral("- [ ] ") + *c.line + u'\n');
    EXPECT_EQ(logic->composer().lastAdded(), c.line);
    EXPECT_EQ(logic->composer().draft(), QString());
    // Committing raises the tick, since the first open did not: the composer takes the focus again
    // for the next task.
    EXPECT_EQ(logic->composer().focusTick(), 1);
    // Without this the logic still has the rows from before the commit and could not find the new
    // task by its text.
    refresh();
    const std::optional<TaskItem> added = logic->findAddedTask(*c.line);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->lineIndex, 1);
}

// Today is itself a Friday, so fri means the next one, 2024-05-10, and not today. A priority word
// needs a boundary after it: !highway stays as typed, while !HH matches in any case. A date word
// that is not known is left alone with its emoji. A carriage return and line feed together become
// one space, not two, while double blanks inside the text are kept.
INSTANTIATE_TEST_SUITE_P(Commits, ComposerCommits,
    testing::Values(CommitCase { "High", QStringLiteral("Buy milk !high"), QStringLiteral("Buy milk ⏫") },
        CommitCase { "HighestAnyCase", QStringLiteral("Call the bank !HH"), QStringLiteral("Call the bank 🔺") },
        CommitCase {
            "LowestAndWeekday", QStringLiteral("Plan trip !lowest 📅 fri"), QStringLiteral("Plan trip ⏬ 📅 2024-05-10") },
        CommitCase { "ScheduledAndStartWords", QStringLiteral("Water plants ⏳ tomorrow 🛫 today"),
            QStringLiteral("Water plants ⏳ 2024-05-04 🛫 2024-05-03") },
        CommitCase {
            "NoBoundaryNoShorthand", QStringLiteral("Read !highway code"), QStringLiteral("Read !highway code") },
        CommitCase { "UnknownDateWord", QStringLiteral("Pay rent 📅 someday"), QStringLiteral("Pay rent 📅 someday") },
        CommitCase { "SeveralShorthands", QStringLiteral("a !h b !m"), QStringLiteral("a ⏫ b 🔼") },
        CommitCase { "BlanksTrimmedInsideKept", QStringLiteral(" \t x  y \t"), QStringLiteral("x  y") },
        CommitCase { "BlanksOnly", QStringLiteral(" \t "), std::nullopt },
        CommitCase { "BreaksOnly", QStringLiteral("\n\r\n"), std::nullopt },
        CommitCase { "PastedBreakBecomesASpace", QStringLiteral("two\r\nlines"), QStringLiteral("two lines") },
        CommitCase { "BreaksAtTheEndsGo", QStringLiteral("\nline\n"), QStringLiteral("line") },
        CommitCase { "UnclosedCommentIsEscaped", QStringLiteral("see <!-- this"), QStringLiteral("see <\\!-- this") }),
    [](const testing::TestParamInfo<CommitCase>& param) { return std::string(param.param.name); });

// The completed list takes no tasks. The shorthand must still read !high afterwards: a refused
// commit may not leave a half-converted draft behind.
TEST_F(ListLogicFixture, ARefusedQuickAddKeepsTheDraft)
{
    open({ { kNote, QStringLiteral("- [ ] a\n") } });
    show(TaskList::completed());
    logic->composer().setDraft(QStringLiteral("keep me !high"));
    EXPECT_FALSE(logic->commitComposer());
    EXPECT_EQ(logic->composer().draft(), QStringLiteral("keep me !high"));
    EXPECT_FALSE(logic->composer().lastAdded());
}

TEST(ComposerModel, EqualWritesAnnounceNothing)
{
    ComposerModel model;
    QSignalSpy draft(&model, &ComposerModel::draftChanged);
    QSignalSpy adding(&model, &ComposerModel::isAddingChanged);
    // A new model already has an empty draft and is not adding, so these two writes change
    // nothing. Only the first "x" and the switch to adding are announced.
    model.setDraft(QString());
    model.setIsAdding(false);
    model.setDraft(QStringLiteral("x"));
    model.setDraft(QStringLiteral("x"));
    model.setIsAdding(true);
    EXPECT_EQ(draft.size(), 1);
    EXPECT_EQ(adding.size(), 1);
    // Pins the size of the shorthand table, so a rule added or removed has to be matched here.
    EXPECT_EQ(priorityShorthandRules().size(), 11);
}

} // namespace
} // namespace zembra
