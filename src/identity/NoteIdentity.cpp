/*
 * Turns a task tree or a block into one flat list of tasks whose identity texts lie end to end in
 * a shared buffer. Both factories total the sizes first, reserve once, then pass each task through
 * add, which normalises and hashes it.
 */
#include "identity/NoteIdentity.h"

#include "platform/Text.h"

namespace zembra {

namespace {

// Adds to the totals, so the caller must zero them first.
void measure(const QList<TaskItem>& tasks, size_t& count, size_t& characters)
{
    for (const TaskItem& task : tasks) {
        ++count;
        characters += size_t(task.rawText.size());
        measure(task.subtasks, count, characters);
    }
}

void addAll(const QList<TaskItem>& tasks, NoteIdentity& out)
{
    for (const TaskItem& task : tasks) {
        out.add(task.lineIndex, task.rawText);
        addAll(task.subtasks, out);
    }
}

} // namespace

void NoteIdentity::add(int lineIndex, QAnyStringView raw)
{
    thread_local QString buffer;
    const QStringView rawText = text::utf16View(raw, buffer);
    // The verification text is needed only for its digest: built in a reused buffer.
    thread_local std::string verification;
    // Appending follows, so text left from the previous task would otherwise enter this digest.
    verification.clear();
    IdentityText::appendVerificationText(rawText, verification);

    Task task;
    task.lineIndex = lineIndex;
    // Taken before the append: with 10 bytes stored and 5 appended, offset is 10 and length 5.
    task.textOffset = quint32(m_texts.size());
    IdentityText::appendIdentityText(rawText, m_texts);
    task.textLength = quint32(m_texts.size() - task.textOffset);
    // Needs the offset and length set above, as it reads the text back from m_texts.
    task.identityDigest = IdentityText::digestOf(identityText(task));
    task.verificationDigest = IdentityText::digestOf(verification);
    m_tasks.push_back(task);
}

void NoteIdentity::reserve(size_t tasks, size_t textBytes)
{
    m_tasks.reserve(tasks);
    m_texts.reserve(textBytes);
}

NoteIdentity NoteIdentity::ofTasks(const QList<TaskItem>& tasks)
{
    size_t count = 0;
    size_t characters = 0;
    measure(tasks, count, characters);
    NoteIdentity note;
    // UTF-8 can need more bytes than UTF-16 units, hence the extra quarter: 100 units reserve 125
    // bytes. A longer result only reallocates.
    note.reserve(count, characters + characters / 4);
    addAll(tasks, note);
    return note;
}

NoteIdentity NoteIdentity::ofBlock(const TaskBlock& block)
{
    size_t characters = 0;
    for (int task = 0; task < block.size(); ++task)
        characters += size_t(block.rawText(task).size());
    NoteIdentity note;
    note.reserve(size_t(block.size()), characters + characters / 4);
    for (int task = 0; task < block.size(); ++task)
        note.add(block.line(task), block.rawText(task));
    return note;
}

// Visits tasks in the same order as addAll, so equal indexes match when out starts empty.
void flattenTasks(const QList<TaskItem>& tasks, QList<TaskItem>& out)
{
    for (const TaskItem& task : tasks) {
        out.append(task);
        flattenTasks(task.subtasks, out);
    }
}

} // namespace zembra
