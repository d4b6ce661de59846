/*
 * Checks undo and redo of note edits against real files in the vaults that EditFixture opens. An
 * edit or pushUndoStep puts a step on the undo stack, with one snapshot for each note it touched.
 * performUndoRedo(true) writes the older texts back and moves the step to the redo stack, and
 * performUndoRedo(false) does the reverse. If a note no longer holds the text the step expects,
 * nothing is written, the step stays where it was and lastError names the note. The work finishes
 * later than the call, so the tests drain before they look at files or stacks.
 */
#include "EditFixture.h"

#include <QDir>
#include <QSignalSpy>

using namespace zembra;
using namespace zembra::test;

namespace {

const QString kA = QStringLiteral("a.md");
const QString kB = QStringLiteral("b.md");

TEST_F(EditFixture, UndoAndRedoOfATick)
{
    const QString before = QStringLiteral("- [ ] a\n");
    const QString ticked = QStringLiteral("- [x] a ✅ 2024-05-03\n");
    AppState& s = open({ { kA, before } });
    s.editor().toggleCompletion(task(kA, 0));
    drain();
    ASSERT_EQ(note(kA), ticked);
    // Kept to show that redo brings back this very step and doesn't record a new one.
    const QUuid id = *s.editor().lastUndoStepID();

    s.editor().performUndoRedo(true);
    // The flag is already set when the call returns, before the file has been written.
    EXPECT_TRUE(s.editor().isRestoringFiles());
    drain();
    EXPECT_FALSE(s.editor().isRestoringFiles());
    EXPECT_EQ(note(kA), before);
    EXPECT_FALSE(s.editor().canUndo());
    EXPECT_TRUE(s.editor().canRedo());
    EXPECT_TRUE(tableHas(kA, QStringLiteral("a")));
    ASSERT_EQ(s.editor().redoStack().size(), 1);
    // The second field is the text a redo will write, and the third is the text the note has to
    // hold for that. Undo has swapped the two.
    EXPECT_EQ(s.editor().redoStack()[0].files, (QList<NoteEditor::EditSnapshot> { { url(kA), ticked, before } }));

    s.editor().performUndoRedo(false);
    drain();
    EXPECT_EQ(note(kA), ticked);
    EXPECT_EQ(s.editor().lastUndoStepID(), id); // the same step, back on top
    EXPECT_TRUE(s.editor().canUndo());
    EXPECT_FALSE(s.editor().canRedo());
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

TEST_F(EditFixture, UndoWithNothingToUndoOnlyTogglesRestoring)
{
    AppState& s = open({ { kA, QStringLiteral("- [ ] a\n") } });
    QSignalSpy restoring(&s.editor(), &NoteEditor::isRestoringFilesChanged);
    s.editor().performUndoRedo(true);
    drain();
    // Once on and once off, even though there was no step to restore.
    EXPECT_EQ(restoring.count(), 2);
    EXPECT_FALSE(s.editor().isRestoringFiles());
    EXPECT_EQ(note(kA), QStringLiteral("- [ ] a\n"));
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

TEST_F(EditFixture, UndoIsRefusedWhenTheNoteChangedSince)
{
    AppState& s = open({ { kA, QStringLiteral("- [ ] a\n") } });
    s.editor().toggleCompletion(task(kA, 0));
    drain();
    const QString theirs = QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] theirs\n");
    writeFile(kA, theirs);
    // The second round shows that a refused undo uses nothing up: the step is still there and
    // fails with the same sentence.
    for (int attempt = 0; attempt < 2; ++attempt) {
        s.editor().performUndoRedo(true);
        drain();
        EXPECT_EQ(note(kA), theirs);
        EXPECT_EQ(s.editor().lastError(), QStringLiteral("Couldn't undo: a.md changed outside the app."));
        EXPECT_EQ(s.editor().undoStack().size(), 1); // still there, the next undo fails the same way
        EXPECT_TRUE(s.editor().canUndo());
    }
    // The same for a redo whose note changed after the undo.
    writeFile(kA, QStringLiteral("- [x] a ✅ 2024-05-03\n"));
    // The note holds the expected text again, so the step refused twice above now goes through.
    s.editor().performUndoRedo(true);
    drain();
    ASSERT_EQ(s.editor().redoStack().size(), 1);
    writeFile(kA, QStringLiteral("- [ ] a edited\n"));
    // Clears the old message, so the one checked below has to come from the redo.
    s.editor().dismissError();
    s.editor().performUndoRedo(false);
    drain();
    EXPECT_EQ(note(kA), QStringLiteral("- [ ] a edited\n"));
    EXPECT_EQ(s.editor().lastError(), QStringLiteral("Couldn't redo: a.md changed outside the app."));
    EXPECT_EQ(s.editor().redoStack().size(), 1);
}

TEST_F(EditFixture, AStepOfTwoNotesIsCheckedWholeAndTurnedAround)
{
    AppState& s = open({ { kA, QStringLiteral("A2\n") }, { kB, QStringLiteral("B2\n") } });
    // This only records the step. The notes were opened with the newer texts already in them, as
    // if the edit had been made.
    s.editor().pushUndoStep({ { url(kA), QStringLiteral("A1\n"), QStringLiteral("A2\n") },
        { url(kB), QStringLiteral("B1\n"), QStringLiteral("B2\n") } });

    // b.md was edited elsewhere: neither note is written.
    writeFile(kB, QStringLiteral("B3\n"));
    s.editor().performUndoRedo(true);
    drain();
    // a.md matched its snapshot and is still untouched, so all notes of a step are checked before
    // the first one is written.
    EXPECT_EQ(note(kA), QStringLiteral("A2\n"));
    EXPECT_EQ(note(kB), QStringLiteral("B3\n"));
    EXPECT_EQ(s.editor().lastError(), QStringLiteral("Couldn't undo: b.md changed outside the app."));

    writeFile(kB, QStringLiteral("B2\n"));
    s.editor().performUndoRedo(true);
    drain();
    EXPECT_EQ(note(kA), QStringLiteral("A1\n"));
    EXPECT_EQ(note(kB), QStringLiteral("B1\n"));
    ASSERT_EQ(s.editor().redoStack().size(), 1);
    // Reversed order, each snapshot turned around.
    EXPECT_EQ(s.editor().redoStack()[0].files,
        (QList<NoteEditor::EditSnapshot> { { url(kB), QStringLiteral("B2\n"), QStringLiteral("B1\n") },
            { url(kA), QStringLiteral("A2\n"), QStringLiteral("A1\n") } }));
    s.editor().performUndoRedo(false);
    drain();
    EXPECT_EQ(note(kA), QStringLiteral("A2\n"));
    EXPECT_EQ(note(kB), QStringLiteral("B2\n"));
}

// b.md cannot be saved after a.md was written (its new file vanishes before the replace): a.md is put back when
// nobody touched it since, else named in the sentence.
TEST_F(EditFixture, APartlyWrittenStepIsRolledBack)
{
    struct Row {
        const char* name;
        // Whether a.md gets another text between its own write and the failure of b.md.
        bool aChangedMeanwhile;
        QString sentence;
        QString aAfter;
    };
    const Row rows[] = {
        { "put back", false, QStringLiteral("Couldn't undo: couldn't save b.md."), QStringLiteral("A2\n") },
        { "changed after the write", true, QStringLiteral("Couldn't undo: couldn't save b.md. a.md stayed undone."),
            QStringLiteral("A9\n") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts with a new app state, so no step or error is left from the row before.
        state.reset();
        open({ { kA, QStringLiteral("A2\n") }, { kB, QStringLiteral("B2\n") } });
        AppState& s = *state;
        s.editor().pushUndoStep({ { url(kA), QStringLiteral("A1\n"), QStringLiteral("A2\n") },
            { url(kB), QStringLiteral("B1\n"), QStringLiteral("B2\n") } });
        const QString folder = vault.path.toLocalFile();
        const QString a = path(kA);
        // The callback captures by value, but copies of a shared_ptr point to the same counter, so
        // the count carries on from write to write.
        auto writes = std::make_shared<int>(0);
        onEveryWrite([=, changeA = row.aChangedMeanwhile] {
            // Acts on the second write alone, which is b.md's. Later writes, such as the one that
            // puts a.md back, go through as well.
            if (++*writes != 2)
                return; // a.md's write goes through
            // With A9 in the file, a.md no longer holds what the undo wrote. Putting A2 back would
            // destroy the newer text, so it has to stay.
            if (changeA)
                saveFromElsewhere(a, QStringLiteral("A9\n"));
            // The new file's name starts with a dot, so without QDir::Hidden the listing would
            // leave it out.
            for (const QString& name :
                QDir(folder).entryList({ QStringLiteral(".b.md.zmb-*") }, QDir::Hidden | QDir::Files))
                QFile::remove(folder + u'/' + name);
        });
        s.editor().performUndoRedo(true);
        drain();
        // Takes the callback away, so it can't disturb the writes of the next row.
        onEveryWrite({});
        EXPECT_EQ(s.editor().lastError(), row.sentence);
        EXPECT_EQ(note(kA), row.aAfter);
        EXPECT_EQ(note(kB), QStringLiteral("B2\n"));
        // A failed step counts as not undone, even in the row where a.md stayed undone, so it
        // isn't moved to the redo stack.
        EXPECT_EQ(s.editor().undoStack().size(), 1);
        EXPECT_TRUE(s.editor().redoStack().isEmpty());
        EXPECT_FALSE(s.editor().isRestoringFiles());
    }
}

TEST_F(EditFixture, OnlyTheNewestFiftyStepsAreKept)
{
    AppState& s = open({});
    QList<QUuid> ids;
    // Step i would turn the text i + 1 back into i. The 51st push drops the oldest step, so the
    // stack runs from ids[1] to ids[50].
    for (int i = 0; i < 51; ++i)
        ids.append(s.editor().pushUndoStep({ { url(kA), QString::number(i), QString::number(i + 1) } }));
    ASSERT_EQ(s.editor().undoStack().size(), 50);
    EXPECT_EQ(s.editor().undoStack().first().id, ids[1]);
    EXPECT_EQ(s.editor().undoStack().last().id, ids[50]);
}

TEST_F(EditFixture, ASecondRequestWhileRestoringIsIgnoredAndANewEditEmptiesRedo)
{
    AppState& s = open({ { kA, QStringLiteral("- [ ] a\n- [ ] b\n") } });
    s.editor().toggleCompletion(task(kA, 0));
    drain();
    s.editor().toggleCompletion(task(kA, 1));
    drain();
    ASSERT_EQ(s.editor().undoStack().size(), 2);

    s.editor().performUndoRedo(true);
    s.editor().performUndoRedo(true); // ignored, not queued
    drain();
    EXPECT_EQ(note(kA), QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] b\n"));
    EXPECT_EQ(s.editor().undoStack().size(), 1);
    EXPECT_EQ(s.editor().redoStack().size(), 1);

    // An undo asked for right after an edit undoes that edit: the step is chosen after it is recorded.
    s.editor().setPriority(task(kA, 1), Priority::High);
    // The edit has been asked for but not yet recorded, so the older redo step is still there at
    // this point.
    EXPECT_TRUE(s.editor().canRedo());
    s.editor().performUndoRedo(true);
    drain();
    EXPECT_EQ(note(kA), QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] b\n"));
    EXPECT_EQ(s.editor().redoStack().size(), 1); // the priority step; the older redo went with the new edit
    // content is what a redo would write, here the text with the priority mark, which shows that
    // the undo took back the new edit and not the tick.
    EXPECT_EQ(s.editor().redoStack()[0].files[0].content, QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] b ⏫\n"));
}

// A step keeps the vault it was made in: a tick in vault 1 is undone and redone there while vault 2 is shown, and a
// step that can no longer be restored is refused and stays on top.
struct VaultSwitchRow {
    const char* name;
    // What happens to the note in the first vault after the switch and before the undo.
    enum { Nothing, NoteChanged, NoteGone } meanwhile;
    // The expected error. An empty optional means that both the undo and the redo have to succeed.
    std::optional<QString> sentence;
};

class UndoAcrossAVaultSwitch : public EditFixture, public ::testing::WithParamInterface<VaultSwitchRow> { };

TEST_P(UndoAcrossAVaultSwitch, RestoresInTheStepsVault)
{
    const VaultSwitchRow& row = GetParam();
    const QString before = QStringLiteral("- [ ] a\n");
    const QString ticked = QStringLiteral("- [x] a ✅ 2024-05-03\n");
    AppState& s = open({ { kA, before } });
    // Copied, together with the path below, before the fixture's vault is replaced by the second
    // one.
    const Vault first = vault;
    const QString inFirst = path(kA);
    const auto noteInFirst = [&inFirst] {
        QFile f(inFirst);
        // The marker keeps a file that can't be opened apart from an empty note.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    };
    s.editor().toggleCompletion(task(kA, 0));
    drain();
    ASSERT_EQ(noteInFirst(), ticked);
    const QUuid id = *s.editor().lastUndoStepID();

    vault = addVault(QStringLiteral("w"), { { kB, QStringLiteral("- [ ] b\n") } });
    s.selectVault(vault);
    // The new vault is loaded in the background, so the test settles repeatedly, for up to ten
    // seconds, until b.md's task is in the table.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return tableHas(kB, QStringLiteral("b"));
        },
        10000));
    if (row.meanwhile == VaultSwitchRow::NoteChanged)
        saveFromElsewhere(inFirst, QStringLiteral("- [x] a ✅ 2024-05-03\n- [ ] theirs\n"));
    if (row.meanwhile == VaultSwitchRow::NoteGone)
        QFile::remove(inFirst);

    s.editor().performUndoRedo(true);
    drain();
    // Restoring a note of the first vault must not switch the app back to it.
    EXPECT_EQ(s.selectedVault()->id, vault.id);
    EXPECT_EQ(s.editor().lastError(), row.sentence);
    if (row.sentence) {
        ASSERT_EQ(s.editor().undoStack().size(), 1); // refused, still on top
        EXPECT_EQ(s.editor().lastUndoStepID(), id);
        EXPECT_TRUE(s.editor().redoStack().isEmpty());
        // A refused step never reached the redo stack, so the checks below don't apply to it.
        return;
    }
    EXPECT_EQ(noteInFirst(), before);
    // Vault 1's note is not parsed into the vault shown.
    EXPECT_FALSE(s.tasksByFile().contains(noteURL(first, kA)));
    EXPECT_TRUE(tableHas(kB, QStringLiteral("b")));
    ASSERT_EQ(s.editor().redoStack().size(), 1);
    // The step takes its vault folder along to the redo stack, so the redo below finds the first
    // vault while the second is still shown.
    EXPECT_EQ(s.editor().redoStack()[0].vaultFolder, first.path);

    s.editor().performUndoRedo(false);
    drain();
    EXPECT_EQ(noteInFirst(), ticked);
    EXPECT_EQ(s.editor().lastUndoStepID(), id);
    EXPECT_EQ(s.editor().lastError(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Vaults, UndoAcrossAVaultSwitch,
    ::testing::Values(VaultSwitchRow { "Restored", VaultSwitchRow::Nothing, std::nullopt },
        VaultSwitchRow { "ChangedElsewhere", VaultSwitchRow::NoteChanged,
            QStringLiteral("Couldn't undo: a.md changed outside the app.") },
        VaultSwitchRow { "NoteGone", VaultSwitchRow::NoteGone, QStringLiteral("Couldn't undo: couldn't read a.md.") }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
