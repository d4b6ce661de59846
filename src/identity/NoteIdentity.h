#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"
#include "identity/IdentityText.h"

#include <QList>
#include <QStringView>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembra {

// The identity texts and digests of one note's tasks, in document order (parents before their subtasks). It
// depends only on each task's line and raw text, so it is made wherever the note is parsed, outside the
// identity store's lock; the store's reconciliation only matches it against the stored records.
class NoteIdentity {
public:
    struct Task {
        int lineIndex = 0;
        // The identity text, UTF-8, in texts().
        quint32 textOffset = 0;
        quint32 textLength = 0;
        IdentityDigest identityDigest = 0;
        IdentityDigest verificationDigest = 0;
    };

    void reserve(size_t tasks, size_t textBytes);
    // Adds the next task of the note.
    void add(int lineIndex, QAnyStringView rawText);
    // Every task of a parse result, subtasks included, in the order of flattenTasks.
    static NoteIdentity ofTasks(const QList<TaskItem>& tasks);
    // Every task of a note's block, in the same order (the block's document order).
    static NoteIdentity ofBlock(const TaskBlock& block);

    std::span<const Task> tasks() const { return m_tasks; }
    std::string_view identityText(const Task& task) const
    {
        return std::string_view(m_texts).substr(task.textOffset, task.textLength);
    }
    size_t textBytes() const { return m_texts.size(); }
    bool isEmpty() const { return m_tasks.empty(); }

private:
    std::vector<Task> m_tasks;
    std::string m_texts;
};

// Appends each task followed, recursively, by its subtasks: depth first, parents before children, siblings in
// order.
void flattenTasks(const QList<TaskItem>& tasks, QList<TaskItem>& out);

} // namespace zembra
