/*
 * Holds the drafts of a task's title and notes while they are edited, and turns them and the
 * picked status, priority and dates into edits of the task's source file. setTask takes in each
 * newer reading of the task and decides whether a draft is kept, replaced or written first. Losing
 * focus commits one field, while closing or switching tasks commits both in a single file edit.
 * Remembered written values stop the same draft from being sent twice before a newer reading
 * arrives. The static functions supply the option lists and display texts.
 */
#include "views/TaskDetailLogic.h"

#include "engine/TaskLine.h"
#include "engine/TaskWriter.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "state/AppState.h"
#include "vaults/EditorLinks.h"

#include <QLocale>

namespace zembra {

// Either match is enough within one file: a line rewritten in place keeps its index, and a line
// that moved keeps its raw text.
bool TaskDetailLogic::sameTask(const TaskItem& a, const TaskItem& b)
{
    return a.sourceFile == b.sourceFile && (a.lineIndex == b.lineIndex || a.rawText == b.rawText);
}

// Built on the first call and shared afterwards. selectedStatusOption returns positions in this
// list, so a caller must look them up in this same order.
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

// The number counts days from today, so "next week" is exactly seven days ahead, whatever the
// weekday.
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

const QList<TaskDetailLogic::DateRowSpec>& TaskDetailLogic::dateRows()
{
    static const QList<DateRowSpec> rows = {
        { QStringLiteral("Due"), QStringLiteral("📅"), DateField::Due },
        { QStringLiteral("Scheduled"), QStringLiteral("⏳"), DateField::Scheduled },
        { QStringLiteral("Start"), QStringLiteral("🛫"), DateField::Start },
    };
    return rows;
}

std::optional<QDate> TaskDetailLogic::dateOf(const TaskItem& task, DateField field)
{
    // There is no default case, so a compiler can warn when a new field is left out. The return
    // below covers a value outside the enumerators.
    switch (field) {
    case DateField::Due:
        return task.due;
    case DateField::Scheduled:
        return task.scheduled;
    case DateField::Start:
        return task.start;
    }
    return std::nullopt;
}

// One date of the three is enough to withdraw the menu.
bool TaskDetailLogic::offersAddDateMenu(const TaskItem& task)
{
    return !task.due && !task.scheduled && !task.start;
}

QString TaskDetailLogic::dateChipText(const QDate& day)
{
    // The C locale keeps English month names whatever the system language, as in "Jan 5, 2025".
    return QLocale::c().toString(day, QStringLiteral("MMM d, yyyy"));
}

const QList<TaskDetailLogic::PriorityChip>& TaskDetailLogic::priorityChips()
{
    // The "No priority" chip comes first, so each priority sits one place later here than in
    // allPriorities().
    static const QList<PriorityChip> chips = [] {
        QList<PriorityChip> out { { std::nullopt, QString(), QStringLiteral("No priority") } };
        for (Priority priority : allPriorities())
            out.append({ priority, priorityEmoji(priority), priorityName(priority) });
        return out;
    }();
    return chips;
}

// Gives -1 when the status is none of the listed ones; check for that before indexing
// statusOptions().
int TaskDetailLogic::selectedStatusOption(const TaskStatus& status)
{
    const QList<StatusOption>& options = statusOptions();
    for (int i = 0; i < options.size(); ++i) {
        if (options[i].status == status)
            return i;
    }
    return -1;
}

// Both "work" and "#work" come out as "#work".
QString TaskDetailLogic::tagChipText(const QString& tag)
{
    return tag.startsWith(u'#') ? tag : u'#' + tag;
}

std::optional<QUrl> TaskDetailLogic::openTarget(const TaskItem& task, const Vault& vault)
{
    if (vault.isObsidian)
        return obsidianTaskURL(task, vault);
    return task.sourceFile;
}

// Drops blank lines and trims the others, so " a", "", "b" becomes "a", "b". setTask uses this to
// recognise its own notes when they are read back without the empty lines the draft still has.
QStringList TaskDetailLogic::notesAsWritten(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const QStringView trimmed = text::trimmedSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            out.append(trimmed.toString());
    }
    return out;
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

// A run of line breaks becomes one space, so "a\r\nb" shows as "a b". Any other character ends the
// run, a space included: "a\n \nb" gets three spaces.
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
    if (line != m_draftText)
        m_writtenTitle.reset(); // typed again: what it holds may be written again
    m_draftText = line;
}

// Unlike the title, notes keep their line breaks and blank lines. Setting the same text again
// leaves the written mark in place, so it does not cause a second write.
void TaskDetailLogic::setDraftNotes(const QString& notes)
{
    if (notes != m_draftNotes)
        m_writtenNotes.reset();
    m_draftNotes = notes;
}

bool TaskDetailLogic::isSameTask(const TaskItem& next) const
{
    if (next.sourceFile != m_task->sourceFile)
        return false;
    // The line may have moved: the same raw text at another index is still this task.
    if (next.rawText == m_task->rawText)
        return true;
    // The line was rewritten in place. Titles sent from here count too, even older ones: after
    // sending "A" and then "B", a reading that still shows "A" is the same task.
    return next.lineIndex == m_task->lineIndex && (next.text == m_task->text || m_sentTitles.contains(next.text));
}

// Compares the title as it would be written, so a trailing space alone is no change. An empty
// title never counts as one, which means clearing the field writes nothing.
bool TaskDetailLogic::titleChanged() const
{
    if (!m_task || !m_hasInitialized)
        return false;
    const QString line = titleLine(m_draftText);
    return !line.isEmpty() && line != m_task->text && line != m_writtenTitle;
}

// Splitting an empty draft gives one empty string, not an empty list. The last condition keeps
// that from looking like a change on a task without notes.
bool TaskDetailLogic::notesChanged() const
{
    if (!m_task || !m_hasInitialized)
        return false;
    const QStringList lines = m_draftNotes.split(u'\n');
    return lines != m_task->descriptionLines && lines != m_writtenNotes
        && !(m_draftNotes.isEmpty() && m_task->descriptionLines.isEmpty());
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
        m_hasInitialized = false;
        m_draftText.clear();
        m_draftNotes.clear();
        m_writtenTitle.reset();
        m_writtenNotes.reset();
        m_sentTitles.clear();
        return;
    }
    if (task->id() == m_task->id()) {
        // The same line: subtasks or notes read again. The notes draft stays while it is being typed or holds
        // what this pane wrote (it keeps its empty lines); notes changed by someone else replace it.
        const bool ours = m_writtenNotes && notesAsWritten(*m_writtenNotes) == task->descriptionLines;
        // Measured against the old reading, so this has to precede the assignment to m_task.
        // Afterwards, notes changed elsewhere would make an untouched draft look typed.
        const bool typing = m_notesFocused && notesChanged();
        m_task = task;
        if (!ours && !typing && m_draftNotes != task->descriptionLines.join(u'\n')) {
            m_draftNotes = task->descriptionLines.join(u'\n');
            m_writtenNotes.reset();
        }
        return;
    }
    if (!isSameTask(*task)) {
        // Still bound to the old task here, so its drafts go to its own line and not to the new
        // one.
        commitBoth();
        m_task = task;
        m_sentTitles.clear();
        m_writtenTitle.reset();
        m_writtenNotes.reset();
        resetDrafts();
        return;
    }
    // The same task read again after an edit: a focused field keeps what is being typed.
    // Notes written by this pane stay as typed too: the line's edit says nothing of whether they landed yet.
    const bool keepTitle = m_titleFocused && titleChanged();
    const bool keepNotes = (m_notesFocused && notesChanged()) || m_writtenNotes;
    // resetDrafts below overwrites both drafts and clears the written marks, so what is to be kept
    // is copied out first.
    const QString title = m_draftText;
    const QString notes = m_draftNotes;
    const std::optional<QStringList> writtenNotes = m_writtenNotes;
    m_task = task;
    resetDrafts();
    if (keepTitle)
        m_draftText = title;
    if (keepNotes) {
        m_draftNotes = notes;
        m_writtenNotes = writtenNotes;
    }
}

void TaskDetailLogic::resetDrafts()
{
    if (!m_task)
        return;
    m_draftText = m_task->text;
    m_draftNotes = m_task->descriptionLines.join(u'\n');
    m_writtenTitle.reset();
    m_writtenNotes.reset();
    m_hasInitialized = true;
}

// Only the step from focused to unfocused commits; repeated calls with false do nothing.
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

// Returns whether an edit was sent. Recording the line as written makes a following close() or
// setTask skip it, as titleChanged() is then false until the draft changes.
bool TaskDetailLogic::commitTitle()
{
    if (!titleChanged())
        return false;
    const QString line = titleLine(m_draftText);
    m_state.editor().setText(*m_task, line);
    m_writtenTitle = line;
    m_sentTitles.append(line);
    return true;
}

bool TaskDetailLogic::commitNotes()
{
    if (!notesChanged())
        return false;
    const QStringList lines = m_draftNotes.split(u'\n');
    m_state.editor().setNotes(*m_task, lines);
    m_writtenNotes = lines;
    return true;
}

// Marks the drafts as written at once, before any edit runs, so the caller must perform what it
// gets. Each edit holds its own copy of the text and does not depend on later draft changes. The
// title comes before the notes.
QList<TaskDetailLogic::LineEdit> TaskDetailLogic::takePendingEdits()
{
    QList<LineEdit> edits;
    if (titleChanged()) {
        m_writtenTitle = titleLine(m_draftText);
        m_sentTitles.append(*m_writtenTitle);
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

// Runs the edits one after another on the text in memory. The first uses the anchor taken from the
// task; each later one takes a fresh anchor at the same line index, because a new title makes the
// old anchor outdated. The first failure is returned in place of a text, so a half-applied result
// never comes out. It relies on each edit leaving the task line at its index.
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
    // Without a task there are no pending edits, so m_task is only dereferenced when it is set.
    if (!edits.isEmpty())
        m_state.editor().performFileEdit(m_task->sourceFile, chained(*m_task, std::move(edits)));
}

void TaskDetailLogic::close()
{
    // Comes before the selection is cleared. If that leads to setTask with no task, the drafts
    // already count as written and are not sent again.
    commitBoth();
    m_state.navigation().setSelection(std::nullopt);
}

// The earlier priority is not remembered: a task at High goes to Highest, and the next toggle
// leaves it with none.
void TaskDetailLogic::toggleFlag()
{
    if (!m_task)
        return;
    m_state.editor().setPriority(
        *m_task, m_task->priority == Priority::Highest ? std::nullopt : std::optional(Priority::Highest));
}

void TaskDetailLogic::pickStatus(const TaskStatus& status)
{
    if (m_task)
        m_state.editor().setStatus(*m_task, status);
}

void TaskDetailLogic::pickPriority(std::optional<Priority> priority)
{
    if (m_task)
        m_state.editor().setPriority(*m_task, priority);
}

// Hands the date on unchanged, an empty one too. m_task keeps its old date until setTask brings a
// newer reading.
void TaskDetailLogic::writeDate(DateField field, std::optional<QDate> date)
{
    if (!m_task)
        return;
    switch (field) {
    case DateField::Due:
        m_state.editor().setDue(*m_task, date);
        break;
    case DateField::Scheduled:
        m_state.editor().setScheduled(*m_task, date);
        break;
    case DateField::Start:
        m_state.editor().setStart(*m_task, date);
        break;
    }
}

void TaskDetailLogic::setDateToday(DateField field)
{
    writeDate(field, m_clock.today());
}

// Calendar days, carried over month ends: 7 days from January 28 is February 4.
void TaskDetailLogic::setDateAhead(DateField field, int days)
{
    writeDate(field, m_clock.today().addDays(days));
}

} // namespace zembra
