#include "identity/NoteIdentity.h"

namespace zembra {

namespace {

void addAll(const QList<TaskItem>& tasks, NoteIdentity& out)
{
    for (const TaskItem& task : tasks) {
        out.add(task.lineIndex, task.rawText);
        addAll(task.subtasks, out);
    }
}

} // namespace

void NoteIdentity::add(int lineIndex, QStringView rawText)
{
    // The verification text is needed only for its digest: built in a reused buffer.
    thread_local std::string verification;
    verification.clear();
    IdentityText::appendVerificationText(rawText, verification);

    Task task;
    task.lineIndex = lineIndex;
    task.textOffset = quint32(m_texts.size());
    IdentityText::appendIdentityText(rawText, m_texts);
    task.textLength = quint32(m_texts.size() - task.textOffset);
    task.identityDigest = IdentityText::digestOf(identityText(task));
    task.verificationDigest = IdentityText::digestOf(verification);
    m_tasks.push_back(task);
}

NoteIdentity NoteIdentity::ofTasks(const QList<TaskItem>& tasks)
{
    NoteIdentity note;
    addAll(tasks, note);
    return note;
}

void flattenTasks(const QList<TaskItem>& tasks, QList<TaskItem>& out)
{
    for (const TaskItem& task : tasks) {
        out.append(task);
        flattenTasks(task.subtasks, out);
    }
}

} // namespace zembra
