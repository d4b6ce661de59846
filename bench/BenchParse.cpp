// zembra-bench parse DIR
// zembra-bench parse --one-note LINES
//
// The second form parses one generated note of LINES task lines (nested, with dates, tags, priorities and
// description lines) and prints: lines= tasks= note_ms= (median of 3 parses of the note into its block).
//
// Reads every .md note under DIR (skipping hidden folders and files) with NoteReader and parses it, on all
// cores. Prints one line: notes= tasks= bytes= ms= mb_per_s= threads= rss_bytes_per_task=
//   ms                  median wall time of 3 full read + parse runs
//   tasks               every task, subtasks included
//   rss_bytes_per_task  resident memory the notes' task blocks keep once the note texts are freed and the allocator
//                       has returned its free memory (malloc_trim), divided by tasks

#include "BenchCommon.h"

#include "engine/TaskModel.h"
#include "engine/TaskParser.h"
#include "platform/FileUrl.h"
#include "platform/NoteReader.h"

#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <chrono>
#include <malloc.h>
#include <thread>
#include <vector>

namespace zembra::bench {

namespace {

struct RunResult {
    qint64 notes = 0;
    qint64 tasks = 0;
    qint64 bytes = 0;
    qint64 failed = 0;
    double ms = 0;
};

// One full read + parse of every note, spread over `threads` workers that take small chunks of the list in
// turn. When `keep` is given, the parsed tasks of note i end up in (*keep)[i]; otherwise they are dropped.
RunResult runOnce(const QStringList& paths, unsigned threads, std::vector<TaskBlockPtr>* keep)
{
    constexpr qsizetype kChunk = 32;
    std::atomic<qsizetype> next { 0 };
    std::atomic<qint64> notes { 0 }, tasks { 0 }, bytes { 0 }, failed { 0 };
    const ParserSettings settings;

    const auto worker = [&] {
        qint64 myNotes = 0, myTasks = 0, myBytes = 0, myFailed = 0;
        for (;;) {
            const qsizetype begin = next.fetch_add(kChunk);
            if (begin >= paths.size())
                break;
            const qsizetype end = std::min(begin + kChunk, paths.size());
            for (qsizetype i = begin; i < end; ++i) {
                auto read = NoteReader::read(paths[i]);
                if (!read) {
                    ++myFailed;
                    continue;
                }
                myBytes += read->size;
                TaskBlockPtr parsed = TaskParser::parseBlock(read->text, fileUrl(paths[i]), settings);
                read->text = QString(); // the note text is not kept, only its tasks
                ++myNotes;
                myTasks += parsed->size();
                if (keep)
                    (*keep)[size_t(i)] = std::move(parsed);
            }
        }
        notes += myNotes;
        tasks += myTasks;
        bytes += myBytes;
        failed += myFailed;
    };

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(worker);
    for (std::thread& t : pool)
        t.join();
    const auto elapsed = std::chrono::steady_clock::now() - started;

    RunResult result;
    result.notes = notes;
    result.tasks = tasks;
    result.bytes = bytes;
    result.failed = failed;
    result.ms = std::chrono::duration<double, std::milli>(elapsed).count();
    return result;
}

// One big note: LINES task lines in sections, nested up to three levels, with metadata and a few distinct tags.
QString bigNote(qint64 lines)
{
    QString note;
    note.reserve(lines * 48);
    note += QStringLiteral("# A big note\n\n");
    for (qint64 i = 0; i < lines; ++i) {
        if (i % 500 == 0)
            note += QStringLiteral("## Part %1\n").arg(i / 500);
        const int depth = int(i % 7 == 0 ? 0 : i % 3);
        note += QString(depth * 2, u' ');
        note += (i % 5 == 0) ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ");
        note += QStringLiteral("Task %1 #tag%2").arg(i).arg(i % 40);
        if (i % 4 == 0)
            note += QStringLiteral(" \U0001F4C5 2024-%1-%2")
                        .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        if (i % 9 == 0)
            note += QStringLiteral(" \u23EB");
        note += u'\n';
        if (i % 50 == 0)
            note += QString(depth * 2 + 2, u' ') + QStringLiteral("a description line\n");
    }
    return note;
}

int benchOneNote(const QString& linesText)
{
    bool ok = false;
    const qint64 lines = linesText.toLongLong(&ok);
    if (!ok || lines < 1) {
        QTextStream(stderr) << "zembra-bench: --one-note needs a positive number of lines\n";
        return 2;
    }
    const QString note = bigNote(lines);
    const QUrl url = fileUrl(QStringLiteral("/bench/Big note.md"));
    QList<double> times;
    int tasks = 0;
    for (int run = 0; run < 3; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const TaskBlockPtr block = TaskParser::parseBlock(note, url);
        times.append(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        tasks = block->size();
    }
    QTextStream(stdout) << "lines=" << lines << " tasks=" << tasks
                        << " note_ms=" << QString::number(median(times), 'f', 1) << '\n';
    return 0;
}

qint64 trimmedResidentBytes()
{
    malloc_trim(0);
    return residentBytes();
}

} // namespace

int benchParse(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() == 2 && args.first() == QLatin1String("--one-note"))
        return benchOneNote(args.last());
    if (args.size() != 1) {
        err << "usage: zembra-bench parse DIR | parse --one-note LINES\n";
        return 2;
    }
    const QFileInfo rootInfo(args.first());
    if (!rootInfo.isDir()) {
        err << "zembra-bench: " << args.first() << " is not a folder\n";
        return 2;
    }

    const QStringList paths = noteFiles(rootInfo.absoluteFilePath());
    if (paths.isEmpty()) {
        err << "zembra-bench: no .md notes under " << args.first() << '\n';
        return 1;
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

    // Three timed runs that drop their results; the first also warms the page cache for the others, and the
    // median discards it when it is the slow one.
    QList<double> times;
    RunResult run;
    for (int i = 0; i < 3; ++i) {
        run = runOnce(paths, threads, nullptr);
        times.append(run.ms);
    }
    const double ms = median(times);

    // Memory: one more run that keeps every note's tasks, measured against the trimmed heap before it.
    std::vector<TaskBlockPtr> kept(size_t(paths.size()));
    const qint64 before = trimmedResidentBytes();
    const RunResult keptRun = runOnce(paths, threads, &kept);
    const qint64 after = trimmedResidentBytes();
    const qint64 perTask = keptRun.tasks > 0 ? (after - before) / keptRun.tasks : 0;

    if (run.failed > 0)
        err << "zembra-bench: " << run.failed << " notes could not be read and were skipped\n";

    const double mbPerSecond = ms > 0 ? double(run.bytes) / 1e6 / (ms / 1000.0) : 0;
    QTextStream(stdout) << "notes=" << run.notes << " tasks=" << run.tasks << " bytes=" << run.bytes
                        << " ms=" << QString::number(ms, 'f', 1) << " mb_per_s=" << QString::number(mbPerSecond, 'f', 1)
                        << " threads=" << threads << " rss_bytes_per_task=" << perTask
                        << " sizeof_record=" << sizeof(TaskBlock::Record) << '\n';
    return 0;
}

} // namespace zembra::bench
