// zembra-bench edit DIR [EDITS]
//
// Ticks tasks of the vault in DIR (a copy of it, in a temporary folder) through the app state's edit pipeline
// while a second process (this program re-run with "edit --editor FOLDER NOTE...") saves some of the same notes
// every 1-5 ms, adding a line at the top or at the end, in place or through a new file renamed over the note.
// Prints one line:
//   edits= ms_per_edit= conflicts= lost=
//   ms_per_edit  median from the request to the note written and every list and count read again
//   conflicts    edits whose first write met another program's save (each is redone once)
//   lost         edits reported done whose ticked line is not in the note at the end
// Exits non-zero when an edit was lost.

#include "BenchCommon.h"
#include "BenchServices.h"

#include "engine/TaskWriter.h"
#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Dialogs.h"
#include "platform/DockBadge.h"
#include "platform/FileUrl.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace zembra::bench {

namespace {

const QString kStop = QStringLiteral(".bench-stop");
const QString kEditorLog = QStringLiteral(".bench-editor.log");

// The other editor: saves one of the notes every 1-5 ms until the stop file appears, each time a new file
// exchanged over the note. When the file it displaced is not the one it read, its save dropped another save made
// in between; the lines lost that way are written to the log as "race <line>", so they are not counted against
// the app.
int runEditor(const QString& folder, const QStringList& notes)
{
    QFile log(folder + u'/' + kEditorLog);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    QRandomGenerator random(quint32(::getpid()));
    for (int k = 1; !QFile::exists(folder + u'/' + kStop); ++k) {
        ::usleep(useconds_t(1000 + random.bounded(4001)));
        const QString note = notes[int(random.bounded(qsizetype(notes.size())))];
        QFile in(note);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray read = in.readAll();
        in.close();
        const QByteArray line = "- [ ] editor " + QByteArray::number(k) + '\n';
        // Half the saves add a line above every task, shifting their line numbers.
        const QByteArray next = k % 2 == 0 ? line + read : read + line;
        const QString fresh = note + QStringLiteral(".editor");
        QFile out(fresh);
        if (!out.open(QIODevice::WriteOnly) || out.write(next) != next.size()) {
            QFile::remove(fresh);
            continue;
        }
        out.close();
        if (::renameat2(AT_FDCWD, QFile::encodeName(fresh).constData(), AT_FDCWD, QFile::encodeName(note).constData(),
                RENAME_EXCHANGE)
            != 0) {
            QFile::remove(fresh);
            continue;
        }
        QFile displacedFile(fresh);
        const QByteArray displaced = displacedFile.open(QIODevice::ReadOnly) ? displacedFile.readAll() : QByteArray();
        displacedFile.close();
        QFile::remove(fresh);
        if (displaced != read) {
            const QList<QByteArray> kept = next.split('\n');
            for (const QByteArray& lost : displaced.split('\n')) {
                if (!lost.isEmpty() && !kept.contains(lost))
                    log.write("race " + lost + '\n');
            }
            log.flush();
        }
    }
    return 0;
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(path, target))
            return false;
    }
    return true;
}

qsizetype readEverything(AppState& state)
{
    TaskIndex& index = state.listReader().currentTaskIndex();
    return index.todayTasks().size() + index.upcomingTasks().size() + index.inboxTasks().size()
        + index.waitingTasks().size() + index.completedTasks().size() + index.todayCount() + index.upcomingCount()
        + index.inboxCount() + index.waitingCount() + state.listReader().activeTasks().size()
        + state.listReader().lists().size();
}

// An open, non-recurring task with a checkbox in the note's current table.
std::optional<TaskItem> openTask(const AppState& state, const QUrl& note, QRandomGenerator& random)
{
    const TaskBlockPtr block = state.tasksByFile().value(note);
    if (!block || block->isEmpty())
        return std::nullopt;
    const int start = int(random.bounded(block->size()));
    for (int k = 0; k < block->size(); ++k) {
        const int i = (start + k) % block->size();
        if (block->hasCheckbox(i) && !block->isClosed(i) && !block->recurrence(i))
            return block->item(i);
    }
    return std::nullopt;
}

} // namespace

int benchEdit(const QStringList& arguments)
{
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--editor"))
        return runEditor(arguments[1], arguments.mid(2));
    if (arguments.isEmpty() || !QFileInfo(arguments[0]).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench edit DIR [EDITS]\n";
        return 2;
    }
    const int edits = arguments.size() > 1 ? arguments[1].toInt() : 500;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/zembra-bench-edit-XXXXXX"));
    const QString root = work.filePath(QStringLiteral("vault"));
    if (!work.isValid() || edits <= 0 || !copyTree(QDir(arguments[0]).absolutePath(), root)) {
        QTextStream(stderr) << "zembra-bench edit: cannot set up the run\n";
        return 2;
    }
    AppPaths::setRootForTesting(work.filePath(QStringLiteral("data")));
    const Vault vault { QStringLiteral("bench"), QStringLiteral("vault"), fileUrl(root) };

    Services services(work.filePath(QStringLiteral("data/Identity")));
    AppState::Options options;
    options.bootstrap = false;
    options.indexer.watch = false;
    options.trackEvent = [](const QString&, const QVariantMap&) {};
    AppState state(services.deps(), options);
    state.selectVault(vault);
    QElapsedTimer wait;
    wait.start();
    while (!state.scannedNoteCount() && wait.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // The notes with the most open tasks; the other editor saves the first half of them.
    QList<std::pair<int, QUrl>> byOpen;
    for (auto it = state.tasksByFile().begin(); it != state.tasksByFile().end(); ++it) {
        int open = 0;
        for (int i = 0; i < it.value()->size(); ++i)
            open += it.value()->hasCheckbox(i) && !it.value()->isClosed(i) ? 1 : 0;
        byOpen.append({ open, it.key() });
    }
    std::sort(byOpen.begin(), byOpen.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second.toString() < b.second.toString();
    });
    QList<QUrl> notes;
    for (qsizetype i = 0; i < std::min<qsizetype>(10, byOpen.size()); ++i)
        notes.append(byOpen[i].second);
    if (notes.isEmpty()) {
        QTextStream(stderr) << "zembra-bench edit: the vault has no open tasks\n";
        return 2;
    }
    QStringList shared;
    for (qsizetype i = 0; i < std::max<qsizetype>(1, notes.size() / 2); ++i)
        shared.append(notes[i].toLocalFile());

    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(QCoreApplication::applicationFilePath(),
        QStringList { QStringLiteral("edit"), QStringLiteral("--editor"), root } + shared);
    if (!editor.waitForStarted()) {
        QTextStream(stderr) << "zembra-bench edit: cannot start the editor process\n";
        return 2;
    }

    bool finished = false;
    QObject::connect(&state.editor(), &NoteEditor::undoStackChanged, [&] { finished = true; });
    QObject::connect(&state.editor(), &NoteEditor::lastErrorChanged, [&] {
        if (state.editor().lastError())
            finished = true;
    });

    struct Done {
        QUrl note;
        QString line; // the ticked line as it must be in the note
    };
    QList<Done> done;
    QList<double> times;
    int failed = 0;
    const int conflictsBefore = NoteEditor::fileEditConflictCount();
    QRandomGenerator random(12345);
    const QDate today = Clock::system().today();
    for (int n = 0; n < edits; ++n) {
        const QUrl note = notes[n % notes.size()];
        const std::optional<TaskItem> task = openTask(state, note, random);
        if (!task)
            continue;
        QString expected = QStringLiteral("- [ ] ") + task->rawText;
        const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(*task);
        // The ticked line, as the pipeline writes it: the task's own line, re-rendered.
        {
            QFile f(note.toLocalFile());
            f.open(QIODevice::ReadOnly);
            const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
            const Expected<int, TaskWriter::WriteError> at = TaskWriter::locate(lines, anchor);
            if (!at)
                continue;
            const TaskWriter::Result ticked = TaskWriter::toggle(
                lines[*at], TaskWriter::TaskAnchor { 0, anchor.indent, anchor.status, anchor.body, true }, today);
            if (!ticked)
                continue;
            expected = *ticked;
        }
        finished = false;
        state.editor().dismissError();
        QElapsedTimer timer;
        timer.start();
        state.editor().toggleCompletion(*task);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents(); // the rest of the edit's main-thread end
        readEverything(state);
        times.append(elapsedMs(timer));
        if (state.editor().lastError())
            ++failed;
        else
            done.append({ note, expected });
    }

    QFile stop(root + u'/' + kStop);
    stop.open(QIODevice::WriteOnly);
    stop.close();
    editor.waitForFinished(30000);

    QSet<QString> explained;
    QFile editorLog(root + u'/' + kEditorLog);
    if (editorLog.open(QIODevice::ReadOnly)) {
        for (const QByteArray& entry : editorLog.readAll().split('\n')) {
            if (entry.startsWith("race "))
                explained.insert(QString::fromUtf8(entry.mid(5)));
        }
    }
    int lost = 0;
    QHash<QUrl, QStringList> finalLines;
    for (const Done& d : done) {
        if (!finalLines.contains(d.note)) {
            QFile f(d.note.toLocalFile());
            f.open(QIODevice::ReadOnly);
            finalLines.insert(d.note, QString::fromUtf8(f.readAll()).split(u'\n'));
        }
        if (!finalLines.value(d.note).contains(d.line) && !explained.contains(d.line))
            ++lost;
    }
    QTextStream(stdout) << "edits=" << times.size() << " ms_per_edit=" << QString::number(median(times), 'f', 3)
                        << " conflicts=" << (NoteEditor::fileEditConflictCount() - conflictsBefore) << " lost=" << lost
                        << '\n';
    if (failed > 0)
        QTextStream(stderr) << "zembra-bench edit: " << failed << " edits reported a failure (not counted as lost)\n";
    if (lost == 0)
        return 0;
    work.setAutoRemove(false);
    QTextStream(stderr) << "zembra-bench edit: the run's folder is kept at " << work.path() << '\n';
    return 1;
}

} // namespace zembra::bench
