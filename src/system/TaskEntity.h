#pragma once

#include "engine/TaskModel.h"
#include "system/ListEntity.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace zembra {

class TaskBlock;
class TaskIdentityStore;

// A task's priority as the scriptable actions show, offer and compare it; ordered by raw value.
enum class TaskPriorityAppEnum : int { Lowest = 1, Low = 2, Medium = 3, High = 4, Highest = 5 };

// None outside 1..5.
std::optional<TaskPriorityAppEnum> taskPriorityFromRaw(int raw);
inline int rawValue(TaskPriorityAppEnum priority)
{
    return int(priority);
}
// "Lowest" .. "Highest".
QString displayName(TaskPriorityAppEnum priority);
// "lowest" .. "highest".
QString caseName(TaskPriorityAppEnum priority);
std::optional<TaskPriorityAppEnum> taskPriorityFromCaseName(const QString& name);
// In order, lowest first.
const QList<TaskPriorityAppEnum>& allTaskPriorities();
inline TaskPriorityAppEnum toAppEnum(Priority priority)
{
    return TaskPriorityAppEnum(int(priority));
}
inline Priority toPriority(TaskPriorityAppEnum priority)
{
    return Priority(int(priority));
}

// One task of the selected vault as the scriptable actions see it: a snapshot made from a parsed task, identified
// by the task's stable identifier. Subtasks are one level deep: a subtask's entity has no subtasks of its own.
struct TaskEntity {
    QString id;
    QString title; // the task's text without tags, white space collapsed
    std::optional<QString> note; // the description lines joined by "\n"; none when that is empty
    QList<TaskEntity> subtasks;
    QStringList tags; // each once, at its first place
    QList<QUrl> urls;
    std::optional<QDate> dueDate;
    std::optional<QDate> creationDate; // always none: the task model keeps no creation date
    std::optional<QDate> completionDate;
    bool isCompleted = false; // done, cancelled or forwarded
    bool isFlagged = false; // highest priority
    std::optional<ListEntity> list;
    std::optional<QString> heading;
    std::optional<QString> recurrenceText;
    std::optional<TaskPriorityAppEnum> priorityLevel;
    QString statusLabel;
    std::optional<QDate> scheduledDate;
    std::optional<QDate> startDate;
    QString filePath; // vault-relative path, or the note's file name outside the vault

    // Every property empty.
    static TaskEntity empty(const QString& id);
    // None when the identity store knows no stable identifier for the task. Subtasks are built with
    // `leaveOutSubtasks` set; those without an identifier are left out.
    static std::optional<TaskEntity> make(
        const TaskItem& task, const QUrl& vaultRoot, const TaskIdentityStore& identities, bool leaveOutSubtasks);
    // The same for task `task` of a note's block, without subtasks; `noteList` and `noteFilePath` are those of
    // the block's note (ListEntity::make and the vault-relative path).
    static std::optional<TaskEntity> make(const TaskBlock& block, int task, const ListEntity& noteList,
        const QString& noteFilePath, const TaskIdentityStore& identities);

    // The heading, else the list's name, else the file path.
    QString subtitle() const;
    // "checkmark.circle.fill" when completed, else "circle".
    QString imageName() const;

    // Keys in field order; absent values are left out, dates are "yyyy-MM-dd", the priority its case name, the
    // list its id, name and path, subtasks their own objects.
    QJsonObject toJson() const;
    // The entity toJson() wrote; what a key does not hold stays empty.
    static TaskEntity fromJson(const QJsonObject& object);

    static QString statusLabelOf(const TaskStatus& status);
    // Tags ("#" after white space or at the start, then word characters, "-" and "/") replaced by a space, white
    // space runs collapsed, spaces and tabs trimmed.
    static QString cleanTitle(QStringView text);
    // Links in the raw line: those the link detector finds, then Markdown link targets ("[text](target)") it did
    // not give; each address once.
    static QList<QUrl> detectUrls(QStringView rawText);

    friend bool operator==(const TaskEntity& a, const TaskEntity& b);
};

} // namespace zembra
