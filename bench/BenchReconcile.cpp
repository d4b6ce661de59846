// zembra-bench reconcile DIR
//
// Reads and parses every .md note under DIR (hidden files and folders skipped), then measures the identity
// store on it. Prints one line:
//   tasks= parse_ms= prepare_ms= locked_ms= full_reconcile_ms= one_note_ms= file_bytes= save_ms= load_ms=
//   block_save_ms=
//   tasks              every TaskItem, subtasks included
//   parse_ms           reading and parsing every note, on all cores
//   prepare_ms         the identity texts and digests of every task (NoteIdentity), on all cores, as the parse
//                      workers make them
//   locked_ms          the part of the full reconcile that holds the store's lock (matching, new records)
//   full_reconcile_ms  reconcileAll over every prepared note into an empty store (a vault's first launch): paths
//                      and room for the new records outside the lock, then the locked part
//   one_note_ms        median of preparing and reconciling one note after a one-line edit, over up to 101 notes
//                      with the median task count of the vault (a typical note)
//   file_bytes         size of the identity file saved afterwards
//   save_ms            that save: copying the records, encoding and writing the file
//   load_ms            activating the vault in a new store: reading the file and building the index
//   block_save_ms      the same save in a store that reconciled the notes' parsed blocks, as the app does: its
//                      records keep no text, the save makes them from the blocks

#include "BenchCommon.h"

#include "engine/TaskParser.h"
#include "identity/IdentityFile.h"
#include "identity/NoteIdentity.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Clock.h"
#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/NoteReader.h"
#include "platform/Text.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zembra::bench {

namespace {

struct ParsedNote {
    QString path;
    QString text;
    QList<TaskItem> tasks;
    qint64 taskCount = 0;
};

std::vector<ParsedNote> readAndParse(const QStringList& paths)
{
    std::vector<ParsedNote> notes(size_t(paths.size()));
    parallelFor(paths.size(), [&](qsizetype i) {
        ParsedNote& note = notes[size_t(i)];
        note.path = paths[i];
        auto read = NoteReader::read(paths[i]);
        if (!read)
            return;
        note.text = read->text;
        note.tasks = TaskParser::parse(note.text, fileUrl(paths[i]));
        note.taskCount = countTasks(note.tasks);
    });
    return notes;
}

double msSince(std::chrono::steady_clock::time_point started)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

// The note with one task line edited: the middle task of the note gets a word appended.
QString withOneLineEdited(const ParsedNote& note)
{
    QList<TaskItem> flat;
    flattenTasks(note.tasks, flat);
    const int line = flat[flat.size() / 2].lineIndex;
    QStringList lines = text::splitLinesCopy(note.text);
    lines[line] += QStringLiteral(" edited");
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int benchReconcile(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() != 1) {
        err << "usage: zembra-bench reconcile DIR\n";
        return 2;
    }
    const QFileInfo rootInfo(args.first());
    if (!rootInfo.isDir()) {
        err << "zembra-bench: " << args.first() << " is not a folder\n";
        return 2;
    }
    const QString root = rootInfo.canonicalFilePath();
    const QStringList paths = noteFiles(root);
    auto started = std::chrono::steady_clock::now();
    const std::vector<ParsedNote> notes = readAndParse(paths);
    const double parseMs = msSince(started);
    if (notes.empty()) {
        err << "zembra-bench: no .md notes under " << args.first() << '\n';
        return 1;
    }

    std::vector<NoteIdentity> identities(notes.size());
    started = std::chrono::steady_clock::now();
    parallelFor(qsizetype(notes.size()),
        [&](qsizetype i) { identities[size_t(i)] = NoteIdentity::ofTasks(notes[size_t(i)].tasks); });
    const double prepareMs = msSince(started);

    QHash<QUrl, ParseOutcome> outcomes;
    outcomes.reserve(qsizetype(notes.size()));
    qint64 tasks = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        outcomes.insert(fileUrl(notes[i].path), ParseOutcome::parsed(std::move(identities[i])));
        tasks += notes[i].taskCount;
    }

    QTemporaryDir identityDir;
    TaskIdentityStore::Options options;
    options.identityDir = identityDir.path();
    options.scheduler = [](std::chrono::milliseconds, std::function<void()>) {}; // saved explicitly below
    const QString vaultID = QStringLiteral("bench-vault");
    const QUrl vaultURL = fileUrl(root);

    TaskIdentityStore store(Clock::system(), QStringLiteral("BENCH-1"), options);
    store.activate(vaultID, vaultURL);
    started = std::chrono::steady_clock::now();
    store.reconcileAll(outcomes);
    const double fullMs = msSince(started);
    const double lockedMs = std::chrono::duration<double, std::milli>(store.lastLockedTime()).count();

    // Typical notes: those with the median number of tasks.
    std::vector<qint64> counts;
    for (const ParsedNote& note : notes) {
        if (note.taskCount > 0)
            counts.push_back(note.taskCount);
    }
    std::sort(counts.begin(), counts.end());
    const qint64 typical = counts.empty() ? 0 : counts[(counts.size() - 1) / 2];
    QList<double> oneNote;
    for (const ParsedNote& note : notes) {
        if (note.taskCount != typical || oneNote.size() >= 101)
            continue;
        const QString edited = withOneLineEdited(note);
        const QUrl url = fileUrl(note.path);
        const QList<TaskItem> parsed = TaskParser::parse(edited, url);
        started = std::chrono::steady_clock::now();
        store.reconcileFile(url, ParseOutcome::parsed(parsed));
        oneNote.append(msSince(started));
    }

    started = std::chrono::steady_clock::now();
    store.flush();
    const double saveMs = msSince(started);
    const qint64 fileBytes = QFileInfo(identityDir.path() + QLatin1Char('/') + IdentityFile::fileName(vaultID)).size();

    TaskIdentityStore reloaded(Clock::system(), QStringLiteral("BENCH-2"), options);
    started = std::chrono::steady_clock::now();
    reloaded.activate(vaultID, vaultURL);
    reloaded.recordCount(); // waits for the records read in the background
    const double loadMs = msSince(started);
    if (reloaded.recordCount() != store.recordCount())
        err << "zembra-bench: the reloaded store holds " << reloaded.recordCount() << " records, expected "
            << store.recordCount() << '\n';

    // The app reconciles blocks: a store fed them, then its save.
    double blockSaveMs = 0;
    {
        std::vector<TaskBlockPtr> blocks(notes.size());
        parallelFor(qsizetype(notes.size()), [&](qsizetype i) {
            blocks[size_t(i)] = TaskParser::parseBlock(notes[size_t(i)].text, fileUrl(notes[size_t(i)].path));
        });
        QHash<QUrl, ParseOutcome> blockOutcomes;
        blockOutcomes.reserve(qsizetype(notes.size()));
        for (size_t i = 0; i < notes.size(); ++i)
            blockOutcomes.insert(fileUrl(notes[i].path), ParseOutcome::parsed(blocks[i]));
        QTemporaryDir blockDir;
        TaskIdentityStore::Options blockOptions = options;
        blockOptions.identityDir = blockDir.path();
        TaskIdentityStore fromBlocks(Clock::system(), QStringLiteral("BENCH-3"), blockOptions);
        fromBlocks.activate(vaultID, vaultURL);
        fromBlocks.reconcileAll(blockOutcomes);
        started = std::chrono::steady_clock::now();
        fromBlocks.flush();
        blockSaveMs = msSince(started);
    }

    const auto ms = [](double value) { return QString::number(value, 'f', 1); };
    QTextStream(stdout) << "tasks=" << tasks << " parse_ms=" << ms(parseMs) << " prepare_ms=" << ms(prepareMs)
                        << " locked_ms=" << ms(lockedMs) << " full_reconcile_ms=" << ms(fullMs)
                        << " one_note_ms=" << QString::number(median(oneNote), 'f', 3) << " file_bytes=" << fileBytes
                        << " save_ms=" << ms(saveMs) << " load_ms=" << ms(loadMs)
                        << " block_save_ms=" << ms(blockSaveMs) << '\n';
    return 0;
}

} // namespace zembra::bench
