#include "app/SidebarBinding.h"

#include "state/AppState.h"

#include <memory>

namespace zembra {

namespace {

// One walk over the tree: each note's figures, and each folder's open tasks with everything below it.
struct FigureWalk {
    const TaskIndex& index;
    const std::optional<Vault>& vault;
    QHash<QString, int>& palette;
    QHash<QString, SidebarCounts::NoteFigures>& notes;
    QHash<QString, int>& folders;

    int visit(const FolderNode& node)
    {
        int open = 0;
        for (const TaskList& list : node.lists) {
            const QString id = list.id();
            auto colour = palette.constFind(id);
            if (colour == palette.constEnd())
                colour = palette.insert(id, notePaletteIndexFor(list.fileURL(), vault));
            const auto [count, completion] = index.openCountAndCompletion(list.fileURL());
            notes.insert(id, { count, completion, *colour });
            open += count;
        }
        for (const FolderNode& child : node.children)
            open += visit(child);
        folders.insert(node.id(), open);
        return open;
    }
};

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
    connect(&m_controller, &SidebarController::dropNotice, &m_state,
        [this](const QString& sentence) { m_state.showError(sentence); });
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
    const QString vaultId = inputs.selectedVault ? inputs.selectedVault->id : QString();
    if (vaultId != m_paletteVault) {
        m_palette.clear();
        m_paletteVault = vaultId;
    }
    auto figures = std::make_shared<QHash<QString, SidebarCounts::NoteFigures>>();
    auto folders = std::make_shared<QHash<QString, int>>();
    figures->reserve(m_state.lists().size());
    FigureWalk { index, inputs.selectedVault, m_palette, *figures, *folders }.visit(inputs.tree);
    counts.noteFigures = [figures](const TaskList& list) { return figures->value(list.id()); };
    counts.folderOpenCount = [folders](const FolderNode& node) { return folders->value(node.id(), 0); };

    m_controller.setInputs(std::move(inputs));
    Q_EMIT rebuilt();
}

} // namespace zembra
