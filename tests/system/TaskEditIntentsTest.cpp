/*
 * Runs the actions that edit a task on real note files and checks the file, the answer and the
 * request to parse the note again. A test indexes a note, takes the task's id, may change the file
 * behind the index, and then runs an action with that id. The table of rows covers exact matches,
 * while separate tests cover missing tasks and fuzzy matches. A fuzzy match is written only when
 * the call brings back the digest of the prompt shown for that very line. The last two tests check
 * the line edit and the date text on their own.
 */
#include "SystemFixture.h"

#include "identity/IdentityText.h"
#include "system/IntentWriteCoordinator.h"
#include "system/TaskEditIntents.h"
#include "system/TaskMutation.h"

#include <unicode/locid.h>

using namespace zembra;
using namespace zembra::test;
namespace Edits = zembra::TaskEditIntents;

namespace {

// A file that can't be opened reads as empty, so comparing it with the expected text fails.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Names a call for run() to make. The pairs share one function: completing and reopening differ in
// a flag, and clearing is setting with no value.
enum class Action { Complete, Reopen, Due, ClearDue, Priority, ClearPriority, Flag, Unflag };

struct EditRow {
    const char* name;
    Action action;
    QString indexed; // the note when the caller saw the task
    int line; // the task's line then
    QString onDisk; // the note when the action runs; empty = as indexed
    // Empty means that the action must not write: the file keeps its text and its modification
    // time, and no parse is requested.
    QString after; // the note afterwards
    // %DATE stands for the due date in long form, which depends on the locale and is filled in
    // when the test runs.
    QString answer; // the dialog, or the failure's message
    bool fails = false;
    QDate due = {};
    TaskPriorityAppEnum priority = TaskPriorityAppEnum::Medium;
};

class TaskEditIntentsTest : public SystemFixture {
protected:
    // Finds the stable id of the task on a line of the note as last indexed. A note that isn't in
    // the table, a line without a task and a task without an id all report a failure and give an
    // empty id.
    QString idAt(const QString& note, int line)
    {
        const TaskBlockPtr block = app.table.value(noteUrl(note));
        for (int task = 0; block && task < block->size(); ++task) {
            if (block->line(task) == line) {
                const auto id = identities.stableID(noteUrl(note), line, block->rawText(task));
                if (id)
                    return *id;
            }
        }
        ADD_FAILURE() << "no task at line " << line;
        return {};
    }

    // Without a confirmed digest the call counts as a first request, which a fuzzy match answers
    // with a prompt.
    IntentOutcome run(Action action, const QString& id, QDate due = {},
        TaskPriorityAppEnum priority = TaskPriorityAppEnum::Medium,
        const std::optional<QString>& confirmed = std::nullopt)
    {
        switch (action) {
        case Action::Complete:
            return Edits::complete(context, identities, id, true, confirmed);
        case Action::Reopen:
            return Edits::complete(context, identities, id, false, confirmed);
        case Action::Due:
            return Edits::setDueDate(context, identities, id, due, confirmed);
        case Action::ClearDue:
            return Edits::setDueDate(context, identities, id, std::nullopt, confirmed);
        case Action::Priority:
            return Edits::setPriority(context, identities, id, priority, confirmed);
        case Action::ClearPriority:
            return Edits::setPriority(context, identities, id, std::nullopt, confirmed);
        case Action::Flag:
            return Edits::setFlag(context, identities, id, true, confirmed);
        case Action::Unflag:
            return Edits::setFlag(context, identities, id, false, confirmed);
        }
        return {};
    }

    // Writes the note as a first and then a second version and indexes both, so the task of `line` is a fuzzy
    // match of the first version's task.
    QString fuzzyTask(const QString& first, const QString& second, int line)
    {
        writeNote(QStringLiteral("Inbox.md"), first);
        indexNotes({ QStringLiteral("Inbox.md") });
        // The id has to come from the first version, because the next indexing replaces that text
        // in the table.
        const QString id = idAt(QStringLiteral("Inbox.md"), line);
        writeNote(QStringLiteral("Inbox.md"), second);
        indexNotes({ QStringLiteral("Inbox.md") });
        // A check on the setup: if the two versions were too far apart or equal, the tests that
        // follow would not reach the prompt.
        EXPECT_EQ(identities.location(id)->provenance, IdentityProvenance::Fuzzy);
        return id;
    }
};

class TaskEditRows : public TaskEditIntentsTest, public ::testing::WithParamInterface<EditRow> { };

TEST_P(TaskEditRows, ChangesOnlyTheTasksLineAndAnswers)
{
    const EditRow& row = GetParam();
    // The id belongs to the indexed text. When a row has an onDisk text, it is written afterwards
    // without indexing, so the action meets a file that differs from what the store remembers.
    const QString path = writeNote(QStringLiteral("Inbox.md"), row.indexed);
    indexNotes({ QStringLiteral("Inbox.md") });
    const QString id = idAt(QStringLiteral("Inbox.md"), row.line);
    if (!row.onDisk.isEmpty())
        writeNote(QStringLiteral("Inbox.md"), row.onDisk);
    // Taken after the last write of the setup, so any difference later comes from the action.
    const QDateTime before = QFileInfo(path).lastModified();

    const IntentOutcome outcome = run(row.action, id, row.due, row.priority);

    // Filled in with the function that the dialogs are expected to agree with, so the row holds
    // under any locale. The date format itself has its own test below.
    const QString expectedAnswer
        = QString(row.answer)
              .replace(QStringLiteral("%DATE"), Edits::longDateText(row.due.isValid() ? row.due : QDate()));
    if (row.fails) {
        // Stops here on another outcome, since the next line reads the failure's message.
        ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
        EXPECT_EQ(outcome.failure->message, expectedAnswer);
    } else {
        ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered) << outcome.dialog.toStdString();
        EXPECT_EQ(outcome.dialog, expectedAnswer);
    }
    // An empty after falls back to the text on disk, or to the indexed one if the file wasn't
    // changed. "WordsEditedElsewhereIsDrift" thus expects the edited line to stay, and
    // "CompleteDone" the indexed line.
    const QString after = row.after.isEmpty() ? (row.onDisk.isEmpty() ? row.indexed : row.onDisk) : row.after;
    EXPECT_EQ(readText(path), after);
    const bool changed = !row.fails && !row.after.isEmpty();
    // A write asks for its note to be parsed exactly once, and a refusal or a no-op doesn't ask at
    // all.
    EXPECT_EQ(app.reparsed, changed ? QList<QUrl> { noteUrl(QStringLiteral("Inbox.md")) } : QList<QUrl> {});
    if (!changed) {
        // Equal text isn't enough: writing the same bytes again would also change the time and
        // wake whatever watches the file.
        EXPECT_EQ(QFileInfo(path).lastModified(), before);
    }
}

const QString kHead = QStringLiteral("# Inbox\n");

// Answers quote the task as it read before the edit, so "FlagHigh" names ⏫ although the file now
// has 🔺. Completing a weekly task due 2024-05-03 adds an open copy due 2024-05-10 right below. A
// done task isn't always a no-op: with ⏫ behind the done date the line is put in order and
// written. The flag is the 🔺 priority, so unflagging leaves 🔼 alone. A status changed elsewhere is
// accepted, changed words are not. Row names become test names and must be unique, without spaces.
INSTANTIATE_TEST_SUITE_P(Rows, TaskEditRows,
    ::testing::Values(
        EditRow { "CompleteOpen", Action::Complete, kHead + "- [ ] Call the plumber 📅 2026-03-05\n- [ ] other\n", 1, {},
            kHead + "- [x] Call the plumber 📅 2026-03-05 ✅ 2024-05-03\n- [ ] other\n",
            QStringLiteral("Completed “Call the plumber 📅 2026-03-05”.") },
        EditRow { "CompleteDone", Action::Complete, kHead + "- [x] Call ✅ 2024-05-01\n", 1, {}, {},
            QStringLiteral("“Call ✅ 2024-05-01” was already done.") },
        EditRow { "CompleteDoneRendersTheLineAgain", Action::Complete, kHead + "- [x] Call #home ✅ 2024-05-01 ⏫\n", 1,
            {}, kHead + "- [x] Call #home ⏫ ✅ 2024-05-01\n", QStringLiteral("Completed “Call #home ✅ 2024-05-01 ⏫”.") },
        EditRow { "CompleteCancelledKeepsNoDoneDate", Action::Complete, kHead + "- [-] Call\n", 1, {},
            kHead + "- [x] Call\n", QStringLiteral("Completed “Call”.") },
        EditRow { "CompleteRecurringAddsTheNextOne", Action::Complete,
            kHead + "- [ ] Water plants 🔁 every week 📅 2024-05-03\nafter\n", 1, {},
            kHead
                + "- [x] Water plants 🔁 every week 📅 2024-05-03 ✅ 2024-05-03\n- [ ] Water plants 🔁 every week 📅 "
                  "2024-05-10\nafter\n",
            QStringLiteral("Completed “Water plants 🔁 every week 📅 2024-05-03”.") },
        EditRow { "CompleteRecurringDone", Action::Complete,
            kHead + "- [x] Water plants 🔁 every week 📅 2024-05-03 ✅ 2024-05-03\n", 1, {}, {},
            QStringLiteral("“Water plants 🔁 every week 📅 2024-05-03 ✅ 2024-05-03” was already done.") },
        EditRow { "CompleteInACrlfNote", Action::Complete, "# Inbox\r\n- [ ] Call\r\n- [ ] Other\r\n", 1, {},
            "# Inbox\r\n- [x] Call ✅ 2024-05-03\r\n- [ ] Other\r\n", QStringLiteral("Completed “Call”.") },
        EditRow { "StatusTickedElsewhereIsNoDrift", Action::Complete, kHead + "- [ ] Call\n", 1, kHead + "- [x] Call\n",
            {}, QStringLiteral("“Call” was already done.") },
        EditRow { "WordsEditedElsewhereIsDrift", Action::Complete, kHead + "- [ ] Call Bob\n", 1,
            kHead + "- [ ] Email Bob tomorrow\n", {},
            QStringLiteral("That task has changed since your Shortcut last saw it. The line now reads “Email Bob "
                           "tomorrow”. Find the task again and retry."),
            true },
        EditRow { "Reopen", Action::Reopen, kHead + "- [x] Call ✅ 2024-05-01\n", 1, {}, kHead + "- [ ] Call\n",
            QStringLiteral("Marked “Call ✅ 2024-05-01” as not done.") },
        EditRow { "ReopenOpen", Action::Reopen, kHead + "- [ ] Call\n", 1, {}, {},
            QStringLiteral("“Call” was already open.") },
        EditRow { "SetDue", Action::Due, kHead + "- [ ] Call 🔼\n", 1, {}, kHead + "- [ ] Call 🔼 📅 2024-06-01\n",
            QStringLiteral("Set “Call 🔼” due %DATE."), false, QDate(2024, 6, 1) },
        EditRow { "SetTheSameDue", Action::Due, kHead + "- [ ] Call 📅 2024-06-01\n", 1, {}, {},
            QStringLiteral("“Call 📅 2024-06-01” already had that due date."), false, QDate(2024, 6, 1) },
        EditRow { "ClearDue", Action::ClearDue, kHead + "- [ ] Call 📅 2024-06-01\n", 1, {}, kHead + "- [ ] Call\n",
            QStringLiteral("Cleared the due date on “Call 📅 2024-06-01”.") },
        EditRow { "ClearMissingDue", Action::ClearDue, kHead + "- [ ] Call\n", 1, {}, {},
            QStringLiteral("“Call” already had that due date.") },
        EditRow { "SetPriority", Action::Priority, kHead + "- [ ] Call\n", 1, {}, kHead + "- [ ] Call 🔽\n",
            QStringLiteral("Set “Call” to low priority."), false, {}, TaskPriorityAppEnum::Low },
        EditRow { "SetTheSamePriority", Action::Priority, kHead + "- [ ] Call ⏫\n", 1, {}, {},
            QStringLiteral("“Call ⏫” already had that priority."), false, {}, TaskPriorityAppEnum::High },
        EditRow { "ClearPriority", Action::ClearPriority, kHead + "- [ ] Call ⏬\n", 1, {}, kHead + "- [ ] Call\n",
            QStringLiteral("Cleared the priority on “Call ⏬”.") },
        EditRow { "FlagHigh", Action::Flag, kHead + "- [ ] Call ⏫\n", 1, {}, kHead + "- [ ] Call 🔺\n",
            QStringLiteral("Flagged “Call ⏫”.") },
        EditRow { "FlagFlagged", Action::Flag, kHead + "- [ ] Call 🔺\n", 1, {}, {},
            QStringLiteral("“Call 🔺” was already flagged.") },
        EditRow { "UnflagFlagged", Action::Unflag, kHead + "- [ ] Call 🔺 📅 2024-06-01\n", 1, {},
            kHead + "- [ ] Call 📅 2024-06-01\n", QStringLiteral("Unflagged “Call 🔺 📅 2024-06-01”.") },
        EditRow { "UnflagKeepsAnotherPriority", Action::Unflag, kHead + "- [ ] Call 🔼\n", 1, {}, {},
            QStringLiteral("“Call 🔼” wasn't flagged.") }),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(TaskEditIntentsTest, MissingTasksAndVaults)
{
    const QString path = writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] Call\n"));
    indexNotes({ QStringLiteral("Inbox.md") });
    const QString id = idAt(QStringLiteral("Inbox.md"), 1);
    // Shared by three causes: an unknown id, a line past the end of the note, and a note that is
    // gone.
    const QString notFound = QStringLiteral("That task no longer exists in your vault.");

    IntentOutcome outcome = run(Action::Complete, QStringLiteral("no-such-id"));
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    EXPECT_EQ(outcome.failure->message, notFound);
    EXPECT_EQ(outcome.failure->caseName, QStringLiteral("taskNotFound"));
    // Opening the app would not bring the task back, so it isn't offered here, unlike in the next
    // case.
    EXPECT_FALSE(outcome.failure->offerContinueInApp);

    // The vault is gone from the app: offer to continue there, and end with the message.
    app.vault.reset();
    // The id is still valid here; the missing vault alone decides the answer.
    outcome = run(Action::Complete, id);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    EXPECT_EQ(outcome.failure->message,
        QStringLiteral("No Obsidian vault is selected. Open Zembra and choose a vault, then try again."));
    EXPECT_TRUE(outcome.failure->offerContinueInApp);
    // Put back so that the next cases fail because of the note and not the vault.
    app.vault = vault;

    // The note shrank under the line, then went away.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox"));
    outcome = run(Action::Complete, id);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    EXPECT_EQ(outcome.failure->message, notFound);
    QFile::remove(path);
    outcome = run(Action::Complete, id);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    EXPECT_EQ(outcome.failure->message, notFound);
    // A failed edit must not create the note again.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(TaskEditIntentsTest, AFuzzyMatchIsChangedOnlyAfterItsPromptWasAccepted)
{
    const QString note = QStringLiteral("- [ ] Write the quarterly report\n- [ ] other\n");
    // One added letter is close enough to be matched to the old task, but no longer exact.
    const QString edited = QStringLiteral("- [ ] Write the quarterly reports\n- [ ] other\n");
    const QString id = fuzzyTask(note, edited, 0);
    const QString path = notePath(QStringLiteral("Inbox.md"));
    const QString prompt = QStringLiteral(
        "Flag “Write the quarterly reports” in Inbox.md? (This task changed since your Shortcut last saw it.)");

    // Without an answer, or with the answer to another prompt: the prompt, nothing written.
    for (const std::optional<QString>& digest :
        { std::optional<QString>(), std::optional<QString>("0123456789abcdef") }) {
        // The unused due date and priority are left at their defaults; flagging ignores both.
        const IntentOutcome asked = run(Action::Flag, id, {}, {}, digest);
        ASSERT_EQ(asked.kind, IntentOutcome::Kind::NeedsConfirmation);
        EXPECT_EQ(asked.dialog, prompt);
        // The digest belongs to the line shown in the prompt. The caller sends it back to say that
        // this prompt was accepted.
        EXPECT_EQ(asked.confirmationDigest, identities.location(id)->verificationDigest);
        EXPECT_EQ(readText(path), edited);
    }

    // Declined: cancelled, untouched, still fuzzy.
    QStringList prompts;
    // The first function runs the action with the digest it is given, and the second plays the
    // user who sees the prompt. Returning false ends the run as cancelled.
    IntentOutcome outcome
        = runConfirming([&](const std::optional<QString>& digest) { return run(Action::Flag, id, {}, {}, digest); },
            [&](const QString& shown) {
                prompts.append(shown);
                return false;
            });
    EXPECT_EQ(outcome.kind, IntentOutcome::Kind::Cancelled);
    EXPECT_EQ(prompts, QStringList { prompt });
    EXPECT_EQ(readText(path), edited);
    // Declining must not settle the match, or the next run would write without asking.
    EXPECT_EQ(identities.location(id)->provenance, IdentityProvenance::Fuzzy);

    // Accepted: written, and the record is exact.
    prompts.clear();
    outcome = runConfirming([&](const std::optional<QString>& digest) { return run(Action::Flag, id, {}, {}, digest); },
        [&](const QString& shown) {
            prompts.append(shown);
            return true;
        });
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    EXPECT_EQ(outcome.dialog, QStringLiteral("Flagged “Write the quarterly reports”."));
    // The repeated call carries the accepted digest and must not prompt a second time.
    EXPECT_EQ(prompts.size(), 1);
    EXPECT_EQ(readText(path), QStringLiteral("- [ ] Write the quarterly reports 🔺\n- [ ] other\n"));
    // An accepted write settles the match, which is why the next run goes ahead without a digest.
    EXPECT_EQ(identities.location(id)->provenance, IdentityProvenance::Exact);

    // A later run asks nothing.
    outcome = run(Action::Complete, id);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    // The quoted line already has 🔺 although indexNotes wasn't called in between, so the flagging
    // run itself must have brought the record up to date.
    EXPECT_EQ(outcome.dialog, QStringLiteral("Completed “Write the quarterly reports 🔺”."));
}

TEST_F(TaskEditIntentsTest, AConfirmedDigestOfAnEarlierLineAsksAgain)
{
    const QString id = fuzzyTask(
        QStringLiteral("- [ ] Write the quarterly report\n"), QStringLiteral("- [ ] Write the quarterly reports\n"), 0);
    // Stands for the answer to a prompt that showed "reports".
    const QString firstDigest = run(Action::Complete, id).confirmationDigest;
    // The line is changed again elsewhere and re-indexed before the repeat call: the old answer no longer counts.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Write the quarterly report!\n"));
    indexNotes({ QStringLiteral("Inbox.md") });
    // If the new text counted as exact, the repeat would write without asking and the test would
    // prove nothing.
    ASSERT_EQ(identities.location(id)->provenance, IdentityProvenance::Fuzzy);
    const IntentOutcome again = run(Action::Complete, id, {}, {}, firstDigest);
    ASSERT_EQ(again.kind, IntentOutcome::Kind::NeedsConfirmation);
    // The new prompt has a digest of its own, so accepting it approves the line as it reads now.
    EXPECT_NE(again.confirmationDigest, firstDigest);
    EXPECT_EQ(readText(notePath(QStringLiteral("Inbox.md"))), QStringLiteral("- [ ] Write the quarterly report!\n"));
}

TEST(TaskMutationApply, StaysOnItsLine)
{
    const QString text = QStringLiteral("# H\n- [ ] twin\n- [ ] twin\nplain\n");
    const QDate today(2024, 5, 3);
    auto done = TaskMutation::apply(TaskMutation::Edit::completion(true), text, 2, today);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, QStringLiteral("# H\n- [ ] twin\n- [x] twin ✅ 2024-05-03\nplain\n"));
    const auto plain = TaskMutation::apply(TaskMutation::Edit::completion(true), text, 3, today);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), TaskWriter::WriteError::notATaskLine(3));
    const auto past = TaskMutation::apply(TaskMutation::Edit::setPriority(Priority::High), text, 9, today);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), TaskWriter::WriteError::lineNotFound(9));
}

TEST(TaskEditIntentsText, LongDateInTheLocalesStyle)
{
    UErrorCode status = U_ZERO_ERROR;
    // ICU's default locale is shared by the whole process, so it is put back for the tests that
    // run afterwards.
    const icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // A non-fatal check, so the locale is restored even when the text differs.
    EXPECT_EQ(Edits::longDateText(QDate(2024, 6, 1)), QStringLiteral("June 1, 2024"));
    icu::Locale::setDefault(saved, status);
}

} // namespace
