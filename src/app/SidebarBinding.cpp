/*
 * Gives the sidebar controller a snapshot of the app state and carries the controller's requests
 * back to navigation, the list reader and the editor. Change signals meet in schedule, which
 * queues a single rebuildNow for a later turn of the event loop. The rebuild keeps cached figures
 * for notes and folders, and renews them by reading only the changed notes, by walking the tree at
 * once, or by walking it on an executor. In the last case installFigures takes the result and
 * schedules another rebuild. The cache remembers the tree and table it was read from, and the
 * choice of route rests on them.
 */
#include "app/SidebarBinding.h"

#include "platform/SerialQueue.h"
#include "platform/VaultPath.h"
#include "state/AppState.h"
#include "state/TaskTable.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace zembra {

namespace {

// A note's open top-level tasks, and the share of its top-level tasks closed.
std::pair<int, double> blockFigures(const TaskBlockPtr& block)
{
    if (!block)
        return { 0, 0.0 };
    int open = 0, closed = 0;
    // Jumping to the subtree's end skips nested tasks: if task 0 ends at 3 and task 3 ends at 4,
    // only tasks 0 and 3 are counted.
    for (int task = 0; task < block->size(); task = block->subtreeEnd(task))
        ++(block->isClosed(task) ? closed : open);
    // One open and three closed tasks give 0.75; a note without tasks gives 0.0 instead of
    // dividing by zero.
    return { open, open + closed == 0 ? 0.0 : double(closed) / double(open + closed) };
}

// One walk over the tree: each note's figures, and each folder's open tasks with everything below it.
struct FigureWalk {
    // The references must outlive the walk, which writes straight into the caller's hashes;
    // vaultFolder is null when there is no vault.
    const TasksByFile& table;
    const VaultPath* vaultFolder;
    QHash<QString, int>& palette;
    QHash<QString, SidebarCounts::NoteFigures>& notes;
    QHash<QString, int>& folders;
    QHash<QString, QString>& folderOfNote;
    QHash<QString, QString>& parentOfFolder;

    // Returns the folder's total so that the caller can add it to its own: notes with 2 and 1 open
    // tasks and a child folder with 4 make 7.
    int visit(const FolderNode& node)
    {
        int open = 0;
        const QString folder = node.id();
        for (const TaskList& list : node.lists) {
            const QString id = list.id();
            // The palette serves as a cache across walks, so a note's colour is worked out only
            // the first time its id is met.
            auto colour = palette.constFind(id);
            if (colour == palette.constEnd())
                colour = palette.insert(id, notePaletteIndexFor(list.fileURL(), vaultFolder));
            const auto [count, completion] = blockFigures(table.value(list.fileURL()));
            notes.insert(id, { count, completion, *colour });
            folderOfNote.insert(id, folder);
            open += count;
        }
        for (const FolderNode& child : node.children) {
            // The root gets no entry here, and that absence is what ends the upward climb in
            // readChangedFigures.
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
    // Comparing addresses avoids walking both trees. An equal tree built anew counts as different,
    // which costs a fresh read but gives no wrong figures.
    return a.path == b.path && a.lists.size() == b.lists.size() && a.lists.constData() == b.lists.constData()
        && a.children.size() == b.children.size() && a.children.constData() == b.children.constData();
}

} // namespace

SidebarBinding::SidebarBinding(AppState& state, SidebarController& controller, QObject* parent)
    : SidebarBinding(state, controller, state.listReader().noteListExecutor(), parent)
{
}

// With an empty executor the figures are read on the calling thread, whatever the size of the
// vault.
SidebarBinding::SidebarBinding(AppState& state, SidebarController& controller, Executor figureExecutor, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_controller(controller)
    , m_figureExecutor(std::move(figureExecutor))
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
    // Called directly, not scheduled, so the controller has its inputs before the constructor
    // returns.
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
            // A direct call of rebuildNow in the meantime has cleared the flag, and the queued one
            // then has nothing left to do.
            if (m_pending)
                rebuildNow();
        },
        Qt::QueuedConnection);
}

void SidebarBinding::rebuildNow()
{
    // Cleared before anything is read, so a change signalled during the rebuild queues another
    // one.
    m_pending = false;
    SidebarInputs inputs;
    inputs.builtInLists = m_state.listReader().builtInLists();
    inputs.customLists = m_state.listReader().customLists();
    inputs.selectedVault = m_state.selectedVault();
    inputs.vaults = m_state.vaults();
    inputs.activeListId = m_state.navigation().activeListId();
    inputs.waitingTagEnabled = m_state.waitingSettings().effectiveTag().has_value();
    // A reload that still has tasks in the table keeps its rows; the skeleton is for a selected
    // vault with nothing to show yet.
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
    // Colours are worked out relative to the vault's folder, so those of another vault are
    // dropped.
    if (vaultId != m_paletteVault) {
        m_palette.clear();
        m_paletteVault = vaultId;
    }
    // Everything the rows read is copied out now: the table may change before the next layout.
    const bool sameSource = m_figures && m_figures->vaultId == vaultId && sameTreeData(m_figures->tree, inputs.tree);
    const bool inBackground
        = m_figureExecutor && m_state.listReader().lists().size() > ListReader::kMainThreadNoteListLimit;
    // The notes whose blocks changed since the figures were read; none when a large vault changed in too many
    // notes to read them again here.
    std::optional<QSet<QUrl>> changedNotes;
    if (sameSource) {
        const TasksByFile& table = m_state.tasksByFile();
        // A table that still shares its data with the one last read cannot differ from it, so no
        // comparison is needed.
        if (table.isSharedWith(m_figures->table))
            changedNotes = QSet<QUrl> {};
        else if (inBackground)
            changedNotes = TaskTable::changedFiles(m_figures->table, table, {}, kChangedFiguresLimit);
        else
            changedNotes = TaskTable::diff(m_figures->table, table).changed;
    }
    if (changedNotes) {
        // Forgetting the read's number makes installFigures refuse its result if it arrives later;
        // the figures here are already up to date.
        m_figureRead.reset();
        counts.changedNoteIds = readChangedFigures(*changedNotes);
        // Figures just read on the executor: every row may read differently from the last inputs.
        if (std::exchange(m_figuresInstalled, false))
            counts.changedNoteIds.reset();
    } else if (inBackground) {
        // A read under way for this same tree is left to finish even when tasks have changed
        // since. Restarting on each change could put off the result again and again, and the
        // rebuild after it compares the tables anyway.
        if (!m_figureRead || !sameTreeData(m_figureReadTree, inputs.tree))
            startFigureRead(inputs);
        // Until they arrive the rows show the figures read before for the same vault, else none.
        if (!m_figures || m_figures->vaultId != vaultId) {
            Figures none;
            none.vaultId = vaultId;
            none.notes = std::make_shared<QHash<QString, SidebarCounts::NoteFigures>>();
            none.folders = std::make_shared<QHash<QString, int>>();
            m_figures = std::move(none);
        }
    } else {
        // This route leaves changedNoteIds unset, since any row may have changed.
        m_figureRead.reset();
        m_figures = readAllFigures(vaultId, inputs.selectedVault, inputs.tree, m_state.tasksByFile(), m_palette);
    }
    // The lambdas share ownership of the hashes, so they stay usable after m_figures is replaced
    // by a later read.
    const auto figures = m_figures->notes;
    const auto folders = m_figures->folders;
    counts.noteFigures = [figures](const TaskList& list) { return figures->value(list.id()); };
    counts.folderOpenCount = [folders](const FolderNode& node) { return folders->value(node.id(), 0); };

    m_controller.setInputs(std::move(inputs));
    Q_EMIT rebuilt();
}

// Works only from its arguments and touches no member, which lets startFigureRead run it on the
// executor. New colours are added to the palette passed in.
SidebarBinding::Figures SidebarBinding::readAllFigures(const QString& vaultId, const std::optional<Vault>& vault,
    const FolderNode& tree, const TasksByFile& table, QHash<QString, int>& palette)
{
    Figures figures;
    figures.vaultId = vaultId;
    figures.tree = tree;
    figures.table = table;
    figures.notes = std::make_shared<QHash<QString, SidebarCounts::NoteFigures>>();
    figures.folders = std::make_shared<QHash<QString, int>>();
    figures.notes->reserve(table.size());
    figures.folderOfNote.reserve(table.size());
    // The vault folder is read once for the walk, not once per note.
    const std::optional<VaultPath> folder = vault ? std::optional(VaultPath::fromUrl(vault->path)) : std::nullopt;
    FigureWalk { table, folder ? &*folder : nullptr, palette, *figures.notes, *figures.folders, figures.folderOfNote,
        figures.parentOfFolder }
        .visit(tree);
    return figures;
}

void SidebarBinding::startFigureRead(const SidebarInputs& inputs)
{
    // Each read takes a new number, so starting one makes any earlier read still running out of
    // date.
    const quint64 read = ++m_figureReads;
    m_figureRead = read;
    m_figureReadTree = inputs.tree;
    const QString vaultId = inputs.selectedVault ? inputs.selectedVault->id : QString();
    // Copies that share their data: the tree, the table's blocks and the colours found so far.
    QPointer<SidebarBinding> self(this);
    m_figureExecutor([self, read, vaultId, vault = inputs.selectedVault, tree = inputs.tree,
                         table = m_state.tasksByFile(), palette = m_palette]() mutable {
        Figures figures = readAllFigures(vaultId, vault, tree, table, palette);
        // The pointer is tested only back on the main thread; a test on the executor could pass
        // just before the binding is destroyed.
        runOnMain([self, read, figures = std::move(figures), palette = std::move(palette)]() mutable {
            if (self)
                self->installFigures(read, std::move(figures), std::move(palette));
        });
    });
}

void SidebarBinding::installFigures(quint64 read, Figures figures, QHash<QString, int> palette)
{
    // Only the newest read, of the vault still shown, is taken; the rebuild it schedules reads again the notes
    // changed since the read began.
    if (m_figureRead != read || figures.vaultId != m_paletteVault)
        return;
    m_figureRead.reset();
    m_figureReadTree = FolderNode();
    m_palette = std::move(palette);
    m_figures = std::move(figures);
    // Tells the next rebuild to clear the list of changed notes, because the controller has not
    // yet seen any of these figures.
    m_figuresInstalled = true;
    schedule();
}

// Needs m_figures to be set and read from the current tree. Returns the ids of the notes read
// again, including those whose figures came out the same.
QSet<QString> SidebarBinding::readChangedFigures(const QSet<QUrl>& notes)
{
    Figures& figures = *m_figures;
    const TasksByFile& table = m_state.tasksByFile();
    QSet<QString> changed;
    // The tables list the same notes (the tree is the same), so only changed blocks matter. The hashes are
    // changed in place: the inputs handed over before read them through the same pointers, and they are
    // replaced by these.
    for (const QUrl& note : notes) {
        const TaskList list = TaskList::file(note, QString());
        const QString id = list.id();
        const auto known = figures.notes->find(id);
        const auto folder = figures.folderOfNote.constFind(id);
        // A note outside the tree has no figures and no folder to correct, so it is passed over.
        if (known == figures.notes->end() || folder == figures.folderOfNote.cend())
            continue;
        const auto [count, completion] = blockFigures(table.value(note));
        // Taken before the old count is overwritten. If a note falls from 5 open tasks to 3, its
        // folder and every folder above lose 2; a delta of zero skips the climb.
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
    // The next comparison starts from this table, so changes already counted are not added to the
    // folders twice.
    figures.table = table;
    return changed;
}

} // namespace zembra
