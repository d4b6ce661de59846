// The built `zembra` as a child process running commands in-process, on a fixture vault under a temporary home.
#include "cli/HeadlessApp.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/SqliteSearchIndex.h"
#include "state/AppState.h"
#include "system/SpotlightIndex.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

using namespace zembra;

namespace {

// Dates are counted from the local current day and written as they stand in a task line: on
// 2025-03-01, day(-1) is 2025-02-28.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// The test and the commands it starts share one temporary home. Each command is a new process, so
// what one leaves for the next passes through files there. Tests write their notes first, then
// call storeVault(), then run commands; without storeVault() a command finds no selected vault.
class CliProcessTest : public ::testing::Test {
protected:
    CliProcessTest()
    {
        // The test's own lookups of the app's folders go to the temporary home as well.
        for (const auto& [name, value] : environmentValues())
            qputenv(name.toUtf8().constData(), value.toUtf8());
        // writeNote() opens files but makes no folders, so the vault folder has to exist
        // beforehand.
        QDir(home.path()).mkpath(QStringLiteral("vault"));
    }
    ~CliProcessTest() override
    {
        // A null value marks a variable that was not set at all. It is removed again rather than
        // set to an empty string, which programs can tell apart. This runs before the home member
        // is destroyed, so the variables stop pointing at the folder before it is deleted.
        for (const QString& name : m_saved.keys()) {
            if (m_saved.value(name).isNull())
                qunsetenv(name.toUtf8().constData());
            else
                qputenv(name.toUtf8().constData(), m_saved.value(name));
        }
    }

    // Gives the variables that move the app's folders below the temporary home and, as a side
    // effect, remembers their old values.
    QList<std::pair<QString, QString>> environmentValues()
    {
        const QList<std::pair<QString, QString>> values {
            { QStringLiteral("HOME"), home.path() },
            { QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data") },
            { QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config") },
            { QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state") },
            { QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache") },
        };
        for (const auto& [name, value] : values) {
            // Only the first call saves. start() calls this again for each child, when the
            // variables already hold the temporary paths, and saving those would lose the real
            // ones.
            if (!m_saved.contains(name))
                m_saved.insert(name, qgetenv(name.toUtf8().constData()));
        }
        return values;
    }

    // With no argument this is the vault folder itself; with "Inbox.md" it is the home path
    // followed by /vault/Inbox.md.
    QString vaultPath(const QString& relative = {}) const
    {
        return home.path() + QStringLiteral("/vault") + (relative.isEmpty() ? QString() : u'/' + relative);
    }
    // Replaces the whole note, as another editor would. The file is closed when the function
    // returns, so a command started afterwards sees the full text. A failed ASSERT leaves only
    // this helper, not the calling test.
    void writeNote(const QString& relative, const QString& text) const
    {
        QFile file(vaultPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // A note that cannot be opened reads as an empty string, so a missing note shows up as a
    // failed comparison.
    QString readNote(const QString& relative) const
    {
        QFile file(vaultPath(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Stores the vault folder as the selected vault, as the app would after the user added it.
    void storeVault()
    {
        // This runs the app's state inside the test process, which finds the temporary home
        // through the variables set in the constructor. Both objects are gone when the function
        // returns, so the commands that follow work from what was stored on disk.
        Preferences preferences(AppPaths::preferencesFile());
        HeadlessApp app(preferences);
        app.state().addManualVault(QUrl::fromLocalFile(vaultPath()));
        ASSERT_TRUE(app.state().selectedVault());
        // The scan runs on the event loop, which qWaitFor keeps turning. Waiting for it means the
        // first command meets a vault that has been scanned once.
        ASSERT_TRUE(QTest::qWaitFor([&app] { return app.state().isScanReady(); }, 30000));
    }

    // The exit codes the tests expect are 0 for done, 1 for a request that could not be carried
    // out, 2 for wrong arguments, 3 for a match that needs confirming, 4 for no selected vault and
    // 5 for an unusable data folder.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Starts the program without waiting, so that several can overlap. The caller owns the process
    // and has to pass it to finish(), which deletes it. The const_cast changes nothing by now, as
    // the constructor has already filled m_saved.
    QProcess* start(const QStringList& arguments, const QString& program = QStringLiteral(ZEMBRA_PATH)) const
    {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : const_cast<CliProcessTest*>(this)->environmentValues())
            env.insert(name, value);
        // In a build with AddressSanitizer, a leak report at exit would alter the exit code and
        // the error text that the tests compare.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // No session bus: the commands run in-process even when a Zembra of the user runs meanwhile.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Without the address variable, a D-Bus library may still find the session bus through its
        // socket in the runtime folder, so this one has to go too.
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process->setProcessEnvironment(env);
        process->start(program, arguments);
        return process;
    }
    // Collects the result and deletes the process. The checks are EXPECTs, so the delete is
    // reached even after a timeout.
    static Run finish(QProcess* process)
    {
        EXPECT_TRUE(process->waitForStarted(10000));
        // Standard input is a pipe that ends here, not a terminal. A command that would ask the
        // user something gets end-of-file instead of waiting.
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(60000));
        // The exit code of a crashed process means nothing, so -2 stands in for it, a value that
        // no test expects.
        Run run { process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2,
            QString::fromUtf8(process->readAllStandardOutput()), QString::fromUtf8(process->readAllStandardError()) };
        delete process;
        return run;
    }
    // Runs one command to its end. Use start() and finish() separately where commands should
    // overlap.
    Run zembra(const QStringList& arguments) const { return finish(start(arguments)); }

    // The id of the one task the JSON answer of `arguments` holds with this title.
    QString idOf(const QStringList& arguments, const QString& title) const
    {
        // The title must match exactly and is the bare one: the line "Buy milk #errand" is found
        // as "Buy milk". The first match is returned.
        const Run run = zembra(arguments + QStringList { QStringLiteral("--json") });
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array()) {
            if (value.toObject().value(QStringLiteral("title")).toString() == title)
                return value.toObject().value(QStringLiteral("id")).toString();
        }
        // A missing title fails the test without stopping it and yields an empty id, which is why
        // some callers assert that the id is not empty.
        ADD_FAILURE() << "no task " << title.toStdString() << " in " << run.out.toStdString();
        return {};
    }

    QTemporaryDir home;

private:
    QHash<QString, QByteArray> m_saved;
};

// One command and what it should leave behind. The rows run in order on the same note, so each
// starts from the text the rows before it produced.
struct Row {
    const char* name;
    QStringList arguments; // "{plumber}", "{milk}", "{report}" stand for those tasks' ids
    int exitCode;
    QString out; // what stdout starts with; for an error, what stderr holds
    QString note; // Inbox.md afterwards; empty: unchanged from the row before
};

TEST_F(CliProcessTest, CommandsOnAFixtureVault)
{
    // Five tasks: one due today, one overdue by a day, two without a date and one already done.
    const QString inbox = QStringLiteral("# Inbox\n- [ ] Call the plumber 📅 ") + day(0)
        + QStringLiteral("\n- [ ] Buy milk #errand\n- [ ] Pay rent 📅 ") + day(-1)
        + QStringLiteral("\n- [ ] Write the quarterly report\n- [x] Old ✅ 2024-01-01\n");
    writeNote(QStringLiteral("Inbox.md"), inbox);
    storeVault();

    // The ids are taken once, before any change. The rows below use them after the lines have been
    // rewritten, so they also check that an id stays with its task when its mark, priority or date
    // changes.
    const QString plumber = idOf({ QStringLiteral("today") }, QStringLiteral("Call the plumber"));
    const QString milk = idOf({ QStringLiteral("search"), QStringLiteral("milk") }, QStringLiteral("Buy milk"));
    const QString report
        = idOf({ QStringLiteral("search"), QStringLiteral("report") }, QStringLiteral("Write the quarterly report"));
    ASSERT_FALSE(plumber.isEmpty());

    const QString plumberLine = QStringLiteral("- [ ] Call the plumber 📅 ") + day(0);
    // Completing a task ticks the box and appends the done date after what the line already holds.
    const QString doneLine = QStringLiteral("- [x] Call the plumber 📅 ") + day(0) + QStringLiteral(" ✅ ") + day(0);
    QString expected = inbox;
    // Changes the running text and returns the whole note after that change. The calls happen
    // while the table below is being built, and a braced list is evaluated from left to right, so
    // each call works on the result of the one before.
    const auto change = [&expected](const QString& from, const QString& to) {
        expected.replace(from, to);
        return expected;
    };

    // The order of the changing rows matters. Flag looks for "Buy milk #errand ⏫", which exists
    // only because Priority put the mark there, and Due builds on Flag in turn. The Add row
    // appends its line without storing it in the running text, so a changing row placed after it
    // would have to include that line itself. The messages quote a task as it read before the
    // change, which is why Flag's answer still shows ⏫ while the note gets 🔺.
    const QList<Row> rows {
        { "Today", { "today" }, 0,
            QStringLiteral("One task is due today: Call the plumber.\nDue Today\n○ Call the plumber  [") + plumber
                + QStringLiteral("]\n"),
            {} },
        { "Overdue", { "overdue" }, 0, QStringLiteral("One task is overdue: Pay rent.\nOverdue\n"), {} },
        { "SearchNothing", { "search", "zebra" }, 0, QStringLiteral("No tasks mention zebra.\n"), {} },
        { "Lists", { "lists", "--match", "inb" }, 0, QStringLiteral("Inbox.md\n"), {} },
        { "Complete", { "complete", "{plumber}" }, 0,
            QStringLiteral("Completed “Call the plumber 📅 ") + day(0) + QStringLiteral("”.\n"),
            change(plumberLine, doneLine) },
        { "CompleteAgain", { "complete", "{plumber}" }, 0,
            QStringLiteral("“Call the plumber 📅 ") + day(0) + QStringLiteral(" ✅ ") + day(0)
                + QStringLiteral("” was already done.\n"),
            {} },
        { "Priority", { "priority", "{milk}", "high" }, 0, QStringLiteral("Set “Buy milk #errand” to high priority.\n"),
            change(QStringLiteral("Buy milk #errand"), QStringLiteral("Buy milk #errand ⏫")) },
        { "Flag", { "flag", "{milk}", "--json" }, 0,
            QStringLiteral("{\n    \"dialog\": \"Flagged “Buy milk #errand ⏫”.\"\n}\n"),
            change(QStringLiteral("Buy milk #errand ⏫"), QStringLiteral("Buy milk #errand 🔺")) },
        { "Due", { "due", "{milk}", day(3) }, 0, QStringLiteral("Set “Buy milk #errand 🔺” due "),
            change(QStringLiteral("Buy milk #errand 🔺"), QStringLiteral("Buy milk #errand 🔺 📅 ") + day(3)) },
        { "DueClear", { "due", "{milk}", "--clear" }, 0,
            QStringLiteral("Cleared the due date on “Buy milk #errand 🔺 📅 ") + day(3) + QStringLiteral("”.\n"),
            change(QStringLiteral("Buy milk #errand 🔺 📅 ") + day(3), QStringLiteral("Buy milk #errand 🔺")) },
        { "Add", { "add", "Water plants !h", "--tag", "home", "--list", "Inbox.md" }, 0,
            QStringLiteral("Added “Water plants !h” to Inbox.md.\n"),
            expected + QStringLiteral("- [ ] Water plants #home ⏫\n") },
        { "UnknownTask", { "complete", "no-such-id" }, 1,
            QStringLiteral("zembra: That task no longer exists in your vault.\n"), {} },
        { "BadDate", { "due", "{milk}", "someday" }, 2, QStringLiteral("zembra: “someday” is not a date."), {} },
        { "BadPriority", { "add", "x", "--priority", "urgent" }, 2,
            QStringLiteral("zembra: “urgent” is not a priority"), {} },
        { "EmptyTitleWithoutATerminal", { "add", "  " }, 2, QStringLiteral("zembra: add needs a title.\n"), {} },
        { "AListOutsideTheVault", { "add", "x", "--list", "../x.md" }, 1,
            QStringLiteral("zembra: Zembra could not work out where to save this task: “../x.md” is not a Markdown "
                           "file inside your vault\n"),
            {} },
    };
    // Holds the text the note should have at this point. It moves on only when a row names a new
    // one.
    QString note = inbox;
    for (const Row& row : rows) {
        QStringList arguments = row.arguments;
        // The ids are new in each run, so the table holds placeholders, and the real ids are put
        // in just before the command starts.
        arguments.replaceInStrings(QStringLiteral("{plumber}"), plumber);
        arguments.replaceInStrings(QStringLiteral("{milk}"), milk);
        arguments.replaceInStrings(QStringLiteral("{report}"), report);
        const Run run = zembra(arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.name << ": " << run.err.toStdString();
        const QString& shown = row.exitCode == 0 ? run.out : run.err;
        // Only the beginning is compared, so a row can leave out the rest of a long answer, as Due
        // does with the date.
        EXPECT_TRUE(shown.startsWith(row.out)) << row.name << ": " << shown.toStdString();
        if (!row.note.isEmpty())
            note = row.note;
        // Checked after the failing rows as well, so a refused command must also have left the
        // note alone.
        EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), note) << row.name;
        expected = note;
    }
}

// Control characters in an argument become spaces in the note; a note name holding one is refused without a
// file being made; an argument that is not UTF-8 is refused before anything runs.
TEST_F(CliProcessTest, ArgumentTextIsCleanedOrRefused)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n"));
    storeVault();

    // The escape character and the bell each become one space and the printable rest stays, so
    // "Call", ESC, "]0;t", BEL, "x" ends up as "Call ]0;t x".
    const Run added = zembra({ QStringLiteral("add"), QStringLiteral("Call\x1b]0;t\x07x"), QStringLiteral("--list"),
        QStringLiteral("Inbox.md") });
    EXPECT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), QStringLiteral("# Inbox\n- [ ] Call ]0;t x\n"));

    // The first name is split into two literals because a hex escape takes in all hex digits that
    // follow, and the "b" of "b.md" would become part of it.
    for (const QString& name : { QStringLiteral("a\x1b"
                                                "b.md"),
             QStringLiteral("a\nb.md") }) {
        const Run named = zembra({ QStringLiteral("add"), QStringLiteral("x"), QStringLiteral("--list"), name });
        EXPECT_EQ(named.exitCode, 1);
        EXPECT_EQ(named.err,
            QStringLiteral("zembra: Zembra could not work out where to save this task: a note name cannot hold "
                           "control characters or line breaks\n"));
        EXPECT_FALSE(QFileInfo::exists(vaultPath(name)));
    }

    // The shell hands over the byte 0xFF, which no QString argument can carry.
    for (const QString& first : { QStringLiteral("add"), QStringLiteral("--add-text") }) {
        // In sh -c the first extra argument becomes $0 and the next $1, so the shell starts zembra
        // with the word from the loop and then the bad text. Octal 377 is 255, the byte 0xFF,
        // which does not occur in UTF-8. Because of exec the program takes the shell's place, so
        // the exit code and the error text are its own.
        const Run refused
            = finish(start({ QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$1\" \"$(printf 'a\\377')\""),
                               QStringLiteral(ZEMBRA_PATH), first },
                QStringLiteral("/bin/sh")));
        // Both first words give the same refusal, and it counts from the first word after the
        // program name, so the bad text is argument 2.
        EXPECT_EQ(refused.exitCode, 2) << first.toStdString();
        EXPECT_TRUE(
            refused.err.startsWith(QStringLiteral("zembra: Argument 2 is not valid UTF-8 text, so nothing was done.")))
            << refused.err.toStdString();
    }
    // The note still has only the line from the first add, so none of the refused commands wrote
    // to it.
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), QStringLiteral("# Inbox\n- [ ] Call ]0;t x\n"));
}

TEST_F(CliProcessTest, AFuzzyMatchNeedsYesWithoutATerminal)
{
    // The id is handed out for the wording "report". The edit below adds a single letter, which is
    // close enough to suggest the task but not to change it unasked.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Write the quarterly report\n- [ ] other\n"));
    storeVault();
    const QString report
        = idOf({ QStringLiteral("search"), QStringLiteral("report") }, QStringLiteral("Write the quarterly report"));
    // Edited in another editor: the next run matches the task only fuzzily.
    const QString edited = QStringLiteral("- [ ] Write the quarterly reports\n- [ ] other\n");
    writeNote(QStringLiteral("Inbox.md"), edited);

    Run run = zembra({ QStringLiteral("complete"), report });
    // With no terminal to ask on, the command stops with 3 and names its closest match.
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral(
        "zembra: Zembra is not certain which task this refers to. The closest match is “Write the quarterly "
        "reports”. Confirm it before changing it.")))
        << run.err.toStdString();
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);

    // Not confirmed: the next run asks again, as the note did not change since.
    run = zembra({ QStringLiteral("complete"), report });
    EXPECT_EQ(run.exitCode, 3) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("zembra: Zembra is not certain which task this refers to.")))
        << run.err.toStdString();
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);

    // The flag stands in for the answer a user would give at a terminal. The line is completed
    // with its present wording, the plural, not the one the id was handed out for.
    run = zembra({ QStringLiteral("complete"), report, QStringLiteral("--yes") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Completed “Write the quarterly reports”.\n"));
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")),
        QStringLiteral("- [x] Write the quarterly reports ✅ ") + day(0) + QStringLiteral("\n- [ ] other\n"));

    // Confirmed once: a later run asks nothing.
    run = zembra({ QStringLiteral("complete"), report, QStringLiteral("--reopen") });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Reopening takes the done date away with the tick, so the note is again exactly the edited
    // text. That this run needs no flag shows the confirmation was stored by the process before
    // it.
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);
}

// A task whose words were edited in another program since its id was handed out: the command says so and quotes
// the line as it reads now, and leaves the note alone.
TEST_F(CliProcessTest, AnEditedTaskIsReportedAsChanged)
{
    // Unlike the one-letter edit in the test above, the new wording shares almost nothing with the
    // old. The command therefore ends with 1 and a report of the change, not with 3 and a
    // question.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Call the plumber\n- [ ] Buy milk\n"));
    storeVault();
    const QString plumber
        = idOf({ QStringLiteral("search"), QStringLiteral("plumber") }, QStringLiteral("Call the plumber"));
    const QString edited = QStringLiteral("- [ ] Phone the electrician tomorrow\n- [ ] Buy milk\n");
    writeNote(QStringLiteral("Inbox.md"), edited);

    const Run run = zembra({ QStringLiteral("complete"), plumber });
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("zembra: That task has changed since your Shortcut last saw it. The "
                                                  "line now reads \u201CPhone the electrician tomorrow\u201D")))
        << run.err.toStdString();
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), edited);
}

// What other programs did to the vault between two commands is in the next answer: an edited note (also one
// rewritten with the same size at once), a new note, a removed one.
TEST_F(CliProcessTest, OutsideChangesReachTheNextCommand)
{
    // "milk" and "eggs" have the same length, so the first change below keeps the file size, and
    // the size alone cannot reveal it. The titles checked here all contain the letter "a", which
    // lets one search list them.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Buy milk at noon\n"));
    writeNote(QStringLiteral("Old.md"), QStringLiteral("- [ ] Return the ladder\n"));
    storeVault();
    // This run takes in both notes first, so the changes below are measured against a state that a
    // command has already seen.
    ASSERT_EQ(zembra({ QStringLiteral("search"), QStringLiteral("a") }).exitCode, 0);

    // The changes add up in the order given: the last entry still expects the title that the first
    // one wrote.
    struct Change {
        const char* name;
        std::function<void()> apply;
        QString present; // a title the search for "a" lists afterwards
        QString absent; // a title it no longer lists
    };
    const QList<Change> changes {
        { "EditedSameSize",
            [this] { writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Buy eggs at noon\n")); },
            QStringLiteral("Buy eggs at noon"), QStringLiteral("Buy milk at noon") },
        { "Created", [this] { writeNote(QStringLiteral("New.md"), QStringLiteral("- [ ] Water the plants\n")); },
            QStringLiteral("Water the plants"), {} },
        { "Removed", [this] { ASSERT_TRUE(QFile::remove(vaultPath(QStringLiteral("Old.md")))); },
            QStringLiteral("Buy eggs at noon"), QStringLiteral("Return the ladder") },
    };
    for (const Change& change : changes) {
        change.apply();
        const Run run = zembra({ QStringLiteral("search"), QStringLiteral("a"), QStringLiteral("--json") });
        ASSERT_EQ(run.exitCode, 0) << change.name << ": " << run.err.toStdString();
        QStringList titles;
        for (const QJsonValue& value : QJsonDocument::fromJson(run.out.toUtf8()).array())
            titles.append(value.toObject().value(QStringLiteral("title")).toString());
        EXPECT_TRUE(titles.contains(change.present)) << change.name << ": " << run.out.toStdString();
        // Creating a note takes no title away, so that entry has nothing to look for here.
        if (!change.absent.isEmpty()) {
            EXPECT_FALSE(titles.contains(change.absent)) << change.name << ": " << run.out.toStdString();
        }
    }
}

TEST_F(CliProcessTest, TwoParallelAddsBothLand)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n"));
    storeVault();
    // Both are started before either is waited for, so their work can overlap.
    QProcess* first = start(
        { QStringLiteral("add"), QStringLiteral("first"), QStringLiteral("--list"), QStringLiteral("Inbox.md") });
    QProcess* second = start(
        { QStringLiteral("add"), QStringLiteral("second"), QStringLiteral("--list"), QStringLiteral("Inbox.md") });
    const Run a = finish(first);
    const Run b = finish(second);
    EXPECT_EQ(a.exitCode, 0) << a.err.toStdString();
    EXPECT_EQ(b.exitCode, 0) << b.err.toStdString();
    const QString note = readNote(QStringLiteral("Inbox.md"));
    // Either may write first. What counts is that neither line overwrites the other and that the
    // heading stays on top.
    EXPECT_TRUE(note == QStringLiteral("# Inbox\n- [ ] first\n- [ ] second\n")
        || note == QStringLiteral("# Inbox\n- [ ] second\n- [ ] first\n"))
        << note.toStdString();
}

// Many adds on one note at once: each process holds the data folder's lock only for its write, so none is refused
// for waiting, every line lands once, and the identity file the last one left holds a live record for every task,
// the same ids the next command answers with.
TEST_F(CliProcessTest, ManyParallelAddsAllLandWithTheirIdentities)
{
    constexpr int kAdds = 20;
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] Already here\n"));
    storeVault();
    QList<QProcess*> processes;
    // All processes are started before the first finish(), which lets them compete for the lock.
    for (int i = 0; i < kAdds; ++i) {
        processes.append(start({ QStringLiteral("add"), QStringLiteral("task %1").arg(i), QStringLiteral("--list"),
            QStringLiteral("Inbox.md") }));
    }
    // Waiting in start order is enough, as the result of a process that ended earlier is kept
    // until its turn.
    for (int i = 0; i < kAdds; ++i) {
        const Run run = finish(processes[i]);
        EXPECT_EQ(run.exitCode, 0) << "task " << i << ": " << run.err.toStdString();
    }

    const QStringList lines = readNote(QStringLiteral("Inbox.md")).split(u'\n');
    // The slice below takes off two lines at the front and one at the end, so there must be at
    // least three.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 2).join(u'|').toStdString(), "# Inbox|- [ ] Already here");
    EXPECT_EQ(lines.last(), QString());
    // The note ends in a line break, so split() yields an empty last entry. With 20 adds there are
    // 2 + 20 + 1 = 23 entries, and the slice keeps 23 - 3 = 20.
    QStringList added = lines.mid(2, lines.size() - 3);
    QStringList expected;
    for (int i = 0; i < kAdds; ++i)
        expected.append(QStringLiteral("- [ ] task %1").arg(i));
    // The order in which the adds land is open. Sorting as text puts "task 10" before "task 2",
    // but does so on both sides.
    added.sort();
    expected.sort();
    EXPECT_EQ(added.join(u'|').toStdString(), expected.join(u'|').toStdString());

    // The identity file: whole, and a live record for every task line of the note, each with its own id.
    const QStringList identityFiles
        = QDir(AppPaths::identityDir()).entryList({ QStringLiteral("*.identity.json") }, QDir::Files);
    // There is one vault, so there must be one identity file, however many processes wrote it.
    ASSERT_EQ(identityFiles.size(), 1);
    QFile identityFile(AppPaths::identityDir() + u'/' + identityFiles.front());
    ASSERT_TRUE(identityFile.open(QIODevice::ReadOnly));
    const QJsonDocument identity = QJsonDocument::fromJson(identityFile.readAll());
    ASSERT_TRUE(identity.isObject());
    QHash<int, QString> idByLine;
    for (const QJsonValue& value : identity.object().value(QStringLiteral("records")).toArray()) {
        const QJsonObject record = value.toObject();
        // A record counts as live while its missCount is 0. Others are passed over, as they may
        // name a line that now belongs to another task.
        if (record.value(QStringLiteral("relativePath")).toString() != QStringLiteral("Inbox.md")
            || record.value(QStringLiteral("missCount")).toInt() != 0)
            continue;
        const int line = record.value(QStringLiteral("lineIndex")).toInt();
        EXPECT_FALSE(idByLine.contains(line)) << "two live records on line " << line;
        idByLine.insert(line, record.value(QStringLiteral("id")).toString());
    }
    QHash<QString, QString> idByTitle;
    // Line numbers in the records start at 0, where the heading is, so the tasks run from 1 to the
    // last entry but one.
    for (int line = 1; line < lines.size() - 1; ++line) {
        EXPECT_TRUE(idByLine.contains(line)) << "no record for " << lines[line].toStdString();
        // The first six characters are the "- [ ] " in front of the title.
        idByTitle.insert(lines[line].mid(6), idByLine.value(line));
    }
    // The set drops repeated ids, so its size is the number of different ones: 21, for the 20 adds
    // and the task that was there before.
    EXPECT_EQ(QSet<QString>(idByLine.cbegin(), idByLine.cend()).size(), kAdds + 1);

    // The cache is whole too.
    const QStringList caches = QDir(AppPaths::cacheDir()).entryList({ QStringLiteral("*.tasks.json") }, QDir::Files);
    ASSERT_EQ(caches.size(), 1);
    QFile cache(AppPaths::cacheDir() + u'/' + caches.front());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    // A document that does not parse comes back as null, which is how a cut-off or mixed-up file
    // would show.
    EXPECT_FALSE(QJsonDocument::fromJson(cache.readAll()).isNull());

    // The next command knows every task by the id the file holds.
    const Run search = zembra({ QStringLiteral("search"), QStringLiteral("task"), QStringLiteral("--json") });
    ASSERT_EQ(search.exitCode, 0) << search.err.toStdString();
    const QJsonArray answered = QJsonDocument::fromJson(search.out.toUtf8()).array();
    // "Already here" does not contain the searched word, so just the 20 added tasks are answered.
    EXPECT_EQ(answered.size(), kAdds);
    for (const QJsonValue& value : answered) {
        const QString title = value.toObject().value(QStringLiteral("title")).toString();
        // A title missing from the note gives an empty id here and so fails the comparison as
        // well.
        EXPECT_EQ(value.toObject().value(QStringLiteral("id")).toString(), idByTitle.value(title))
            << title.toStdString();
    }
}

// Every regular file below a folder by path, with its inode and modification time in nanoseconds.
QHash<QString, std::pair<quint64, qint64>> fileStamps(const QString& folder)
{
    // Two maps of this kind, taken before and after a command, show whether a file was replaced or
    // rewritten, even with equal content. Replacing a file through a rename gives it another
    // inode, and writing in place moves its modification time.
    QHash<QString, std::pair<quint64, qint64>> stamps;
    // Hidden files are included because a temporary or lock file may start with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // lstat looks at a link itself rather than its target, so the check for a regular file
        // leaves links out. A path that is gone by now is passed over too.
        struct stat st { };
        // Seconds and nanoseconds become one number: 1 s and 500000000 ns give 1500000000. Whole
        // seconds would miss a rewrite that follows quickly.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            stamps.insert(path, { quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec });
    }
    return stamps;
}

// Commands that only read leave every file of the home (notes, cache, identity file, preferences) as it was: no
// file is replaced, touched or left behind.
TEST_F(CliProcessTest, ReadingCommandsWriteNothing)
{
    writeNote(QStringLiteral("Inbox.md"),
        QStringLiteral("- [ ] Call the plumber 📅 ") + day(0) + QStringLiteral("\n- [ ] Buy milk #errand\n"));
    // The second note lies in a subfolder, which has to be made first.
    QDir(vaultPath()).mkpath(QStringLiteral("Projects"));
    writeNote(QStringLiteral("Projects/Work.md"), QStringLiteral("- [ ] Pay rent 📅 ") + day(-1) + u'\n');
    storeVault();
    // A first command after the app stored the vault may still settle what the app left.
    ASSERT_EQ(zembra({ QStringLiteral("today") }).exitCode, 0);

    // Taken once and compared after each command, so a change made by an earlier command is
    // reported again for the later ones.
    const auto before = fileStamps(home.path());
    // Without this, the test could pass because the cache lay outside the folder being watched.
    ASSERT_TRUE(std::any_of(before.keyBegin(), before.keyEnd(), [](const QString& path) {
        return path.endsWith(QStringLiteral(".tasks.json"));
    })) << "the cache is among the files looked at";
    const QList<QStringList> commands {
        { QStringLiteral("today"), QStringLiteral("--json") },
        { QStringLiteral("today") },
        { QStringLiteral("overdue") },
        { QStringLiteral("search"), QStringLiteral("milk") },
        { QStringLiteral("lists") },
    };
    for (const QStringList& arguments : commands) {
        const Run run = zembra(arguments);
        EXPECT_EQ(run.exitCode, 0) << arguments.join(u' ').toStdString() << ": " << run.err.toStdString();
        const auto after = fileStamps(home.path());
        // An equal number of files, together with every old path still having its stamp, rules out
        // both new and missing files. A path that is gone yields a zero stamp and fails the
        // comparison below.
        EXPECT_EQ(after.keys().size(), before.keys().size()) << arguments.join(u' ').toStdString();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            EXPECT_EQ(after.value(it.key()), it.value())
                << arguments.join(u' ').toStdString() << " changed " << it.key().toStdString();
        }
    }
}

// An add leaves the cache as its notes are after the write (the table is written once, as the command ends, not
// as it was after the scan), and the next command answers with the added task.
TEST_F(CliProcessTest, AnAddLeavesTheCacheWithItsTask)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Call the plumber 📅 ") + day(0) + u'\n');
    storeVault();
    ASSERT_EQ(zembra({ QStringLiteral("today") }).exitCode, 0);
    // An outside edit first, so the add's process has a changed note to take in before its own write.
    writeNote(QStringLiteral("Inbox.md"),
        QStringLiteral("- [ ] Call the plumber 📅 ") + day(0) + QStringLiteral("\n- [ ] Buy milk 📅 ") + day(0) + u'\n');
    // The title carries its own due date, which is what lets the search for today's tasks find it
    // at the end.
    const Run add = zembra({ QStringLiteral("add"), QStringLiteral("Water the plants 📅 ") + day(0),
        QStringLiteral("--list"), QStringLiteral("Inbox.md") });
    ASSERT_EQ(add.exitCode, 0) << add.err.toStdString();

    // The folder is listed below dataDir() but the file is opened through cacheDir(), so the test
    // also relies on the two naming the same place.
    const QStringList caches = QDir(AppPaths::dataDir() + QStringLiteral("/Cache"))
                                   .entryList({ QStringLiteral("*.tasks.json") }, QDir::Files);
    ASSERT_EQ(caches.size(), 1);
    QFile cache(AppPaths::cacheDir() + u'/' + caches.front());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray cached = cache.readAll();
    // The three titles have different sources: the first was there when the vault was stored, the
    // second came with the outside edit and the third from the add itself. One cache written after
    // all of that holds them together.
    for (const char* title : { "Call the plumber", "Buy milk", "Water the plants" })
        EXPECT_TRUE(cached.contains(title)) << title;

    const Run today = zembra({ QStringLiteral("today"), QStringLiteral("--json") });
    ASSERT_EQ(today.exitCode, 0) << today.err.toStdString();
    QStringList titles;
    for (const QJsonValue& value : QJsonDocument::fromJson(today.out.toUtf8()).array())
        titles.append(value.toObject().value(QStringLiteral("title")).toString());
    // Sorted so that the comparison does not depend on the order in which the command lists the
    // tasks.
    titles.sort();
    EXPECT_EQ(titles,
        (QStringList {
            QStringLiteral("Buy milk"), QStringLiteral("Call the plumber"), QStringLiteral("Water the plants") }));
}

// A FIFO at the data folder's lock path, or a file where the data folder should be: a command, read-only ones
// too, ends at once with exit code 5 and a sentence naming the path; nothing is opened there.
TEST_F(CliProcessTest, AnUnusableDataFolderEndsTheCommandAtOnce)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Call the plumber\n"));
    storeVault();
    const QString dataDir = AppPaths::dataDir();
    // Taken from the app's own function, so the obstacle lies exactly where the commands look for
    // their lock.
    const QString lockPath = dataFolderLockPath();
    // Opening a FIFO for reading blocks until a writer comes, so a command that opened this one
    // could hang until finish() gives up. mkfifo refuses a path that exists, so the 0 also shows
    // that nothing was lying there.
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
    // One command that only reads and one that writes, as both have to stop at the same check.
    for (const QStringList& arguments : { QStringList { QStringLiteral("today") },
             QStringList { QStringLiteral("add"), QStringLiteral("Buy milk") } }) {
        const Run run = zembra(arguments);
        EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(lockPath)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("not a regular file"))) << run.err.toStdString();
    }
    EXPECT_EQ(readNote(QStringLiteral("Inbox.md")), QStringLiteral("- [ ] Call the plumber\n"));

    // The second case needs the whole folder gone, the FIFO included, so that a plain file can
    // take its path.
    ASSERT_TRUE(QDir(dataDir).removeRecursively());
    QFile inTheWay(dataDir);
    // Opening for writing creates the empty file; nothing has to be written to it.
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const Run run = zembra({ QStringLiteral("today") });
    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(dataDir + QStringLiteral("” is not a folder"))) << run.err.toStdString();
}

// storeVault() is left out on purpose: the vault folder exists, but no preference names it. The
// commands that only print text work all the same, while one that needs tasks ends with 4.
TEST_F(CliProcessTest, HelpAndShortcutsNeedNoVault)
{
    Run run = zembra({ QStringLiteral("shortcuts") });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Open Task: zembra open ID\n  “Open a task in Zembra”\n")));
    run = zembra({ QStringLiteral("today") });
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err,
        QStringLiteral("zembra: No Obsidian vault is selected. Open Zembra and choose a vault, then try again.\n"));
    run = zembra({ QStringLiteral("help") });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Exit codes:")));
}

// The version is answered without a vault, a window or a bus, and only when asked for alone.
TEST_F(CliProcessTest, VersionAnswersAlone)
{
    // The outputs are compared whole, and the stream that is not used must be empty. The last two
    // rows differ in who objects: with --version first, the extra word is one argument too many,
    // while after "today" it is an option that command does not know.
    const struct {
        QStringList arguments;
        int exitCode;
        QString out;
        QString err;
    } rows[] = {
        { { "--version" }, 0, "zembra " ZEMBRA_VERSION "\n", "" },
        { { "--version", "today" }, 2, "", "zembra: Too many arguments for --version. See zembra --help.\n" },
        { { "today", "--version" }, 2, "", "zembra: Unknown option “--version” for today. See zembra --help.\n" },
    };
    for (const auto& row : rows) {
        const Run run = zembra(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, row.out) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, row.err) << row.arguments.join(' ').toStdString();
    }
}

} // namespace

namespace {

TEST_F(CliProcessTest, SearchIndexAnswersFromTheFileAlone)
{
    // One task with a tag and a date, one with only a tag and one already done, under a heading
    // that shows up later in the index's answer.
    writeNote(QStringLiteral("Inbox.md"),
        QStringLiteral("## Calls\n- [ ] Call Ann #phone 📅 ") + day(0)
            + QStringLiteral("\n- [ ] Buy milk #errand\n- [x] Old call ✅ 2024-01-01\n"));
    {
        // Indexing is switched on before the vault is stored. The block ends the object's life
        // before storeVault() opens the same preferences file.
        Preferences preferences(AppPaths::preferencesFile());
        ASSERT_TRUE(preferences.set(QStringLiteral("spotlightIndexingEnabled"), true));
    }
    storeVault();
    // The window app's pass over the vault, as its hooks run it.
    {
        Preferences preferences(AppPaths::preferencesFile());
        HeadlessApp app(preferences);
        // The index is filled from tasksByFile(), which is complete only once the scan is ready.
        ASSERT_TRUE(QTest::qWaitFor([&app] { return app.state().isScanReady(); }, 30000));
        SqliteSearchIndex file(AppPaths::searchIndexFile());
        SpotlightIndex spotlight(file);
        // The app's own identities are passed along, so the index holds the ids that the commands
        // print. The folder is given in its canonical form, with symbolic links resolved.
        spotlight.updateSpotlightIndex(app.state().tasksByFile(), {},
            QUrl::fromLocalFile(QFileInfo(vaultPath()).canonicalFilePath()), app.identities());
    }

    // A headless command leaves the index alone.
    const QString ann = idOf({ QStringLiteral("today") }, QStringLiteral("Call Ann"));
    // The comparison below is built from this id, so an empty one would make it pointless.
    ASSERT_FALSE(ann.isEmpty());

    // The search word is in capitals and the title is not, so the match has to ignore case.
    const Run byTitle = zembra({ QStringLiteral("search"), QStringLiteral("--index"), QStringLiteral("ANN") });
    EXPECT_EQ(byTitle.exitCode, 0) << byTitle.err.toStdString();
    // The plain answer is one line per task with tabs between the id, the title and the place,
    // which is the heading followed by the note's name.
    EXPECT_EQ(byTitle.out.toStdString(), (ann + QStringLiteral("\tCall Ann\tCalls \u2014 Inbox\n")).toStdString());

    const Run byTag = zembra(
        { QStringLiteral("search"), QStringLiteral("--index"), QStringLiteral("#errand"), QStringLiteral("--json") });
    EXPECT_EQ(byTag.exitCode, 0) << byTag.err.toStdString();
    const QJsonArray found = QJsonDocument::fromJson(byTag.out.toUtf8()).array();
    ASSERT_EQ(found.size(), 1) << byTag.out.toStdString();
    EXPECT_EQ(found[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Buy milk"));
    // The tag is searched for with its # but listed among the keywords without it.
    EXPECT_EQ(found[0].toObject().value(QStringLiteral("keywords")).toArray(), QJsonArray { QStringLiteral("errand") });
    // The index and the ordinary search must name the task by the same id, so that an id from
    // either can be given to another command.
    EXPECT_EQ(found[0].toObject().value(QStringLiteral("id")).toString(),
        idOf({ QStringLiteral("search"), QStringLiteral("milk") }, QStringLiteral("Buy milk")));

    // The done task is not in the index. Finding nothing is an answer rather than a failure, so
    // the exit code stays 0.
    const Run closed = zembra({ QStringLiteral("search"), QStringLiteral("--index"), QStringLiteral("old call") });
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(closed.out, QStringLiteral("No open task in the search index matches \u201Cold call\u201D.\n"));

    const Run noText = zembra({ QStringLiteral("search"), QStringLiteral("--index") });
    EXPECT_EQ(noText.exitCode, 2);
    EXPECT_EQ(noText.err, QStringLiteral("zembra: search --index needs a text.\n"));

    // A damaged file is one sentence and a failure.
    {
        QFile damaged(AppPaths::searchIndexFile());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An object that breaks off after its first entry, as an interrupted write might leave it.
        // The end of the block closes the file before the next command reads it.
        damaged.write("{\"version\":1,");
    }
    const Run broken = zembra({ QStringLiteral("search"), QStringLiteral("--index"), QStringLiteral("ann") });
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_EQ(broken.err,
        QStringLiteral(
            "zembra: The search index is damaged; Zembra rebuilds it the next time it indexes the vault.\n"));

    // With indexing off the index is not read at all.
    {
        Preferences preferences(AppPaths::preferencesFile());
        ASSERT_TRUE(preferences.set(QStringLiteral("spotlightIndexingEnabled"), false));
    }
    // The damaged file is still in place, so getting this sentence instead of the one about damage
    // shows that the setting is looked at first.
    const Run off = zembra({ QStringLiteral("search"), QStringLiteral("--index"), QStringLiteral("ann") });
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_EQ(off.err,
        QStringLiteral("zembra: Search indexing is off; turn it on in Zembra\u2019s Settings to search the index.\n"));
    // The reason goes to the error stream only, so a script reading the results gets nothing it
    // could take for a task.
    EXPECT_TRUE(off.out.isEmpty());
}

} // namespace
