/*
 * Decides what an inline task card writes and what its chips, ring and footer say. Edits to the
 * task's line take one of two routes through `editWithDrafts`: with drafts pending, the drafts and
 * the edit are chained into one file edit; without, the app state's own operation runs. Both are
 * bound to m_task, so `setTask` has to follow each newer reading of the line. The static functions
 * work from their arguments alone and hold the wording, tints and day limits the card displays.
 */
#include "views/TaskCardLogic.h"

#include "app/style/Tokens.h"
#include "engine/TaskLine.h"
#include "engine/TaskWriter.h"
#include "platform/Clock.h"
#include "platform/DayCalendar.h"
#include "platform/Sounds.h"
#include "state/AppState.h"
#include "telemetry/UsageEvents.h"
#include "vaults/EditorLinks.h"
#include "views/PresentationHelpers.h"

#include <QFileInfo>

namespace zembra {

const QString TaskCardLogic::kMoreToolTip = QStringLiteral("All details: start and scheduled dates, status, subtasks");

TaskCardLogic::TaskCardLogic(Services services, const TaskItem& task)
    : m_s(std::move(services))
    , m_task(task)
    , m_drafts(m_s.state, m_s.clock)
    , m_commands(m_s.state, m_s.opener)
{
    m_drafts.setTask(task);
}

TaskCardLogic::~TaskCardLogic()
{
    // The body runs while m_drafts and m_s are still alive. Services holds references, so the app
    // state has to outlive this object for the last write.
    commitPending();
}

QDate TaskCardLogic::today() const
{
    return m_s.clock.today();
}

std::optional<Vault> TaskCardLogic::vault() const
{
    return m_s.state.selectedVault();
}

void TaskCardLogic::setTask(const TaskItem& task)
{
    m_task = task;
    m_drafts.setTask(task);
}

void TaskCardLogic::commitPending()
{
    // Taking the edits also hands them over, so a second call, such as the destructor's after
    // commitAndClose, finds nothing left to write unless something was typed in between.
    QList<TaskDetailLogic::LineEdit> edits = m_drafts.takePendingEdits();
    if (!edits.isEmpty())
        m_s.state.editor().performFileEdit(m_task.sourceFile, TaskDetailLogic::chained(m_task, std::move(edits)));
}

void TaskCardLogic::commitAndClose()
{
    commitPending();
    m_s.state.navigation().setOpenCard(std::nullopt);
}

// `plain` is called before this returns or not at all, which is why the callers' lambdas may
// capture their locals by reference.
void TaskCardLogic::editWithDrafts(TaskDetailLogic::LineEdit edit, const std::function<void()>& plain)
{
    QList<TaskDetailLogic::LineEdit> edits = m_drafts.takePendingEdits();
    if (edits.isEmpty()) {
        plain();
        return;
    }
    // An edit bound to the line before the drafts rewrote it would no longer find it: one write does both.
    edits.append(std::move(edit));
    m_s.state.editor().performFileEdit(m_task.sourceFile, TaskDetailLogic::chained(m_task, std::move(edits)));
}

void TaskCardLogic::toggleDone()
{
    // A copy, so the check after the write still reads the status from before it, even if setTask
    // replaces m_task meanwhile.
    const TaskItem task = m_task;
    if (task.status.kind() == TaskStatus::Open && completionSoundSetting(m_s.preferences))
        m_s.sounds.play(Sounds::Event::Complete);
    const QDate today = m_s.clock.today();
    // Records which route ran: toggleCompletion does its own reporting, so the reporting below is
    // for the chained write only and a tick is not counted twice.
    bool plain = false;
    editWithDrafts([today](const QString& text,
                       const TaskWriter::TaskAnchor& line) { return NoteEditor::toggledContent(text, line, today); },
        [&] {
            plain = true;
            m_s.state.editor().toggleCompletion(task);
        });
    if (!plain && !task.status.isClosed()) {
        // The tick went out with the drafts: it is reported as the app state reports its own ticks.
        m_s.state.editor().donateIntent(IntentDonor::Intent::CompleteTask, QStringLiteral("completion"));
        m_s.state.editor().track(
            UsageEvent::taskCompleted, { { QStringLiteral("recurring"), task.recurrence.has_value() } });
    }
    // The card closes; the drafts were handed over above, so leaving the screen writes nothing more.
    m_s.state.navigation().setOpenCard(std::nullopt);
}

void TaskCardLogic::setDue(std::optional<QDate> day)
{
    const TaskItem task = m_task;
    editWithDrafts([setter = TaskLine::setDue(day)](const QString& text,
                       const TaskWriter::TaskAnchor& line) { return TaskWriter::setDate(text, line, setter); },
        [&] { m_s.state.editor().setDue(task, day); });
}

void TaskCardLogic::setPriority(std::optional<Priority> priority)
{
    const TaskItem task = m_task;
    editWithDrafts([priority](const QString& text,
                       const TaskWriter::TaskAnchor& line) { return TaskWriter::setPriority(text, line, priority); },
        [&] { m_s.state.editor().setPriority(task, priority); });
}

void TaskCardLogic::openInNote()
{
    m_commands.openInEditor(m_task);
}

std::optional<QString> TaskCardLogic::openLabel()
{
    return m_commands.openInEditorLabel(m_task);
}

void TaskCardLogic::openDetails()
{
    commitPending();
    // The selection names the task by file and line index as the card last read them, after the
    // drafts have been sent.
    m_s.state.navigation().setSelection(TaskRef { m_task.sourceFile, m_task.lineIndex });
    if (m_s.openDetailsWindow)
        m_s.openDetailsWindow();
}

TaskCardLogic::Urgency TaskCardLogic::dueUrgency(const QDate& due, const QDate& today)
{
    if (!due.isValid() || !today.isValid())
        return Urgency::Soon;
    // With today the 10th, a due day on the 9th gives -1 (overdue), the 10th and 11th give 0 and 1
    // (soon), and the 12th gives 2 (later).
    const qint64 days = DayCalendar::daysBetween(today, due);
    if (days < 0)
        return Urgency::Overdue;
    return days <= 1 ? Urgency::Soon : Urgency::Later;
}

std::optional<QString> TaskCardLogic::tagsLabel(const QStringList& tags)
{
    if (tags.isEmpty())
        return std::nullopt;
    QStringList shown;
    // Five tags a to e become "#a #b #c +2"; exactly three get no suffix.
    for (qsizetype i = 0; i < tags.size() && i < 3; ++i)
        shown.append(u'#' + tags[i]);
    QString label = shown.join(u' ');
    if (tags.size() > 3)
        label += QStringLiteral(" +") + QString::number(tags.size() - 3);
    return label;
}

TaskCardLogic::Chip TaskCardLogic::whenChip(const TaskItem& task, const QDate& today, const QLocale& locale)
{
    Chip chip;
    chip.icon = Chip::Icon::Symbol;
    chip.iconName = QStringLiteral("calendar");
    chip.toolTip = QStringLiteral("When");
    if (!task.due) {
        chip.text = QStringLiteral("When");
        chip.ghost = true;
        return chip;
    }
    chip.text = relativeDayLabel(*task.due, today, locale);
    // The tint grows with urgency: a later day has none, a soon day colours the icon, an overdue
    // day colours icon and text.
    switch (dueUrgency(*task.due, today)) {
    case Urgency::Overdue:
        chip.iconTint = Tint::Late;
        chip.textTint = Tint::Late;
        break;
    case Urgency::Soon:
        chip.iconTint = Tint::Today;
        break;
    case Urgency::Later:
        break;
    }
    return chip;
}

TaskCardLogic::Chip TaskCardLogic::tagsChip(const TaskItem& task)
{
    Chip chip;
    // With tags the chip keeps Icon::None, as each tag already carries its own "#"; the tool tip
    // lists all of them, including those the label folds into its count.
    if (const std::optional<QString> label = tagsLabel(task.tags)) {
        chip.text = *label;
        QStringList all;
        for (const QString& tag : task.tags)
            all.append(u'#' + tag);
        chip.toolTip = all.join(u' ');
        return chip;
    }
    chip.text = QStringLiteral("Tags");
    chip.icon = Chip::Icon::Text;
    chip.iconName = QStringLiteral("#");
    chip.ghost = true;
    chip.toolTip = QStringLiteral("Add tags in the note");
    return chip;
}

TaskCardLogic::Chip TaskCardLogic::priorityChip(std::optional<Priority> priority)
{
    Chip chip;
    chip.icon = Chip::Icon::Symbol;
    chip.iconName = QStringLiteral("flag.fill");
    chip.toolTip = QStringLiteral("Priority");
    if (!priority) {
        chip.text = QStringLiteral("Priority");
        chip.ghost = true;
        return chip;
    }
    chip.text = priorityName(*priority);
    // Every other priority keeps Tint::None, so the flag is drawn in the secondary colour. The
    // limits match those in checkboxRing; change both together or the flag and the ring disagree.
    if (*priority == Priority::Medium)
        chip.iconTint = Tint::Today;
    else if (*priority == Priority::High || *priority == Priority::Highest)
        chip.iconTint = Tint::Late;
    return chip;
}

TaskCardLogic::Chip TaskCardLogic::repeatChip(const TaskItem& task)
{
    Chip chip;
    chip.icon = Chip::Icon::Symbol;
    chip.iconName = QStringLiteral("repeat");
    if (!task.recurrence) {
        chip.text = QStringLiteral("Repeat");
        chip.ghost = true;
        chip.toolTip = QStringLiteral("Set a repeat in the note");
        return chip;
    }
    chip.text = task.recurrence->raw;
    chip.toolTip = QStringLiteral("Repeats ") + task.recurrence->raw;
    return chip;
}

TaskCardLogic::Ring TaskCardLogic::checkboxRing(std::optional<Priority> priority)
{
    // An empty optional equals no priority, so a task without one falls through to the plain ring.
    if (priority == Priority::High || priority == Priority::Highest)
        return { Tint::Late, 1.5 };
    if (priority == Priority::Medium)
        return { Tint::Today, 1.5 };
    return { Tint::None, 1.25 };
}

QString TaskCardLogic::checkboxName(const TaskItem& task)
{
    return task.status.isClosed() ? QStringLiteral("Mark as not done") : QStringLiteral("Mark as done");
}

QStringList TaskCardLogic::placeTexts(const TaskItem& task, const std::optional<Vault>& vault)
{
    if (!vault)
        return {};
    const QString fileName = QFileInfo(task.sourceFile.path()).fileName();
    const std::optional<QString> relative = vaultRelativePath(task.sourceFile, *vault);
    // For a note outside the vault both entries are the file name, so the list has two entries
    // whenever there is a vault.
    return { relative && !relative->isEmpty() ? *relative : fileName, fileName };
}

TaskCardLogic::WhenDays TaskCardLogic::whenDays(const QDate& today)
{
    // On a Wednesday this gives Wednesday, Thursday and the Monday five days on; on a Sunday,
    // tomorrow and nextWeek are the same Monday.
    return { today, today.addDays(1), DayCalendar::nextWeekday(today, Qt::Monday) };
}

} // namespace zembra
