/*
 * Carries out what the user picks or drops on a task row. Edits go to the editor of the app state,
 * opening a task goes to the callback given at construction, and links leave through the link
 * gate. The state and the opener are held by reference, so both must outlive this object.
 */
#include "views/RowCommands.h"

#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "vaults/EditorLinks.h"
#include "vaults/LinkOpening.h"

namespace zembra {

RowCommands::RowCommands(AppState& state, UrlOpener& opener, std::function<void(const TaskItem&)> open)
    : m_state(state)
    , m_opener(opener)
    , m_open(std::move(open))
{
}

void RowCommands::perform(const TaskItem& task, const RowMenuAction& action)
{
    switch (action.kind) {
    case RowMenuAction::Kind::None:
        break;
    case RowMenuAction::Kind::Open:
        // The callback is optional; without one the action does nothing.
        if (m_open)
            m_open(task);
        break;
    case RowMenuAction::Kind::SetStatus:
        m_state.editor().setStatus(task, action.status);
        break;
    case RowMenuAction::Kind::SetPriority:
        m_state.editor().setPriority(task, action.priority);
        break;
    case RowMenuAction::Kind::CycleStatus:
        // The next status is worked out from the task as passed in, so it follows what the row
        // showed.
        m_state.editor().setStatus(task, RowMenu::cycleStatus(task.status));
        break;
    case RowMenuAction::Kind::OpenInEditor:
        openInEditor(task);
        break;
    }
}

std::optional<QString> RowCommands::openInEditorLabel(const TaskItem& task) const
{
    const std::optional<Vault> vault = m_state.selectedVault();
    if (!vault)
        return std::nullopt;
    // An empty label becomes no label, which makes the row menu leave out the entry together with
    // its separator.
    const QString label = openNoteActionLabel(task, *vault, m_opener);
    if (label.isEmpty())
        return std::nullopt;
    return label;
}

void RowCommands::openInEditor(const TaskItem& task)
{
    const std::optional<Vault> vault = m_state.selectedVault();
    if (!vault)
        return;
    // The note's own file is the default target; an Obsidian vault replaces it with a link to the
    // task.
    QUrl url = task.sourceFile;
    if (vault->isObsidian) {
        const std::optional<QUrl> link = obsidianTaskURL(task, *vault);
        if (!link)
            return;
        url = *link;
    }
    const Expected<void, LinkRefusal> opened = LinkOpening::open(url, vault, m_opener);
    if (!opened)
        m_state.editor().showError(opened.error().message);
}

bool RowCommands::handleTaskDrop(const QList<TaskDragPayload>& payloads, const TaskItem& rowTask)
{
    if (payloads.isEmpty())
        return false;
    // Further payloads are ignored. True says the drop was taken up, not that the edit succeeded.
    m_state.editor().dropTaskOnRow(payloads.first(), rowTask);
    return true;
}

bool RowCommands::addDroppedLines(const QStringList& lines, const std::optional<TaskList>& displayedList)
{
    // Without a shown list there is nowhere to add the lines, so the drop is declined before the
    // editor is asked.
    if (!displayedList || lines.isEmpty())
        return false;
    return m_state.editor().quickAdd(lines, *displayedList);
}

} // namespace zembra
