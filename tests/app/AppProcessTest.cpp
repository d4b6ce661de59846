// The `zembra` executable as a child process on a private session bus (the test binary runs inside
// dbus-run-session), each test on an empty home of its own.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString kName = QStringLiteral("com.quarnel.Zembra");

class AppProcessTest : public ::testing::Test {
protected:
    QTemporaryDir home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zembra.AppDelegate.debug=true"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        return env;
    }

    QString dataDir() const { return home.path() + QStringLiteral("/data/com.quarnel.zembra"); }

    // Past the first run, on the demo vault.
    void SetUp() override
    {
        const QString folder = home.path() + QStringLiteral("/config/com.quarnel.zembra");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/preferences.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"demoModeEnabled": true, "zmb.firstRunComplete": true})");
    }

    // The running app: started, owning the name, and through its start-up (it has answered a call).
    void startApp(QProcess& app, const QProcessEnvironment& env)
    {
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(ZEMBRA_PATH), {});
        ASSERT_TRUE(app.waitForStarted(10000));
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(QTest::qWaitFor([bus] { return bus->isServiceRegistered(kName).value(); }, 30000))
            << app.readAllStandardError().toStdString();
        // The bus answers Ping itself; Activate is answered by the app's loop, once the app is built.
        QDBusMessage activate = QDBusMessage::createMethodCall(
            kName, QStringLiteral("/com/quarnel/Zembra"), kName, QStringLiteral("Activate"));
        const QDBusMessage reply = QDBusConnection::sessionBus().call(activate, QDBus::Block, 60000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    struct Run {
        int exitCode = -1;
        QString standardError;
    };
    Run runCommand(const QStringList& arguments, const QByteArray& input = {}, const QProcessEnvironment* env = nullptr)
    {
        QProcess command;
        command.setProcessEnvironment(env ? *env : environment());
        command.start(QStringLiteral(ZEMBRA_PATH), arguments);
        EXPECT_TRUE(command.waitForStarted(10000));
        if (!input.isEmpty())
            command.write(input);
        command.closeWriteChannel();
        EXPECT_TRUE(command.waitForFinished(60000));
        return Run { command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -2,
            QString::fromUtf8(command.readAllStandardError()) };
    }

    // Every note of the data folder (the demo vault) with its bytes.
    QHash<QString, QByteArray> notes() const
    {
        QHash<QString, QByteArray> out;
        QDirIterator it(dataDir(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                out.insert(path, file.readAll());
        }
        return out;
    }

    static bool waitForText(QProcess& app, QString& seen, const QString& text, int timeoutMs = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                seen += QString::fromUtf8(app.readAllStandardError());
                return seen.contains(text);
            },
            timeoutMs);
    }

    static void stop(QProcess& app)
    {
        app.terminate();
        if (!app.waitForFinished(30000))
            app.kill();
    }
};

// Help and usage errors are answered before any window exists, so they work where there is no display at all.
TEST_F(AppProcessTest, HelpAndUsageErrorsNeedNoDisplay)
{
    QProcessEnvironment headless = environment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        headless.remove(QString::fromLatin1(name));
    const struct {
        QStringList arguments;
        int exitCode;
    } rows[] = {
        { { QStringLiteral("--help") }, 0 },
        { { QStringLiteral("-h") }, 0 },
        { { QStringLiteral("--nonsense") }, 2 },
        { { QStringLiteral("--quick-add"), QStringLiteral("extra") }, 2 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        QProcess zembra;
        zembra.setProcessEnvironment(headless);
        zembra.start(QStringLiteral(ZEMBRA_PATH), row.arguments);
        ASSERT_TRUE(zembra.waitForFinished(60000));
        ASSERT_EQ(zembra.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zembra.exitCode(), row.exitCode);
        // The usage names the launch options and the commands, on stdout for help and on stderr for an error.
        const QString usage
            = QString::fromUtf8(row.exitCode == 0 ? zembra.readAllStandardOutput() : zembra.readAllStandardError());
        EXPECT_TRUE(usage.contains(QStringLiteral("--quick-add"))) << usage.toStdString();
        EXPECT_TRUE(usage.contains(QStringLiteral("today"))) << usage.toStdString();
    }
}

TEST_F(AppProcessTest, CommandsReachTheRunningAppAndOnlyFillItsForm)
{
    QProcess app;
    ASSERT_NO_FATAL_FAILURE(startApp(app, environment()));
    const QHash<QString, QByteArray> before = notes();
    ASSERT_FALSE(before.isEmpty()) << "the demo vault is in place";
    QString appLog;

    // Text from the command line: the cleaned title fills the running app's form.
    const Run added = runCommand({ QStringLiteral("--add-text"), QStringLiteral("- [ ] Buy milk") });
    EXPECT_EQ(added.exitCode, 0) << added.standardError.toStdString();
    EXPECT_TRUE(waitForText(app, appLog, QStringLiteral("filled from outside, 8 characters"))) << appLog.toStdString();

    // From standard input, several lines become one.
    const Run piped = runCommand({ QStringLiteral("--add-text"), QStringLiteral("-") }, "call\n  Bob\n");
    EXPECT_EQ(piped.exitCode, 0) << piped.standardError.toStdString();
    EXPECT_TRUE(waitForText(app, appLog, QStringLiteral("filled from outside, 8 characters")));

    // Blank text: a sentence and a failure, nothing reaches the app.
    const Run blank = runCommand({ QStringLiteral("--add-text"), QStringLiteral(" \t ") });
    EXPECT_EQ(blank.exitCode, 1);
    EXPECT_TRUE(blank.standardError.contains(QStringLiteral("nothing to add"))) << blank.standardError.toStdString();
    const Run blankInput = runCommand({ QStringLiteral("--add-text"), QStringLiteral("-") }, "\n\n  \n");
    EXPECT_EQ(blankInput.exitCode, 1);

    // A second plain start raises the running window and leaves.
    const Run second = runCommand({});
    EXPECT_EQ(second.exitCode, 0) << second.standardError.toStdString();
    EXPECT_TRUE(waitForText(app, appLog, QStringLiteral("main window brought forward")));
    const Run quickAdd = runCommand({ QStringLiteral("--quick-add") });
    EXPECT_EQ(quickAdd.exitCode, 0);

    // The bus call itself answers false for blank text.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kName, QStringLiteral("/com/quarnel/Zembra"), kName, QStringLiteral("AddTaskFromText"));
    call.setArguments({ QStringLiteral("   ") });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments(), QVariantList { false });

    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(notes(), before) << "no note was written";
    stop(app);
}

TEST_F(AppProcessTest, AnAppStartedDuringACommandWaitsForItThenStarts)
{
    // The test plays the command that runs over the vault on disk: it holds the data folder's lock.
    QDir().mkpath(dataDir());
    QLockFile commandLock(dataDir() + QStringLiteral("/zembra.lock"));
    ASSERT_TRUE(commandLock.tryLock(0));
    QProcess app;
    app.setProcessEnvironment(environment());
    app.start(QStringLiteral(ZEMBRA_PATH), {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // While the lock is held the app neither takes the name nor gives up.
    EXPECT_FALSE(QTest::qWaitFor([bus] { return bus->isServiceRegistered(kName).value(); }, 3000));
    EXPECT_EQ(app.state(), QProcess::Running);

    commandLock.unlock();
    EXPECT_TRUE(QTest::qWaitFor([bus] { return bus->isServiceRegistered(kName).value(); }, 60000))
        << app.readAllStandardError().toStdString();
    // Now the app holds the lock.
    QLockFile again(dataDir() + QStringLiteral("/zembra.lock"));
    EXPECT_FALSE(again.tryLock(0));
    stop(app);
}

TEST_F(AppProcessTest, SigtermWritesTheIdentityFileAndTheCacheBeforeTheAppEnds)
{
    QProcess app;
    ASSERT_NO_FATAL_FAILURE(startApp(app, environment()));
    const QString cache = dataDir() + QStringLiteral("/Cache");
    const QString identity = dataDir() + QStringLiteral("/Identity");
    auto filesIn = [](const QString& dir) { return QDir(dir).entryList(QDir::Files).size(); };
    // The first scan's cache save is under way or done; the identity records wait for their delayed save.
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesIn(cache) > 0; }, 60000));

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << "the signal ended the loop, not the process";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_GT(filesIn(identity), 0) << app.readAllStandardError().toStdString();
    EXPECT_GT(filesIn(cache), 0);
}

// A logout's TERM (and INT, HUP) ends the app also while the quick-add panel holds a draft: the panel closes
// without asking, the draft goes, and what the app holds is written first.
TEST_F(AppProcessTest, TerminationSignalsQuitWithTheQuickAddPanelOpen)
{
    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP }) {
        SCOPED_TRACE(signalNumber);
        QProcess app;
        ASSERT_NO_FATAL_FAILURE(startApp(app, environment()));
        const QString cache = dataDir() + QStringLiteral("/Cache");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(cache).entryList(QDir::Files).isEmpty(); }, 60000));
        const QHash<QString, QByteArray> before = notes();
        QString appLog;
        const Run filled = runCommand({ QStringLiteral("--add-text"), QStringLiteral("Unsent draft") });
        ASSERT_EQ(filled.exitCode, 0) << filled.standardError.toStdString();
        ASSERT_TRUE(waitForText(app, appLog, QStringLiteral("filled from outside"))) << appLog.toStdString();

        ASSERT_EQ(::kill(pid_t(app.processId()), signalNumber), 0);
        ASSERT_TRUE(app.waitForFinished(15000)) << "the first signal ends the app";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        appLog += QString::fromUtf8(app.readAllStandardError());
        EXPECT_TRUE(appLog.contains(QStringLiteral("closing every window"))) << appLog.toStdString();
        // The draft reached no note; the cache and the identity file are the user's alone.
        EXPECT_EQ(notes(), before);
        const QStringList files
            = QDir(cache).entryList(QDir::Files) + QDir(dataDir() + QStringLiteral("/Identity")).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
        for (const QString& dir : { cache, dataDir() + QStringLiteral("/Identity") }) {
            for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files))
                EXPECT_EQ(file.permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser)
                    << file.filePath().toStdString();
        }
    }
}

TEST_F(AppProcessTest, WithoutASessionBusTheAppRunsAloneAndTheCommandSaysWhy)
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + home.path() + QStringLiteral("/no-bus"));
    env.remove(QStringLiteral("DISPLAY"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ZEMBRA_PATH), { QStringLiteral("--add-text"), QStringLiteral("hello there") });
    ASSERT_TRUE(app.waitForStarted(10000));
    QString log;
    EXPECT_TRUE(waitForText(app, log, QStringLiteral("runs on its own"))) << log.toStdString();
    // It takes the command itself: its own form holds the text.
    EXPECT_TRUE(waitForText(app, log, QStringLiteral("filled from outside, 11 characters"))) << log.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(kName).value());

    // A second start without a bus runs alone as well (it cannot find the first).
    QProcess other;
    other.setProcessEnvironment(env);
    other.start(QStringLiteral(ZEMBRA_PATH), {});
    ASSERT_TRUE(other.waitForStarted(10000));
    QString otherLog;
    EXPECT_TRUE(waitForText(other, otherLog, QStringLiteral("launched"))) << otherLog.toStdString();
    EXPECT_EQ(other.state(), QProcess::Running);
    stop(other);
    stop(app);
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
