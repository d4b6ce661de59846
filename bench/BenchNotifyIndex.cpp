// zembra-bench notify-index DIR
//
// Opens the vault in DIR through the app state (one scan, identities reconciled), then keeps the desktop search
// index file of its open tasks and prints one line:
//   index_full_ms= index_note_ms= index_bytes= query_ms=
// each ms the median of 3 runs:
//   index_full_ms  a clear and an update with the whole table (a start of indexing, the switch turned on)
//   index_note_ms  the index update of the pass after a one-note edit (the note parsed again, its identities
//                  reconciled, then its entries replaced and the file written)
//   index_bytes    the size of the index file
//   query_ms       a `zembra search --index WORD` process, start to exit (the word goes to stderr); the program is
//                  $ZEMBRA_PATH, else the `zembra` beside the bench's folder

#include "BenchCommon.h"
#include "BenchServices.h"

#include "engine/TaskParser.h"
#include "identity/ParseOutcome.h"
#include "platform/AppPaths.h"
#include "platform/FileSearchIndex.h"
#include "platform/FileUrl.h"
#include "system/SpotlightIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

namespace zembra::bench {

namespace {

// A note with at least one open task, for the one-note edit.
QUrl noteWithOpenTask(const TasksByFile& table)
{
    QList<QUrl> notes = table.keys();
    std::sort(notes.begin(), notes.end(), [](const QUrl& a, const QUrl& b) { return a.toString() < b.toString(); });
    for (const QUrl& note : notes) {
        const TaskBlockPtr& block = table.value(note);
        for (int task = 0; block && task < block->size(); ++task) {
            if (!block->isClosed(task))
                return note;
        }
    }
    return {};
}

// A word of four letters or more from the middle entry's title.
QString queryWord(const QList<SearchEntry>& entries)
{
    static const QRegularExpression word(
        QStringLiteral("\\b\\p{L}{4,}\\b"), QRegularExpression::UseUnicodePropertiesOption);
    for (qsizetype i = entries.size() / 2; i < entries.size(); ++i) {
        const QRegularExpressionMatch match = word.match(entries[i].title);
        if (match.hasMatch())
            return match.captured();
    }
    return QStringLiteral("task");
}

} // namespace

int benchNotifyIndex(const QStringList& args)
{
    if (args.size() != 1 || !QFileInfo(args.front()).isDir()) {
        QTextStream(stderr) << "usage: zembra-bench notify-index DIR\n";
        return 2;
    }
    const QString root = QDir(args.front()).absolutePath();
    QTemporaryDir data;
    AppPaths::setRootForTesting(data.path());
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const Vault vault { QStringLiteral("bench"), QDir(root).dirName(), fileUrl(root) };

    Services services(data.filePath(QStringLiteral("Identity")));
    AppState::Options options;
    options.bootstrap = false;
    options.indexer.watch = false;
    AppState state(services.deps(), options);
    state.selectVault(vault);
    QElapsedTimer wait;
    wait.start();
    while (!state.scanReady().get()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (wait.elapsed() > 600000)
            return 1;
    }
    state.waitUntilIdle();
    const TasksByFile table = state.tasksByFile();
    const QUrl vaultRoot = QUrl::fromLocalFile(canonicalRoot);

    const QString indexPath = AppPaths::searchIndexFile();
    FileSearchIndex file(indexPath);
    SpotlightIndex spotlight(file);

    QList<double> fullMs, noteMs, queryMs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        spotlight.clearSpotlightIndex();
        spotlight.updateSpotlightIndex(table, {}, vaultRoot, services.identity);
        fullMs.append(elapsedMs(timer));
    }
    const qint64 bytes = QFileInfo(indexPath).size();

    // One note edited: a task line added to it, then taken away again, and so on.
    const QUrl note = noteWithOpenTask(table);
    if (note.isEmpty()) {
        QTextStream(stderr) << "no note with an open task\n";
        return 1;
    }
    QFile noteFile(note.toLocalFile());
    if (!noteFile.open(QIODevice::ReadOnly))
        return 1;
    const QString original = QString::fromUtf8(noteFile.readAll());
    noteFile.close();
    for (int run = 0; run < 3; ++run) {
        const QString text = run % 2 == 0 ? original + (original.endsWith(u'\n') ? QString() : QStringLiteral("\n"))
                + QStringLiteral("- [ ] Bench edit #bench\n")
                                          : original;
        const TaskBlockPtr block = TaskParser::parseBlock(text, note);
        TasksByFile changed;
        changed.insert(note, block);
        QElapsedTimer timer;
        timer.start();
        services.identity.reconcileAll({ { note, ParseOutcome::parsed(block->items()) } });
        spotlight.updateSpotlightIndex(changed, {}, vaultRoot, services.identity);
        noteMs.append(elapsedMs(timer));
    }

    // The command line reads the same file, with indexing switched on in its preferences.
    {
        Preferences preferences(AppPaths::preferencesFile());
        preferences.set(QStringLiteral("spotlightIndexingEnabled"), true);
    }
    const auto entries = FileSearchIndex::read(indexPath);
    if (!entries) {
        QTextStream(stderr) << entries.error() << '\n';
        return 1;
    }
    const QString word = queryWord(*entries);
    const QString program = qEnvironmentVariableIsSet("ZEMBRA_PATH")
        ? qEnvironmentVariable("ZEMBRA_PATH")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/../zembra");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.path() + QStringLiteral("/config"));
    qsizetype lines = 0;
    for (int run = 0; run < 3; ++run) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(program, { QStringLiteral("search"), QStringLiteral("--index"), word });
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            QTextStream(stderr) << "zembra search --index failed: " << process.readAllStandardError() << '\n';
            return 1;
        }
        queryMs.append(elapsedMs(timer));
        lines = process.readAllStandardOutput().count('\n');
    }
    QTextStream(stderr) << "query word: " << word << " (" << lines << " lines, " << entries->size() << " entries)\n";
    QTextStream(stdout) << "index_full_ms=" << median(fullMs) << " index_note_ms=" << median(noteMs)
                        << " index_bytes=" << bytes << " query_ms=" << median(queryMs) << '\n';
    return 0;
}

} // namespace zembra::bench
