// zembra-bench launch DIR | --big-note LINES  [--idle-seconds N]
//
// Runs the window app (WindowApp, as `zembra` composes it) offscreen on the vault in a child process of this
// program, under a temporary home whose stored vault is DIR and whose cache a first scan wrote, and prints one line:
//   window_ms             exec of the child to the main window's first expose
//   rows_ms               exec of the child to the first paint of the list with a task row in it
//   longest_main_task_ms  the longest stretch the main thread spent in one event (or in the composition before the
//                         event loop) from exec until the launch settled: the first scan in and the queues idle
//   edit_to_screen_ms     a note of a shown row rewritten from outside, until the list repaints with the new title
//   rss_mb                resident memory once the launch settled
//   rss_bytes_per_task    (rss − rss of the same launch on an empty vault) / tasks
//   idle_cpu_ms           processor time the settled app spends over --idle-seconds (30 by default)
// With --big-note LINES the vault is one note of LINES task lines (its first few due today, so the Today list
// shows them), and the line adds:
//   tick_to_screen_ms     a shown task ticked through the app, until the list repaints it ticked
//   rss_after_edits_mb    resident memory after ten ticks and unticks, settled
// With ZEMBRA_BENCH_LONG_TASK_MS=N in the environment, the child lists on its error output every stretch of the
// main thread longer than N ms until the launch settled: its length, the event's type and its receiver's class.

#include "BenchCommon.h"

#include "app/MainWindowView.h"
#include "app/WindowApp.h"
#include "cli/HeadlessApp.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/NoteEditor.h"
#include "telemetry/VotTelemetry.h"
#include "views/ListRows.h"
#include "views/TaskListModel.h"
#include "views/TaskListPane.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <ctime>
#include <functional>
#include <sys/resource.h>

namespace zembra::bench {

namespace {

// How long one wait of the child lasts at most, and its whole run (ten edits of a big note included).
constexpr int kWaitLimitMs = 180000;
constexpr int kChildLimitMs = 1800000;
// Ticks and unticks before rss_after_edits_mb is read.
constexpr int kEdits = 10;
// Lines of the big note due today (the rows the Today list shows).
constexpr int kBigNoteShownTasks = 20;
constexpr char kExecVariable[] = "ZEMBRA_BENCH_EXEC_NS";

qint64 monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double cpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// ---- The child: the window app, timed from inside

// Times every event the main thread handles at the outermost level, and tells the paints of the list.
class TimedApplication : public QApplication {
public:
    TimedApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool outermost = m_depth == 0;
        const qint64 start = outermost ? monotonicNs() : 0;
        if (event->type() == QEvent::Expose && m_exposeNs == 0 && m_mainWindow && receiver->isWindowType()
            && static_cast<QWindow*>(receiver) == m_mainWindow->windowHandle())
            m_exposeNs = monotonicNs();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        if (event->type() == QEvent::Paint && m_listPaint && receiver->isWidgetType())
            m_listPaint(static_cast<QWidget*>(receiver));
        if (outermost) {
            const qint64 ns = monotonicNs() - start;
            noteTask(ns);
            if (m_timing && m_traceNs > 0 && ns > m_traceNs)
                traceTask(ns, receiver->metaObject()->className(), int(event->type()));
        }
        return result;
    }

    void noteTask(qint64 ns)
    {
        if (m_timing)
            m_longestNs = std::max(m_longestNs, ns);
    }

    static void traceTask(qint64 ns, const char* receiver, int eventType)
    {
        QTextStream(stderr) << "long task: " << QString::number(double(ns) / 1e6, 'f', 1) << " ms, event " << eventType
                            << " to " << receiver << "\n";
    }

    QWidget* m_mainWindow = nullptr;
    qint64 m_exposeNs = 0;
    qint64 m_longestNs = 0;
    bool m_timing = true;
    // Stretches longer than this are listed (0: none).
    qint64 m_traceNs = qEnvironmentVariableIntValue("ZEMBRA_BENCH_LONG_TASK_MS") * qint64(1'000'000);
    std::function<void(QWidget*)> m_listPaint;

private:
    int m_depth = 0;
};

// Runs the event loop until done() (looked at every few milliseconds), at most kWaitLimitMs; the loop sleeps
// between events, so the wait costs the app no processor time of its own.
bool spin(const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer timer;
    timer.start();
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        ok = done();
        if (ok || timer.elapsed() > kWaitLimitMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return ok;
}

// The first task row of the list, or -1.
int firstTaskRow(const TaskListModel& model)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.row(row).kind == ListRow::Kind::Task)
            return row;
    }
    return -1;
}

int launchChild(TimedApplication& app, const QStringList& args)
{
    const qint64 execNs = qEnvironmentVariable(kExecVariable).toLongLong();
    const int idleSeconds = args.value(args.indexOf(QStringLiteral("--idle-seconds")) + 1).toInt();
    const bool tick = args.contains(QStringLiteral("--tick"));
    const bool edit = args.contains(QStringLiteral("--edit"));
    // An empty vault paints no task row: its run waits for the scan alone.
    const bool rowsExpected = !args.contains(QStringLiteral("--empty"));

    TaskListPane* pane = nullptr;
    qint64 rowsNs = 0;
    // Set while a change waits for the screen: true once the list, painted, shows it.
    std::function<bool()> shown;
    qint64 shownNs = 0;
    app.m_listPaint = [&](QWidget* widget) {
        auto* list = qobject_cast<TaskRowList*>(widget->parentWidget());
        if (!list || list->viewport() != widget)
            return;
        if (!pane) {
            for (QWidget* up = list->parentWidget(); up && !pane; up = up->parentWidget())
                pane = qobject_cast<TaskListPane*>(up);
        }
        if (!pane)
            return;
        if (rowsNs == 0 && firstTaskRow(*pane->model()) >= 0)
            rowsNs = monotonicNs();
        if (shown && shownNs == 0 && shown())
            shownNs = monotonicNs();
    };

    const qint64 composeStart = monotonicNs();
    Preferences preferences(AppPaths::preferencesFile());
    VotTelemetry telemetry;
    // As `zembra` composes it.
    WindowApp::Options appOptions;
    appOptions.state.cacheLoadExecutor
        = [](std::function<void()> read) { QThreadPool::globalInstance()->start(std::move(read)); };
    appOptions.state.noteListExecutor
        = [](std::function<void()> make) { QThreadPool::globalInstance()->start(std::move(make)); };
    WindowApp windowApp(preferences, telemetry, std::move(appOptions));
    app.m_mainWindow = windowApp.mainWindow();
    // The composition before the event loop is one stretch of the main thread.
    const qint64 composeNs = monotonicNs() - composeStart;
    app.noteTask(composeNs);
    if (app.m_traceNs > 0 && composeNs > app.m_traceNs)
        TimedApplication::traceTask(composeNs, "the composition", 0);

    AppState& state = windowApp.state();
    if (!spin([&] { return (rowsNs != 0 || !rowsExpected) && state.scannedNoteCount().has_value(); })) {
        QTextStream(stderr) << "launch: no task row painted\n";
        return 1;
    }
    state.waitUntilIdle();
    // The settle: what the scan's arrival set off (reconcile, reminders, saves) done, a moment without events.
    for (int i = 0; i < 3; ++i) {
        QTimer quiet;
        quiet.setSingleShot(true);
        bool done = false;
        QObject::connect(&quiet, &QTimer::timeout, [&done] { done = true; });
        quiet.start(300);
        spin([&done] { return done; });
        state.waitUntilIdle();
    }
    app.m_timing = false;
    const qint64 rss = residentBytes();
    qsizetype tasks = 0;
    for (const TaskBlockPtr& block : state.tasksByFile())
        tasks += block ? block->size() : 0;

    double idleMs = -1;
    if (idleSeconds > 0) {
        const double before = cpuMs();
        bool done = false;
        QTimer::singleShot(idleSeconds * 1000, [&done] { done = true; });
        spin([&done] { return done; });
        idleMs = cpuMs() - before;
    }

    QTextStream out(stdout);
    out << "tasks=" << tasks << " window_ns=" << (app.m_exposeNs - execNs) << " rows_ns=" << (rowsNs - execNs)
        << " longest_ns=" << app.m_longestNs << " rss=" << rss << " idle_cpu_ms=" << idleMs;

    const auto waitShown = [&](const std::function<bool()>& condition, const std::function<void()>& change) {
        shownNs = 0;
        shown = condition;
        const qint64 start = monotonicNs();
        change();
        const bool ok = spin([&] { return shownNs != 0; });
        shown = nullptr;
        return ok ? double(shownNs - start) / 1e6 : -1.0;
    };

    if (edit && pane) {
        TaskListModel& model = *pane->model();
        const int row = firstTaskRow(model);
        const TaskRef ref = model.ref(row);
        const QString marker = QStringLiteral(" zbedit%1").arg(QDateTime::currentMSecsSinceEpoch());
        QFile file(ref.fileURL.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        if (ref.lineIndex >= lines.size())
            return 1;
        // The title ends before the first field; the marker goes at the line's end, where the parser keeps it in
        // the title only for a line without fields, so the condition looks for it in the drawn text.
        QByteArray& line = lines[ref.lineIndex];
        const qsizetype bracket = line.indexOf("] ");
        if (bracket < 0)
            return 1;
        line.insert(bracket + 2, marker.trimmed().toUtf8() + ' ');
        const double ms = waitShown(
            [&] {
                for (int r = 0; r < model.rowCount(); ++r) {
                    if (model.row(r).kind == ListRow::Kind::Task
                        && model.data(model.index(r), Qt::DisplayRole).toString().contains(marker.trimmed()))
                        return true;
                }
                return false;
            },
            [&] {
                QFile write(ref.fileURL.toLocalFile());
                if (write.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    write.write(lines.join('\n'));
            });
        out << " edit_to_screen_ms=" << QString::number(ms, 'f', 1);
    }

    if (tick && pane) {
        TaskListModel& model = *pane->model();
        double firstTick = -1;
        for (int i = 0; i < kEdits; ++i) {
            const int row = firstTaskRow(model);
            if (row < 0)
                return 1;
            const TaskItem item = model.item(row);
            const TaskRef ref = model.ref(row);
            const bool wasClosed = item.status.isClosed();
            const double ms = waitShown(
                [&] {
                    const int now = model.rowOf(ref);
                    return now < 0 || model.item(now).status.isClosed() != wasClosed;
                },
                [&] { state.editor().toggleCompletion(item); });
            if (i == 0)
                firstTick = ms;
            state.waitUntilIdle();
        }
        state.waitUntilIdle();
        QCoreApplication::processEvents();
        out << " tick_to_screen_ms=" << QString::number(firstTick, 'f', 1) << " rss_after_edits=" << residentBytes();
    }
    out << "\n";
    out.flush();
    return 0;
}

// ---- The parent

struct ChildFigures {
    QHash<QString, QString> values;
    double ms(const QString& key) const { return values.contains(key) ? values.value(key).toDouble() / 1e6 : -1; }
};

std::optional<ChildFigures> runChild(const QString& home, const QStringList& childArgs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        env.insert(QString::fromLatin1(name), home + u'/' + QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    env.insert(QString::fromLatin1(kExecVariable), QString::number(monotonicNs()));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("launch-child") } + childArgs);
    if (!child.waitForFinished(kChildLimitMs) || child.exitCode() != 0)
        return std::nullopt;
    ChildFigures figures;
    for (const QString& pair : QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(u' ')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals > 0)
            figures.values.insert(pair.left(equals), pair.mid(equals + 1));
    }
    return figures;
}

// A temporary home whose stored vault is `root`, scanned once (the cache and identities on disk).
bool prepareHome(const QString& home, const QString& root)
{
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        qputenv(name, (home + u'/' + QString::fromLatin1(name)).toUtf8());
    QDir().mkpath(AppPaths::dataDir());
    bool ok = true;
    {
        Preferences preferences(AppPaths::preferencesFile());
        preferences.set(QStringLiteral("zmb.firstRunComplete"), true);
        HeadlessApp headless(preferences);
        headless.state().addManualVault(QUrl::fromLocalFile(root));
        ok = spin([&headless] { return headless.state().isScanReady(); });
        headless.state().waitUntilIdle();
    }
    qputenv("HOME", savedHome);
    return ok;
}

bool writeBigNote(const QString& root, int lines)
{
    QFile note(QDir(root).filePath(QStringLiteral("Big.md")));
    if (!note.open(QIODevice::WriteOnly))
        return false;
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toUtf8();
    QByteArray chunk;
    for (int i = 0; i < lines; ++i) {
        chunk += "- [ ] Big note task " + QByteArray::number(i);
        if (i < kBigNoteShownTasks)
            chunk += " \xF0\x9F\x93\x85 " + today; // 📅
        chunk += '\n';
        if (chunk.size() > (1 << 20)) {
            note.write(chunk);
            chunk.clear();
        }
    }
    note.write(chunk);
    return note.error() == QFile::NoError;
}

QString mb(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

int benchLaunchChild(int argc, char** argv)
{
    TimedApplication app(argc, argv);
    return launchChild(app, QCoreApplication::arguments().mid(2));
}

int benchLaunch(const QStringList& args)
{
    QString dir;
    int bigNoteLines = 0;
    int idleSeconds = 30;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--big-note") && i + 1 < args.size())
            bigNoteLines = args[++i].toInt();
        else if (args[i] == QLatin1String("--idle-seconds") && i + 1 < args.size())
            idleSeconds = args[++i].toInt();
        else
            dir = args[i];
    }
    QTemporaryDir bigVault;
    if (bigNoteLines > 0) {
        dir = bigVault.path();
        if (!writeBigNote(dir, bigNoteLines))
            return 1;
    }
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench launch DIR | --big-note LINES [--idle-seconds N]\n";
        return 2;
    }
    const QString root = QDir(dir).absolutePath();

    // The baseline: the same app on an empty vault.
    QTemporaryDir emptyHome;
    QTemporaryDir emptyVault;
    if (!prepareHome(emptyHome.path(), emptyVault.path()))
        return 1;
    QTemporaryDir home;
    if (!prepareHome(home.path(), root))
        return 1;

    // The empty vault shows no row: its child only settles and reads its memory.
    const auto empty = runChild(
        emptyHome.path(), { QStringLiteral("--empty"), QStringLiteral("--idle-seconds"), QStringLiteral("0") });
    // One launch first, so the measured one starts from the window app's own cache and a warm page cache.
    (void)runChild(home.path(), { QStringLiteral("--idle-seconds"), QStringLiteral("0") });
    QStringList measured { QStringLiteral("--idle-seconds"), QString::number(idleSeconds) };
    measured << (bigNoteLines > 0 ? QStringLiteral("--tick") : QStringLiteral("--edit"));
    const auto run = runChild(home.path(), measured);
    if (!run) {
        QTextStream(stderr) << "launch: the window app did not finish its run\n";
        return 1;
    }
    const qint64 rss = run->values.value(QStringLiteral("rss")).toLongLong();
    const qint64 emptyRss = empty ? empty->values.value(QStringLiteral("rss")).toLongLong() : 0;
    const qint64 tasks = run->values.value(QStringLiteral("tasks")).toLongLong();
    QTextStream out(stdout);
    out << "tasks=" << tasks << " window_ms=" << QString::number(run->ms(QStringLiteral("window_ns")), 'f', 1)
        << " rows_ms=" << QString::number(run->ms(QStringLiteral("rows_ns")), 'f', 1)
        << " longest_main_task_ms=" << QString::number(run->ms(QStringLiteral("longest_ns")), 'f', 1);
    if (bigNoteLines == 0)
        out << " edit_to_screen_ms=" << run->values.value(QStringLiteral("edit_to_screen_ms"), QStringLiteral("na"));
    out << " rss_mb=" << mb(rss) << " rss_bytes_per_task="
        << (tasks > 0 && empty ? QString::number((rss - emptyRss) / tasks) : QStringLiteral("na"))
        << " idle_cpu_ms=" << run->values.value(QStringLiteral("idle_cpu_ms"));
    if (bigNoteLines > 0) {
        out << " tick_to_screen_ms=" << run->values.value(QStringLiteral("tick_to_screen_ms"), QStringLiteral("na"))
            << " rss_after_edits_mb=" << mb(run->values.value(QStringLiteral("rss_after_edits")).toLongLong());
    }
    out << "\n";
    return 0;
}

} // namespace zembra::bench
