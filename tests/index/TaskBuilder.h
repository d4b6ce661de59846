/*
 * Lets tests write tasks and tables of tasks as single expressions. Each chained call on a Task
 * changes the TaskItem it wraps and returns the same object, which then converts to a TaskItem
 * where one is expected. Note URLs and a Task's source file are built from one shared root, so a
 * table's key matches the tasks filed under it.
 */
#pragma once

#include "engine/TaskModel.h"
#include "index/TasksByFile.h"

#include <QDate>
#include <QString>
#include <QUrl>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace zembra::test {

// Builds TaskItems in code: Task("Work/a.md", 3).due(day).tag("waiting").sub(Task(...)).
class Task {
public:
    static inline QString root = QStringLiteral("/vault");

    Task(const QString& relativePath, int line, const QString& text = QStringLiteral("task"))
    {
        m_task.sourceFile = QUrl::fromLocalFile(root + QLatin1Char('/') + relativePath);
        m_task.lineIndex = line;
        m_task.text = text;
        m_task.rawText = text;
    }
    Task& status(TaskStatus s)
    {
        m_task.status = s;
        return *this;
    }
    Task& done(std::optional<QDate> day = std::nullopt)
    {
        m_task.status = TaskStatus::done();
        m_task.done = day;
        return *this;
    }
    Task& due(QDate d)
    {
        m_task.due = d;
        return *this;
    }
    Task& scheduled(QDate d)
    {
        m_task.scheduled = d;
        return *this;
    }
    Task& start(QDate d)
    {
        m_task.start = d;
        return *this;
    }
    Task& tag(const QString& t)
    {
        m_task.tags.append(t);
        m_task.rawText += QStringLiteral(" #") + t;
        return *this;
    }
    // Replaces the whole raw text, so tags added before this call lose their part of it.
    Task& raw(const QString& text)
    {
        m_task.rawText = text;
        return *this;
    }
    // Copies the child as it is now, moves the copy to this task's note and adds its lines to this
    // task's count, so a child needs its own subtasks before it is added here.
    Task& sub(const TaskItem& child)
    {
        TaskItem c = child;
        c.sourceFile = m_task.sourceFile;
        m_task.subtasks.append(c);
        m_task.lineCount += c.lineCount;
        return *this;
    }
    operator TaskItem() const { return m_task; }
    TaskItem item() const { return m_task; }

private:
    TaskItem m_task;
};

// A table written as TaskItems; it becomes the indexer's table of blocks where one is expected.
struct ItemTable : QHash<QUrl, QList<TaskItem>> {
    using QHash::QHash;
    operator TasksByFile() const { return tasksByFileFromItems(*this); }
};

inline QUrl noteUrl(const QString& relativePath)
{
    return QUrl::fromLocalFile(Task::root + QLatin1Char('/') + relativePath);
}

} // namespace zembra::test
