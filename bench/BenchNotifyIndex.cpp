// The desktop search index figures of `zembra-bench notify`: keeps the index database of a scanned vault's open
// tasks and measures, each ms the median of 3 runs:
//   index_full_ms   a clear and an update with the whole table (a start of indexing, the switch turned on)
//   index_note_ms   the index update of the pass after a one-note edit (the note's identities reconciled, then its
//                   entries replaced in the database)
//   index_write_ms  the database's part of index_note_ms (SpotlightIndex::updateSpotlightIndex alone)
//   index_bytes     the size of the database and its -wal file
//   query_ms        a `zembra search --index WORD` process, start to exit (the word goes to stderr); the program is
//                   $ZEMBRA_PATH, else the `zembra` beside the bench's folder
//   find_ms         the same search in this process (a new reader: the database opened, queried, answer sorted)
//   find_short_ms   a search for the word's first two letters, which the trigram index cannot serve (a scan)

#include "BenchCommon.h"
#include "BenchServices.h"
#include "NotifyFigures.h"

#include "engine/TaskParser.h"
#include "identity/ParseOutcome.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/SqliteSearchIndex.h"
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

// A word of four letters or more from the middle title in text order, so that every run on a vault searches for the
// same word whatever order the database keeps its rows in (the ids are new each run).
QString queryWord(QList<SearchEntry> entries)
{
    static const QRegularExpression word(
        QStringLiteral("\\b\\p{L}{4,}\\b"), QRegularExpression::UseUnicodePropertiesOption);
    std::sort(
        entries.begin(), entries.end(), [](const SearchEntry& a, const SearchEntry& b) { return a.title < b.title; });
    for (qsizetype i = entries.size() / 2; i < entries.size(); ++i) {
        const QRegularExpressionMatch match = word.match(entries[i].title);
        if (match.hasMatch())
            return match.captured();
    }
    return QStringLiteral("task");
}

} // namespace

std::optional<QString> indexFigures(
    const TasksByFile& table, TaskIdentityStore& identity, const QString& vaultRoot, const QString& dataFolder)
{
    const QUrl vaultRootUrl = QUrl::fromLocalFile(QFileInfo(vaultRoot).canonicalFilePath());
    const QString indexPath = AppPaths::searchIndexFile();
    SqliteSearchIndex file(indexPath);
    SpotlightIndex spotlight(file);

    QList<double> fullMs, noteMs, writeMs, queryMs, findMs, findShortMs;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        spotlight.clearSpotlightIndex();
        spotlight.updateSpotlightIndex(table, {}, vaultRootUrl, identity);
        fullMs.append(elapsedMs(timer));
    }
    const qint64 bytes = QFileInfo(indexPath).size() + QFileInfo(indexPath + QStringLiteral("-wal")).size();

    // One note edited: a task line added to it, then taken away again, and so on.
    const QUrl note = noteWithOpenTask(table);
    if (note.isEmpty()) {
        QTextStream(stderr) << "no note with an open task\n";
        return std::nullopt;
    }
    QFile noteFile(note.toLocalFile());
    if (!noteFile.open(QIODevice::ReadOnly))
        return std::nullopt;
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
        identity.reconcileAll({ { note, ParseOutcome::parsed(block->items()) } });
        QElapsedTimer write;
        write.start();
        spotlight.updateSpotlightIndex(changed, {}, vaultRootUrl, identity);
        writeMs.append(elapsedMs(write));
        noteMs.append(elapsedMs(timer));
    }

    // The command line reads the same file, with indexing switched on in its preferences.
    {
        Preferences preferences(AppPaths::preferencesFile());
        preferences.set(QStringLiteral("spotlightIndexingEnabled"), true);
    }
    const auto entries = SqliteSearchIndex::read(indexPath);
    if (!entries) {
        QTextStream(stderr) << entries.error() << '\n';
        return std::nullopt;
    }
    const QString word = queryWord(*entries);
    qsizetype found = 0;
    qsizetype foundShort = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        SearchIndexReader reader(indexPath);
        found = reader.find({ word }).value().size();
        findMs.append(elapsedMs(timer));
        timer.start();
        foundShort = reader.find({ word.left(2) }).value().size();
        findShortMs.append(elapsedMs(timer));
    }
    const QString program = qEnvironmentVariableIsSet("ZEMBRA_PATH")
        ? qEnvironmentVariable("ZEMBRA_PATH")
        : QCoreApplication::applicationDirPath() + QStringLiteral("/../zembra");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataFolder + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataFolder + QStringLiteral("/config"));
    qsizetype lines = 0;
    for (int run = 0; run < 3; ++run) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(program, { QStringLiteral("search"), QStringLiteral("--index"), word });
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            QTextStream(stderr) << "zembra search --index failed: " << process.readAllStandardError() << '\n';
            return std::nullopt;
        }
        queryMs.append(elapsedMs(timer));
        lines = process.readAllStandardOutput().count('\n');
    }
    QTextStream(stderr) << "query word: " << word << " (" << lines << " lines, " << found << " found, " << foundShort
                        << " for \"" << word.left(2) << "\", " << entries->size() << " entries)\n";
    QString line;
    QTextStream(&line) << "index_full_ms=" << median(fullMs) << " index_note_ms=" << median(noteMs)
                       << " index_write_ms=" << median(writeMs) << " index_bytes=" << bytes
                       << " query_ms=" << median(queryMs) << " find_ms=" << median(findMs)
                       << " find_short_ms=" << median(findShortMs);
    return line;
}

} // namespace zembra::bench
