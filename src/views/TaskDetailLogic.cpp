#include "views/TaskDetailLogic.h"

#include "engine/TaskLine.h"
#include "engine/TaskWriter.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "state/AppState.h"

namespace zembra {

bool TaskDetailLogic::sameTask(const TaskItem& a, const TaskItem& b)
{
    return a.sourceFile == b.sourceFile && (a.lineIndex == b.lineIndex || a.rawText == b.rawText);
}

const QList<TaskDetailLogic::StatusOption>& TaskDetailLogic::statusOptions()
{
    static const QList<StatusOption> options = {
        { QStringLiteral("circle"), QStringLiteral("Open"), TaskStatus::open() },
        { QStringLiteral("circle.lefthalf.filled"), QStringLiteral("Doing"), TaskStatus::inProgress() },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("Done"), TaskStatus::done() },
        { QStringLiteral("minus.circle.fill"), QStringLiteral("Cancelled"), TaskStatus::cancelled() },
        { QStringLiteral("arrow.right.circle.fill"), QStringLiteral("Forwarded"), TaskStatus::forwarded() },
        { QStringLiteral("clock.fill"), QStringLiteral("Scheduled"), TaskStatus::scheduled() },
        { QStringLiteral("questionmark.circle.fill"), QStringLiteral("Question"), TaskStatus::question() },
        { QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("Important"), TaskStatus::important() },
    };
    return options;
}

const QList<TaskDetailLogic::AddDateItem>& TaskDetailLogic::addDateItems()
{
    static const QList<AddDateItem> items = {
        { QStringLiteral("Due 📅 today"), DateField::Due, 0 },
        { QStringLiteral("Due 📅 tomorrow"), DateField::Due, 1 },
        { QStringLiteral("Due 📅 next week"), DateField::Due, 7 },
        { QStringLiteral("Scheduled ⏳ today"), DateField::Scheduled, 0, true },
        { QStringLiteral("Start 🛫 today"), DateField::Start, 0 },
    };
    return items;
}

TaskDetailLogic::TaskDetailLogic(AppState& state, const Clock& clock)
    : m_state(state)
    , m_clock(clock)
{
}

QString TaskDetailLogic::titleLine(const QString& draft)
{
    return text::trimmedSpacesAndTabs(singleLineText(draft)).toString();
}

void TaskDetailLogic::setDraftText(const QString& text)
{
    // One line: what a paste brings in shows as it will be written.
    QString line;
    line.reserve(text.size());
    bool inBreak = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == 0x0085 || u == 0x2028 || u == 0x2029) {
            if (!inBreak)
                line.append(u' ');
            inBreak = true;
        } else {
            line.append(c);
            inBreak = false;
        }
    }
    m_draftText = line;
}

bool TaskDetailLogic::titleChanged() const
{
    if (!m_task || !m_hasInitialized)
        return false;
    const QString line = titleLine(m_draftText);
    return !line.isEmpty() && line != m_task->text && line != m_writtenTitle;
}

bool TaskDetailLogic::notesChanged() const
{
    if (!m_task || !m_hasInitialized)
        return false;
    const QStringList lines = m_draftNotes.split(u'\n');
    return lines != m_task->descriptionLines && !(m_draftNotes.isEmpty() && m_task->descriptionLines.isEmpty())
        && lines != m_writtenNotes;
}

void TaskDetailLogic::setTask(const std::optional<TaskItem>& task)
{
    if (!m_task) {
        m_task = task;
        if (m_task)
            resetDrafts();
        return;
    }
    if (!task) {
        // The pane stops showing the task: what was typed is written first.
        commitBoth();
        m_task.reset();
        m_writtenTitle.reset();
        m_writtenNotes.reset();
        m_hasInitialized = false;
        m_draftText.clear();
        m_draftNotes.clear();
        return;
    }
    if (task->id() == m_task->id()) {
        m_task = task; // the same line: subtasks or notes read again; the drafts stay
        return;
    }
    if (!sameTask(*m_task, *task)) {
        commitBoth();
        m_task = task;
        m_writtenTitle.reset();
        m_writtenNotes.reset();
        resetDrafts();
        return;
    }
    // The same task read again after an edit: a focused field keeps what is being typed.
    const bool keepTitle = m_titleFocused && titleChanged();
    const bool keepNotes = m_notesFocused && notesChanged();
    const QString title = m_draftText;
    const QString notes = m_draftNotes;
    m_task = task;
    resetDrafts();
    if (keepTitle)
        m_draftText = title;
    if (keepNotes)
        m_draftNotes = notes;
}

void TaskDetailLogic::resetDrafts()
{
    if (!m_task)
        return;
    m_draftText = m_task->text;
    m_draftNotes = m_task->descriptionLines.join(u'\n');
    m_hasInitialized = true;
}

void TaskDetailLogic::setTitleFocused(bool focused)
{
    const bool lost = m_titleFocused && !focused;
    m_titleFocused = focused;
    if (lost)
        commitTitle();
}

void TaskDetailLogic::setNotesFocused(bool focused)
{
    const bool lost = m_notesFocused && !focused;
    m_notesFocused = focused;
    if (lost)
        commitNotes();
}

bool TaskDetailLogic::commitTitle()
{
    if (!titleChanged())
        return false;
    m_writtenTitle = titleLine(m_draftText);
    m_state.setText(*m_task, *m_writtenTitle);
    return true;
}

bool TaskDetailLogic::commitNotes()
{
    if (!notesChanged())
        return false;
    m_writtenNotes = m_draftNotes.split(u'\n');
    m_state.setNotes(*m_task, *m_writtenNotes);
    return true;
}

QList<TaskDetailLogic::LineEdit> TaskDetailLogic::takePendingEdits()
{
    QList<LineEdit> edits;
    if (titleChanged()) {
        m_writtenTitle = titleLine(m_draftText);
        edits.append([title = *m_writtenTitle](const QString& text, const TaskWriter::TaskAnchor& task) {
            return TaskWriter::setText(text, task, title);
        });
    }
    if (notesChanged()) {
        m_writtenNotes = m_draftNotes.split(u'\n');
        edits.append([lines = *m_writtenNotes](const QString& text, const TaskWriter::TaskAnchor& task) {
            return TaskWriter::setNotes(text, task, lines);
        });
    }
    return edits;
}

std::function<TaskWriter::Result(const QString&)> TaskDetailLogic::chained(const TaskItem& task, QList<LineEdit> edits)
{
    return [anchor = TaskWriter::TaskAnchor::of(task), edits = std::move(edits)](
               const QString& text) -> TaskWriter::Result {
        const Expected<int, TaskWriter::WriteError> at = TaskWriter::locate(text.split(u'\n'), anchor);
        if (!at)
            return unexpected(at.error());
        QString current = text;
        TaskWriter::TaskAnchor line = anchor;
        for (qsizetype i = 0; i < edits.size(); ++i) {
            if (i > 0) {
                // The line the edit before rewrote, where it stands now.
                const std::optional<TaskWriter::TaskAnchor> moved = TaskWriter::TaskAnchor::at(current, *at);
                if (!moved)
                    return unexpected(TaskWriter::WriteError::lineNotFound(*at));
                line = *moved;
            }
            const TaskWriter::Result next = edits[i](current, line);
            if (!next)
                return next;
            current = *next;
        }
        return current;
    };
}

void TaskDetailLogic::commitBoth()
{
    // Both drafts in one edit: two edits in a row would bind the second to the line before the first rewrote it.
    QList<LineEdit> edits = takePendingEdits();
    if (!edits.isEmpty())
        m_state.performFileEdit(m_task->sourceFile, chained(*m_task, std::move(edits)));
}

void TaskDetailLogic::close()
{
    commitBoth();
    m_state.setSelection(std::nullopt);
}

void TaskDetailLogic::toggleFlag()
{
    if (!m_task)
        return;
    m_state.setPriority(
        *m_task, m_task->priority == Priority::Highest ? std::nullopt : std::optional(Priority::Highest));
}

void TaskDetailLogic::pickStatus(const TaskStatus& status)
{
    if (m_task)
        m_state.setStatus(*m_task, status);
}

void TaskDetailLogic::pickPriority(std::optional<Priority> priority)
{
    if (m_task)
        m_state.setPriority(*m_task, priority);
}

void TaskDetailLogic::writeDate(DateField field, std::optional<QDate> date)
{
    if (!m_task)
        return;
    switch (field) {
    case DateField::Due:
        m_state.setDue(*m_task, date);
        break;
    case DateField::Scheduled:
        m_state.setScheduled(*m_task, date);
        break;
    case DateField::Start:
        m_state.setStart(*m_task, date);
        break;
    }
}

void TaskDetailLogic::setDateToday(DateField field)
{
    writeDate(field, m_clock.today());
}

void TaskDetailLogic::setDateAhead(DateField field, int days)
{
    writeDate(field, m_clock.today().addDays(days));
}

} // namespace zembra
