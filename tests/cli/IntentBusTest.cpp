// The scriptable actions' object on a private session bus (the binary runs under dbus-run-session): the service
// in this process over a temporary vault, called by a client connection and by the built `zembra`.
#include "cli/IntentBus.h"
#include "cli/BusTransport.h"
#include "cli/HeadlessApp.h"
#include "cli/IntentBusService.h"
#include "platform/AppPaths.h"
#include "platform/DateFormat.h"
#include "platform/Preferences.h"
#include "platform/gui/SessionAppBus.h"
#include "state/AppState.h"
#include "support/Scopes.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace zembra;

namespace {

// Runs one service object over a temporary vault and checks it from both ends: what a client gets
// back over the session bus, and what the note on disk then holds. The fixture writes notes first,
// then starts the app, attaches the service and claims the bus name, so the scan finds the notes
// already there. Service and client share one process and one event loop, so calls are made
// asynchronously, from a worker thread or from a child process while the test thread spins the
// loop. Later tests replace the service with hand-made bus objects that imitate an earlier app, an
// app that is quitting and an owner without an object.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// Travels as the D-Bus structure (sv), a list of them as a(sv): a property name and a value whose
// type depends on the comparator.
struct Comparator {
    QString name;
    QVariant value;
};
// Travels as the D-Bus structure (sb), a list of them as a(sb).
struct Sort {
    QString property;
    bool ascending;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Comparator& comparator)
{
    argument.beginStructure();
    // The QDBusVariant wrapper keeps the signature at (sv) whatever the value holds. Streamed
    // bare, a boolean and a string would give two different structure types, which could not share
    // one array.
    argument << comparator.name << QDBusVariant(comparator.value);
    argument.endStructure();
    return argument;
}
// Registering a D-Bus type takes a reader as well as a writer. Comparators are only sent from
// here, so this one takes nothing out of the argument.
const QDBusArgument& operator>>(const QDBusArgument& argument, Comparator&)
{
    return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const Sort& sort)
{
    argument.beginStructure();
    argument << sort.property << sort.ascending;
    argument.endStructure();
    return argument;
}
// Present for the registration alone, like the reader of Comparator.
const QDBusArgument& operator>>(const QDBusArgument& argument, Sort&)
{
    return argument;
}

} // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace closes before it and opens again after.
Q_DECLARE_METATYPE(Comparator)
Q_DECLARE_METATYPE(Sort)

namespace {

// The fixture each test gets fresh: an empty vault folder and a detached service. A test writes
// its notes and then calls serve(), or storeVault() when the command has to work without an app in
// this process.
class IntentBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The element and its list are separate types to Qt D-Bus, and the queries send lists.
        // Without both registrations an argument of that type cannot be marshalled.
        qDBusRegisterMetaType<Comparator>();
        qDBusRegisterMetaType<QList<Comparator>>();
        qDBusRegisterMetaType<Sort>();
        qDBusRegisterMetaType<QList<Sort>>();
    }

    // writeNote() creates files but no folders, so the vault folder has to exist before the first
    // note.
    IntentBusTest() { QDir(home.path()).mkpath(QStringLiteral("vault")); }
    ~IntentBusTest() override
    {
        // The members alone would be destroyed in the order bus, app, preferences, service, which
        // leaves the service attached after its app is gone. Detaching first ends that tie while
        // the context is still alive; the bus goes next, and the app last.
        service.detach();
        bus.reset();
        app.reset();
    }

    // An empty relative path gives the vault folder itself, without a trailing slash; “Inbox.md”
    // gives the note inside it.
    QString vaultPath(const QString& relative = {}) const
    {
        return home.path() + QStringLiteral("/vault") + (relative.isEmpty() ? QString() : u'/' + relative);
    }
    // Replaces the whole note directly on disk, without telling the app. Before serve() this sets
    // the scene; after it, it plays another editor. The file is closed on return, so the next
    // reader sees the full text.
    void writeNote(const QString& relative, const QString& text) const
    {
        QFile file(vaultPath(relative));
        // A fatal assertion returns from this helper only; the calling test still carries on, with
        // the failure recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // Reads the disk and not the app's state, so a comparison proves what was really written. A
    // missing note and an empty one both give an empty string.
    QString readNote(const QString& relative) const
    {
        QFile file(vaultPath(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The app over the vault with its notes, serving the actions under the app's name.
    void serve()
    {
        // The app is built on these preferences, so they are made first and outlive it; the order
        // of the members keeps that true at destruction too.
        preferences = std::make_unique<Preferences>(AppPaths::preferencesFile());
        app = std::make_unique<HeadlessApp>(*preferences);
        app->state().addManualVault(QUrl::fromLocalFile(vaultPath()));
        ASSERT_TRUE(app->state().selectedVault());
        // The scan needs this thread's event loop, which qWaitFor keeps running. Calls made before
        // it is ready could miss tasks that are in the notes.
        ASSERT_TRUE(QTest::qWaitFor([this] { return app->state().isScanReady(); }, 30000));
        service.attach(app->context(), app->identities(), true);
        bus = std::make_unique<SessionAppBus>();
        // The object is in place before the name is claimed, so a client that sees the name finds
        // something to call at the path.
        ASSERT_TRUE(bus->serve(QString::fromLatin1(IntentBus::kObjectPath), service.object()));
        // Owned is required: with another owner on the bus, the calls would be answered by that
        // one. A test that puts its own owner in place has to give this name up first.
        ASSERT_EQ(bus->claim(QString::fromLatin1(IntentBus::kServiceName), QStringLiteral("/com/quarnel/Zembra"),
                      BusObject { QString(), [](const BusCall&) { return BusReply::ok(); } }),
            AppBus::Claim::Owned);
    }

    // The vault stored as the selected one in this home's preferences, for a command that runs on its own; no app.
    void storeVault()
    {
        // Declared before the app that is built on it, so it is destroyed after it. Both end with
        // this function, which leaves just the stored preferences for the command to find.
        Preferences stored(AppPaths::preferencesFile());
        HeadlessApp headless(stored);
        headless.state().addManualVault(QUrl::fromLocalFile(vaultPath()));
        ASSERT_TRUE(headless.state().selectedVault());
        ASSERT_TRUE(QTest::qWaitFor([&headless] { return headless.state().isScanReady(); }, 30000));
    }

    // Runs `fn` on a thread of its own while this thread keeps answering on the bus.
    template <typename Fn> auto offThread(Fn fn) -> decltype(fn())
    {
        // An optional lets the worker build the result in place, so the result type needs no
        // default constructor.
        std::optional<decltype(fn())> result;
        std::atomic<bool> done { false };
        // A blocking bus call made on the test thread would stop the loop that has to answer it,
        // and wait for itself. On the worker it can block while the wait below serves it.
        std::thread worker([&] {
            result.emplace(fn());
            // Set after the result is stored, so seeing true means the result is complete.
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&done] { return done.load(); }, 60000));
        // The worker uses locals of this function by reference, so it must end before they do.
        // After a timeout the failure is recorded, but the join still waits for `fn` to return.
        worker.join();
        return std::move(*result);
    }

    // A call from another connection, answered while this thread keeps the service's loop running.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {})
    {
        // connectToBus gives back the existing connection when the name is already known, so every
        // call made here comes from one bus client. The drift test depends on that: the details of
        // a confirmation are asked for on the connection that received the prompt.
        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("client"));
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(IntentBus::kServiceName),
            QString::fromLatin1(IntentBus::kObjectPath), QString::fromLatin1(IntentBus::kInterface), method);
        message.setArguments(arguments);
        // Sent without blocking, because the service answers on this same thread: the wait below
        // runs the loop that handles the call and then receives its reply.
        QDBusPendingCall pending = client.asyncCall(message, 60000);
        EXPECT_TRUE(QTest::qWaitFor([&pending] { return pending.isFinished(); }, 60000)) << method.toStdString();
        return pending.reply();
    }
    // The ids of the tasks a JSON answer holds, by title.
    static QHash<QString, QString> idsByTitle(const QString& json)
    {
        // With two tasks of the same title the later one wins, so notes in these tests use
        // distinct titles. Text that is not a JSON array gives an empty hash.
        QHash<QString, QString> ids;
        for (const QJsonValue& value : QJsonDocument::fromJson(json.toUtf8()).array())
            ids.insert(value[QStringLiteral("title")].toString(), value[QStringLiteral("id")].toString());
        return ids;
    }
    // Searches by title and then picks the exact title out of the matches. Without an exact match
    // it returns an empty string, which callers check before they use the id.
    QString idOf(const QString& title)
    {
        const QDBusMessage answer = call(QStringLiteral("FindTasks"), { title });
        EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
        return idsByTitle(answer.arguments().value(0).toString()).value(title);
    }

    // A finished run of a program. The exit code starts at -1 and becomes -2 after a crash, so
    // neither can pass for the 0 or 1 that the command's tests expect.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // The built `zembra`, while this thread keeps the service answering.
    Run zembra(const QStringList& arguments) { return run(QStringLiteral(ZEMBRA_PATH), arguments); }
    // Starts the program and spins the loop until it ends, so the child's bus calls are answered
    // by this process in the meantime. Blocking in QProcess::waitForFinished would leave the child
    // without an answer.
    Run run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A leak report at exit would change the exit code and add to standard error, and the
        // tests compare both. This replaces any ASAN_OPTIONS already set.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        // A program that reads standard input meets its end at once instead of waiting for text.
        process.closeWriteChannel();
        EXPECT_TRUE(QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 60000));
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
    }

    // Declared first, so the folder is there before the other members are built and goes after
    // them.
    test::EmptyHome home;
    // Given the user id of this process, which is also that of its client connections and child
    // processes. A caller with another id is refused.
    IntentBusService service { ::getuid() };
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<HeadlessApp> app;
    std::unique_ptr<SessionAppBus> bus;
};

// Wraps the list under its registered type, so even an empty one is sent as a(sv), as the
// signature of QueryTasks needs. A plain QVariantList would go out as another type.
QVariant comparators(const QList<Comparator>& list)
{
    return QVariant::fromValue(list);
}
QVariant sorts(const QList<Sort>& list)
{
    return QVariant::fromValue(list);
}

// Control characters in a title or a tag become spaces; a note name holding one is refused, and the sentence does
// not repeat it.
TEST_F(IntentBusTest, AddTaskCleansControlCharacters)
{
    // The note exists before serve(), and the added line is expected after its heading.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n"));
    serve();
    // The literals are split because a hex escape takes in every hex digit that follows: joined,
    // “\x1b” would swallow the “ca” of “cat”.
    QDBusMessage answer = call(QStringLiteral("AddTask"),
        { QStringLiteral("Feed\x1b"
                         "cat\x07"),
            QString(), QString(), QStringList { QStringLiteral("pe\x1bts") }, QStringLiteral("Inbox.md") });
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    // The escape inside the title becomes a space and the one at its end leaves nothing behind. In
    // the tag, “pe ts” would end at the space, so it is written as “pe-ts”.
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), QStringLiteral("# Inbox\n- [ ] Feed cat #pe-ts\n"));

    answer = call(QStringLiteral("AddTask"),
        { QStringLiteral("x"), QString(), QString(), QStringList(),
            QStringLiteral("a\x1b"
                           "b.md") });
    EXPECT_EQ(answer.errorName(), QStringLiteral("com.quarnel.Zembra.Error.CaptureTargetUnavailable"));
    // The whole sentence is compared, which proves that the refused name is not repeated in it.
    EXPECT_EQ(answer.errorMessage(),
        QStringLiteral("Zembra could not work out where to save this task: a note name cannot hold control "
                       "characters or line breaks"));
    // The refusal comes before any file is made under that name.
    EXPECT_FALSE(QFileInfo::exists(vaultPath(QStringLiteral("a\x1b"
                                                            "b.md"))));
}

TEST_F(IntentBusTest, ActionsQueriesAndErrors)
{
    // One task due today, one without a date and one overdue, so each day query has exactly one
    // match.
    const QString inbox = QStringLiteral("# Inbox\n- [ ] Call the plumber 📅 ") + day(0)
        + QStringLiteral("\n- [ ] Buy milk #errand\n- [ ] Pay rent 📅 ") + day(-1) + QStringLiteral("\n");
    writeNote(QStringLiteral("Inbox.md"), inbox);
    serve();
    // The ids are taken once and used throughout the table. They must go on naming their tasks
    // while the rows change the lines: the id of “Buy milk” still works after its priority and
    // flag were written.
    const QString plumber = idOf(QStringLiteral("Call the plumber"));
    const QString milk = idOf(QStringLiteral("Buy milk"));
    ASSERT_FALSE(plumber.isEmpty());
    ASSERT_FALSE(milk.isEmpty());

    // One call and what it must lead to. `first` is compared as a prefix, so a row can leave out
    // the end of a long sentence.
    struct Row {
        const char* name;
        QString method;
        QVariantList arguments;
        QString errorName; // empty: a reply
        QString first; // the reply's first value or the error's sentence
        QString note; // Inbox.md afterwards; empty: unchanged
    };
    const QString plumberLine = QStringLiteral("- [ ] Call the plumber 📅 ") + day(0);
    // The note as it should stand so far, carried forward while the table is being built.
    QString note = inbox;
    // Changes the running text and returns a copy of it for the row. For “Buy milk #errand”, the
    // priority row gives “Buy milk #errand ⏫”, and the flag row replaces that mark with 🔺.
    const auto change = [&note](const QString& from, const QString& to) {
        note.replace(from, to);
        return note;
    };
    // The rows are one story and their order matters. Braced lists are evaluated from left to
    // right, so the “Add” row appends to a note that already holds the completion and the flag. It
    // does not store its line back in `note`, so a later row using change() would lack that line.
    // “DueClearWhenNone” expects an empty prefix, which every sentence meets: it checks that a
    // reply came and the note stayed the same.
    const QList<Row> rows {
        { "Today", "TasksDueToday", {}, {}, QStringLiteral("One task is due today: Call the plumber."), {} },
        { "Overdue", "OverdueTasks", {}, {}, QStringLiteral("One task is overdue: Pay rent."), {} },
        { "SearchBlank", "SearchTasks", { QStringLiteral("  ") }, IntentBus::kNeedsValue,
            QStringLiteral("What should I look for?"), {} },
        { "AddWithoutTitle", "AddTask", { QString(), QString(), QString(), QStringList(), QStringLiteral("Inbox.md") },
            IntentBus::kNeedsValue, QStringLiteral("What's the task?"), {} },
        { "Complete", "CompleteTask", { plumber, true, false, QString() }, {},
            QStringLiteral("Completed “Call the plumber 📅 ") + day(0) + QStringLiteral("”."),
            change(
                plumberLine, QStringLiteral("- [x] Call the plumber 📅 ") + day(0) + QStringLiteral(" ✅ ") + day(0)) },
        { "Priority", "SetPriority", { milk, QStringLiteral("high"), false, QString() }, {},
            QStringLiteral("Set “Buy milk #errand” to high priority."),
            change(QStringLiteral("Buy milk #errand"), QStringLiteral("Buy milk #errand ⏫")) },
        { "Flag", "SetFlag", { milk, true, false, QString() }, {}, QStringLiteral("Flagged “Buy milk #errand ⏫”."),
            change(QStringLiteral("Buy milk #errand ⏫"), QStringLiteral("Buy milk #errand 🔺")) },
        { "DueClearWhenNone", "SetDueDate", { milk, QString(), false, QString() }, {}, QString(), {} },
        { "Add", "AddTask",
            { QStringLiteral("Water plants"), day(1), QStringLiteral("low"), QStringList { QStringLiteral("home") },
                QStringLiteral("Inbox.md") },
            {}, QStringLiteral("Added “Water plants”"),
            note + QStringLiteral("- [ ] Water plants #home 🔽 📅 ") + day(1) + QStringLiteral("\n") },
        { "UnknownTask", "CompleteTask", { QStringLiteral("no-such-id"), true, false, QString() },
            QStringLiteral("com.quarnel.Zembra.Error.TaskNotFound"),
            QStringLiteral("That task no longer exists in your vault."), {} },
        { "BadDate", "SetDueDate", { milk, QStringLiteral("soon"), false, QString() },
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("“soon” is not a date"), {} },
        { "BadPriority", "SetPriority", { milk, QStringLiteral("urgent"), false, QString() },
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("“urgent” is not a priority"),
            {} },
        { "WrongSignature", "CompleteTask", { milk }, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
            QStringLiteral("CompleteTask takes the arguments “sbbs”."), {} },
        { "AListOutsideTheVault", "AddTask",
            { QStringLiteral("x"), QString(), QString(), QStringList(), QStringLiteral("../x.md") },
            QStringLiteral("com.quarnel.Zembra.Error.CaptureTargetUnavailable"),
            QStringLiteral("Zembra could not work out where to save this task: “../x.md”"), {} },
        { "Lists", "FindLists", { QStringLiteral("inb") }, {},
            QStringLiteral(R"([{"id":"Inbox.md","name":"Inbox","path":"Inbox.md"}])"), {} },
    };
    // Keeps the last expected text, so a row without a note of its own proves that its query or
    // refusal wrote nothing.
    QString expected = inbox;
    for (const Row& row : rows) {
        const QDBusMessage answer = call(row.method, row.arguments);
        if (row.errorName.isEmpty()) {
            // Fatal, because the following rows build on the change this one should have made.
            ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage)
                << row.name << ": " << answer.errorName().toStdString() << " " << answer.errorMessage().toStdString();
            EXPECT_TRUE(answer.arguments().value(0).toString().startsWith(row.first))
                << row.name << ": " << answer.arguments().value(0).toString().toStdString();
        } else {
            EXPECT_EQ(answer.errorName(), row.errorName) << row.name;
            EXPECT_TRUE(answer.errorMessage().startsWith(row.first))
                << row.name << ": " << answer.errorMessage().toStdString();
        }
        if (!row.note.isEmpty())
            expected = row.note;
        EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), expected) << row.name;
    }

    // The answer of a query: the dialog, the card's heading and empty text, and the entities.
    const QDBusMessage today = call(QStringLiteral("OverdueTasks"));
    // A query answers with four values, unlike GetTasks and QueryTasks, whose JSON is read from
    // the first value.
    ASSERT_EQ(today.arguments().size(), 4);
    EXPECT_EQ(today.arguments().at(1).toString(), QStringLiteral("Overdue"));
    EXPECT_EQ(idsByTitle(today.arguments().at(3).toString()).keys(), QStringList { QStringLiteral("Pay rent") });

    // The task queries: by ids, and the property query with its comparators, mode, sorts and limit.
    QDBusMessage answer = call(QStringLiteral("GetTasks"), { QStringList { milk, QStringLiteral("nope"), plumber } });
    QJsonArray tasks = QJsonDocument::fromJson(answer.arguments().value(0).toString().toUtf8()).array();
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(0)[QStringLiteral("id")].toString(), milk);
    EXPECT_EQ(tasks.at(1)[QStringLiteral("isCompleted")].toBool(), true);

    // The completed plumber task has no priority, so it meets neither comparator. The other three
    // are open and match. Sorted by title in descending order they read Water, Pay, Buy, and -1
    // sets no limit.
    answer = call(QStringLiteral("QueryTasks"),
        { comparators({ { QStringLiteral("isCompleted"), false },
              { QStringLiteral("priorityAtLeast"), QStringLiteral("low") } }),
            QStringLiteral("or"), sorts({ { QStringLiteral("title"), false } }), -1 });
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    tasks = QJsonDocument::fromJson(answer.arguments().value(0).toString().toUtf8()).array();
    QStringList titles;
    for (const QJsonValue& task : tasks)
        titles.append(task[QStringLiteral("title")].toString());
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("Water plants"), QStringLiteral("Pay rent"), QStringLiteral("Buy milk") }));

    // The later date is given first, and the range still matches. All three dated tasks lie within
    // it, from yesterday to tomorrow with the ends included, so ascending order and a limit of 1
    // leave the one due yesterday.
    answer = call(QStringLiteral("QueryTasks"),
        { comparators({ { QStringLiteral("dueBetween"), QStringList { day(1), day(-1) } } }), QStringLiteral("and"),
            sorts({ { QStringLiteral("dueDate"), true } }), 1 });
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    tasks = QJsonDocument::fromJson(answer.arguments().value(0).toString().toUtf8()).array();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.at(0)[QStringLiteral("title")].toString(), QStringLiteral("Pay rent"));

    // An unknown comparator, a value of the wrong type and an unknown mode. Each is refused with a
    // sentence naming the part at fault; none is skipped to give a wider result.
    const QList<std::pair<QVariantList, QString>> badQueries {
        { { comparators({ { QStringLiteral("colourIs"), QStringLiteral("red") } }), QStringLiteral("and"), sorts({}),
              -1 },
            QStringLiteral("“colourIs” is not a comparator of tasks.") },
        { { comparators({ { QStringLiteral("isFlagged"), QStringLiteral("yes") } }), QStringLiteral("and"), sorts({}),
              -1 },
            QStringLiteral("The comparator isFlagged takes a boolean.") },
        { { comparators({}), QStringLiteral("xor"), sorts({}), -1 }, QStringLiteral("“xor” is not a mode (and, or).") },
    };
    for (const auto& [arguments, sentence] : badQueries) {
        answer = call(QStringLiteral("QueryTasks"), arguments);
        EXPECT_EQ(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        EXPECT_EQ(answer.errorMessage(), sentence);
    }
}

TEST_F(IntentBusTest, ADriftAfterAnExternalEdit)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Write the quarterly report\n- [ ] other\n"));
    serve();
    const QString report = idOf(QStringLiteral("Write the quarterly report"));
    ASSERT_FALSE(report.isEmpty());

    // Another editor changes the line while the app has not read the note again: the change is refused with what
    // the line reads now.
    const QString edited = QStringLiteral("- [ ] Write the quarterly reports\n- [ ] other\n");
    // Only the disk changes here. The app still holds “report” while the line reads “reports”, and
    // the service has to notice this before it writes.
    writeNote(QStringLiteral("Inbox.md"), edited);
    QDBusMessage answer = call(QStringLiteral("CompleteTask"), { report, true, false, QString() });
    EXPECT_EQ(answer.errorName().toStdString(), "com.quarnel.Zembra.Error.TaskDrifted");
    EXPECT_EQ(answer.errorMessage().toStdString(),
        "That task has changed since your Shortcut last saw it. The line now reads “Write the quarterly reports”. "
        "Find the task again and retry.");
    // The refusal leaves the other editor's text as it is.
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);

    // Once the app has read the note again, the task is found only fuzzily: the service asks, with the prompt and
    // the digest it was made of.
    app->state().reparseFile(QUrl::fromLocalFile(vaultPath(QStringLiteral("Inbox.md"))));
    // Without this wait the next call could still be judged against the old reading of the note.
    app->state().waitUntilIdle();
    const std::string prompt
        = "Complete “Write the quarterly reports” in Inbox.md? (This task changed since your Shortcut last saw it.)";
    // Nothing waits for a confirmation yet.
    answer = call(QString::fromLatin1(IntentBus::kPendingConfirmation), { report });
    EXPECT_EQ(answer.errorName(), QStringLiteral("com.quarnel.Zembra.Error.NoPendingConfirmation"));
    // The last two arguments are the confirmation and its digest; false with an empty digest is a
    // first attempt.
    answer = call(QStringLiteral("CompleteTask"), { report, true, false, QString() });
    ASSERT_EQ(answer.errorName().toStdString(), IntentBus::kNeedsConfirmation) << answer.errorMessage().toStdString();
    EXPECT_EQ(answer.errorMessage().toStdString(), prompt);
    // The error carries its prompt alone; the digest comes from PendingConfirmation on the same connection.
    EXPECT_EQ(answer.arguments().size(), 1);
    answer = call(QString::fromLatin1(IntentBus::kPendingConfirmation), { report });
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    // In order: the prompt, the digest to send back, and the explanation of the doubt.
    ASSERT_EQ(answer.arguments().size(), 3);
    EXPECT_EQ(answer.arguments().at(0).toString().toStdString(), prompt);
    const QString digest = answer.arguments().at(1).toString();
    EXPECT_FALSE(digest.isEmpty());
    EXPECT_EQ(answer.arguments().at(2).toString().toStdString(),
        "Zembra is not certain which task this refers to. The closest match is “Write the quarterly reports”. "
        "Confirm it before changing it.");
    // Neither asking for the confirmation nor reading its details touches the note.
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);

    // A confirmation of another reading of the line asks again and writes nothing.
    answer = call(QStringLiteral("CompleteTask"), { report, true, true, QStringLiteral("not-the-digest") });
    EXPECT_EQ(answer.errorName(), QString::fromLatin1(IntentBus::kNeedsConfirmation));
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);

    // The digest from the prompt is still accepted after the failed attempt in between.
    answer = call(QStringLiteral("CompleteTask"), { report, true, true, digest });
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    EXPECT_EQ(answer.arguments().value(0).toString(), QStringLiteral("Completed “Write the quarterly reports”."));
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")),
        QStringLiteral("- [x] Write the quarterly reports ✅ ") + day(0) + QStringLiteral("\n- [ ] other\n"));
}

TEST_F(IntentBusTest, OtherUsersAreRefused)
{
    serve();
    // Refused calls count as answered too, so the two below must raise this by exactly two.
    const int before = service.answeredCalls();
    // Built by hand, since a call sent over the bus from this process would carry its own user id.
    // The id one above ours stands for another user.
    BusCall call { QString::fromLatin1(IntentBus::kInterface), QStringLiteral("TasksDueToday"), {},
        QStringLiteral(":1.9"), ::getuid() + 1, QString() };
    BusObject object = service.object();
    BusReply reply;
    // The refusal arrives before handleLater returns, so the reply can be read without running the
    // loop.
    object.handleLater(call, [&reply](const BusReply& answer) { reply = answer; });
    EXPECT_EQ(reply.errorName, QStringLiteral("com.quarnel.Zembra.Error.AccessDenied"));
    // A caller whose user id is not known is refused just like a stranger.
    call.callerUid.reset();
    object.handleLater(call, [&reply](const BusReply& answer) { reply = answer; });
    EXPECT_EQ(reply.errorName, QStringLiteral("com.quarnel.Zembra.Error.AccessDenied"));
    EXPECT_EQ(service.answeredCalls(), before + 2);
}

TEST_F(IntentBusTest, ACommandReachesTheServiceInsteadOfTheDisk)
{
    const QString inbox = QStringLiteral("- [ ] Call the plumber 📅 ") + day(0) + QStringLiteral("\n");
    writeNote(QStringLiteral("Inbox.md"), inbox);
    serve();
    const QString plumber = idOf(QStringLiteral("Call the plumber"));
    // The data folder is locked, as the window app holds it: a command that went to the disk would wait and fail.
    // (The folder is made first, as the app's start makes it: the service here need not have written to it yet.)
    ASSERT_TRUE(QDir().mkpath(QFileInfo(dataFolderLockPath()).path()));
    // Held until the test ends, so each command below runs against a locked folder.
    QLockFile lock(dataFolderLockPath());
    ASSERT_TRUE(lock.tryLock(0)) << int(lock.error());

    // Read after idOf(), whose own call is counted as well. One more afterwards means the command
    // made exactly one call.
    int before = service.answeredCalls();
    Run run = zembra({ QStringLiteral("today") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The sentence, the heading, then per task a line with its id in brackets and an indented line
    // with its date and note. The id is the one the service gave this client, so it can be passed
    // from one command to the next.
    EXPECT_EQ(run.out.toStdString(),
        (QStringLiteral("One task is due today: Call the plumber.\nDue Today\n○ Call the plumber  [") + plumber
            + QStringLiteral("]\n  ") + DateFormat::format(QDate::currentDate(), QStringLiteral("yMMMd"))
            + QStringLiteral(" · Inbox.md\n"))
            .toStdString());
    EXPECT_EQ(service.answeredCalls(), before + 1);

    before = service.answeredCalls();
    run = zembra({ QStringLiteral("complete"), plumber, QStringLiteral("--json") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Completed “Call the plumber")));
    EXPECT_EQ(service.answeredCalls(), before + 1);
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")),
        QStringLiteral("- [x] Call the plumber 📅 ") + day(0) + QStringLiteral(" ✅ ") + day(0) + u'\n');

    // The service's own sentence is printed with the program's name before it, and the exit code
    // is 1. With the disk locked, this answer can only have come over the bus.
    run = zembra({ QStringLiteral("complete"), QStringLiteral("no-such-id") });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QStringLiteral("zembra: That task no longer exists in your vault.\n"));

    // Opening a task goes to the running app, which selects it.
    before = service.answeredCalls();
    // The task was completed above, and its id still opens it.
    run = zembra({ QStringLiteral("open"), plumber });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(service.answeredCalls(), before + 1);
    ASSERT_TRUE(app->state().navigation().selection().ref().has_value());
}

// A GLib client sees each error's sentence: the reply's body is that one string.
TEST_F(IntentBusTest, GdbusPrintsTheSentenceOfAFailure)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Buy milk\n"));
    serve();
    const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
    ASSERT_FALSE(gdbus.isEmpty()) << "gdbus is missing: install libglib2.0-bin (scripts/install-deps.sh)";
    struct Row {
        const char* name;
        QStringList arguments;
        QString expected;
    };
    // Arguments are in GVariant text form, where strings carry their own quotes. An empty array
    // has no type of its own, hence “@as []”.
    const QList<Row> rows {
        { "TaskNotFound",
            { QStringLiteral("CompleteTask"), QStringLiteral("'no-such-id'"), QStringLiteral("true"),
                QStringLiteral("false"), QStringLiteral("''") },
            QStringLiteral("GDBus.Error:com.quarnel.Zembra.Error.TaskNotFound: That task no longer exists in your "
                           "vault.") },
        { "NeedsValue",
            { QStringLiteral("AddTask"), QStringLiteral("''"), QStringLiteral("''"), QStringLiteral("''"),
                QStringLiteral("@as []"), QStringLiteral("'Inbox.md'") },
            QStringLiteral("GDBus.Error:com.quarnel.Zembra.Error.NeedsValue: What's the task?") },
    };
    for (const Row& row : rows) {
        QStringList arguments { QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
            QString::fromLatin1(IntentBus::kServiceName), QStringLiteral("--object-path"),
            QString::fromLatin1(IntentBus::kObjectPath), QStringLiteral("--method"),
            QString::fromLatin1(IntentBus::kInterface) + u'.' + row.arguments.front() };
        // The first entry is the method, already joined to the interface name; the rest are its
        // arguments.
        arguments += row.arguments.mid(1);
        const Run result = run(gdbus, arguments);
        EXPECT_NE(result.exitCode, 0) << row.name;
        EXPECT_TRUE(result.err.contains(row.expected)) << row.name << ": " << result.err.toStdString();
        EXPECT_FALSE(result.err.contains(QStringLiteral("body of type"))) << row.name;
    }
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), QStringLiteral("- [ ] Buy milk\n"));
}

// The command's transport on the running app's new replies (a prompt alone, its details asked for), and on the
// replies of an app from before them (a failure with its flag, a prompt with its digest).
TEST_F(IntentBusTest, TheTransportReadsNewAndEarlierReplies)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Write the quarterly report\n"));
    serve();
    const QString report = idOf(QStringLiteral("Write the quarterly report"));
    ASSERT_FALSE(report.isEmpty());
    const QString edited = QStringLiteral("- [ ] Write the quarterly reports\n");
    // The same drift as in the test above: written from outside and then read again by the app, so
    // the id leads to an uncertain match.
    writeNote(QStringLiteral("Inbox.md"), edited);
    app->state().reparseFile(QUrl::fromLocalFile(vaultPath(QStringLiteral("Inbox.md"))));
    app->state().waitUntilIdle();

    // A named connection of its own, so the transport is a bus client separate from the one call()
    // uses.
    BusTransport transport(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("transport")));
    CliCommand complete;
    complete.kind = CliCommand::Kind::Complete;
    complete.id = report;
    // No digest means a first attempt. It runs on a worker because it returns only once the
    // service, on this thread, has answered.
    BusTransport::Attempt asked = offThread([&] { return transport.attempt(complete, std::nullopt); });
    ASSERT_EQ(asked.fate, BusTransport::Attempt::Fate::Answered);
    ASSERT_EQ(asked.outcome.kind, IntentOutcome::Kind::NeedsConfirmation);
    EXPECT_TRUE(asked.outcome.dialog.startsWith(QStringLiteral("Complete “Write the quarterly reports”")));
    // The error itself holds just the prompt, so a digest here shows that the transport asked for
    // the details on its own.
    EXPECT_FALSE(asked.outcome.confirmationDigest.isEmpty());
    ASSERT_TRUE(asked.outcome.failure);
    EXPECT_EQ(asked.outcome.failure->caseName, QStringLiteral("taskNeedsConfirmation"));
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);
    // Handing the digest back is all it takes to confirm.
    const BusTransport::Attempt done
        = offThread([&] { return transport.attempt(complete, asked.outcome.confirmationDigest); });
    ASSERT_EQ(done.outcome.kind, IntentOutcome::Kind::Answered)
        << (done.outcome.failure ? done.outcome.failure->message.toStdString() : std::string());
    EXPECT_EQ(done.outcome.dialog, QStringLiteral("Completed “Write the quarterly reports”."));

    // An earlier app: errors followed by their extra values.
    service.detach();
    bus.reset();
    // The name has to be free before the imitation of the earlier app can become its owner.
    QDBusConnection::sessionBus().unregisterService(QString::fromLatin1(IntentBus::kServiceName));
    const QString oldName = QStringLiteral("old-app");
    {
        SessionAppBus old(QDBusConnection::connectToBus(QDBusConnection::SessionBus, oldName));
        // Answers by method and by the confirmation flag, which is the third argument after the id
        // and the value; the digest is the fourth.
        const auto answer = [](const BusCall& call) {
            const bool confirmed = call.arguments.value(2).toBool();
            BusReply reply;
            if (call.method == u"SetFlag") {
                reply = BusReply::error(QStringLiteral("com.quarnel.Zembra.Error.NoVaultSelected"),
                    QStringLiteral("No Obsidian vault is selected."));
                // The extra value after the error's sentence. The transport has to turn it into
                // offerContinueInApp.
                reply.values = { true };
            } else if (!confirmed) {
                reply = BusReply::error(
                    QString::fromLatin1(IntentBus::kNeedsConfirmation), QStringLiteral("Complete “x”?"));
                // The digest and the explanation come with the error itself, in that order, so
                // they need no second call.
                reply.values = { QStringLiteral("abc123"), QStringLiteral("Zembra is not certain.") };
            } else {
                // Repeats the digest it received, which lets the test see that the transport
                // passed it on unchanged.
                reply = BusReply::ok({ QStringLiteral("Completed “x” with ") + call.arguments.value(3).toString() });
            }
            return reply;
        };
        ASSERT_TRUE(old.serve(QString::fromLatin1(IntentBus::kObjectPath), BusObject { QString(), answer }));
        ASSERT_EQ(old.claim(QString::fromLatin1(IntentBus::kServiceName), QStringLiteral("/com/quarnel/Zembra"),
                      BusObject { QString(), [](const BusCall&) { return BusReply::ok(); } }),
            AppBus::Claim::Owned);

        // The same transport object as before, now facing another owner of the name: it has to
        // tell the two kinds of reply apart at each call.
        asked = offThread([&] { return transport.attempt(complete, std::nullopt); });
        ASSERT_EQ(asked.outcome.kind, IntentOutcome::Kind::NeedsConfirmation);
        EXPECT_EQ(asked.outcome.dialog, QStringLiteral("Complete “x”?"));
        EXPECT_EQ(asked.outcome.confirmationDigest, QStringLiteral("abc123"));
        ASSERT_TRUE(asked.outcome.failure);
        EXPECT_EQ(asked.outcome.failure->message, QStringLiteral("Zembra is not certain."));
        EXPECT_EQ(offThread([&] { return transport.attempt(complete, QStringLiteral("abc123")); }).outcome.dialog,
            QStringLiteral("Completed “x” with abc123"));

        CliCommand flag;
        flag.kind = CliCommand::Kind::Flag;
        flag.id = report;
        const IntentOutcome failed = offThread([&] { return transport.attempt(flag, std::nullopt); }).outcome;
        ASSERT_TRUE(failed.failure);
        EXPECT_EQ(failed.failure->caseName, QStringLiteral("noVaultSelected"));
        EXPECT_TRUE(failed.failure->offerContinueInApp);
    }
    // After the scope above, so the bus object is gone before its connection closes.
    QDBusConnection::disconnectFromBus(oldName);
}

// A command that meets an app on its way out: a call the app never took runs in the command's own process once
// the app is gone; after a call that got no answer, only what is safe to run twice runs again, and an add says
// where the task may already be.
TEST_F(IntentBusTest, ACommandMeetsAQuittingApp)
{
    const QString inbox = QStringLiteral("- [ ] Call the plumber 📅 ") + day(0) + QStringLiteral("\n");
    writeNote(QStringLiteral("Inbox.md"), inbox);
    // The command has to find the vault by itself once the app is gone, and serve() is not called,
    // so the name is free for each row's owner.
    storeVault();

    enum class Quit {
        ObjectGone, // the object was unregistered as the call came in; the name goes after the error
        NoAnswer, // the app leaves the bus while it runs the call
    };
    struct Row {
        const char* name;
        Quit quit;
        QStringList arguments;
        int exitCode;
        QString output; // the start of standard output, or of standard error when the command fails
        QString note; // Inbox.md afterwards
    };
    // The first row adds this line and no later row may change it. The rows share one note, so the
    // first has to stay first.
    const QString added = inbox + QStringLiteral("- [ ] Water plants\n");
    // A query changes nothing and may run again. An add without an answer may have been carried
    // out, so it ends with exit code 1 and names the note to look in: the given list, or today's
    // daily note when none was given.
    const QList<Row> rows {
        { "NotTakenAddRunsHere", Quit::ObjectGone,
            { QStringLiteral("add"), QStringLiteral("Water plants"), QStringLiteral("--list"),
                QStringLiteral("Inbox.md") },
            0, QStringLiteral("Added “Water plants” to Inbox.md."), added },
        { "NotTakenQueryRunsHere", Quit::ObjectGone, { QStringLiteral("today") }, 0,
            QStringLiteral("One task is due today: Call the plumber."), added },
        { "UnansweredQueryRunsAgainHere", Quit::NoAnswer, { QStringLiteral("today") }, 0,
            QStringLiteral("One task is due today: Call the plumber."), added },
        { "UnansweredAddIsNotMadeTwice", Quit::NoAnswer,
            { QStringLiteral("add"), QStringLiteral("Feed the cat"), QStringLiteral("--list"),
                QStringLiteral("Inbox.md") },
            1,
            QStringLiteral("zembra: Zembra quit while it was adding the task, so it may have been added. Look in "
                           "“Inbox.md” before you add it again.\n"),
            added },
        { "UnansweredAddNamesTheDailyNote", Quit::NoAnswer, { QStringLiteral("add"), QStringLiteral("Feed the cat") },
            1,
            QStringLiteral("zembra: Zembra quit while it was adding the task, so it may have been added. Look in “")
                + day(0) + QStringLiteral(".md” before you add it again.\n"),
            added },
    };
    for (const Row& row : rows) {
        const QString connection = QStringLiteral("quitting-") + QString::fromLatin1(row.name);
        // A connection per row, named after it, so closing one leaves the fixture's connections
        // and the other rows alone.
        auto quitting
            = std::make_unique<SessionAppBus>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection));
        int calls = 0;
        BusObject object;
        // The row's `quit` is captured by value; the counter and the bus object are reached by
        // reference and live until the end of the round.
        object.handleLater = [&, quit = row.quit](const BusCall&, std::function<void(const BusReply&)> reply) {
            ++calls;
            if (quit == Quit::ObjectGone) {
                // What the library answers for a path with no object, then the name goes.
                reply(BusReply::error(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                    QStringLiteral("No such object path '/com/quarnel/Zembra/Intents'")));
                // The name finds the same connection again, and only the owner of a bus name can
                // release it. The reply goes first, so the command gets the error while the name
                // still has its owner.
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)
                    .unregisterService(QString::fromLatin1(IntentBus::kServiceName));
                return;
            }
            // No reply ever: the app leaves the bus once this call is under way.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&quitting, connection] {
                    quitting.reset();
                    QDBusConnection::disconnectFromBus(connection);
                },
                Qt::QueuedConnection);
        };
        ASSERT_TRUE(quitting->serve(QString::fromLatin1(IntentBus::kObjectPath), object)) << row.name;
        ASSERT_EQ(quitting->claim(QString::fromLatin1(IntentBus::kServiceName), QStringLiteral("/com/quarnel/Zembra"),
                      BusObject { QString(), [](const BusCall&) { return BusReply::ok(); } }),
            AppBus::Claim::Owned)
            << row.name;

        const Run result = zembra(row.arguments);
        // One call in every row: the command does not try the bus a second time, whether it then
        // runs by itself or gives up.
        EXPECT_EQ(calls, 1) << row.name;
        EXPECT_EQ(result.exitCode, row.exitCode) << row.name << ": " << result.err.toStdString();
        // A command that succeeds speaks on standard output, one that fails on standard error.
        const QString& shown = row.exitCode == 0 ? result.out : result.err;
        EXPECT_TRUE(shown.startsWith(row.output)) << row.name << ": " << shown.toStdString();
        // The bus library's own wording stays away from the user, also where the command succeeds
        // on its own.
        EXPECT_FALSE(result.err.contains(QStringLiteral("DBus"))) << row.name;
        EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), row.note) << row.name;
        // Does nothing if the handler has already let the object go. Either way the name is free
        // before the next row claims it.
        quitting.reset();
        QDBusConnection::disconnectFromBus(connection);
    }
}

// A call to a name whose owner serves no object there reached nothing: the transport says so, for the command
// to run on its own.
TEST_F(IntentBusTest, ACallToAGoneObjectIsNotTaken)
{
    const QString name = QStringLiteral("objectless");
    {
        // Claims the name but never calls serve(), so the name has an owner and the path of the
        // actions has nothing behind it.
        SessionAppBus objectless(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
        ASSERT_EQ(objectless.claim(QString::fromLatin1(IntentBus::kServiceName), QStringLiteral("/com/quarnel/Zembra"),
                      BusObject { QString(), [](const BusCall&) { return BusReply::ok(); } }),
            AppBus::Claim::Owned);
        BusTransport transport(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("asker")));
        CliCommand today;
        today.kind = CliCommand::Kind::Today;
        // The owner of the name is enough for this to be true, so it does not promise that a call
        // will be taken.
        EXPECT_TRUE(offThread([&] { return transport.appIsRunning(); }));
        // NotTaken is the outcome that makes running the command here free of the risk of doing it
        // twice.
        EXPECT_EQ(offThread([&] { return transport.attempt(today, std::nullopt).fate; }),
            BusTransport::Attempt::Fate::NotTaken);
        // The name still has its owner: the wait for it to go ends at its limit.
        EXPECT_FALSE(offThread([&] { return transport.waitUntilAppGone(std::chrono::milliseconds(0)); }));
    }
    // Closes the named connection after its bus object has gone with the scope.
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
