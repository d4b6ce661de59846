/*
 * Runs NoteTransaction's edit, move and restore on real files in a temp folder, with interference
 * from another program placed at exact writes. The fixture's hook counts a note's writes and then
 * calls the test's own callback, which saves a note or makes it read-only between the
 * transaction's read and its write. Three tables feed their rows to one test body apiece: a row
 * gives the limits and the interference, and the body compares the result, the error and the texts
 * left on disk.
 */
#include "state/NoteTransaction.h"

#include "support/TempVault.h"

#include <QFile>
#include <QHash>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace zembra::test {
namespace {

using namespace NoteTransaction;

// Transactions over real notes in a temp folder. Another program is played at the transaction's writes: the hook
// runs `atWrite` with the note's URL and how many writes of that note came before.
class NoteTransactionTest : public ::testing::Test {
protected:
    // The count goes up first but the callback gets the value from before, so a note's first write
    // arrives as 0 and its second as 1. Counts are kept per URL, so the writes of one note don't
    // shift the numbers of another.
    NoteTransactionTest()
    {
        NoteTransaction::testing::setBeforeWrite([this](const QUrl& url) {
            const int earlier = writes[url]++;
            if (atWrite)
                atWrite(url, earlier);
        });
    }
    // The hook's lambda holds this fixture's address, so it is replaced by an empty function
    // before the members go; a later write would otherwise call into a destroyed object.
    ~NoteTransactionTest() override { NoteTransaction::testing::setBeforeWrite({}); }

    QUrl url(const QString& file) const { return QUrl::fromLocalFile(vault.filePath(file)); }
    QUrl folder() const { return QUrl::fromLocalFile(vault.path()); }
    void save(const QString& file, const QString& text) const { vault.writeText(file, text); }
    QString note(const QString& file) const { return QString::fromUtf8(vault.read(file)); }
    void setReadOnly(const QString& file) const { ::chmod(QFile::encodeName(vault.filePath(file)).constData(), 0444); }

    TempVault vault;
    QHash<QUrl, int> writes;
    std::function<void(const QUrl& url, int earlier)> atWrite;
};

// ---- One note: the number of attempts, the check before each, the newer save the retry works on

struct EditRow {
    const char* name;
    int attempts;
    int otherSaves; // another program saves the note before each of the first writes
    bool readAgain;
    bool lockedSave; // the other program's saves hold a line the check refuses
    bool written;
    int writesTried;
};

class EditTable : public NoteTransactionTest, public ::testing::WithParamInterface<EditRow> { };

TEST_P(EditTable, AttemptsAndChecks)
{
    const EditRow& row = GetParam();
    const QString file = QStringLiteral("n.md");
    save(file, QStringLiteral("first\n"));
    const auto theirs = [&row](int n) {
        return QStringLiteral("theirs %1\n").arg(n) + (row.lockedSave ? QStringLiteral("locked\n") : QString());
    };
    // The save comes after the transaction has read the note and before it writes, which makes the
    // write a conflict. With one save and two attempts, `earlier` 0 puts "theirs 1" on disk,
    // `earlier` 1 leaves it alone and the second write goes through.
    atWrite = [&](const QUrl&, int earlier) {
        if (earlier < row.otherSaves)
            save(file, theirs(earlier + 1));
    };

    Edit<QString> edit;
    edit.url = url(file);
    edit.vaultFolder = folder();
    edit.attempts = row.attempts;
    edit.readAgainOnConflict = row.readAgain;
    edit.check = [](const QString& text) -> Expected<void, QString> {
        if (text.contains(QStringLiteral("locked")))
            return unexpected(QStringLiteral("refused"));
        return {};
    };
    edit.transform = [](const QString& text) -> Expected<QString, QString> { return text + QStringLiteral("mine\n"); };
    QStringList afterWrites;
    edit.afterWrite = [&](const QString& written) { afterWrites.append(written); };

    const auto done = NoteTransaction::edit(edit);
    EXPECT_EQ(writes.value(url(file)), row.writesTried);
    // The newest text on disk apart from this edit: the other program saves once per write until
    // its saves or the edit's tries run out. Three tries with two saves give min(2, 3) = 2, so
    // "theirs 2".
    const QString lastSeen
        = row.otherSaves == 0 ? QStringLiteral("first\n") : theirs(std::min(row.otherSaves, row.writesTried));
    if (row.written) {
        ASSERT_TRUE(done.hasValue());
        EXPECT_TRUE(done->changed);
        EXPECT_EQ(done->before, lastSeen);
        EXPECT_EQ(done->after, lastSeen + QStringLiteral("mine\n"));
        EXPECT_EQ(note(file), done->after);
        EXPECT_EQ(afterWrites, QStringList { done->after });
        return;
    }
    ASSERT_FALSE(done.hasValue());
    EXPECT_TRUE(afterWrites.isEmpty());
    EXPECT_EQ(note(file), lastSeen); // nothing of this edit, the other program's save kept
    if (row.lockedSave) {
        EXPECT_EQ(std::get<QString>(done.error()), QStringLiteral("refused"));
    } else {
        EXPECT_TRUE(isConflict(done.error()));
    }
}

// The first six rows come in pairs around the limit: n attempts succeed after n - 1 conflicts and
// fail after n. The last two turn on the new read after a conflict, which must end the same way,
// and a check that stops the retry before its write, so three attempts try one.
INSTANTIATE_TEST_SUITE_P(Edit, EditTable,
    ::testing::Values(EditRow { "OneAttemptNoConflict", 1, 0, false, false, true, 1 },
        EditRow { "OneAttemptOneConflict", 1, 1, false, false, false, 1 },
        EditRow { "TwoAttemptsOneConflict", 2, 1, false, false, true, 2 },
        EditRow { "TwoAttemptsTwoConflicts", 2, 2, false, false, false, 2 },
        EditRow { "ThreeAttemptsTwoConflicts", 3, 2, false, false, true, 3 },
        EditRow { "ThreeAttemptsThreeConflicts", 3, 3, false, false, false, 3 },
        EditRow { "NewReadAfterAConflict", 2, 1, true, false, true, 2 },
        EditRow { "CheckRefusesTheNewerSave", 3, 1, false, true, false, 1 }),
    [](const auto& row) { return std::string(row.param.name); });

// The steps share one Edit and one write count, so the expected count runs on from step to step: 0
// for the unchanged text, 1 once unchanged text is to be written, still 1 after the refusal.
TEST_F(NoteTransactionTest, ACheckOrTransformThatRefusesOrChangesNothingWritesNothing)
{
    const QString file = QStringLiteral("n.md");
    save(file, QStringLiteral("text\n"));
    Edit<QString> edit;
    edit.url = url(file);
    edit.vaultFolder = folder();
    edit.transform = [](const QString& text) -> Expected<QString, QString> { return text; };

    auto done = NoteTransaction::edit(edit);
    ASSERT_TRUE(done.hasValue());
    EXPECT_FALSE(done->changed);
    EXPECT_EQ(writes.value(url(file)), 0);

    edit.writeUnchanged = true; // plan jobs write the line even when it comes back the same
    done = NoteTransaction::edit(edit);
    ASSERT_TRUE(done.hasValue());
    EXPECT_TRUE(done->changed);
    EXPECT_EQ(writes.value(url(file)), 1);

    // `writeUnchanged` is still on, so the refusal alone keeps the count at 1.
    edit.check = [](const QString&) -> Expected<void, QString> { return unexpected(QStringLiteral("no")); };
    done = NoteTransaction::edit(edit);
    ASSERT_FALSE(done.hasValue());
    EXPECT_EQ(std::get<QString>(done.error()), QStringLiteral("no"));
    EXPECT_EQ(writes.value(url(file)), 1);

    edit.url = url(QStringLiteral("missing.md"));
    edit.check = {};
    done = NoteTransaction::edit(edit);
    ASSERT_FALSE(done.hasValue());
    EXPECT_TRUE(std::get<SafeFileWriter::Error>(done.error()).isIo());
}

// ---- A block from one note into another

struct MoveRow {
    const char* name;
    // Further tries of the source write after a conflict, while the copy stays in the target.
    int sourceRetries;
    // Whole new rounds, with both notes read again, once the retries are used up.
    int restarts;
    int sourceSaves; // another program saves the source before each of its first writes
    bool dropsTheTask; // those saves no longer hold the task
    bool targetSaved; // another program saves the target just before the copy is taken back
    // TakenBack means the move failed and the target is as before. CopyStayed means it failed too,
    // but the target was saved meanwhile, so the copy is left in it rather than the other save
    // overwritten.
    enum { Moved, TakenBack, CopyStayed } expected;
    QString source; // the source afterwards
};

class MoveTable : public NoteTransactionTest, public ::testing::WithParamInterface<MoveRow> { };

// The copy goes into the target before the task leaves the source, so a failure between the two
// writes leaves the task in both notes and not in neither. The rows vary what follows such a
// failure: a retry, a restart, or taking the copy back.
TEST_P(MoveTable, TargetFirstThenSource)
{
    const MoveRow& row = GetParam();
    const QString from = QStringLiteral("from.md");
    const QString to = QStringLiteral("to.md");
    const QString task = QStringLiteral("- [ ] task\n");
    const QString targetBefore = QStringLiteral("- [ ] t\n");
    const QString targetTheirs = QStringLiteral("- [ ] t\n- [ ] task\n- [ ] theirs\n");
    save(from, QStringLiteral("- [ ] keep\n") + task);
    save(to, targetBefore);
    const auto sourceSave = [&](int n) {
        return QStringLiteral("- [ ] keep\n") + (row.dropsTheTask ? QString() : task)
            + QStringLiteral("- [ ] theirs %1\n").arg(n);
    };
    atWrite = [&](const QUrl& note, int earlier) {
        if (note == url(from) && earlier < row.sourceSaves)
            save(from, sourceSave(earlier + 1));
        // The target's write 0 puts the copy in. In the row that sets `targetSaved` there is no
        // restart, so write 1 is the take-back, and saving right before it makes that write
        // conflict.
        if (note == url(to) && earlier == 1 && row.targetSaved)
            save(to, targetTheirs);
    };

    Move<QString> move;
    move.source = url(from);
    move.target = url(to);
    move.vaultFolder = folder();
    move.sourceRetries = row.sourceRetries;
    move.restarts = row.restarts;
    move.check = [&](const QString& text) -> Expected<void, QString> {
        if (!text.contains(task))
            return unexpected(QStringLiteral("gone"));
        return {};
    };
    move.transform = [&](const QString& source, const QString& target) -> Expected<MovedTexts, QString> {
        QString rest = source;
        rest.remove(task);
        return MovedTexts { rest, target + task };
    };

    const auto moved = NoteTransaction::move(move);
    EXPECT_EQ(note(from), row.source);
    switch (row.expected) {
    case MoveRow::Moved:
        ASSERT_TRUE(moved.hasValue());
        EXPECT_EQ(note(to), targetBefore + task);
        EXPECT_EQ(moved->source.after, row.source);
        // The undo snapshot's text is the source as it was when the block left it: another program's save.
        EXPECT_EQ(moved->source.before,
            row.sourceSaves == 0 ? QStringLiteral("- [ ] keep\n") + task : sourceSave(row.sourceSaves));
        // Also true after a restart: the second round must read the target without the copy from
        // the first.
        EXPECT_EQ(moved->target.before, targetBefore);
        break;
    case MoveRow::TakenBack:
        ASSERT_FALSE(moved.hasValue());
        EXPECT_EQ(note(to), targetBefore);
        EXPECT_FALSE(moved.error().copyStayed);
        ASSERT_TRUE(moved.error().takeBack.has_value());
        EXPECT_TRUE(*moved.error().takeBack);
        EXPECT_EQ(moved.error().url, url(from));
        if (row.dropsTheTask) {
            EXPECT_EQ(std::get<QString>(moved.error().cause), QStringLiteral("gone"));
        } else {
            EXPECT_TRUE(isConflict(moved.error().cause));
        }
        break;
    case MoveRow::CopyStayed:
        ASSERT_FALSE(moved.hasValue());
        EXPECT_EQ(note(to), targetTheirs);
        EXPECT_TRUE(moved.error().copyStayed);
        ASSERT_TRUE(moved.error().takeBack.has_value());
        EXPECT_EQ(moved.error().takeBack->result, PutBack::WriteFailed);
        break;
    }
}

// `sourceRetries` 1 allows two source writes. One save before them costs the first, and the retry
// removes the task from that save; two saves cost both, so the copy is taken back and "theirs 2"
// stays with its task. With no retries and one restart, the first round's conflict leads to a
// second round that reads "theirs 1" and succeeds.
INSTANTIATE_TEST_SUITE_P(Move, MoveTable,
    ::testing::Values(
        MoveRow { "NoOtherProgram", 1, 0, 0, false, false, MoveRow::Moved, QStringLiteral("- [ ] keep\n") },
        MoveRow { "SourceSavedOnceRetriedOnTheSave", 1, 0, 1, false, false, MoveRow::Moved,
            QStringLiteral("- [ ] keep\n- [ ] theirs 1\n") },
        MoveRow { "SourceSavedTwiceCopyTakenBack", 1, 0, 2, false, false, MoveRow::TakenBack,
            QStringLiteral("- [ ] keep\n- [ ] task\n- [ ] theirs 2\n") },
        MoveRow { "TaskGoneFromTheSaveCopyTakenBack", 1, 0, 1, true, false, MoveRow::TakenBack,
            QStringLiteral("- [ ] keep\n- [ ] theirs 1\n") },
        MoveRow { "TargetSavedBeforeTheTakeBackCopyStays", 1, 0, 2, false, true, MoveRow::CopyStayed,
            QStringLiteral("- [ ] keep\n- [ ] task\n- [ ] theirs 2\n") },
        MoveRow { "NoRetryButARestartFromNewReads", 0, 1, 1, false, false, MoveRow::Moved,
            QStringLiteral("- [ ] keep\n- [ ] theirs 1\n") }),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Several notes put back

struct RestoreRow {
    const char* name;
    QString verb;
    enum { None, BChangedBefore, BGone, BSavedAtItsWrite, BReadOnlyAtItsWrite, BReadOnlyAndAChanged } trouble;
    QString sentence; // empty: restored
    QString a; // a.md afterwards
    QString b;
};

class RestoreTable : public NoteTransactionTest, public ::testing::WithParamInterface<RestoreRow> { };

// The notes are checked together before the first write, so a b.md that is already wrong leaves
// a.md untouched. Trouble at b's own write comes too late for that, and a.md has to be returned to
// the text it had.
TEST_P(RestoreTable, CheckedWholeAndPutBackOnFailure)
{
    const RestoreRow& row = GetParam();
    const QString a = QStringLiteral("a.md");
    const QString b = QStringLiteral("b.md");
    save(a, QStringLiteral("A2\n"));
    save(b, QStringLiteral("B2\n"));
    if (row.trouble == RestoreRow::BChangedBefore)
        save(b, QStringLiteral("B3\n"));
    if (row.trouble == RestoreRow::BGone)
        QFile::remove(vault.filePath(b));
    // Acts at b's first write alone. a.md holds "A1" by then; saving "A9" over it stops the
    // restore from returning it to "A2", as that would lose the newer save.
    atWrite = [&](const QUrl& note, int earlier) {
        if (note != url(b) || earlier != 0)
            return;
        if (row.trouble == RestoreRow::BSavedAtItsWrite)
            save(b, QStringLiteral("B9\n"));
        if (row.trouble == RestoreRow::BReadOnlyAtItsWrite || row.trouble == RestoreRow::BReadOnlyAndAChanged)
            setReadOnly(b);
        if (row.trouble == RestoreRow::BReadOnlyAndAChanged)
            save(a, QStringLiteral("A9\n"));
    };

    // A snapshot gives the text to put back and then the text the note must hold now: a.md goes
    // from "A2" to "A1".
    const QList<EditSnapshot> snapshots { { url(a), QStringLiteral("A1\n"), QStringLiteral("A2\n") },
        { url(b), QStringLiteral("B1\n"), QStringLiteral("B2\n") } };
    const auto restored = NoteTransaction::restore(snapshots, folder());
    if (row.sentence.isEmpty()) {
        ASSERT_TRUE(restored.hasValue());
        EXPECT_EQ(*restored, (QList<QString> { QStringLiteral("A2\n"), QStringLiteral("B2\n") }));
    } else {
        ASSERT_FALSE(restored.hasValue());
        EXPECT_EQ(restored.error().message(row.verb), row.sentence);
    }
    EXPECT_EQ(note(a), row.a);
    if (row.trouble != RestoreRow::BGone) {
        EXPECT_EQ(note(b), row.b);
    }
}

// An a.md at "A2" has two causes: it was not written, where b.md failed the check beforehand, or
// it went to "A1" and back, where b's write failed. In the last two rows it stays at "A9", and the
// sentence then names it with the word that fits the verb.
INSTANTIATE_TEST_SUITE_P(Restore, RestoreTable,
    ::testing::Values(RestoreRow { "Restored", QStringLiteral("undo"), RestoreRow::None, {}, QStringLiteral("A1\n"),
                          QStringLiteral("B1\n") },
        RestoreRow { "SecondNoteChangedNothingWritten", QStringLiteral("undo"), RestoreRow::BChangedBefore,
            QStringLiteral("Couldn't undo: b.md changed outside the app."), QStringLiteral("A2\n"),
            QStringLiteral("B3\n") },
        RestoreRow { "SecondNoteGoneNothingWritten", QStringLiteral("redo"), RestoreRow::BGone,
            QStringLiteral("Couldn't redo: couldn't read b.md."), QStringLiteral("A2\n"), {} },
        RestoreRow { "SecondNoteSavedAtItsWriteFirstPutBack", QStringLiteral("redo"), RestoreRow::BSavedAtItsWrite,
            QStringLiteral("Couldn't redo: b.md changed outside the app."), QStringLiteral("A2\n"),
            QStringLiteral("B9\n") },
        RestoreRow { "SecondNoteUnwritableFirstPutBack", QStringLiteral("undo"), RestoreRow::BReadOnlyAtItsWrite,
            QStringLiteral("Couldn't undo: couldn't save b.md."), QStringLiteral("A2\n"), QStringLiteral("B2\n") },
        RestoreRow { "FirstChangedSinceItsWriteStaysUndone", QStringLiteral("undo"), RestoreRow::BReadOnlyAndAChanged,
            QStringLiteral("Couldn't undo: couldn't save b.md. a.md stayed undone."), QStringLiteral("A9\n"),
            QStringLiteral("B2\n") },
        RestoreRow { "FirstChangedSinceItsWriteStaysRedone", QStringLiteral("redo"), RestoreRow::BReadOnlyAndAChanged,
            QStringLiteral("Couldn't redo: couldn't save b.md. a.md stayed redone."), QStringLiteral("A9\n"),
            QStringLiteral("B2\n") }),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace zembra::test
