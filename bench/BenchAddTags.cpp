// zembra-bench addtags [COUNT]
//
// Adds one task with COUNT tags (100000 by default) through the add action, as a call on the bus brings it, to a
// note of a fresh vault, and prints one line:
//   tags= compose_ms= add_ms= line_chars=
//   compose_ms  the new line made from the title and the tags
//   add_ms      the whole action, as a bus call waits for it (the line composed and written to the note)
//   reread_ms   then the note read again by the app, as its watcher would make it

#include "BenchCommon.h"
#include "BenchServices.h"

#include "system/CreateTaskIntent.h"
#include "system/IntentContext.h"

#include <QFile>
#include <QTextStream>
#include <QThread>

namespace zembra::bench {

int benchAddTags(const QStringList& args)
{
    bool countOk = true;
    const int count = args.isEmpty() ? 100000 : args.front().toInt(&countOk);
    if (args.size() > 1 || !countOk || count < 0) {
        QTextStream(stderr) << "usage: zembra-bench addtags [COUNT]\n";
        return 2;
    }
    QTemporaryDir folder;
    {
        QFile note(folder.filePath(QStringLiteral("Inbox.md")));
        if (!note.open(QIODevice::WriteOnly))
            return 1;
        note.write("# Inbox\n- [ ] an older task\n");
    }
    const BenchVault opened(folder.path());
    Services services(opened.data.filePath(QStringLiteral("Identity")));
    AppState state(services.deps(), benchStateOptions());
    if (!selectAndScan(state, opened.vault))
        return 1;
    IntentContext context(state, services.sandbox, Clock::system());

    CreateTaskIntent intent;
    intent.taskTitle = QStringLiteral("Sort the tags");
    intent.list = QStringLiteral("Inbox.md");
    for (int i = 0; i < count; ++i)
        intent.tags.append(QStringLiteral("tag") + QString::number(i));

    QElapsedTimer timer;
    timer.start();
    const QString line = CreateTaskIntent::composeLine(
        intent.taskTitle, std::nullopt, std::nullopt, intent.tags, Clock::system().today());
    const double composeMs = elapsedMs(timer);

    // The action hops to the main thread, as it does in the app: it runs on a worker while this thread answers.
    IntentOutcome outcome;
    timer.restart();
    QThread* worker = QThread::create([&] { outcome = intent.perform(context, services.identity); });
    worker->start();
    while (!worker->wait(QDeadlineTimer(1)))
        QCoreApplication::processEvents();
    delete worker;
    const double addMs = elapsedMs(timer);
    // The app reads the note again, as its watcher would make it.
    timer.restart();
    state.reparseFile(QUrl::fromLocalFile(folder.filePath(QStringLiteral("Inbox.md"))));
    state.waitUntilIdle();
    const double rereadMs = elapsedMs(timer);

    if (outcome.kind != IntentOutcome::Kind::Answered) {
        QTextStream(stderr) << "the add failed: " << (outcome.failure ? outcome.failure->message : outcome.dialog)
                            << '\n';
        return 1;
    }
    QTextStream(stdout) << "tags=" << count << " compose_ms=" << composeMs << " add_ms=" << addMs << " reread_ms=" << rereadMs
                        << " line_chars=" << line.size() << '\n';
    return 0;
}

} // namespace zembra::bench
