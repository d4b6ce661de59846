// How commands and outcomes travel on the bus, without a bus; and the order in which a command and the window app
// take the data folder's lock.
#include "cli/CliRunner.h"
#include "cli/HeadlessApp.h"
#include "cli/IntentBus.h"
#include "platform/AppPaths.h"
#include "platform/FileSave.h"
#include "support/FileFaults.h"
#include "support/Scopes.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zembra;

namespace {

// Fills the fields with telling values, so that one dropped or swapped on the way makes the
// comparison fail. The due, completion and scheduled dates are three different days for that
// reason, and the subtask makes the conversion go down a level.
TaskEntity sampleEntity()
{
    TaskEntity entity = TaskEntity::empty(QStringLiteral("ID-1"));
    entity.title = QStringLiteral("Call the plumber");
    entity.note = QStringLiteral("ring twice");
    entity.tags = { QStringLiteral("#home") };
    // The %20 shows whether the address keeps its encoding: decoding it once too often would turn
    // it into a space.
    entity.urls = { QUrl(QStringLiteral("https://example.org/a%20b")) };
    entity.dueDate = QDate(2024, 5, 3);
    entity.completionDate = QDate(2024, 5, 4);
    entity.isCompleted = true;
    entity.list
        = ListEntity { QStringLiteral("Projects/Home.md"), QStringLiteral("Home"), QStringLiteral("Projects/Home.md") };
    entity.heading = QStringLiteral("Chores");
    entity.recurrenceText = QStringLiteral("every week");
    entity.priorityLevel = TaskPriorityAppEnum::High;
    entity.statusLabel = QStringLiteral("Done");
    entity.scheduledDate = QDate(2024, 5, 1);
    entity.filePath = QStringLiteral("Projects/Home.md");
    TaskEntity child = TaskEntity::empty(QStringLiteral("ID-2"));
    child.title = QStringLiteral("find the number");
    child.statusLabel = QStringLiteral("Open");
    entity.subtasks = { child };
    return entity;
}

TEST(IntentBusProtocol, OutcomesSurviveTheTrip)
{
    IntentOutcome answer
        = IntentOutcome::answered(QStringLiteral("One task is due today: Call the plumber."), { sampleEntity() });
    // The snippet travels beside the dialog and the tasks, and it is compared below for replies of
    // the Answer shape.
    answer.snippet = AnswerSnippet { QStringLiteral("Due Today"), QStringLiteral("Nothing due today.") };
    IntentOutcome lists = IntentOutcome::answered(QString());
    lists.lists = { ListEntity { QStringLiteral("Inbox.md"), QStringLiteral("Inbox"), QStringLiteral("Inbox.md") } };

    // The shape says which form of reply the caller expects. It is given to replyOf and again to
    // outcomeOf, since both ends must agree on how the values are laid out.
    struct Row {
        const char* name;
        IntentOutcome outcome;
        IntentBus::Shape shape;
        QString errorName; // empty: a reply
    };
    // An error carries no values, so the offer to continue in the app has to travel in its name.
    // The last row has the flag set and expects the ContinueInApp suffix, while TaskNotFound goes
    // without it.
    const QList<Row> rows {
        { "Dialog", IntentOutcome::answered(QStringLiteral("Completed “x”.")), IntentBus::Shape::Dialog, {} },
        { "Answer", answer, IntentBus::Shape::Answer, {} },
        { "Lists", lists, IntentBus::Shape::Lists, {} },
        { "NeedsValue", IntentOutcome::needsValue(QStringLiteral("What's the task?")), IntentBus::Shape::Dialog,
            QStringLiteral("com.quarnel.Zembra.Error.NeedsValue") },
        { "NeedsConfirmation",
            IntentOutcome::needsConfirmation(QStringLiteral("Complete “x”?"), QStringLiteral("abc123"),
                IntentFailure { QStringLiteral("Zembra is not certain which task this refers to."), std::nullopt,
                    QStringLiteral("taskNeedsConfirmation"), false }),
            IntentBus::Shape::Dialog, QStringLiteral("com.quarnel.Zembra.Error.NeedsConfirmation") },
        { "ActionError", IntentOutcome::failed(TaskIntentError::taskNotFound()), IntentBus::Shape::Dialog,
            QStringLiteral("com.quarnel.Zembra.Error.TaskNotFound") },
        { "ContinueInApp",
            IntentOutcome::failed(IntentFailure { QStringLiteral("No Obsidian vault is selected."), std::nullopt,
                QStringLiteral("noVaultSelected"), true }),
            IntentBus::Shape::Answer, QStringLiteral("com.quarnel.Zembra.Error.NoVaultSelected.ContinueInApp") },
    };
    for (const Row& row : rows) {
        // Only the reply made here reaches the reading side, apart from the confirmation details,
        // which are fetched separately. Whatever the outcome holds beyond that would be lost to
        // the caller.
        const BusReply reply = IntentBus::replyOf(row.outcome, row.shape);
        EXPECT_EQ(reply.errorName, row.errorName) << row.name;
        // An error carries its sentence alone.
        if (reply.isError()) {
            EXPECT_TRUE(reply.values.isEmpty()) << row.name;
        }
        // The transport asks for a confirmation's details when the prompt comes alone.
        const IntentOutcome back = IntentBus::needsConfirmationDetails(reply)
            ? IntentBus::confirmationOf(reply, IntentBus::confirmationDetailsOf(row.outcome))
            : IntentBus::outcomeOf(reply, row.shape);
        // In the NeedsConfirmation row the prompt comes from the error and the digest abc123 from
        // the details, and the two must join into one outcome. The other rows are read from the
        // reply alone.
        EXPECT_EQ(back.kind, row.outcome.kind) << row.name;
        EXPECT_EQ(back.dialog, row.outcome.dialog) << row.name;
        EXPECT_EQ(back.confirmationDigest, row.outcome.confirmationDigest) << row.name;
        EXPECT_EQ(back.entities, row.outcome.entities) << row.name;
        EXPECT_EQ(back.lists, row.outcome.lists) << row.name;
        if (row.shape == IntentBus::Shape::Answer && !reply.isError()) {
            EXPECT_EQ(back.snippet, row.outcome.snippet) << row.name;
        }
        // Presence is compared first, so that a failure lost or invented on the way is reported.
        // The fields below are read only when both sides have one.
        EXPECT_EQ(back.failure.has_value(), row.outcome.failure.has_value()) << row.name;
        if (back.failure && row.outcome.failure) {
            EXPECT_EQ(back.failure->message, row.outcome.failure->message) << row.name;
            EXPECT_EQ(back.failure->caseName, row.outcome.failure->caseName) << row.name;
            EXPECT_EQ(back.failure->offerContinueInApp, row.outcome.failure->offerContinueInApp) << row.name;
        }
    }

    // A refusal by the bus itself ends the command with a sentence of its own, not the bus's wording.
    const IntentOutcome refused
        = IntentBus::outcomeOf(BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                   QStringLiteral("Rejected send message, 2 matched rules")),
            IntentBus::Shape::Dialog);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->message,
        QStringLiteral("The running Zembra did not take the command. Try again in a moment."));
}

// An app from before the errors carried their sentence alone: its replies still read as they meant.
TEST(IntentBusProtocol, RepliesOfAnEarlierAppStillRead)
{
    // BusReply::error makes a reply with a name and a sentence; the values are added afterwards to
    // imitate the earlier form.
    const auto error = [](const char* name, const char* sentence, QVariantList values) {
        BusReply reply = BusReply::error(QString::fromUtf8(name), QString::fromUtf8(sentence));
        reply.values = std::move(values);
        return reply;
    };
    struct Row {
        const char* name;
        BusReply reply;
        IntentOutcome expected;
    };
    // In the first two rows the offer to continue in the app is the first value and the name has
    // no suffix. In the last row the values are the digest and then the failure's sentence, while
    // the error's own sentence is the prompt.
    const QList<Row> rows {
        { "FailureWithTheFlag",
            error("com.quarnel.Zembra.Error.NoVaultSelected", "No Obsidian vault is selected.", { true }),
            IntentOutcome::failed(IntentFailure { QStringLiteral("No Obsidian vault is selected."), std::nullopt,
                QStringLiteral("noVaultSelected"), true }) },
        { "FailureWithoutTheFlag",
            error("com.quarnel.Zembra.Error.TaskNotFound", "That task no longer exists in your vault.", { false }),
            IntentOutcome::failed(IntentFailure { QStringLiteral("That task no longer exists in your vault."),
                std::nullopt, QStringLiteral("taskNotFound"), false }) },
        { "ConfirmationWithItsDigest",
            error("com.quarnel.Zembra.Error.NeedsConfirmation", "Complete “x”?",
                { QStringLiteral("abc123"), QStringLiteral("Zembra is not certain.") }),
            IntentOutcome::needsConfirmation(QStringLiteral("Complete “x”?"), QStringLiteral("abc123"),
                IntentFailure { QStringLiteral("Zembra is not certain."), std::nullopt,
                    QStringLiteral("taskNeedsConfirmation"), false }) },
    };
    for (const Row& row : rows) {
        // These replies already hold what is needed, so no second request for details may be made,
        // and outcomeOf has to read them directly.
        EXPECT_FALSE(IntentBus::needsConfirmationDetails(row.reply)) << row.name;
        const IntentOutcome back = IntentBus::outcomeOf(row.reply, IntentBus::Shape::Dialog);
        EXPECT_EQ(back.kind, row.expected.kind) << row.name;
        EXPECT_EQ(back.dialog, row.expected.dialog) << row.name;
        EXPECT_EQ(back.confirmationDigest, row.expected.confirmationDigest) << row.name;
        EXPECT_EQ(back.failure, row.expected.failure) << row.name;
    }

    // A prompt whose details cannot be had ends as an unanswered confirmation, with the prompt as its sentence.
    const BusReply prompt = error("com.quarnel.Zembra.Error.NeedsConfirmation", "Complete “x”?", {});
    // Without values there is no digest, which is the sign that the details must be asked for.
    ASSERT_TRUE(IntentBus::needsConfirmationDetails(prompt));
    // The request for the details is itself answered with an error, as by an app that does not
    // know the method.
    const IntentOutcome unanswered = IntentBus::confirmationOf(prompt,
        BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("No method.")));
    // The outcome is a failure and not a new prompt: without a digest, a yes from the user could
    // not be sent back.
    EXPECT_EQ(unanswered.kind, IntentOutcome::Kind::Failed);
    ASSERT_TRUE(unanswered.failure);
    EXPECT_EQ(unanswered.failure->message, QStringLiteral("Complete “x”?"));
    EXPECT_EQ(unanswered.failure->caseName, QStringLiteral("taskNeedsConfirmation"));

    // The suffix leaves the case as it is.
    EXPECT_EQ(IntentBus::caseNameOf(QStringLiteral("com.quarnel.Zembra.Error.NoVaultSelected.ContinueInApp")),
        QStringLiteral("noVaultSelected"));
    // Here ContinueInApp is the case itself and not a suffix, because no case name stands before
    // it.
    EXPECT_EQ(IntentBus::caseNameOf(QStringLiteral("com.quarnel.Zembra.Error.ContinueInApp")),
        QStringLiteral("continueInApp"));
    // Taking the suffix away leaves an empty case name, which must be reported as none and not as
    // an empty string.
    EXPECT_EQ(IntentBus::caseNameOf(QStringLiteral("com.quarnel.Zembra.Error..ContinueInApp")), std::nullopt);
}

TEST(IntentBusProtocol, EveryCommandBecomesTheActionItNames)
{
    // Fills the fields that adding a task uses, so that each has to find its place among the
    // call's arguments and back.
    CliCommand add;
    add.kind = CliCommand::Kind::Add;
    add.text = QStringLiteral("Water plants");
    add.date = QDate(2024, 5, 3);
    add.priority = TaskPriorityAppEnum::Low;
    add.tags = { QStringLiteral("home") };
    add.list = QStringLiteral("Inbox.md");
    // A due command without a date means clear the date, so the missing date must come back as
    // missing.
    CliCommand clear;
    clear.kind = CliCommand::Kind::Due;
    clear.id = QStringLiteral("ID");
    CliCommand reopen;
    reopen.kind = CliCommand::Kind::Complete;
    reopen.id = QStringLiteral("ID");
    // False is the value that tells reopening from completing; losing it on the way would complete
    // the task instead.
    reopen.value = false;
    CliCommand priority;
    priority.kind = CliCommand::Kind::Priority;
    priority.id = QStringLiteral("ID");
    priority.priority = TaskPriorityAppEnum::Highest;
    CliCommand search;
    search.kind = CliCommand::Kind::Search;
    search.text = QStringLiteral("milk");
    CliCommand lists;
    lists.kind = CliCommand::Kind::Lists;
    lists.text = QStringLiteral("inb");

    // Some rows carry a digest and some do not. A missing one has to come back as missing, not as
    // an empty string, or a first attempt would look like a confirmed one.
    const QList<std::pair<CliCommand, std::optional<QString>>> rows {
        { add, std::nullopt },
        { clear, QStringLiteral("digest") },
        { reopen, std::nullopt },
        { priority, QStringLiteral("d2") },
        { search, std::nullopt },
        { lists, std::nullopt },
    };
    // Maps a method's name to its D-Bus signature for incoming arguments.
    const QHash<QString, QString>& signatures = IntentBus::inSignatures();
    for (const auto& [command, digest] : rows) {
        const std::optional<IntentBus::Call> call = IntentBus::callOf(command, digest);
        ASSERT_TRUE(call);
        // What is sent matches the interface's description.
        ASSERT_TRUE(signatures.contains(call->method)) << call->method.toStdString();
        // Counts arguments by their type letters, s for a string and b for a boolean. An array of
        // strings is written "as" and so counts once: "sasb" gives three. This works for flat
        // signatures; a method sent with structures or integers would need another way of
        // counting.
        EXPECT_EQ(signatures.value(call->method).count(u's') + signatures.value(call->method).count(u'b'),
            call->arguments.size())
            << call->method.toStdString();
        // Both layers of the result are checked before the command inside is read.
        const auto action = IntentBus::actionOf(call->method, call->arguments);
        ASSERT_TRUE(action && *action) << call->method.toStdString();
        // A reference into action, so it is valid until the end of this pass through the loop.
        const CliCommand& back = (*action)->command;
        EXPECT_EQ(back.kind, command.kind);
        // The comparisons run over unset fields too. The row for clearing a date, for example,
        // must come back without text, tags or list.
        EXPECT_EQ(back.id, command.id);
        EXPECT_EQ(back.text, command.text);
        EXPECT_EQ(back.date, command.date);
        EXPECT_EQ(back.priority, command.priority);
        EXPECT_EQ(back.tags, command.tags);
        EXPECT_EQ(back.list, command.list);
        EXPECT_EQ(back.value, command.value);
        EXPECT_EQ((*action)->confirmedDigest, digest);
        // The sender picks a shape for reading the reply and the receiver one for writing it; if
        // they differed, the reply would be misread.
        EXPECT_EQ((*action)->shape, call->shape);
    }
    // In D-Bus notation this is an array of string and variant pairs, a string, an array of string
    // and boolean pairs, and a 32-bit integer. Callers rely on this text, so a change to it
    // changes the interface.
    EXPECT_EQ(signatures.value(QStringLiteral("QueryTasks")), QStringLiteral("a(sv)sa(sb)i"));
    // A case name turned into an error name and back must be the same again, including its small
    // first letter.
    EXPECT_EQ(
        IntentBus::caseNameOf(IntentBus::errorName(QStringLiteral("taskDrifted"))), QStringLiteral("taskDrifted"));
    // The object's introspection is the <interface> of the document kept in the sources.
    EXPECT_TRUE(
        IntentBus::interfaceXml().startsWith(QStringLiteral("<interface name=\"com.quarnel.Zembra.Intents1\">")));
    // The text must stop right at the closing tag, so neither an enclosing node element nor a
    // final newline may come along.
    EXPECT_TRUE(IntentBus::interfaceXml().endsWith(QStringLiteral("</interface>")));
}

TEST(IntentBusProtocol, EntitiesReadBackFromTheirJson)
{
    const TaskEntity entity = sampleEntity();
    EXPECT_EQ(TaskEntity::fromJson(entity.toJson()), entity);
    // The opposite of the filled sample: fields that were left empty must read back equal to the
    // empty entity.
    const TaskEntity bare = TaskEntity::empty(QStringLiteral("X"));
    EXPECT_EQ(TaskEntity::fromJson(bare.toJson()), bare);
}

// A JSON answer over the bus prints the tasks as the app sent them, unread: the same text as when the command
// prints the entities itself, for text that needs escaping, empty fields and subtasks alike.
TEST(IntentBusProtocol, AJsonAnswerOverTheBusPrintsAsTheEntitiesWould)
{
    // The title mixes characters that JSON has to escape (the quote, the backslash, the tab, the
    // bell) with some it may write as they are: an accented letter, one outside the basic plane
    // and the line separator U+2028. Two serialisers could differ on the latter, and the printed
    // texts would then differ as well.
    TaskEntity escaped = TaskEntity::empty(QStringLiteral("ID-3"));
    escaped.title = QStringLiteral("Quote \" back\\slash tab\t bell\x07 caf\u00E9 \U0001F600 \u2028");
    escaped.note = QStringLiteral("line one\nline two");
    escaped.tags = { QStringLiteral("#\u00FCber"), QStringLiteral("#a/b") };
    escaped.dueDate = QDate(2026, 12, 31);
    escaped.statusLabel = QStringLiteral("Open");
    // No task, one and several, which covers the empty array and the separators between elements.
    const QList<QList<TaskEntity>> answers {
        {},
        { sampleEntity() },
        { sampleEntity(), TaskEntity::empty(QStringLiteral("X")), escaped },
    };
    for (const CliCommand::Kind kind :
        { CliCommand::Kind::Today, CliCommand::Kind::Overdue, CliCommand::Kind::Search }) {
        CliCommand command;
        command.kind = kind;
        command.text = QStringLiteral("plumber");
        command.json = true;
        // Taken from the call the command would make, so the test follows callOf if a command's
        // shape changes. A command without a call makes value() throw, which fails the test.
        const IntentBus::Shape shape = IntentBus::callOf(command, std::nullopt).value().shape;
        for (const QList<TaskEntity>& entities : answers) {
            IntentOutcome outcome = IntentOutcome::answered(QStringLiteral("Some tasks."), entities);
            outcome.snippet = AnswerSnippet { QStringLiteral("Heading"), QStringLiteral("None.") };
            // The same reply is read with TasksAs::Json, which keeps the tasks as received text
            // and builds no entities.
            const IntentOutcome back
                = IntentBus::outcomeOf(IntentBus::replyOf(outcome, shape), shape, IntentBus::TasksAs::Json);
            // An empty answer has no entities in either form, so the presence of this text is what
            // shows that the JSON path was taken.
            ASSERT_TRUE(back.entitiesJson) << int(kind);
            EXPECT_TRUE(back.entities.isEmpty());
            // The left side prints the received text and the right side serialises the entities,
            // so the two ways of printing must agree to the character.
            EXPECT_EQ(CliRunner::answerText(command, back), CliRunner::answerText(command, outcome))
                << int(kind) << " with " << entities.size() << " tasks";
        }
    }
}

// The window app started while a command holds the data folder waits for it, then starts; a command finds the app
// once it owns its name.
TEST(DataFolderLock, AnAppStartedDuringACommandWaitsThenStarts)
{
    test::EmptyHome home;
    // QLockFile does not create missing folders, so the one that holds the lock has to exist
    // first.
    QDir().mkpath(QFileInfo(dataFolderLockPath()).path());
    QLockFile command(dataFolderLockPath());
    // With zero, a lock is not treated as stale because of its age, so a holder that takes long
    // does not lose it.
    command.setStaleLockTime(0);
    ASSERT_TRUE(command.tryLock(0));

    // The command finishes once the app has found the lock held twice.
    std::atomic<int> heldPolls { 0 };
    std::atomic<bool> released { false };
    // Runs on a thread of its own because the wait below blocks this one. It unlocks only after
    // the app's side has met the held lock twice, so the test does not depend on timing.
    std::thread finishing([&] {
        while (heldPolls.load() < 2)
            std::this_thread::yield();
        released = true;
        command.unlock();
    });
    // A second QLockFile on the same path is refused while the first holds it, even within one
    // process, so it can play the other program.
    QLockFile app(dataFolderLockPath());
    app.setStaleLockTime(0);
    // The first callback says that a bus is there. The second says whether another window app owns
    // the name; here it counts its calls and answers no, so the wait goes on until the lock is
    // free.
    const LockWait wait = waitForAppLock(
        app, [] { return true; },
        [&heldPolls] {
            ++heldPolls;
            return false;
        },
        std::chrono::milliseconds(100));
    // Joined before the checks: a thread still joinable when it is destroyed would end the
    // process.
    finishing.join();
    EXPECT_EQ(wait, LockWait::Locked);
    EXPECT_TRUE(released.load());
    EXPECT_GE(heldPolls.load(), 2);

    // The app holds it now: a command waits, and goes to the app when its name appears.
    QLockFile second(dataFolderLockPath());
    second.setStaleLockTime(0);
    // The name appears at the third poll, well within the five seconds allowed. The answer is
    // AppRunning although the lock is still held, since the command is then handed to the app.
    int polls = 0;
    EXPECT_EQ(waitForCommandLock(
                  second, [&polls] { return ++polls == 3; }, std::chrono::milliseconds(5000)),
        LockWait::AppRunning);
    // The name does not appear and the app keeps the lock, so the wait has to end by its limit of
    // 200 ms.
    EXPECT_EQ(waitForCommandLock(
                  second, [] { return false; }, std::chrono::milliseconds(200)),
        LockWait::TimedOut);
    // Another window app that owns the name gets this start's command instead of the lock.
    EXPECT_EQ(waitForAppLock(
                  second, [] { return true; }, [] { return true; }, std::chrono::milliseconds(100)),
        LockWait::AppRunning);
    // Without a bus it gives up after its limit.
    EXPECT_EQ(waitForAppLock(
                  second, [] { return false; }, [] { return false; }, std::chrono::milliseconds(200)),
        LockWait::TimedOut);
    app.unlock();
    // The same object that has timed out before takes the lock now, so a failed wait leaves it
    // usable.
    EXPECT_EQ(waitForCommandLock(
                  second, [] { return false; }, std::chrono::milliseconds(200)),
        LockWait::Locked);
}

// A lock nobody can take ends the command's wait and the window app's at once, with a sentence that names the
// lock's path or the data folder and the reason. Nothing at the lock's path is opened: a FIFO there would block.
// Root ignores mode bits, so the rows on them run as a normal user.
TEST(DataFolderLock, AnUnusableLockEndsEveryWaitAtOnceWithItsSentence)
{
    // Says under which conditions the attempt runs: as the current user, as a normal user, or with
    // files unable to grow.
    enum class As { Self, NormalUser, NoFileGrowth };
    // Says which path the sentence must contain, the lock's own or that of the data folder.
    enum class Names { LockFile, DataFolder };
    using Arrange = std::function<void(const QByteArray& dataDir, const QByteArray& lockPath)>;
    struct Row {
        const char* name;
        Arrange arrange;
        As as;
        Names names;
        const char* reason;
    };
    const auto folder = [](const QByteArray& dataDir, mode_t mode) {
        // The mode given to mkdir is cut down by the umask, so chmod sets the exact one. A fatal
        // check leaves this lambda alone, which is why the loop asks for fatal failures after
        // arranging a row.
        ASSERT_EQ(::mkdir(dataDir.constData(), 0755), 0);
        ASSERT_EQ(::chmod(dataDir.constData(), mode), 0);
    };
    // Mode 555 lets the folder be entered and read, but nothing can be created in it; mode 000
    // bars entry altogether. In the last row the folder is open to everybody, and it is the size
    // limit that keeps the lock file from being written.
    const std::vector<Row> rows {
        { "a FIFO at the lock's path",
            [&](const QByteArray& dir, const QByteArray& lock) {
                folder(dir, 0755);
                ASSERT_EQ(::mkfifo(lock.constData(), 0600), 0);
            },
            As::Self, Names::LockFile, "is not a regular file" },
        { "a folder at the lock's path",
            [&](const QByteArray& dir, const QByteArray& lock) {
                folder(dir, 0755);
                ASSERT_EQ(::mkdir(lock.constData(), 0700), 0);
            },
            As::Self, Names::LockFile, "is not a regular file" },
        { "a link to a FIFO at the lock's path",
            [&](const QByteArray& dir, const QByteArray& lock) {
                folder(dir, 0755);
                ASSERT_EQ(::mkfifo((dir + "/fifo").constData(), 0600), 0);
                // The target is relative, so it resolves in the link's own folder to the FIFO made
                // just before.
                ASSERT_EQ(::symlink("fifo", lock.constData()), 0);
            },
            As::Self, Names::LockFile, "is not a regular file" },
        { "a file where the data folder should be",
            [](const QByteArray& dir, const QByteArray&) {
                // Opening for writing creates an empty file where the folder should be, so no path
                // below it can exist.
                QFile file(QString::fromLocal8Bit(dir));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            },
            As::Self, Names::DataFolder, "is not a folder" },
        { "no data folder", [](const QByteArray&, const QByteArray&) {}, As::Self, Names::DataFolder,
            "No such file or directory" },
        { "a data folder of mode 555", [&](const QByteArray& dir, const QByteArray&) { folder(dir, 0555); },
            As::NormalUser, Names::DataFolder, "Permission denied" },
        { "a data folder of mode 000", [&](const QByteArray& dir, const QByteArray&) { folder(dir, 0); },
            As::NormalUser, Names::DataFolder, "Permission denied" },
        { "a lock file that cannot be written", [&](const QByteArray& dir, const QByteArray&) { folder(dir, 0777); },
            As::NoFileGrowth, Names::DataFolder, "could not be written" },
    };
    for (const Row& row : rows) {
        // Adds the row's name to the failures reported from here on, including those from the
        // arranging lambdas.
        SCOPED_TRACE(row.name);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        // A normal user must reach the data folder.
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        // Just the path: creating the folder is left to the row, and one row leaves it out on
        // purpose.
        const QString dataDir = base.path() + QStringLiteral("/data");
        const QString lockPath = dataDir + QStringLiteral("/zembra.lock");
        row.arrange(QFile::encodeName(dataDir), QFile::encodeName(lockPath));
        if (::testing::Test::HasFatalFailure())
            return;

        // Returns its result as text and makes no checks itself, so the same lambda can run here
        // or be handed to runAsNormalUser and be judged afterwards.
        const auto attempt = [&]() -> QByteArray {
            QElapsedTimer elapsed;
            elapsed.start();
            QLockFile command(lockPath);
            command.setStaleLockTime(0);
            // The app's name does not appear, so this wait can end in just three ways: with the
            // lock, with the unusable lock, or after ten seconds.
            const LockWait commandWait = waitForCommandLock(
                command, [] { return false; }, std::chrono::milliseconds(10000));
            QLockFile app(lockPath);
            app.setStaleLockTime(0);
            const LockWait appWait = waitForAppLock(
                app, [] { return true; }, [] { return false; }, std::chrono::milliseconds(10000),
                std::chrono::milliseconds(10000));
            if (commandWait != LockWait::Unusable || appWait != LockWait::Unusable)
                return "a wait did not end as unusable";
            // Either wait could last ten seconds, so two seconds for both together shows that
            // neither ran to its limit.
            if (elapsed.elapsed() >= 2000)
                return "the waits took " + QByteArray::number(elapsed.elapsed()) + " ms";
            // Asked inside the attempt, while the user and the size limit that caused the failure
            // still apply; afterwards the reason could be a different one.
            const std::optional<QString> commandSays = dataFolderLockProblem(command);
            // A missing sentence is ruled out first, since two missing ones would compare as
            // equal.
            if (!commandSays || commandSays != dataFolderLockProblem(app))
                return "the two waits tell different sentences";
            return "unusable: " + commandSays->toUtf8();
        };
        QByteArray outcome;
        if (row.as == As::NormalUser) {
            outcome = test::runAsNormalUser(attempt);
        } else if (row.as == As::NoFileGrowth) {
            // A local object, so that the limit spans the attempt and is confined to this branch.
            const test::FileSizeLimit limit(0);
            outcome = attempt();
        } else {
            outcome = attempt();
        }
        // The prefix marks the one good result. Other texts come without it and are printed as the
        // reason for the failure.
        EXPECT_TRUE(outcome.startsWith("unusable: ")) << outcome.toStdString();
        EXPECT_TRUE(outcome.contains(row.reason)) << outcome.toStdString();
        const QString named = row.names == Names::LockFile ? lockPath : dataDir;
        EXPECT_TRUE(outcome.contains(named.toUtf8())) << outcome.toStdString();
        // Once the path is cleared, the lock is taken.
        if (row.names == Names::LockFile) {
            // remove() deals with the FIFO and with the link, taking away the link and not its
            // target. It fails on a folder, and removeRecursively() then does the work.
            ASSERT_TRUE(QFile::remove(lockPath) || QDir(lockPath).removeRecursively());
            // A new object on the cleared path must succeed, so the earlier failure left nothing
            // behind that blocks later starts.
            QLockFile lock(lockPath);
            lock.setStaleLockTime(0);
            EXPECT_EQ(waitForCommandLock(
                          lock, [] { return false; }, std::chrono::milliseconds(1000)),
                LockWait::Locked);
        }
    }
}

// Writers of the data folder's files killed just before their replace (the cache, the settings) leave temporary
// files; the sweep a process runs once it holds the lock removes those older than an hour and nothing else.
TEST(DataFolderLock, KilledWritersTemporariesAreSweptFromTheDataFolder)
{
    test::EmptyHome home;
    const QString cache = AppPaths::cacheDir() + QStringLiteral("/vault.tasks.json");
    const QString settings = AppPaths::preferencesFile();
    // The name looks much like a temporary file of an atomic write, but it is an ordinary file
    // that the sweep must leave alone.
    const QString unrelated = AppPaths::dataDir() + QStringLiteral("/.notes.txt.zmb-keep");
    // The files are first written in full, so there is old content whose survival can be checked
    // at the end.
    for (const QString& path : { cache, settings, unrelated }) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(FileSave::replaceAtomically(path, QByteArrayView("old")));
    }
    for (const QString& path : { cache, settings }) {
        // The writer runs in a child process because the kill has to end it without ending the
        // test.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The hook is called when the new content is in the temporary file but has not yet
            // replaced the old file. SIGKILL cannot be caught, so no cleanup runs and the
            // temporary stays. If the hook were not called, the child would leave through
            // _exit(1), without running the exit handlers it inherited.
            FileSave::testing::setBeforeReplaceHook([](const QString&) { ::raise(SIGKILL); });
            (void)FileSave::replaceAtomically(path, QByteArrayView("new"));
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Death by a signal proves that the hook was reached; an ordinary exit would mean that the
        // write went through.
        ASSERT_TRUE(WIFSIGNALED(status));
        // One leftover is expected after either kill, which relies on the cache and the settings
        // lying in different folders.
        ASSERT_EQ(test::temporaryFiles(QFileInfo(path).absolutePath()).size(), 1);
    }
    // The leftovers are seconds old at this time, under the limit of an hour, so the sweep must
    // keep them: they could belong to a write in progress.
    removeDataFolderLeftovers(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(test::temporaryFiles(AppPaths::cacheDir()).size(), 1);
    // The time is a parameter, so the test moves it two hours ahead and need not change the files'
    // own times. At 7200 seconds the leftovers are past the limit of 3600.
    removeDataFolderLeftovers(QDateTime::currentDateTimeUtc().addSecs(2 * 3600));
    EXPECT_TRUE(test::temporaryFiles(AppPaths::cacheDir()).isEmpty());
    EXPECT_TRUE(test::temporaryFiles(QFileInfo(settings).absolutePath()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(unrelated));
    // The interrupted write must not have touched the target, so the cache still holds its first
    // content.
    QFile old(cache);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

} // namespace
