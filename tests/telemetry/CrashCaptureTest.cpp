/*
 * Checks how crash record text is parsed, how run files are sorted when a store is installed, and
 * what a real crash leaves behind. The parse rows work on text alone. The store test plants run
 * files and uses a file lock to play a live process. The end-to-end test runs copies of a child
 * program under a temporary home, lets one wait and one crash, then starts telemetry in this
 * process on the same crash folder.
 */
#include "TelemetryFixture.h"
#include "telemetry/PrivacyScrubber.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zembra;
using namespace zembra::test;

namespace {

struct ParseRow {
    const char* name;
    QByteArray text;
    const char* expectedJson; // nullptr: not a crash record
};
// GoogleTest finds this by argument-dependent lookup and names a failing row with it; without it
// the row would be printed as raw bytes.
void PrintTo(const ParseRow& row, std::ostream* os)
{
    *os << row.name;
}
class CrashRecordParse : public ::testing::TestWithParam<ParseRow> { };

TEST_P(CrashRecordParse, TurnsARunFileIntoJson)
{
    const auto report = CrashStore::parseReport(GetParam().text);
    if (!GetParam().expectedJson) {
        EXPECT_FALSE(report);
        return;
    }
    ASSERT_TRUE(report);
    // Objects are compared whole, so an extra key fails a row as much as a missing one; key order
    // does not matter.
    EXPECT_EQ(*report, QJsonDocument::fromJson(GetParam().expectedJson).object())
        << QJsonDocument(*report).toJson().toStdString();
}

// 0x1010 lies 0x10 past the start of 1000-2000, whose file offset is 0, hence offset 0x10. 0x2010
// falls in 2000-3000, but the 'g' makes that line's offset unreadable as hex, so the mapping is
// dropped and the frame keeps only its address. The frame line "zzz" is skipped, and spaces inside
// a path stay. In the cut-short row the bad user_info is left out, the partial "ti" is ignored,
// and frames is still present as an empty array.
INSTANTIATE_TEST_SUITE_P(Rows, CrashRecordParse,
    ::testing::Values(ParseRow { "Full", kCrashRecord,
                          R"({"user_info": {"channel": "direct", "app_id": "com.quarnel.zembra"}, "signal": 11,
                "signal_name": "SIGSEGV", "time": "2023-11-14T22:13:20Z", "frames": [
                {"address": "0x55d1c0a01234", "module": "/home/alice/bin/zembra", "offset": "0x3234"},
                {"address": "0x7f0000001100", "module": "/lib/x86_64-linux-gnu/libc.so.6", "offset": "0x26100"},
                {"address": "0x1"}]})" },
        ParseRow { "PathWithSpacesAndBadLines",
            "ZEMBRA-CRASH 1\nsignal 6\nframes\n0x1010\nzzz\n0x2010\nmaps\n"
            "1000-2000 r-xp 00000000 08:01 7   /opt/My App/lib x.so\n"
            "2000-3000 r-xp 0000000g 08:01 7 /bad/offset\n"
            "nonsense\n",
            R"({"signal": 6, "signal_name": "SIGABRT", "frames": [
                {"address": "0x1010", "module": "/opt/My App/lib x.so", "offset": "0x10"},
                {"address": "0x2010"}]})" },
        ParseRow { "CutShortAfterTheSignal", "ZEMBRA-CRASH 1\nuser_info {bad json\nsignal 7\nti",
            R"({"signal": 7, "signal_name": "SIGBUS", "frames": []})" },
        ParseRow { "NotACrashRecord", "hello\nsignal 11\n", nullptr }, ParseRow { "Empty", "", nullptr }),
    [](const ::testing::TestParamInfo<ParseRow>& row) { return std::string(row.param.name); });

class CrashStoreRuns : public TelemetryFixture { };

// At install, unlocked run files of earlier runs become reports (non-empty) or go (empty); a run file another
// process holds stays, and this process's own file goes at a clean exit.
TEST_F(CrashStoreRuns, InstallSortsEarlierRunsByTheirLocks)
{
    plantCrashedRun(QStringLiteral("1-empty"), QByteArray());
    plantCrashedRun(QStringLiteral("2-crashed"));
    plantCrashedRun(QStringLiteral("3-live"), QByteArray());
    dir.write(QStringLiteral("Crashes/Runs/.4-starting.tmp"), QByteArray());
    const int live
        = ::open(QFile::encodeName(crashFolder() + QStringLiteral("/Runs/3-live.run")).constData(), O_RDONLY);
    ASSERT_GE(live, 0);
    // flock() locks belong to the open file description, so a lock attempt through another
    // descriptor conflicts even inside this process, which lets the test play the live one.
    // LOCK_NB makes a taken lock fail at once and not hang.
    ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

    CrashStore store(crashFolder());
    ASSERT_TRUE(store.install({}, CrashStore::Options { false }));
    const QString own = QFileInfo(store.runFilePath()).fileName();
    EXPECT_TRUE(runFiles().contains(own));
    EXPECT_TRUE(runFiles().contains(QStringLiteral("3-live.run")));
    EXPECT_EQ(runFiles().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(crashFolder() + QStringLiteral("/Runs/.4-starting.tmp")));
    const QList<qint64> ids = store.reportIdentifiers();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(store.report(ids.first())->value(QStringLiteral("signal")).toInt(), 11);

    // A second store (another process) leaves the first one's run file alone.
    {
        CrashStore other(crashFolder());
        ASSERT_TRUE(other.install({}, CrashStore::Options { false }));
        EXPECT_TRUE(QFileInfo::exists(store.runFilePath()));
        // Own file, 3-live.run and the second store's file make three; leaving the scope removes
        // only the last, with no uninstall() call.
        EXPECT_EQ(runFiles().size(), 3);
    }
    EXPECT_EQ(runFiles().size(), 2);

    // Once the live process is gone, its empty file is cleaned up.
    ::close(live);
    // Closing the only descriptor released the lock, so the empty 3-live file now counts as
    // orphaned.
    store.cleanUpOrphanedRuns();
    EXPECT_EQ(runFiles(), QStringList { own });
    store.uninstall();
    EXPECT_TRUE(runFiles().isEmpty());
    EXPECT_EQ(store.reportIdentifiers().size(), 1);
}

class CrashCapture : public TelemetryFixture, public ::testing::WithParamInterface<bool> { };

void startChild(
    QProcess& process, const QString& binary, const QProcessEnvironment& environment, const QStringList& arguments)
{
    process.setProcessEnvironment(environment);
    // The modifier runs in the child between fork and exec, where only async-signal-safe calls are
    // allowed. The limit survives exec, so the planned crash writes no core file, and this process
    // keeps its own limit.
    process.setChildProcessModifier([] {
        struct rlimit none {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &none);
    });
    process.start(binary, arguments);
}

// A copy of a program under a temporary home installs crash capture the way a command does and crashes while
// another one runs. The next launch, played here, sends one scrubbed envelope when telemetry is on and deletes
// the report unsent when it is off; the running process keeps its run file.
TEST_P(CrashCapture, ACrashedProcessIsReportedAtTheNextLaunch)
{
    const bool enabled = GetParam();
    const QString home = dir.filePath(QStringLiteral("home/alice"));
    // The program must lie inside the temporary home, so that its module path in the record is one
    // the scrubber has to mask.
    const QString binary = home + QStringLiteral("/bin/zembra-crash-child");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/bin")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEMBRA_CRASH_CHILD), binary));
    ASSERT_TRUE(QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString dataHome = home + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/com.quarnel.zembra/Crashes");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("ZEMBRA_CHILD_SECRET"), QStringLiteral("env-secret-4711"));
    const QString argumentSecret = QStringLiteral("--secret=arg-secret-0815");

    QProcess waiter;
    startChild(waiter, binary, environment, { QStringLiteral("wait"), argumentSecret });
    // The child prints "ready" only after telemetry has started, so its run file exists before the
    // crasher starts in the same folder.
    ASSERT_TRUE(waiter.waitForReadyRead(60000)) << waiter.readAllStandardError().toStdString();
    EXPECT_EQ(waiter.readLine().trimmed(), "ready");

    QProcess crasher;
    startChild(crasher, binary, environment, { QStringLiteral("crash"), argumentSecret });
    ASSERT_TRUE(crasher.waitForFinished(60000));
    EXPECT_EQ(crasher.exitStatus(), QProcess::CrashExit) << crasher.readAllStandardError().toStdString();
    // On Unix, QProcess gives the signal number as the exit code of a killed process. A normal
    // exit with code 4 would mean that raise() had returned in the child.
    EXPECT_EQ(crasher.exitCode(), SIGSEGV);

    const QStringList runs = QDir(folder + QStringLiteral("/Runs")).entryList({ QStringLiteral("*.run") }, QDir::Files);
    ASSERT_EQ(runs.size(), 2);
    QByteArray record;
    for (const QString& run : runs) {
        QFile file(folder + QStringLiteral("/Runs/") + run);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The waiter's file is empty while it runs, so size alone picks out the crasher's record;
        // the file names are not known here.
        if (file.size() > 0)
            record = file.readAll();
    }
    ASSERT_TRUE(record.startsWith(
        "ZEMBRA-CRASH 1\nuser_info {\"app_id\":\"com.quarnel.zembra\",\"channel\":\"direct\"}\nsignal 11\n"))
        << record.toStdString();
    // The program's real path comes from the mappings; no symbol lookup names it by its argv[0].
    EXPECT_TRUE(record.contains(" " + binary.toUtf8() + "\n")) << record.toStdString();
    // The raw file is searched, before any scrubbing, because it must not hold these arguments or
    // environment values, nor the variables' names.
    for (const QByteArray& secret : { QByteArray("env-secret-4711"), QByteArray("arg-secret-0815"),
             QByteArray("ZEMBRA_CHILD_SECRET"), QByteArray("XDG_DATA_HOME") })
        EXPECT_FALSE(record.contains(secret)) << secret.toStdString();

    // The scrubber must treat the child's home as the home folder, not that of the user running
    // the tests. The setting is not tied to an object's lifetime, so it is cleared again after the
    // telemetry block.
    PrivacyScrubber::testing::setHomeFolder(home);
    setEnabledPreference(enabled);
    {
        VotTelemetry telemetry;
        TelemetryServices s = services();
        s.crashFolder = folder;
        telemetry.start(config(), s);
        telemetry.waitUntilIdle();

        // The waiting process's file is still there beside this launch's own.
        const QStringList after
            = QDir(folder + QStringLiteral("/Runs")).entryList({ QStringLiteral("*.run") }, QDir::Files);
        EXPECT_EQ(after.size(), 2);
        EXPECT_TRUE(CrashStore(folder).reportIdentifiers().isEmpty());
        if (enabled) {
            ASSERT_EQ(server.requests().size(), 1);
            const QByteArray body = server.requests().first().body;
            const QJsonObject envelope = bodyOf(server.requests().first());
            EXPECT_EQ(envelope.value(QStringLiteral("kind")).toString(), QStringLiteral("crashstore"));
            const QJsonObject payload = envelope.value(QStringLiteral("payload")).toObject();
            EXPECT_EQ(payload.value(QStringLiteral("signal_name")).toString(), QStringLiteral("SIGSEGV"));
            EXPECT_EQ(payload.value(QStringLiteral("user_info")).toObject().value(QStringLiteral("app_id")).toString(),
                QStringLiteral("com.quarnel.zembra"));
            int masked = 0;
            for (const QJsonValue& frame : payload.value(QStringLiteral("frames")).toArray())
                masked
                    += frame.toObject().value(QStringLiteral("module")).toString() == QLatin1String("<redacted-path>");
            // How many frames fall inside the child's binary depends on the build and system, so
            // only one is required.
            EXPECT_GE(masked, 1) << body.toStdString();
            for (const QByteArray& secret : { QByteArray("alice"), home.toUtf8(), QByteArray("env-secret-4711"),
                     QByteArray("arg-secret-0815"), QByteArray("ZEMBRA_CHILD_SECRET") })
                EXPECT_FALSE(body.contains(secret)) << secret.toStdString();
        } else {
            EXPECT_TRUE(server.requests().isEmpty());
        }
    }
    PrivacyScrubber::testing::setHomeFolder({});

    // Closing the pipe ends the child's read() loop, so it returns 0 and its run file goes. This
    // launch's file went with the telemetry object above, which leaves the folder without run
    // files.
    waiter.closeWriteChannel();
    ASSERT_TRUE(waiter.waitForFinished(60000));
    EXPECT_EQ(waiter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(waiter.exitCode(), 0);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/Runs")).entryList({ QStringLiteral("*.run") }, QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Telemetry, CrashCapture, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& row) { return std::string(row.param ? "On" : "Off"); });

} // namespace
