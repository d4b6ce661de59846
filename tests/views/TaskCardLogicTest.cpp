/*
 * Runs the card's logic on a note on disk, with no widget involved: a test types into the drafts,
 * commits, and compares the note's text. A commit only queues a write, so the file changes at
 * drain(), and the card learns of the new line only when setTask() hands it the task read back.
 * Steps that build on an earlier edit therefore need both calls in between. The later tests need
 * no note: they check, row by row, the static functions that turn a task, a day or a priority into
 * texts, tints and dates.
 */
#include "tests/state/EditFixture.h"

#include "platform/fake/FakeSounds.h"
#include "platform/fake/FakeUrlOpener.h"
#include "views/TaskCardLogic.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace zembra {
namespace {

// The tests own the card and act as the list around it: they decide when it gets a new task and
// when it goes. Destroying it stands for the card leaving the screen and commits drafts that are
// still pending.
class TaskCardLogicTest : public test::EditFixture {
protected:
    // The editor of notes is looked up once per process: every test of the binary names the same one.
    TaskCardLogicTest() { opener.setApplication(QStringLiteral("md"), QStringLiteral("Text Editor")); }
    // The card goes first, while the state, the clock and the fakes it was given are still alive,
    // because its destruction can still queue a write through them.
    ~TaskCardLogicTest() override { card.reset(); }

    // The note, and a card open on the task of `line`.
    void openCard(const QString& text, int line = 0, bool obsidian = false)
    {
        open({ { kNote, text } }, obsidian);
        showCard(line);
    }
    void showCard(int line)
    {
        // The task is both selected and open before the card exists, so a test can tell closing,
        // which clears the open card, from deselecting, which must not happen.
        state->navigation().setSelection(TaskRef { url(kNote), line });
        state->navigation().setOpenCard(TaskRef { url(kNote), line });
        // The last service is what the card calls to open the details window; here it only counts
        // the calls.
        card = std::make_unique<TaskCardLogic>(
            TaskCardLogic::Services { *state, clock, prefs, sounds, opener, [this] { ++detailsOpened; } },
            task(kNote, line));
    }
    // Writes what is queued and hands the card its task read back, as the list does.
    void writeAndShow(int line)
    {
        // The write has to run before task() is asked, otherwise the card would be handed the task
        // as it stood before the edit.
        drain();
        card->setTask(task(kNote, line));
    }

    FakeSounds sounds;
    FakeUrlOpener opener;
    int detailsOpened = 0;
    // Held by pointer so that a test can end the card halfway with reset() and look at what that
    // wrote.
    std::unique_ptr<TaskCardLogic> card;
    const QString kNote = QStringLiteral("n.md");
};

// Return and leaving the field both commit, so a single edit passes through the commit several
// times. The undo stack holding one entry proves that it was written once.
TEST_F(TaskCardLogicTest, TheTitleIsWrittenTrimmedOnceAsOneLineAndNeverBlank)
{
    openCard(QStringLiteral("- [ ] alpha 🔼 📅 2024-05-09\n"));
    // The field shows the title alone. The priority and the due day stay out of the draft and are
    // still on the line after a commit.
    EXPECT_EQ(card->draftText(), QStringLiteral("alpha"));

    card->setTitleFocused(true);
    card->setDraftText(QStringLiteral("  alpha two  "));
    // The result tells whether there was something to write. The second call must say no although
    // the card's task still reads "alpha", so comparing the draft with the task is not enough to
    // decide.
    EXPECT_TRUE(card->commitTitle()); // Return
    EXPECT_FALSE(card->commitTitle()); // Return again before the note is read back: nothing more
    card->setTitleFocused(false); // and leaving the field: nothing more either
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two 🔼 📅 2024-05-09\n"));
    EXPECT_EQ(state->editor().undoStack().size(), 1);
    EXPECT_FALSE(state->editor().lastError());
    // The card now knows "alpha two" as its title, which is the state the blank draft below is
    // tried against.
    card->setTask(task(kNote, 0));

    // Cleared and left: nothing written, the field keeps what was typed.
    card->setTitleFocused(true);
    // Space, tab, space trims to nothing, so a title of white space counts as an empty one.
    card->setDraftText(QStringLiteral(" \t "));
    card->setTitleFocused(false);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two 🔼 📅 2024-05-09\n"));
    EXPECT_EQ(card->draftText(), QStringLiteral(" \t "));

    // A pasted break shows as a space and is written as one; metadata stays on the line.
    card->setTitleFocused(true);
    // The text holds two breaks in a row, \r\n and \n, yet a single space comes out: a run of
    // breaks is folded as a whole, not break by break. The draft shows this before any commit.
    card->setDraftText(QStringLiteral("line one\r\n\nline two"));
    EXPECT_EQ(card->draftText(), QStringLiteral("line one line two"));
    card->commitTitle();
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] line one line two 🔼 📅 2024-05-09\n"));
}

TEST_F(TaskCardLogicTest, NotesKeepTheirLinesAndAnEmptyEditorRemovesThem)
{
    openCard(QStringLiteral("- [ ] alpha\n  old note\n- [ ] beta\n"));
    EXPECT_EQ(card->draftNotes(), QStringLiteral("old note"));
    card->setNotesFocused(true);
    // The blank line in the middle is dropped on writing, since only "one" and "three" arrive in
    // the note. Each is indented with a tab, although the note they replace was indented with two
    // spaces.
    card->setDraftNotes(QStringLiteral("one\n\nthree"));
    card->setNotesFocused(false);
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n\tone\n\tthree\n- [ ] beta\n"));

    card->setNotesFocused(true);
    card->setDraftNotes(QString());
    // Empty notes are a real edit, unlike an empty title: the commit reports a write and the
    // indented line goes.
    EXPECT_TRUE(card->commitNotes());
    writeAndShow(0);
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha\n- [ ] beta\n"));
    // The task read back has no notes and the draft is empty too, so there is no difference left
    // to write.
    EXPECT_FALSE(card->commitNotes()); // nothing left to write
}

TEST_F(TaskCardLogicTest, CommitAndCloseWritesTitleThenNotesInOneWriteAndClosesTheCard)
{
    openCard(QStringLiteral("- [ ] alpha\n- [ ] beta\n"));
    card->setTitleFocused(true);
    card->setDraftText(QStringLiteral("alpha two"));
    // The notes are typed without giving their field the focus, so closing has to collect both
    // drafts whichever field is active.
    card->setDraftNotes(QStringLiteral("a note"));
    card->commitAndClose();
    EXPECT_FALSE(state->navigation().openCard().ref());
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 0 })); // the selection stays
    // The destructor commits what is pending. After commitAndClose() it must find nothing, or a
    // second undo entry would show up below.
    card.reset(); // leaving the screen writes nothing more
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha two\n\ta note\n- [ ] beta\n"));
    // One entry for title and notes together: a single undo takes back everything the closing
    // wrote.
    EXPECT_EQ(state->editor().undoStack().size(), 1);
    EXPECT_FALSE(state->editor().lastError());
}

TEST_F(TaskCardLogicTest, LeavingTheScreenWritesWhatIsPending)
{
    openCard(QStringLiteral("- [ ] alpha\n"));
    card->setTitleFocused(true);
    card->setDraftText(QStringLiteral("typed but not committed"));
    // Neither Return nor a loss of focus came before, so the destructor is the last chance to keep
    // the text. It only queues the write; the editor outlives the card and carries it out in
    // drain().
    card.reset();
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] typed but not committed\n"));
}

// One row of the checkbox table. Both `line` and `written` lack the final line break, which the
// test adds; `written` holds two lines where a recurring task leaves its next occurrence behind.
struct ToggleCase {
    const char* name;
    QString line;
    // An unset preference counts as on: the first row stores nothing and still expects one play.
    std::optional<bool> soundSetting; // none: unset
    QString typedTitle; // empty: nothing typed
    QString written;
    int plays;
    // Follows the closing of the task, not the sound: an in-progress task closes silently and
    // still counts 1, a reopened one counts 0.
    int completions; // donated
};

class CardToggle : public TaskCardLogicTest, public testing::WithParamInterface<ToggleCase> { };

// The checkbox: a sound for an open task only (unless switched off), the card closes, the task is ticked or
// reopened. A title typed into the card is written with the tick, not lost to a line the tick rewrote.
TEST_P(CardToggle, SoundCloseAndTick)
{
    const ToggleCase& c = GetParam();
    if (c.soundSetting)
        prefs.set(QStringLiteral("zmb.completionSound"), *c.soundSetting);
    openCard(c.line + u'\n');
    if (!c.typedTitle.isEmpty()) {
        card->setTitleFocused(true);
        card->setDraftText(c.typedTitle);
    }
    card->toggleDone();
    EXPECT_FALSE(state->navigation().openCard().ref());
    // If toggleDone() had left the typed title pending, destroying the card would commit it as a
    // second edit. The undo count of one below rules that out.
    card.reset(); // the card leaves the screen
    drain();
    EXPECT_EQ(note(kNote), c.written + u'\n');
    EXPECT_EQ(sounds.plays.size(), c.plays);
    // The message is only evaluated when the expectation fails, that is when there is an error, so
    // the empty optional is not dereferenced on success.
    EXPECT_FALSE(state->editor().lastError()) << state->editor().lastError()->toStdString();
    EXPECT_EQ(state->editor().undoStack().size(), 1);
    // Work handed to the thread pool has to finish before the atomic counter is read, otherwise a
    // completion still under way would be missed.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(donor.completions.load(), c.completions);
}

// In the recurring row the ticked line keeps its due day, 2024-05-03, and the open line below it
// moves one day on to 2024-05-04; both carry the typed title. The first field of a row becomes
// part of the test's name, so it must be unique and made of ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tasks, CardToggle,
    testing::Values(
        ToggleCase { "OpenTicksWithSound", "- [ ] alpha", std::nullopt, {}, "- [x] alpha ✅ 2024-05-03", 1, 1 },
        ToggleCase { "SoundSwitchedOff", "- [ ] alpha", false, {}, "- [x] alpha ✅ 2024-05-03", 0, 1 },
        ToggleCase { "DoneReopensSilently", "- [x] alpha ✅ 2024-05-01", std::nullopt, {}, "- [ ] alpha", 0, 0 },
        ToggleCase { "InProgressSilently", "- [/] alpha", true, {}, "- [x] alpha ✅ 2024-05-03", 0, 1 },
        ToggleCase { "TypedTitleWrittenWithTheTick", "- [ ] alpha 🔼", std::nullopt, QStringLiteral(" alpha two "),
            "- [x] alpha two 🔼 ✅ 2024-05-03", 1, 1 },
        ToggleCase { "RecurringWithTypedTitle", "- [ ] water 🔁 every day 📅 2024-05-03", std::nullopt,
            QStringLiteral("water plants"),
            "- [x] water plants 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\n- [ ] water plants 🔁 every day 📅 2024-05-04", 1,
            1 }),
    [](const testing::TestParamInfo<ToggleCase>& param) { return std::string(param.param.name); });

TEST_F(TaskCardLogicTest, DueAndPriorityEditsTakePendingDraftsAlong)
{
    openCard(QStringLiteral("- [ ] alpha 📅 2024-05-09\n- [ ] beta\n"));
    // The steps run on one card and one note, and each expected text builds on the one before it,
    // so rows can't be reordered or removed on their own.
    const std::vector<std::pair<std::function<void()>, QString>> steps = {
        { [&] { card->setDue(QDate(2024, 5, 10)); }, QStringLiteral("- [ ] alpha 📅 2024-05-10\n- [ ] beta\n") },
        { [&] { card->setDue(std::nullopt); }, QStringLiteral("- [ ] alpha\n- [ ] beta\n") },
        { [&] { card->setPriority(Priority::Highest); }, QStringLiteral("- [ ] alpha 🔺\n- [ ] beta\n") },
        { [&] { card->setPriority(std::nullopt); }, QStringLiteral("- [ ] alpha\n- [ ] beta\n") },
        // The title being typed when a priority is picked: both land, title first.
        { [&] {
             card->setTitleFocused(true);
             card->setDraftText(QStringLiteral("alpha typed"));
             // Nothing commits the title by hand. Setting the priority has to pick up the draft
             // itself, while the field still has the focus.
             card->setPriority(Priority::Low);
         },
            QStringLiteral("- [ ] alpha typed 🔽\n- [ ] beta\n") },
        // Still typing after the line came back: the field keeps it, and a day picked takes it along again.
        { [&] {
             EXPECT_EQ(card->draftText(), QStringLiteral("alpha typed"));
             card->setDraftText(QStringLiteral("alpha typed more"));
             card->setDue(QDate(2024, 5, 4));
         },
            QStringLiteral("- [ ] alpha typed more 🔽 📅 2024-05-04\n- [ ] beta\n") },
    };
    for (const auto& [step, expected] : steps) {
        step();
        writeAndShow(0);
        EXPECT_EQ(note(kNote), expected);
    }
    EXPECT_FALSE(state->editor().lastError());
    card->setTitleFocused(false); // nothing left to write
    drain();
    // Six steps leave six entries. The two steps that also type a title add only one each, so the
    // title and the priority or day are undone together.
    EXPECT_EQ(state->editor().undoStack().size(), int(steps.size()));
}

TEST_F(TaskCardLogicTest, OpenInNoteAndOpenDetails)
{
    openCard(QStringLiteral("- [ ] alpha\n"));
    ASSERT_TRUE(card->openLabel());
    card->openInNote();
    EXPECT_EQ(opener.opened(), (QList<QUrl> { url(kNote) }));

    // A note the gate refuses (an executable file): nothing opens, the sentence shows.
    QFile::setPermissions(path(kNote), QFile::permissions(path(kNote)) | QFileDevice::ExeOwner);
    card->openInNote();
    // Still the one opening from above: the refused note never reached the opener.
    EXPECT_EQ(opener.opened().size(), 1);
    EXPECT_TRUE(state->editor().lastError().has_value());
    // Takes the execute permission away again, so the rest of the test works on an ordinary note.
    QFile::setPermissions(path(kNote), QFile::permissions(path(kNote)) & ~QFileDevice::ExeOwner);

    // More…: the drafts are written, the task selected, the details window opened; the card stays.
    state->navigation().setSelection(std::nullopt);
    card->setTitleFocused(true);
    card->setDraftText(QStringLiteral("alpha detailed"));
    card->openDetails();
    // The selection was cleared before the call, so it can't be left over from showCard().
    EXPECT_EQ(state->navigation().selection().ref(), (TaskRef { url(kNote), 0 }));
    EXPECT_EQ(state->navigation().openCard().ref(), (TaskRef { url(kNote), 0 }));
    EXPECT_EQ(detailsOpened, 1);
    drain();
    EXPECT_EQ(note(kNote), QStringLiteral("- [ ] alpha detailed\n"));
}

TEST_F(TaskCardLogicTest, OpenInNoteOfAnObsidianVaultUsesItsLink)
{
    openCard(QStringLiteral("- [ ] alpha\n"), 0, true);
    EXPECT_EQ(card->openLabel(), QStringLiteral("Open in Obsidian"));
    // With nothing on the computer to take the link, a sentence says so and nothing is opened.
    card->openInNote();
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_EQ(state->editor().lastError(), QStringLiteral("No application on this computer opens Obsidian links."));
    opener.setSchemeHandler(QStringLiteral("obsidian"));
    // The same card succeeds as soon as a handler is registered, so the answer of the first
    // attempt must not be remembered.
    card->openInNote();
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().first().scheme(), QStringLiteral("obsidian"));
}

// Days before today are overdue, today and tomorrow are soon, and from the second day on it is
// later. The rows count from a day of 23 hours, where a distance measured in hours would put the
// next midnight less than a full day away.
TEST(TaskCardLogicTables, DueUrgency)
{
    const QDate today(2024, 3, 31); // the short day of a clock change in Europe
    const std::vector<std::pair<int, TaskCardLogic::Urgency>> rows = {
        { -30, TaskCardLogic::Urgency::Overdue },
        { -1, TaskCardLogic::Urgency::Overdue },
        { 0, TaskCardLogic::Urgency::Soon },
        { 1, TaskCardLogic::Urgency::Soon },
        { 2, TaskCardLogic::Urgency::Later },
        { 400, TaskCardLogic::Urgency::Later },
    };
    for (const auto& [days, urgency] : rows)
        EXPECT_EQ(TaskCardLogic::dueUrgency(today.addDays(days), today), urgency) << days;
    // An invalid date has no distance to today and is treated as soon, not as overdue.
    EXPECT_EQ(TaskCardLogic::dueUrgency(QDate(), today), TaskCardLogic::Urgency::Soon);
}

// Up to three tags are spelled out and the others counted: five tags give "#a #b #c +2". Without
// tags there is no label at all, which differs from an empty one.
TEST(TaskCardLogicTables, TagsLabel)
{
    const std::vector<std::pair<QStringList, std::optional<QString>>> rows = {
        { {}, std::nullopt },
        { { "a" }, QStringLiteral("#a") },
        { { "a", "b", "c" }, QStringLiteral("#a #b #c") },
        { { "a", "b", "c", "d" }, QStringLiteral("#a #b #c +1") },
        { { "a", "b", "c", "d", "e" }, QStringLiteral("#a #b #c +2") },
        { { "waiting/Sam", "ü" }, QStringLiteral("#waiting/Sam #ü") },
    };
    for (const auto& [tags, label] : rows)
        EXPECT_EQ(TaskCardLogic::tagsLabel(tags), label) << tags.join(u',').toStdString();
}

// The Chip values read text, kind of icon, icon name, icon tint, text tint, ghost, tooltip. A
// ghost is a chip whose value is not set.
TEST(TaskCardLogicTables, Chips)
{
    using Chip = TaskCardLogic::Chip;
    using Tint = TaskCardLogic::Tint;
    const QDate today(2024, 5, 3); // a Friday
    // The weekday name comes from the locale. A fixed one keeps "Monday" the same whatever the
    // machine is set to.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto due = [](std::optional<QDate> day) {
        TaskItem task;
        task.due = day;
        return task;
    };
    // Only a day gone by tints the text as well as the icon; today and tomorrow tint the icon
    // alone. Three days on from the Friday is 2024-05-06, shown by its weekday and without a tint.
    const std::vector<std::pair<TaskItem, Chip>> when = {
        { due(today.addDays(-1)),
            { "Yesterday", Chip::Icon::Symbol, "calendar", Tint::Late, Tint::Late, false, "When" } },
        { due(today), { "Today", Chip::Icon::Symbol, "calendar", Tint::Today, Tint::None, false, "When" } },
        { due(today.addDays(1)),
            { "Tomorrow", Chip::Icon::Symbol, "calendar", Tint::Today, Tint::None, false, "When" } },
        { due(today.addDays(3)), { "Monday", Chip::Icon::Symbol, "calendar", Tint::None, Tint::None, false, "When" } },
        { due(std::nullopt), { "When", Chip::Icon::Symbol, "calendar", Tint::None, Tint::None, true, "When" } },
    };
    for (const auto& [task, chip] : when)
        EXPECT_EQ(TaskCardLogic::whenChip(task, today, english), chip) << chip.text.toStdString();

    // The text stops after three tags, so the tooltip is where all five can be read.
    TaskItem tagged;
    tagged.tags = QStringList { "a", "b", "c", "d", "e" };
    EXPECT_EQ(TaskCardLogic::tagsChip(tagged),
        (Chip { "#a #b #c +2", Chip::Icon::None, {}, Tint::None, Tint::None, false, "#a #b #c #d #e" }));
    EXPECT_EQ(TaskCardLogic::tagsChip(TaskItem {}),
        (Chip { "Tags", Chip::Icon::Text, "#", Tint::None, Tint::None, true, "Add tags in the note" }));

    // Only a missing priority makes a ghost. Lowest and Low are set values and merely lack a tint.
    const std::vector<std::tuple<std::optional<Priority>, QString, Tint, bool>> priorities = {
        { std::nullopt, "Priority", Tint::None, true },
        { Priority::Lowest, "Lowest", Tint::None, false },
        { Priority::Low, "Low", Tint::None, false },
        { Priority::Medium, "Medium", Tint::Today, false },
        { Priority::High, "High", Tint::Late, false },
        { Priority::Highest, "Highest", Tint::Late, false },
    };
    for (const auto& [priority, text, tint, ghost] : priorities) {
        const Chip chip = TaskCardLogic::priorityChip(priority);
        EXPECT_EQ(chip.text, text);
        EXPECT_EQ(chip.iconName, QStringLiteral("flag.fill"));
        EXPECT_EQ(chip.iconTint, tint) << text.toStdString();
        EXPECT_EQ(chip.textTint, Tint::None);
        EXPECT_EQ(chip.ghost, ghost);
    }

    TaskItem repeating;
    repeating.recurrence = RecurrenceRule { QStringLiteral("every week") };
    EXPECT_EQ(TaskCardLogic::repeatChip(repeating),
        (Chip { "every week", Chip::Icon::Symbol, "repeat", Tint::None, Tint::None, false, "Repeats every week" }));
    EXPECT_EQ(TaskCardLogic::repeatChip(TaskItem {}),
        (Chip { "Repeat", Chip::Icon::Symbol, "repeat", Tint::None, Tint::None, true, "Set a repeat in the note" }));

    TaskItem closed;
    closed.status = TaskStatus::done();
    EXPECT_EQ(TaskCardLogic::checkboxName(closed), QStringLiteral("Mark as not done"));
    EXPECT_EQ(TaskCardLogic::checkboxName(TaskItem {}), QStringLiteral("Mark as done"));
    // The checkbox ring shows the priority by tint and by width, and Medium is drawn a little
    // wider than Low.
    EXPECT_EQ(TaskCardLogic::checkboxRing(Priority::Highest).tint, Tint::Late);
    EXPECT_EQ(TaskCardLogic::checkboxRing(Priority::Medium).width, 1.5);
    EXPECT_EQ(TaskCardLogic::checkboxRing(Priority::Low).width, 1.25);
}

TEST(TaskCardLogicTables, PlaceTexts)
{
    const Vault vault { QStringLiteral("v"), QStringLiteral("Vault"), QUrl::fromLocalFile(QStringLiteral("/v")) };
    TaskItem inside;
    inside.sourceFile = QUrl::fromLocalFile(QStringLiteral("/v/Projects/Plan.md"));
    // The texts go from the fullest to the shortest, for a label that shows what it has room for:
    // the path inside the vault, then the file name.
    EXPECT_EQ(TaskCardLogic::placeTexts(inside, vault), (QStringList { "Projects/Plan.md", "Plan.md" }));
    TaskItem outside;
    outside.sourceFile = QUrl::fromLocalFile(QStringLiteral("/elsewhere/Loose.md"));
    // A note outside the vault has no path within it, so the file name takes both places and the
    // list keeps its length.
    EXPECT_EQ(TaskCardLogic::placeTexts(outside, vault), (QStringList { "Loose.md", "Loose.md" }));
    EXPECT_TRUE(TaskCardLogic::placeTexts(inside, std::nullopt).isEmpty());
}

TEST(TaskCardLogicTables, WhenDaysAreCalendarDays)
{
    // Tomorrow is the next calendar day; next week the coming Monday (a week on from a Monday).
    const std::vector<std::tuple<QDate, QDate, QDate>> rows = {
        { QDate(2024, 5, 3), QDate(2024, 5, 4), QDate(2024, 5, 6) }, // Friday
        { QDate(2024, 5, 6), QDate(2024, 5, 7), QDate(2024, 5, 13) }, // Monday
        { QDate(2024, 5, 5), QDate(2024, 5, 6), QDate(2024, 5, 6) }, // Sunday
        { QDate(2024, 3, 30), QDate(2024, 3, 31), QDate(2024, 4, 1) }, // over the spring change
        { QDate(2024, 12, 31), QDate(2025, 1, 1), QDate(2025, 1, 6) },
    };
    // On Sunday 2024-05-05 tomorrow and next week are the same day, 2024-05-06. On a Monday next
    // week is seven days on and never today itself.
    for (const auto& [today, tomorrow, nextWeek] : rows) {
        const TaskCardLogic::WhenDays days = TaskCardLogic::whenDays(today);
        EXPECT_EQ(days.today, today);
        EXPECT_EQ(days.tomorrow, tomorrow);
        EXPECT_EQ(days.nextWeek, nextWeek);
    }
}

} // namespace
} // namespace zembra
