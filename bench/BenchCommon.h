#pragma once

#include "engine/TaskModel.h"

#include <QElapsedTimer>
#include <QStringList>

namespace zembra::bench {

// Each subcommand takes the arguments after its name and returns the process exit code.
int benchParse(const QStringList& args);
int benchConflict(const QStringList& args);
int benchReconcile(const QStringList& args);
int benchScan(const QStringList& args);
int benchIndex(const QStringList& args);
int benchState(const QStringList& args);
int benchIntents(const QStringList& args);
// One add with many tags.
int benchAddTags(const QStringList& args);
// Needs a QApplication (offscreen).
int benchSidebar(const QStringList& args);
int benchWindow(const QStringList& args);
int benchViews(const QStringList& args);
// Runs the window app in child processes of this program (`launch-child`, which makes its own application).
int benchLaunch(const QStringList& args);
int benchLaunchChild(int argc, char** argv);
int benchEdit(const QStringList& args);
int benchMoments(const QStringList& args);
// Runs the built `zembra` as child processes.
int benchCli(const QStringList& args);
// Times the reminders' sync.
int benchNotify(const QStringList& args);
// Times the list search at the longest texts a caller can send.
int benchSearch(const QStringList& args);

// Every note of a vault folder as the indexer's scan sees it, sorted by path.
QStringList noteFiles(const QString& root);
// Tasks including every level of subtasks.
qsizetype countTasks(const QList<TaskItem>& tasks);

// Resident set size of this process in bytes (from /proc/self/statm).
qint64 residentBytes();
// Median of the values (the middle one; the lower middle for an even count).
double median(QList<double> values);

// Milliseconds on the timer, with its nanosecond resolution.
inline double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace zembra::bench
