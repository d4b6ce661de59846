/*
 * Runs CreateTaskIntent::perform against a vault folder on disk and checks four results together:
 * the text left in the note, the outcome returned, the number of donated captures and the notes
 * queued for reparsing. A table of rows covers how a title, its parameters and the app's settings
 * become one task line, and which list paths are refused. Single tests cover what a row cannot set
 * up: a failing donation, no vault, symbolic links and a file blocking a folder. The last tests
 * call the static composeLine directly with a given day, so they need neither the fixture nor a
 * clock.
 */
#include "SystemFixture.h"

#include "engine/TaskInsertion.h"
#include "system/CreateTaskIntent.h"

#include <QDir>
#include <QTemporaryDir>

using namespace zembra;
using namespace zembra::test;

namespace {

// Reads raw bytes without text mode, so "\r\n" reaches the comparison unchanged. A file that
// cannot be opened gives a null string, which Qt compares as equal to an empty one, so a caller
// that cares whether the note exists has to check that separately.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The rows fill this by position, so the order of the fields matters and new ones belong at the
// end with a default. A row that sets a later field has to spell out the ones before it, which is
// why many rows repeat Answered and std::nullopt.
struct CreateRow {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // or underscores, or GoogleTest rejects it.
    const char* name;
    QString title;
    std::optional<QString> list; // none: today's daily note
    QString before; // the note's text; a null string: no note
    QString after; // the note afterwards (a null string: no note)
    QString answer; // the dialog, the question or the failure's message
    IntentOutcome::Kind kind = IntentOutcome::Kind::Answered;
    std::optional<QDate> due = {};
    std::optional<TaskPriorityAppEnum> priority = {};
    QStringList tags = {};
    QString heading = {}; // the vault's insertion heading
    std::optional<QString> filterTag = {}; // the running app's
};

class CreateTaskIntentTest : public SystemFixture { };
// Adds the row parameter to the common fixture, so the table and the single TEST_F cases start
// from the same setup.
class CreateTaskRows : public CreateTaskIntentTest, public ::testing::WithParamInterface<CreateRow> { };

TEST_P(CreateTaskRows, WritesTheComposedLineAndAnswers)
{
    const CreateRow& row = GetParam();
    // A row without a list expects the daily note of 3 May 2024. That relies on the fixture's day,
    // the same one that turns "tomorrow" into 2024-05-04 in the rows.
    const QString relative = row.list.value_or(QStringLiteral("2024-05-03.md"));
    // The test is for null, not empty: an empty string would still create a note with no text,
    // while null leaves the path free so that the intent has to create it.
    if (!row.before.isNull())
        writeNote(relative, row.before);
    // The heading is stored under the vault's id and in the same prefs the context uses, and it
    // has to be there before perform runs. Bottom puts the new task after the tasks already under
    // the heading: "- [ ] a" comes first, then "- [ ] X".
    if (!row.heading.isEmpty())
        TaskInsertionSettings::save(row.heading, TaskWriter::InsertPosition::Bottom, vault.id, prefs);
    app.settings.globalFilterTag = row.filterTag;

    CreateTaskIntent intent;
    intent.taskTitle = row.title;
    intent.list = row.list;
    intent.dueDate = row.due;
    intent.priority = row.priority;
    intent.tags = row.tags;
    const IntentOutcome outcome = intent.perform(context, identities);

    // Stops here on a mismatch, because the next check picks the field to read by the outcome's
    // kind. The message printed shows both possible texts, as a wrong kind is easiest to
    // understand from what the intent said.
    ASSERT_EQ(outcome.kind, row.kind) << outcome.dialog.toStdString()
                                      << (outcome.failure ? outcome.failure->message.toStdString() : "");
    EXPECT_EQ(outcome.kind == IntentOutcome::Kind::Failed ? outcome.failure->message : outcome.dialog, row.answer);
    const QString path = notePath(relative);
    // Existence is checked on its own, since reading a missing file would give a null string that
    // also equals an empty note.
    if (row.after.isNull()) {
        EXPECT_FALSE(QFileInfo::exists(path));
    } else {
        EXPECT_EQ(readText(path), row.after);
    }
    // Only an answered row may have side effects. A row that asks for a value or fails must donate
    // nothing and reparse nothing, even where a note was there beforehand.
    const bool wrote = row.kind == IntentOutcome::Kind::Answered;
    EXPECT_EQ(app.donor.captures.load(), wrote ? 1 : 0);
    // Compares the whole list, so a second reparse of the same note or one of another note fails
    // as well.
    EXPECT_EQ(app.reparsed, wrote ? QList<QUrl> { noteUrl(relative) } : QList<QUrl> {});
}

// Ends with a line break, so a row's expected text is simply this plus the new line. The row
// without a final line end spells out its own starting text.
const QString kInbox = QStringLiteral("# Inbox\n");
const QString kInboxPath = QStringLiteral("Inbox.md");

// A title is taken apart and put back in a fixed order: words, tags, priority, date. "Pay rent 📅
// tomorrow" with the tag "home" gives "Pay rent #home 📅 2024-05-04". A parameter beats its
// counterpart in the title, whose marker still goes: "Call mom !low" with High gives "Call mom ⏫".
// The filter tag "Work" is added after the other tags, but "#work/q3" already satisfies "work", so
// nothing is added. The answer quotes the title as typed, trimmed only at its ends, and names the
// file without its folders.
INSTANTIATE_TEST_SUITE_P(Rows, CreateTaskRows,
    ::testing::Values(
        CreateRow { "CollapsesSpacesAndExpandsThePriorityWord", QStringLiteral("  Buy   milk\n !high  "), kInboxPath,
            kInbox, kInbox + "- [ ] Buy milk ⏫\n", QStringLiteral("Added “Buy   milk\n !high” to Inbox.md.") },
        CreateRow { "ShorthandsInAnyCase", QStringLiteral("A !HIGHEST b !ll"), kInboxPath, kInbox,
            kInbox + "- [ ] A b ⏬\n", QStringLiteral("Added “A !HIGHEST b !ll” to Inbox.md.") },
        CreateRow { "ThePriorityParameterWins", QStringLiteral("Call mom !low"), kInboxPath, kInbox,
            kInbox + "- [ ] Call mom ⏫\n", QStringLiteral("Added “Call mom !low” to Inbox.md."),
            IntentOutcome::Kind::Answered, std::nullopt, TaskPriorityAppEnum::High },
        CreateRow { "DateWordsAfterTheMarker", QStringLiteral("Pay rent 📅 tomorrow"), kInboxPath, kInbox,
            kInbox + "- [ ] Pay rent #home 📅 2024-05-04\n", QStringLiteral("Added “Pay rent 📅 tomorrow” to Inbox.md."),
            IntentOutcome::Kind::Answered, std::nullopt, std::nullopt, { QStringLiteral("home") } },
        CreateRow { "TheDueParameterWins", QStringLiteral("Pay rent 📅 tomorrow !m"), kInboxPath, kInbox,
            kInbox + "- [ ] Pay rent 🔼 📅 2024-06-01\n", QStringLiteral("Added “Pay rent 📅 tomorrow !m” to Inbox.md."),
            IntentOutcome::Kind::Answered, QDate(2024, 6, 1) },
        CreateRow { "TagsMadeOneWordEach", QStringLiteral("Sort #desk papers"), kInboxPath, kInbox,
            kInbox + "- [ ] Sort #desk papers #home #big-project #urgent\n",
            QStringLiteral("Added “Sort #desk papers” to Inbox.md."), IntentOutcome::Kind::Answered, std::nullopt,
            std::nullopt,
            { QStringLiteral("home"), QStringLiteral("big project"), QStringLiteral("#urgent"), QStringLiteral("#"),
                QString(), QStringLiteral(" \n ") } },
        CreateRow { "ANoteWithoutAFinalLineEndGetsOne", QStringLiteral("X"), kInboxPath, QStringLiteral("# Inbox"),
            kInbox + "- [ ] X\n", QStringLiteral("Added “X” to Inbox.md.") },
        CreateRow { "WindowsLineEndsStay", QStringLiteral("X"), kInboxPath, QStringLiteral("# Inbox\r\n- [ ] a\r\n"),
            QStringLiteral("# Inbox\r\n- [ ] a\r\n- [ ] X\r\n"), QStringLiteral("Added “X” to Inbox.md.") },
        CreateRow { "WindowsLineEndsWithoutAFinalOne", QStringLiteral("X"), kInboxPath,
            QStringLiteral("# Inbox\r\n- [ ] a"), QStringLiteral("# Inbox\r\n- [ ] a\r\n- [ ] X\r\n"),
            QStringLiteral("Added “X” to Inbox.md.") },
        CreateRow { "UnderTheInsertionHeading", QStringLiteral("X"), kInboxPath,
            QStringLiteral("# Inbox\n## Tasks\n- [ ] a\n\n## Log\nnote\n"),
            QStringLiteral("# Inbox\n## Tasks\n- [ ] a\n- [ ] X\n\n## Log\nnote\n"),
            QStringLiteral("Added “X” to Inbox.md."), IntentOutcome::Kind::Answered, std::nullopt, std::nullopt, {},
            QStringLiteral("Tasks") },
        CreateRow { "AMissingHeadingAppends", QStringLiteral("X"), kInboxPath, kInbox, kInbox + "- [ ] X\n",
            QStringLiteral("Added “X” to Inbox.md."), IntentOutcome::Kind::Answered, std::nullopt, std::nullopt, {},
            QStringLiteral("Tasks") },
        CreateRow { "TheAppsFilterTagJoinsTheWords", QStringLiteral("Pay rent 📅 tomorrow"), kInboxPath, kInbox,
            kInbox + "- [ ] Pay rent #home #Work 📅 2024-05-04\n",
            QStringLiteral("Added “Pay rent 📅 tomorrow” to Inbox.md."), IntentOutcome::Kind::Answered, std::nullopt,
            std::nullopt, { QStringLiteral("home") }, {}, QStringLiteral("Work") },
        CreateRow { "ATitleTheFilterAdmitsStays", QStringLiteral("Plan #work/q3"), kInboxPath, kInbox,
            kInbox + "- [ ] Plan #work/q3\n", QStringLiteral("Added “Plan #work/q3” to Inbox.md."),
            IntentOutcome::Kind::Answered, std::nullopt, std::nullopt, {}, {}, QStringLiteral("work") },
        CreateRow { "AMissingListIsCreatedWithItsFolders", QStringLiteral("X"), QStringLiteral("New/Deep/List.md"),
            QString(), QStringLiteral("- [ ] X\n"), QStringLiteral("Added “X” to List.md.") },
        CreateRow { "TodaysDailyNoteWithoutAList", QStringLiteral("X"), std::nullopt, QString(),
            QStringLiteral("- [ ] X\n"), QStringLiteral("Added “X” to 2024-05-03.md.") },
        CreateRow { "AnEmptyTitleIsAskedFor", QStringLiteral(" \n\t "), kInboxPath, kInbox, kInbox,
            QStringLiteral("What's the task?"), IntentOutcome::Kind::NeedsValue },
        CreateRow { "AParentFolderPart", QStringLiteral("X"), QStringLiteral("../Inbox.md"), QString(), QString(),
            QStringLiteral("Zembra could not work out where to save this task: “../Inbox.md” is not a Markdown file "
                           "inside your vault"),
            IntentOutcome::Kind::Failed },
        CreateRow { "AHiddenPart", QStringLiteral("X"), QStringLiteral(".trash/Inbox.md"), QString(), QString(),
            QStringLiteral("Zembra could not work out where to save this task: “.trash/Inbox.md” is not a Markdown "
                           "file inside your vault"),
            IntentOutcome::Kind::Failed },
        CreateRow { "NotMarkdown", QStringLiteral("X"), QStringLiteral("notes.txt"), QStringLiteral("keep"),
            QStringLiteral("keep"),
            QStringLiteral("Zembra could not work out where to save this task: “notes.txt” is not a Markdown file "
                           "inside your vault"),
            IntentOutcome::Kind::Failed }),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(CreateTaskIntentTest, AFailedDonationIsLoggedAndTheTaskStillLands)
{
    // Has to exist before perform, so that the failure logged during the call is captured.
    LogCapture log("zembra.Intents.Shortcuts");
    app.donor.setFailure(QStringLiteral("nothing takes donations here"));
    writeNote(QStringLiteral("Inbox.md"), kInbox);
    CreateTaskIntent intent;
    intent.taskTitle = QStringLiteral("X");
    intent.list = QStringLiteral("Inbox.md");
    const IntentOutcome outcome = intent.perform(context, identities);
    // The donation is secondary to the write: its failure may reach the log but must not turn the
    // outcome into a failure, or a Shortcut would run again and add the task twice.
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    EXPECT_EQ(readText(notePath(QStringLiteral("Inbox.md"))), kInbox + "- [ ] X\n");
    // The word in brackets tells which donation failed. Comparing the whole list also rules out a
    // second entry.
    EXPECT_EQ(log.captured(),
        QStringList { QStringLiteral("Intent donation (capture) failed: nothing takes donations here") });
}

TEST_F(CreateTaskIntentTest, NoVaultOffersTheApp)
{
    app.vault.reset();
    CreateTaskIntent intent;
    // The title is filled in so that the missing vault is the only thing that can stop the intent;
    // an empty title would be asked for instead.
    intent.taskTitle = QStringLiteral("X");
    const IntentOutcome outcome = intent.perform(context, identities);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    EXPECT_TRUE(outcome.failure->offerContinueInApp);
    EXPECT_EQ(outcome.failure->caseName, QStringLiteral("noVaultSelected"));
    // Nothing was written, so nothing may be donated either.
    EXPECT_EQ(app.donor.captures.load(), 0);
}

TEST_F(CreateTaskIntentTest, NeverCreatesThroughALinkThatLeavesTheVault)
{
    // Stands for a place beyond the vault. It starts empty and must still be empty after the
    // refused attempts.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QFile::link(outside.path(), notePath(QStringLiteral("Out"))));
    // The link is made although its target does not exist. Opening such a path for writing would
    // create gone.md outside the vault, so checking only whether the note exists is not enough.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("gone.md")), notePath(QStringLiteral("Dangling.md"))));
    QDir(root()).mkdir(QStringLiteral("Real"));
    // The counterpart to the links above: its target is a folder of the same vault, so following
    // it is allowed.
    ASSERT_TRUE(QFile::link(notePath(QStringLiteral("Real")), notePath(QStringLiteral("Alias"))));

    // Three shapes of escape: a new note directly under the linked folder, one that would also
    // need a new subfolder there, and a note name that is itself a link.
    for (const QString& list :
        { QStringLiteral("Out/New.md"), QStringLiteral("Out/Sub/New.md"), QStringLiteral("Dangling.md") }) {
        CreateTaskIntent intent;
        intent.taskTitle = QStringLiteral("X");
        intent.list = list;
        const IntentOutcome outcome = intent.perform(context, identities);
        ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed) << list.toStdString();
        // The refusal has to use the same reason as a plainly invalid path, so both kinds of bad
        // list read alike to the user.
        EXPECT_EQ(outcome.failure->error->first(), CreateTaskIntent::notAListReason(list));
    }
    // Hidden entries are listed too, so a leftover dot file would be noticed as well as a note or
    // the Sub folder.
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // A folder link that stays inside the vault may be used; the note lands in the real folder.
    CreateTaskIntent inside;
    inside.taskTitle = QStringLiteral("X");
    inside.list = QStringLiteral("Alias/New/Note.md");
    const IntentOutcome outcome = inside.perform(context, identities);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    // Read through Real and not through Alias, which shows where the missing folder New was really
    // made.
    EXPECT_EQ(readText(notePath(QStringLiteral("Real/New/Note.md"))), QStringLiteral("- [ ] X\n"));
}

TEST_F(CreateTaskIntentTest, EnsureNoteExistsLeavesAnExistingNoteAndRefusesASwappedFolder)
{
    const QString path = writeNote(QStringLiteral("Keep.md"), QStringLiteral("text"));
    // Calling this on a note that is already there succeeds and must not truncate it, as the same
    // call comes before a write to an old or a new note.
    ASSERT_TRUE(CreateTaskIntent::ensureNoteExists(vault.path, QStringLiteral("Keep.md")));
    EXPECT_EQ(readText(path), QStringLiteral("text"));

    // A file where a folder would go: the note cannot be made.
    writeNote(QStringLiteral("Blocked"), QStringLiteral("file"));
    // Blocked is a plain file, so no folder of that name can be made for New.md. The error names
    // the note by its last part only.
    const auto blocked = CreateTaskIntent::ensureNoteExists(vault.path, QStringLiteral("Blocked/New.md"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().first(), QStringLiteral("New.md could not be created"));
    // The file in the way must survive; it may not be replaced to make room for the folder.
    EXPECT_EQ(readText(notePath(QStringLiteral("Blocked"))), QStringLiteral("file"));
}

TEST(CreateTaskIntentText, ComposeLine)
{
    const QDate today(2024, 5, 3);
    // The priority word counts even without a space before it: "x!high" becomes "x", a space and
    // the sign.
    EXPECT_EQ(CreateTaskIntent::composeLine(QStringLiteral("x!high"), std::nullopt, std::nullopt, {}, today),
        QStringLiteral("x ⏫"));
    // The parameter's sign goes before the recurrence, although the title never mentioned a
    // priority, and "today" is resolved against the day passed in.
    EXPECT_EQ(CreateTaskIntent::composeLine(
                  QStringLiteral("Water 🔁 every week 📅 today"), std::nullopt, Priority::Low, {}, today),
        QStringLiteral("Water 🔽 🔁 every week 📅 2024-05-03"));
    // No created date is added.
    EXPECT_FALSE(CreateTaskIntent::composeLine(QStringLiteral("a"), QDate(2024, 5, 9), std::nullopt, {}, today)
                     .contains(QStringLiteral("➕")));
}

// Each tag becomes one "#word": its words joined by "-", control characters and line breaks counting as
// space; a tag without words, or only "#", adds nothing.
TEST(CreateTaskIntentText, TagsBecomeOneWordEach)
{
    struct Row {
        QStringList tags;
        QString line;
    };
    const QList<Row> rows {
        { { QStringLiteral("work") }, QStringLiteral("Call #work") },
        { { QStringLiteral("#home") }, QStringLiteral("Call #home") },
        { { QStringLiteral("  two \t words\n") }, QStringLiteral("Call #two-words") },
        { { QStringLiteral("a\u0001b\u007Fc\u0085d") }, QStringLiteral("Call #a-b-c-d") },
        { { QStringLiteral("#a b") }, QStringLiteral("Call #a-b") },
        { { QString(), QStringLiteral(" "), QStringLiteral("#"), QStringLiteral(" # ") }, QStringLiteral("Call") },
        { { QStringLiteral("x"), QStringLiteral("#"), QStringLiteral("ünï 🙂") }, QStringLiteral("Call #x #ünï-🙂") },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CreateTaskIntent::composeLine(QStringLiteral("Call"), std::nullopt, std::nullopt, row.tags,
                      QDate(2024, 5, 3)),
            row.line)
            << row.tags.join(u'|').toStdString();
    }
}

} // namespace
