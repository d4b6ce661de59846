#pragma once

#include "engine/TaskInsertion.h"
#include "engine/TaskLine.h"
#include "engine/TaskModel.h"
#include "engine/TaskWriter.h"
#include "index/TaskIndex.h"
#include "platform/Expected.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace zembra {

// The task's line is no longer in its note: no line, or more than one, reads as the task.
struct PlanTaskMissing {
    friend bool operator==(const PlanTaskMissing&, const PlanTaskMissing&) = default;
};

// The rules of the morning review that need no state: which open tasks slipped from earlier days and in what
// order they are reviewed, day arithmetic, finding a task's line again, and the note-text transforms behind the
// review's actions. Days are calendar days; "today" is the caller's (read once from its clock).
namespace PlanToday {

// What the user decides for one card.
struct Action {
    enum Kind { Forward, Undate, Done, Drop };
    Kind kind = Done;
    QDate to; // Forward only: the day the task moves to

    static Action forward(const QDate& day) { return { Forward, day }; }
    static Action undate() { return { Undate, {} }; }
    static Action done() { return { Done, {} }; }
    static Action drop() { return { Drop, {} }; }
    friend bool operator==(const Action&, const Action&) = default;
};

// What became of one card, in the order the summary counts them.
enum class Outcome { KeptToday, MovedLater, Done, UndatedOrDropped, Skipped };

// The earliest of the due and scheduled days that lies before `today`; none when neither does.
std::optional<QDate> slipDate(
    const std::optional<QDate>& due, const std::optional<QDate>& scheduled, const QDate& today);

// Where a slipped task stands in the review: earlier slip day first, then note path, then line.
struct SlipKey {
    QDate slip;
    QString path;
    int line = 0;
};
bool slipOrder(const SlipKey& a, const SlipKey& b);

// The checkbox tasks of the Today list that are not closed and slipped before `today`, in review order.
TaskRows slippedTasks(const TaskRows& todayList, const QDate& today);
// How many tasks slippedTasks() lists, without sorting them.
qsizetype slippedCount(const TaskRows& todayList, const QDate& today);
QList<TaskItem> slippedTasks(const QList<TaskItem>& todayList, const QDate& today);

// The Monday at least two days after `today` (from a Sunday the Monday after next, from a Monday the next one).
QDate nextWeek(const QDate& today);
// "yyyy-MM-dd" with zero-padded fields; "0000-00-00" for an invalid date.
QString dayKey(const QDate& day);
// Whole days from b to a (positive when a is later).
int daysBetween(const QDate& a, const QDate& b);

// Whether the line reads as the task: same indentation, status and body, as the edits match a task.
bool lineMatches(QStringView line, const TaskItem& task);
// The task's line in the note's current text: its recorded line when that still reads as the task, else the one
// candidate line (not in frontmatter, a comment or code) that does.
Expected<int, PlanTaskMissing> locateTask(const TaskItem& task, const QString& text);

// Moves the line's past due and scheduled days to `day` (a scheduled day left on the due day is dropped).
void applyPastDateRule(TaskLine& line, const QDate& day, const QDate& today);
// The note with the task at `lineIndex` rescheduled to `day` in place.
TaskWriter::Result rescheduleLine(const QString& text, int lineIndex, const QDate& day, const QDate& today);

// The vault's notes as vault-relative "/"-separated paths with their extension, hidden items skipped and folder
// links not followed. An unreadable folder gives none.
QStringList notePaths(const QString& folder);
// The wiki-link target that names the source note: its name, or its path without ".md" when another note of
// the vault has the same name.
QString linkName(const QString& sourceNotePath, const QStringList& notePaths);
// The task text with " [[link]]" appended, unless it already links to the source note.
QString addBackLink(const std::optional<QString>& linkName, const QString& text, const QString& sourceNotePath);
// The task's line with its status written ">", every other character as it was.
QString markForwarded(const QString& line, const TaskLine& taskLine);

struct ForwardResult {
    QString source; // the task's note
    QString daily; // the daily note
    bool headingMissing = false; // the insertion heading was not found: the copy went to the end
    friend bool operator==(const ForwardResult&, const ForwardResult&) = default;
};
// Marks the task's line forwarded and puts a copy (past dates moved to `day`, at the left margin, with the
// back-link) into the daily note with the task's child lines moved under it. A daily note that already holds
// the copy line gets no second copy.
Expected<ForwardResult, TaskWriter::WriteError> forwardText(const QString& sourceText, int lineIndex,
    const QString& dailyText, const QDate& day, const std::optional<QString>& linkName, const QString& sourceNotePath,
    const std::optional<TaskInsertionSettings>& insertion, const QDate& today);

} // namespace PlanToday

} // namespace zembra
