#include "app/SidebarBinding.h"

#include "state/AppState.h"

#include <memory>

namespace zembra {

namespace {

void collectFolderCounts(AppState& state, const FolderNode& node, QHash<QString, int>& out)
{
    out.insert(node.id(), state.openTaskCount(node));
    for (const FolderNode& child : node.children)
        collectFolderCounts(state, child, out);
}

} // namespace

SidebarBinding::SidebarBinding(AppState& state, SidebarController& controller, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_controller(controller)
{
    for (auto signal : { &AppState::vaultsChanged, &AppState::selectedVaultChanged, &AppState::listsChanged,
             &AppState::activeListIdChanged, &AppState::tasksByFileChanged, &AppState::isLoadingChanged,
             &AppState::waitingSettingsChanged, &AppState::indexInputsChanged, &AppState::indexGenerationChanged })
        connect(&m_state, signal, this, &SidebarBinding::schedule);
    connect(&m_controller, &SidebarController::selectListRequested, &m_state,
        [this](const QString& id) { m_state.selectList(id); });
    connect(&m_controller, &SidebarController::selectVaultRequested, &m_state,
        [this](const Vault& vault) { m_state.selectVault(vault); });
    connect(&m_controller, &SidebarController::deleteSmartListRequested, &m_state,
        [this](const QUuid& id) { m_state.deleteSmartList(id); });
    connect(&m_controller, &SidebarController::moveDroppedTaskRequested, &m_state,
        [this](const TaskDragPayload& payload, const QUrl& note) { m_state.moveDroppedTask(payload, note); });
    connect(&m_controller, &SidebarController::quickAddRequested, &m_state,
        [this](const QStringList& texts, const TaskList& list) { m_state.quickAdd(texts, list); });
    rebuildNow();
}

void SidebarBinding::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pending)
                rebuildNow();
        },
        Qt::QueuedConnection);
}

void SidebarBinding::rebuildNow()
{
    m_pending = false;
    SidebarInputs inputs;
    inputs.builtInLists = m_state.builtInLists();
    inputs.customLists = m_state.customLists();
    QList<TaskList> notes;
    for (const TaskList& list : m_state.lists()) {
        if (list.kind() == TaskList::File)
            notes.append(list);
    }
    inputs.selectedVault = m_state.selectedVault();
    inputs.vaults = m_state.vaults();
    inputs.activeListId = m_state.activeListId();
    inputs.waitingTagEnabled = m_state.waitingSettings().effectiveTag().has_value();
    inputs.showsSkeleton = m_state.isLoading() && m_state.tasksByFile().isEmpty() && inputs.selectedVault;
    inputs.tree = m_state.sidebarTree();

    TaskIndex& index = m_state.currentTaskIndex();
    SidebarCounts& counts = inputs.counts;
    counts.today = index.todayCount();
    counts.upcoming = index.upcomingCount();
    counts.inbox = index.inboxCount();
    counts.waiting = index.waitingCount();
    counts.custom = index.customOpenCounts();
    // Everything the rows read is copied out now: the index may be replaced before the next layout.
    auto open = std::make_shared<QHash<QUrl, int>>();
    auto done = std::make_shared<QHash<QUrl, double>>();
    open->reserve(notes.size());
    done->reserve(notes.size());
    for (const TaskList& note : notes) {
        open->insert(note.fileURL(), index.openCount(note.fileURL()));
        done->insert(note.fileURL(), index.completionFraction(note.fileURL()));
    }
    auto folders = std::make_shared<QHash<QString, int>>();
    collectFolderCounts(m_state, inputs.tree, *folders);
    counts.noteOpenCount = [open](const QUrl& url) { return open->value(url, 0); };
    counts.noteCompletion = [done](const QUrl& url) { return done->value(url, 0.0); };
    counts.folderOpenCount = [folders](const FolderNode& node) { return folders->value(node.id(), 0); };

    const QString vaultId = inputs.selectedVault ? inputs.selectedVault->id : QString();
    if (vaultId != m_paletteVault) {
        m_palette.clear();
        m_paletteVault = vaultId;
    }
    auto palette = std::make_shared<QHash<QUrl, int>>();
    palette->reserve(notes.size());
    for (const TaskList& note : notes) {
        auto it = m_palette.constFind(note.fileURL());
        if (it == m_palette.constEnd())
            it = m_palette.insert(note.fileURL(), notePaletteIndexFor(note.fileURL(), inputs.selectedVault));
        palette->insert(note.fileURL(), *it);
    }
    counts.notePaletteIndex = [palette](const QUrl& url) { return palette->value(url, 0); };

    m_controller.setInputs(std::move(inputs));
    Q_EMIT rebuilt();
}

} // namespace zembra
