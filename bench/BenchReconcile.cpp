// zembra-bench reconcile DIR
//
// Reads and parses every .md note under DIR (hidden files and folders skipped), then measures the identity
// store on it. Prints one line: tasks= full_reconcile_ms= one_note_ms= file_bytes= load_ms=
//   tasks              every TaskItem, subtasks included
//   full_reconcile_ms  reconcileAll over every note into an empty store (a vault's first launch)
//   one_note_ms        median reconcileFile of one note after a one-line edit, over up to 101 notes with the
//                      median task count of the vault (a typical note)
//   file_bytes         size of the identity file saved afterwards
//   load_ms            activating the vault in a new store: reading the file and building the maps

#include "BenchCommon.h"

#include "engine/TaskParser.h"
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
    const std::vector<ParsedNote> notes = readAndParse(noteFiles(root));
    if (notes.empty()) {
        err << "zembra-bench: no .md notes under " << args.first() << '\n';
        return 1;
    }

    QHash<QUrl, ParseOutcome> outcomes;
    outcomes.reserve(qsizetype(notes.size()));
    qint64 tasks = 0;
    for (const ParsedNote& note : notes) {
        outcomes.insert(fileUrl(note.path), ParseOutcome::parsed(note.tasks));
        tasks += note.taskCount;
    }

    QTemporaryDir identityDir;
    TaskIdentityStore::Options options;
    options.identityDir = identityDir.path();
    options.scheduler = [](std::chrono::milliseconds, std::function<void()>) {}; // saved explicitly below
    const QString vaultID = QStringLiteral("bench-vault");
    const QUrl vaultURL = fileUrl(root);

    TaskIdentityStore store(Clock::system(), QStringLiteral("BENCH-1"), options);
    store.activate(vaultID, vaultURL);
    auto started = std::chrono::steady_clock::now();
    store.reconcileAll(outcomes);
    const double fullMs = msSince(started);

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
        const ParseOutcome outcome = ParseOutcome::parsed(TaskParser::parse(edited, url));
        started = std::chrono::steady_clock::now();
        store.reconcileFile(url, outcome);
        oneNote.append(msSince(started));
    }

    store.flush();
    const qint64 fileBytes = QFileInfo(identityDir.path() + QLatin1Char('/') + TaskIdentityStore::identityFileName(vaultID)).size();

    TaskIdentityStore reloaded(Clock::system(), QStringLiteral("BENCH-2"), options);
    started = std::chrono::steady_clock::now();
    reloaded.activate(vaultID, vaultURL);
    const double loadMs = msSince(started);
    if (reloaded.records().size() != store.records().size())
        err << "zembra-bench: the reloaded store holds " << reloaded.records().size() << " records, expected "
            << store.records().size() << '\n';

    QTextStream(stdout) << "tasks=" << tasks << " full_reconcile_ms=" << QString::number(fullMs, 'f', 1)
                        << " one_note_ms=" << QString::number(median(oneNote), 'f', 3) << " file_bytes=" << fileBytes
                        << " load_ms=" << QString::number(loadMs, 'f', 1) << '\n';
    return 0;
}

} // namespace zembra::bench
