#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "views/RowCommands.h"
#include "views/TaskDetailLogic.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zembra {

class AppState;
class Clock;
class Preferences;
class Sounds;
class UrlOpener;

// The inline card's rules without its widgets: its drafts (kept by TaskDetailLogic's rules), when they are
// written, the tick, the due day and priority edits, opening the note or the details, and what the chips
// say. Every write goes through the app state, bound to the task's line as the card last read it; drafts that
// are pending when another change is made go into the same write, first.
class TaskCardLogic {
public:
    struct Services {
        AppState& state;
        const Clock& clock;
        Preferences& preferences;
        Sounds& sounds;
        UrlOpener& opener;
        // Opens the "Task Details" window (none: nothing opens).
        std::function<void()> openDetailsWindow;
    };

    TaskCardLogic(Services services, const TaskItem& task);
    // Leaving the screen writes what is pending.
    ~TaskCardLogic();
    TaskCardLogic(const TaskCardLogic&) = delete;
    TaskCardLogic& operator=(const TaskCardLogic&) = delete;

    const TaskItem& task() const { return m_task; }
    QDate today() const;
    std::optional<Vault> vault() const;
    // A newer reading of the same task (its line rewritten or moved): the chips follow it; a focused field with
    // unwritten changes keeps them.
    void setTask(const TaskItem& task);

    // ---- Drafts, as the widgets edit them
    const QString& draftText() const { return m_drafts.draftText(); }
    // A line break typed or pasted into the title shows as a space.
    void setDraftText(const QString& text) { m_drafts.setDraftText(text); }
    const QString& draftNotes() const { return m_drafts.draftNotes(); }
    void setDraftNotes(const QString& notes) { m_drafts.setDraftNotes(notes); }
    // Losing the focus writes the field.
    void setTitleFocused(bool focused) { m_drafts.setTitleFocused(focused); }
    void setNotesFocused(bool focused) { m_drafts.setNotesFocused(focused); }

    // ---- Operations
    // The title (one line, trimmed) when it is not blank and not what the note holds or was last sent.
    bool commitTitle() { return m_drafts.commitTitle(); }
    // The notes' lines when they changed; an empty editor removes the notes.
    bool commitNotes() { return m_drafts.commitNotes(); }
    // Title and notes (one write), then the card closes.
    void commitAndClose();
    // Sound for an open task, the card closes, the task is ticked or reopened.
    void toggleDone();
    void setDue(std::optional<QDate> day);
    void setPriority(std::optional<Priority> priority);
    // The task's Obsidian link in an Obsidian vault (nothing when none can be made), else its note, through the
    // link gate; a refusal shows in the error banner.
    void openInNote();
    // Writes the drafts, selects the task and opens the "Task Details" window; the card stays open.
    void openDetails();
    // Writes whatever changed (title, then notes, in one write).
    void commitPending();

    // ---- What the card shows
    enum class Urgency { Overdue, Soon, Later };
    // Calendar days from today to the due day: before today overdue, today and tomorrow soon, later later. An
    // invalid day counts as soon.
    static Urgency dueUrgency(const QDate& due, const QDate& today);
    // The first three tags as "#tag", then " +" and how many more; none without tags.
    static std::optional<QString> tagsLabel(const QStringList& tags);

    enum class Tint { None, Late, Today };
    struct Chip {
        enum class Icon { None, Symbol, Text };
        QString text;
        Icon icon = Icon::None;
        QString iconName; // a symbol's name, or the text drawn as the icon
        Tint iconTint = Tint::None; // none: the secondary colour
        Tint textTint = Tint::None; // none: primary, or secondary when ghost
        bool ghost = false;
        QString toolTip;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    static Chip whenChip(const TaskItem& task, const QDate& today, const QLocale& locale = QLocale());
    static Chip tagsChip(const TaskItem& task);
    static Chip priorityChip(std::optional<Priority> priority);
    static Chip repeatChip(const TaskItem& task);

    // The checkbox ring by priority: high and highest late, 1.5; medium today, 1.5; others the ring, 1.25.
    struct Ring {
        Tint tint = Tint::None; // none: the ring colour
        qreal width = 1.25;
    };
    static Ring checkboxRing(std::optional<Priority> priority);
    static QString checkboxName(const TaskItem& task);

    // The footer's place of the note, longest first: the vault-relative path (the file name for a note outside
    // the vault), then the file name. Nothing without a vault.
    static QStringList placeTexts(const TaskItem& task, const std::optional<Vault>& vault);
    // "Open in Obsidian" and the like; none without a vault or a way to open the note.
    std::optional<QString> openLabel();

    // The days of the When popover's buttons: today, tomorrow, and the next Monday (a week on, on a Monday).
    struct WhenDays {
        QDate today;
        QDate tomorrow;
        QDate nextWeek;
    };
    static WhenDays whenDays(const QDate& today);

    static const QString kMoreToolTip;

private:
    // Makes `edit` on the task's line, after the pending drafts in the same write when there are any; `plain`
    // when none are pending.
    void editWithDrafts(TaskDetailLogic::LineEdit edit, const std::function<void()>& plain);

    Services m_s;
    TaskItem m_task;
    TaskDetailLogic m_drafts;
    RowCommands m_commands;
};

} // namespace zembra
