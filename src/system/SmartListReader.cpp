/*
 * Answers the task lists from a one-time copy of the app's state. snapshot() comes first: it waits
 * for the scan, then copies what it needs on the main thread. The list functions and the search
 * take that copy and return task items, and entities() turns those items into the values handed
 * out. A scan that timed out is not an error until entities() has nothing to return.
 */
#include "system/SmartListReader.h"

#include "index/DailyNoteResolver.h"
#include "index/TaskIndex.h"
#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "state/IntentAppServices.h"
#include "state/ListReader.h"
#include "system/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace zembra::SmartListReader {

namespace {

// canonicalFilePath() is empty for a folder that does not exist, so the path as given is kept then
// instead of an empty root.
QUrl resolvedRoot(const QUrl& folder)
{
    const QString local = folder.toLocalFile();
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return fileUrl(QDir::cleanPath(canonical.isEmpty() ? local : canonical));
}

// dueToday and overdue both select from this list, so they agree on the window, the waiting rule
// and the day.
TaskRows todayList(const Snapshot& snapshot)
{
    return ListReader::tasksInDateWindow(
        snapshot.tasksByFile, snapshot.dailyNoteURL, snapshot.waitingRule, snapshot.today);
}

} // namespace

Expected<Snapshot, TaskIntentError> snapshot(IntentContext& context)
{
    // Waiting here, before the hop, keeps the main thread free while the scan runs.
    const IntentContext::ScanReadiness readiness = context.waitForInitialScan();
    IntentAppServices& app = context.app();
    const Clock& clock = context.clock();
    struct Read {
        std::optional<Vault> vault;
        TasksByFile table;
        WaitingSettings waiting;
        std::optional<QSet<QString>> people;
        std::optional<QUrl> daily;
        QDate today;
    };
    // One hop reads everything, so the table, the settings and the day belong together. The
    // references captured stay valid because the call returns the finished copy.
    Read read = callOnMain([&app, &clock] {
        Read r;
        r.vault = app.selectedVault();
        r.table = app.tasksByFile();
        r.waiting = app.waitingSettings();
        r.people = app.peopleNames();
        r.today = clock.today();
        if (r.vault) {
            const DailyNoteResolver::Source source = DailyNoteResolver::source(*r.vault, app.preferences());
            r.daily = DailyNoteResolver::noteURL(*r.vault, source, clock.now());
        }
        return r;
    });
    // Checked before the path is used below, since the vault is empty when none is selected.
    if (!read.vault)
        return unexpected(TaskIntentError::noVaultSelected());
    Snapshot s;
    s.tasksByFile = std::move(read.table);
    s.vaultRoot = resolvedRoot(read.vault->path);
    if (read.daily)
        s.dailyNoteURL = fileUrl(QDir::cleanPath(read.daily->toLocalFile()));
    // A timeout is passed on, not refused: the tasks found so far may already answer the question.
    s.readiness = readiness;
    s.waitingRule = WaitingRule { read.waiting, read.people };
    s.today = read.today;
    return s;
}

QList<TaskItem> dueToday(const Snapshot& snapshot)
{
    return ListReader::selectDueToday(todayList(snapshot), snapshot.dailyNoteURL, snapshot.today).items();
}

QList<TaskItem> overdue(const Snapshot& snapshot)
{
    return ListReader::selectOverdue(todayList(snapshot), snapshot.today).items();
}

QList<TaskItem> searchOpenTopLevelTasks(const Snapshot& snapshot, const QString& text)
{
    // Notes in path order, as the Today list walks them.
    QList<QUrl> notes = snapshot.tasksByFile.keys();
    std::sort(notes.begin(), notes.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    QList<TaskItem> found;
    for (const QUrl& note : std::as_const(notes)) {
        // Closed tasks go before the text filter, so a closed top-level task is not found by its
        // own text.
        const TaskRows open
            = TaskRows::ofNote(snapshot.tasksByFile.value(note)).where([](const TaskBlock& block, int task) {
                  return !block.isClosed(task);
              });
        found.append(ListReader::filterTasks(open, text, std::nullopt).items());
    }
    return found;
}

Expected<QList<TaskEntity>, TaskIntentError> entities(
    const QList<TaskItem>& tasks, const Snapshot& snapshot, const TaskIdentityStore& identities)
{
    QList<TaskEntity> built;
    built.reserve(tasks.size());
    for (const TaskItem& task : tasks) {
        if (std::optional<TaskEntity> entity = TaskEntity::make(task, snapshot.vaultRoot, identities, false))
            built.append(std::move(*entity));
    }
    // With a timed-out scan, three built entities are returned as they are, but none gives the
    // error, because an empty list would read as "no such tasks". After a finished scan an empty
    // list is a valid answer.
    if (built.isEmpty() && snapshot.readiness == IntentContext::ScanReadiness::TimedOut)
        return unexpected(TaskIntentError::indexNotReady());
    return built;
}

} // namespace zembra::SmartListReader
