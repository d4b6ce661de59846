#include "app/SidebarBinding.h"

#include "platform/VaultPath.h"
#include "state/AppState.h"
#include "state/TaskTable.h"

#include <memory>

namespace zembra {

namespace {

// One walk over the tree: each note's figures, and each folder's open tasks with everything below it.
struct FigureWalk {
    const TaskIndex& index;
    const VaultPath* vaultFolder;
    QHash<QString, int>& palette;
    QHash<QString, SidebarCounts::NoteFigures>& notes;
    QHash<QString, int>& folders;
    QHash<QString, QString>& folderOfNote;
    QHash<QString, QString>& parentOfFolder;

    int visit(const FolderNode& node)
    {
        int open = 0;
        const QString folder = node.id();
        for (const TaskList& list : node.lists) {
            const QString id = list.id();
            auto colour = palette.constFind(id);
            if (colour == palette.constEnd())
                colour = palette.insert(id, notePaletteIndexFor(list.fileURL(), vaultFolder));
            const auto [count, completion] = index.openCountAndCompletion(list.fileURL());
            notes.insert(id, { count, completion, *colour });
            folderOfNote.insert(id, folder);
            open += count;
        }
        for (const FolderNode& child : node.children) {
            parentOfFolder.insert(child.id(), folder);
            open += visit(child);
        }
        folders.insert(folder, open);
        return open;
    }
};

// The very same tree data, not only an equal tree.
bool sameTreeData(const FolderNode& a, const FolderNode& b)
{
    return a.path == b.path && a.lists.size() == b.lists.size() && a.lists.constData() == b.lists.constData()
        && a.children.size() == b.children.size() && a.children.constData() == b.children.constData();
}

} // namespace

SidebarBinding::SidebarBinding(AppState& state, SidebarController& controller, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_controller(controller)
{
    for (auto signal : { &AppState::vaultsChanged, &AppState::selectedVaultChanged, &AppState::tasksByFileChanged,
             &AppState::isLoadingChanged, &AppState::waitingSettingsChanged })
        connect(&m_state, signal, this, &SidebarBinding::schedule);
    for (auto signal :
        { &ListReader::listsChanged, &ListReader::indexInputsChanged, &ListReader::indexGenerationChanged })
        connect(&m_state.listReader(), signal, this, &SidebarBinding::schedule);
    connect(&m_state.navigation(), &Navigation::activeListIdChanged, this, &SidebarBinding::schedule);
    connect(&m_controller, &SidebarController::selectListRequested, &m_state,
        [this](const QString& id) { m_state.navigation().selectList(id); });
    connect(&m_controller, &SidebarController::selectVaultRequested, &m_state,
        [this](const Vault& vault) { m_state.selectVault(vault); });
    connect(&m_controller, &SidebarController::deleteSmartListRequested, &m_state, [this](const QUuid& id) {
        if (m_state.listReader().deleteSmartList(id) == ListReader::SmartListsWrite::Failed)
            m_state.editor().showError(QStringLiteral("The smart list could not be deleted."));
    });
    connect(&m_controller, &SidebarController::moveDroppedTaskRequested, &m_state,
        [this](const TaskDragPayload& payload, const QUrl& note) { m_state.editor().moveDroppedTask(payload, note); });
    connect(&m_controller, &SidebarController::quickAddRequested, &m_state,
        [this](const QStringList& texts, const TaskList& list) { m_state.editor().quickAdd(texts, list); });
    connect(&m_controller, &SidebarController::dropNotice, &m_state,
        [this](const QString& sentence) { m_state.editor().showError(sentence); });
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
    inputs.builtInLists = m_state.listReader().builtInLists();
    inputs.customLists = m_state.listReader().customLists();
    inputs.selectedVault = m_state.selectedVault();
    inputs.vaults = m_state.vaults();
    inputs.activeListId = m_state.navigation().activeListId();
    inputs.waitingTagEnabled = m_state.waitingSettings().effectiveTag().has_value();
    inputs.showsSkeleton = m_state.isLoading() && m_state.tasksByFile().isEmpty() && inputs.selectedVault;
    inputs.tree = m_state.listReader().sidebarTree();

    TaskIndex& index = m_state.listReader().currentTaskIndex();
    SidebarCounts& counts = inputs.counts;
    counts.today = index.todayCount();
    counts.upcoming = index.upcomingCount();
    counts.inbox = index.inboxCount();
    counts.waiting = index.waitingCount();
    counts.custom = index.customOpenCounts();
    const QString vaultId = inputs.selectedVault ? inputs.selectedVault->id : QString();
    if (vaultId != m_paletteVault) {
        m_palette.clear();
        m_paletteVault = vaultId;
    }
    // Everything the rows read is copied out now: the index may be replaced before the next layout.
    const std::shared_ptr<const TaskIndex> current = m_state.listReader().taskIndexHandle().lock();
    const bool sameSource = m_figures && m_figures->vaultId == vaultId && current && m_figures->index.lock() == current
        && sameTreeData(m_figures->tree, inputs.tree);
    if (sameSource)
        counts.changedNoteIds = readChangedFigures(index);
    else
        readAllFigures(index, inputs);
    const auto figures = m_figures->notes;
    const auto folders = m_figures->folders;
    counts.noteFigures = [figures](const TaskList& list) { return figures->value(list.id()); };
    counts.folderOpenCount = [folders](const FolderNode& node) { return folders->value(node.id(), 0); };

    m_controller.setInputs(std::move(inputs));
    Q_EMIT rebuilt();
}

void SidebarBinding::readAllFigures(const TaskIndex& index, const SidebarInputs& inputs)
{
    Figures figures;
    figures.vaultId = inputs.selectedVault ? inputs.selectedVault->id : QString();
    figures.index = m_state.listReader().taskIndexHandle();
    figures.tree = inputs.tree;
    figures.table = m_state.tasksByFile();
    figures.notes = std::make_shared<QHash<QString, SidebarCounts::NoteFigures>>();
    figures.folders = std::make_shared<QHash<QString, int>>();
    figures.notes->reserve(m_state.listReader().lists().size());
    figures.folderOfNote.reserve(m_state.listReader().lists().size());
    // The vault folder is read once for the walk, not once per note.
    const std::optional<VaultPath> folder
        = inputs.selectedVault ? std::optional(VaultPath::fromUrl(inputs.selectedVault->path)) : std::nullopt;
    FigureWalk { index, folder ? &*folder : nullptr, m_palette, *figures.notes, *figures.folders, figures.folderOfNote,
        figures.parentOfFolder }
        .visit(inputs.tree);
    m_figures = std::move(figures);
}

QSet<QString> SidebarBinding::readChangedFigures(const TaskIndex& index)
{
    Figures& figures = *m_figures;
    const TasksByFile& table = m_state.tasksByFile();
    QSet<QString> changed;
    if (table.isSharedWith(figures.table))
        return changed;
    // The tables list the same notes (the tree is the same), so only changed blocks matter. The hashes are
    // changed in place: the inputs handed over before read them through the same pointers, and they are
    // replaced by these.
    for (const QUrl& note : TaskTable::diff(figures.table, table).changed) {
        const TaskList list = TaskList::file(note, QString());
        const QString id = list.id();
        const auto known = figures.notes->find(id);
        const auto folder = figures.folderOfNote.constFind(id);
        if (known == figures.notes->end() || folder == figures.folderOfNote.cend())
            continue;
        const auto [count, completion] = index.openCountAndCompletion(note);
        const int delta = count - known->open;
        known->open = count;
        known->completion = completion;
        changed.insert(id);
        for (QString at = *folder; delta != 0;) {
            (*figures.folders)[at] += delta;
            const auto parent = figures.parentOfFolder.constFind(at);
            if (parent == figures.parentOfFolder.cend())
                break;
            at = *parent;
        }
    }
    figures.table = table;
    return changed;
}

} // namespace zembra
