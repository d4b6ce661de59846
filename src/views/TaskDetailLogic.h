#pragma once

#include "engine/TaskModel.h"
#include "engine/TaskWriter.h"
#include "engine/Vault.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace zembra {

class AppState;
class Clock;

// The detail pane's rules without its widgets: the title and notes drafts with when they are written, the
// flag, status, priority and date edits. Every write is an app-state edit bound to the task's line as the pane
// showed it. A draft is only ever written onto the task it was typed for.
class TaskDetailLogic {
public:
    // The status buttons, in their order.
    struct StatusOption {
        QString symbol;
        QString label;
        TaskStatus status;
    };
    static const QList<StatusOption>& statusOptions();

    enum class DateField { Due, Scheduled, Start };
    // The "Add date" menu's items; a divider stands before the first item that has `dividerBefore`.
    struct AddDateItem {
        QString text;
        DateField field;
        int daysAhead = 0; // calendar days after today
        bool dividerBefore = false;
    };
    static const QList<AddDateItem>& addDateItems();

    // The three date rows, in their order.
    struct DateRowSpec {
        QString label;
        QString emoji;
        DateField field;
    };
    static const QList<DateRowSpec>& dateRows();
    static std::optional<QDate> dateOf(const TaskItem& task, DateField field);
    // A task without due, scheduled and start dates offers the "Add date" menu instead of the rows.
    static bool offersAddDateMenu(const TaskItem& task);
    // A date chip's text, "Mar 7, 2026", in English whatever the user's language.
    static QString dateChipText(const QDate& day);

    // The priority chips, left to right: none first (`emoji` empty), then lowest to highest.
    struct PriorityChip {
        std::optional<Priority> priority;
        QString emoji;
        QString tooltip;
    };
    static const QList<PriorityChip>& priorityChips();
    // The status button that shows a status as chosen: its index in statusOptions(), or -1 (a custom marker).
    static int selectedStatusOption(const TaskStatus& status);
    // A tag chip's text: "#" and the tag.
    static QString tagChipText(const QString& tag);
    // What "Open in …" opens: the task's Obsidian link in an Obsidian vault (none when it cannot be built),
    // otherwise the note file.
    static std::optional<QUrl> openTarget(const TaskItem& task, const Vault& vault);

    TaskDetailLogic(AppState& state, const Clock& clock);

    // The task the pane shows now (none: nothing). Another task first has the drafts that changed written onto
    // the task they were typed for; the same task read again (its line rewritten, or moved by lines above)
    // keeps a focused field's unwritten draft and takes the rest from the task; none writes what is pending.
    void setTask(const std::optional<TaskItem>& task);
    const std::optional<TaskItem>& task() const { return m_task; }

    // The fields, as the widgets edit them. A pasted line break in the title shows as a space.
    const QString& draftText() const { return m_draftText; }
    void setDraftText(const QString& text);
    const QString& draftNotes() const { return m_draftNotes; }
    void setDraftNotes(const QString& notes);
    bool hasInitialized() const { return m_hasInitialized; }
    // Losing the focus commits the field.
    void setTitleFocused(bool focused);
    void setNotesFocused(bool focused);
    bool titleFocused() const { return m_titleFocused; }
    bool notesFocused() const { return m_notesFocused; }

    void resetDrafts();
    // Writes whichever draft changed (the pane leaves the screen).
    void commitPending() { commitBoth(); }
    // Writes the title (one line, trimmed) when it is not empty and differs from the task's; true when written.
    bool commitTitle();
    // Writes the notes lines when they differ from the task's; true when written.
    bool commitNotes();
    // Writes the title, then the notes, then clears the selection.
    void close();
    void toggleFlag();
    void pickStatus(const TaskStatus& status);
    void pickPriority(std::optional<Priority> priority);
    void writeDate(DateField field, std::optional<QDate> date);
    void setDateToday(DateField field);
    // Today plus so many calendar days.
    void setDateAhead(DateField field, int days);

    // The title as it is written: line breaks made spaces, trimmed of spaces and tabs.
    static QString titleLine(const QString& draft);
    // The notes lines as the note holds them once written: trimmed, empty ones left out.
    static QStringList notesAsWritten(const QStringList& lines);
    // Two readings of the same task: the same note, and the same line or the same line text (lines above it
    // were added or removed).
    static bool sameTask(const TaskItem& a, const TaskItem& b);

    // One change of the task's line, bound to the line as the changes before it in the same write left it.
    using LineEdit = std::function<TaskWriter::Result(const QString& text, const TaskWriter::TaskAnchor& task)>;
    // The changes of the drafts that changed and were not handed to a write yet (title first), now counted as
    // handed over. Empty when nothing is pending.
    QList<LineEdit> takePendingEdits();
    // One note edit making `edits` in order on the task's line: each finds the line where the one before left
    // it, so an edit never misses the line an earlier one rewrote.
    static std::function<TaskWriter::Result(const QString&)> chained(const TaskItem& task, QList<LineEdit> edits);

private:
    // Writes whichever of the two drafts changed; both in one edit of the note, title first.
    void commitBoth();
    bool titleChanged() const;
    bool notesChanged() const;
    // `next` is the shown task read again: its line moved (same line text), or rewritten in place by one of
    // this pane's own edits (same line, same title or a title this pane wrote).
    bool isSameTask(const TaskItem& next) const;

    AppState& m_state;
    const Clock& m_clock;
    std::optional<TaskItem> m_task;
    QString m_draftText;
    QString m_draftNotes;
    bool m_hasInitialized = false;
    bool m_titleFocused = false;
    bool m_notesFocused = false;
    // What was last handed to a write for the shown line, so a second commit before the line comes back
    // does not write it again (an edit bound to the old line would no longer find it).
    std::optional<QString> m_writtenTitle;
    std::optional<QStringList> m_writtenNotes;
    // Every title written onto the shown task since it was last replaced.
    QStringList m_sentTitles;
};

} // namespace zembra
