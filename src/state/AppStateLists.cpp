// The sidebar's lists and the selected vault's smart lists.
#include "state/AppState.h"

#include "index/SmartLists.h"
#include "platform/Concurrency.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "state/ListTitles.h"
#include "vaults/EditorLinks.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <vector>

namespace zembra {

namespace {
// Only the last suffix is dropped: "Plan.v2.md" gives "Plan.v2".
QString noteDisplayName(const QUrl& file)
{
    return QFileInfo(file.path()).completeBaseName();
}
} // namespace

// Makes the head (built-in and smart lists) anew on every call, the note lists only while
// m_noteListsStale is set. setLists is skipped when neither part changed.
void AppState::buildLists()
{
    // The shown lists are the built-in and smart lists, then one list per note: the note lists are kept only
    // there, and taken over from there when the head changes alone.
    const qsizetype oldHead = std::min(m_builtInAndSmartCount, m_lists.size());
    // Unset means the note lists were not rebuilt; set but empty means no note holds tasks, which
    // must still replace the old ones.
    std::optional<QList<TaskList>> rebuiltNotes;
    if (m_noteListsStale) {
        std::vector<const QUrl*> urls;
        urls.reserve(size_t(m_tasksByFile.size()));
        for (auto it = m_tasksByFile.cbegin(); it != m_tasksByFile.cend(); ++it) {
            if (it.value() && !it.value()->isEmpty())
                urls.push_back(&it.key());
        }
        // Thousands of notes: their lists are made on every core, a run of notes at a time.
        constexpr qsizetype kNotesPerRun = 512;
        // Rounded up so the last, shorter run counts: 1000 notes give (1000 + 511) / 512 = 2 runs,
        // no notes give 0.
        const qsizetype runs = (qsizetype(urls.size()) + kNotesPerRun - 1) / kNotesPerRun;
        std::vector<QList<TaskList>> made(static_cast<size_t>(runs));
        parallelFor(runs, [&](qsizetype run) {
            const qsizetype end = std::min(qsizetype(urls.size()), (run + 1) * kNotesPerRun);
            // Each run writes only its own slot of a vector sized beforehand, so the runs need no
            // lock.
            QList<TaskList>& out = made[size_t(run)];
            out.reserve(end - run * kNotesPerRun);
            for (qsizetype i = run * kNotesPerRun; i < end; ++i)
                out.append(TaskList::file(*urls[size_t(i)], noteDisplayName(*urls[size_t(i)])));
        });
        QList<TaskList> notes;
        notes.reserve(qsizetype(urls.size()));
        for (QList<TaskList>& run : made)
            notes.append(std::move(run));
        NameOrder::sortListsByTitle(notes);
        rebuiltNotes = std::move(notes);
        m_noteListsStale = false;
    }

    QList<TaskList> lists { TaskList::today(), TaskList::upcoming(), TaskList::inbox() };
    if (m_waitingSettings.tagEnabled || m_waitingSettings.mentionsEnabled || m_waitingSettings.linksEnabled)
        lists.append(TaskList::waiting());
    lists.append(TaskList::completed());
    for (const SmartListDefinition& definition : std::as_const(m_smartLists))
        lists.append(TaskList::custom(definition));
    // Marks where the note lists start, so it is taken before they are appended; listWithId and
    // the next call split m_lists here.
    m_builtInAndSmartCount = lists.size();

    // A note list changes only with the set of notes: when it was not rebuilt, only the head is compared.
    if (rebuiltNotes) {
        lists.reserve(lists.size() + rebuiltNotes->size());
        lists.append(std::move(*rebuiltNotes));
        setLists(std::move(lists));
    } else if (lists.size() != oldHead || !std::equal(lists.cbegin(), lists.cend(), m_lists.cbegin())) {
        // The size test before std::equal also keeps the comparison inside m_lists. A head growing
        // from 5 to 6 over 100 notes needs 6 + 105 - 5 = 106 places.
        lists.reserve(lists.size() + m_lists.size() - oldHead);
        lists.append(m_lists.sliced(oldHead));
        setLists(std::move(lists));
    }

    // Checked after the lists are set, because the active one may be a smart list just deleted or
    // a note that lost its last task.
    if (!m_activeListId || !listWithId(*m_activeListId))
        setActiveListId(QStringLiteral("smart.today"));
}

// An id starting with "file:" is answered from m_tasksByFile and any other from the head, so the
// note lists are walked only in the fallback below.
std::optional<TaskList> AppState::listWithId(const QString& id) const
{
    const qsizetype head = std::min(m_builtInAndSmartCount, m_lists.size());
    if (id.startsWith(QLatin1String("file:"))) {
        // Straight to the note: its list exists exactly when the note holds tasks.
        const QUrl url(id.sliced(5));
        const auto found = m_tasksByFile.constFind(url);
        if (found == m_tasksByFile.cend() || !found.value() || found.value()->isEmpty())
            return std::nullopt;
        TaskList list = TaskList::file(url, noteDisplayName(url));
        // Parsing the text as a URL can change its spelling, so the list made here counts only if
        // its id is exactly the one asked for.
        if (list.id() == id)
            return list;
        for (qsizetype i = head; i < m_lists.size(); ++i) {
            if (m_lists[i].id() == id)
                return m_lists[i];
        }
        return std::nullopt;
    }
    for (qsizetype i = 0; i < head; ++i) {
        if (m_lists[i].id() == id)
            return m_lists[i];
    }
    return std::nullopt;
}

// Rebuilds the shown lists even after a failed save, so a caller that rolls back must build them
// again. With no vault selected nothing is written and the answer is Stored.
AppState::SmartListsWrite AppState::persistSmartLists()
{
    SmartListsWrite outcome = SmartListsWrite::Stored;
    if (m_selectedVault) {
        const QString& vaultId = m_selectedVault->id;
        bool mayWrite = true;
        if (m_smartListsUnreadable) {
            // Keep the unreadable value under a key of its own before the first save replaces it.
            const QString key = SmartLists::preferenceKey(vaultId).name();
            const QVariant stored = m_deps.preferences.value(key);
            QString aside = key + QStringLiteral(".unreadable");
            // Stops at a key that is free or already holds this very value, so a retry reuses its
            // copy. If ".unreadable" holds something else, ".unreadable.2" is tried next.
            for (int n = 2; m_deps.preferences.contains(aside) && m_deps.preferences.value(aside) != stored; ++n)
                aside = key + QStringLiteral(".unreadable.") + QString::number(n);
            mayWrite = !stored.isValid() || m_deps.preferences.set(aside, stored);
            if (mayWrite) {
                qCWarning(lcAppStateEditing).noquote()
                    << QStringLiteral("Smart lists of vault %1 could not be read; kept them under %2")
                           .arg(log::priv(vaultId), aside);
                // Cleared once the value is dealt with, even if the save below fails: another
                // attempt needs no second copy.
                m_smartListsUnreadable = false;
                outcome = SmartListsWrite::StoredKeptAside;
            } else {
                qCWarning(lcAppStateEditing).noquote()
                    << QStringLiteral("Smart lists of vault %1 could not be read nor kept aside; not saving over them")
                           .arg(log::priv(vaultId));
            }
        }
        // When mayWrite is false saveAll is not called at all, which leaves the unreadable value
        // in place.
        if (!mayWrite || !SmartLists::saveAll(m_smartLists, vaultId, m_deps.preferences))
            outcome = SmartListsWrite::Failed;
    }
    buildLists();
    return outcome;
}

// A definition with a known id is replaced in place and keeps its position; a new one goes to the
// end and is selected once stored.
AppState::SmartListsWrite AppState::saveSmartList(const SmartListDefinition& definition)
{
    const QList<SmartListDefinition> previous = m_smartLists;
    QList<SmartListDefinition> lists = previous;
    bool replaced = false;
    for (SmartListDefinition& existing : lists) {
        if (existing.id == definition.id) {
            existing = definition;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        lists.append(definition);
    assignSmartLists(std::move(lists));
    const SmartListsWrite outcome = persistSmartLists();
    if (outcome == SmartListsWrite::Failed) {
        // persistSmartLists has already built the lists from the new definitions, so they are
        // built again from the restored ones.
        assignSmartLists(previous);
        buildLists();
    } else if (!replaced) {
        selectList(TaskList::custom(definition).id());
    }
    return outcome;
}

// An unknown id removes nothing, but the lists are still saved. If the deleted list was active,
// buildLists makes "smart.today" active instead.
AppState::SmartListsWrite AppState::deleteSmartList(const QUuid& id)
{
    const QList<SmartListDefinition> previous = m_smartLists;
    QList<SmartListDefinition> lists = previous;
    lists.removeIf([&id](const SmartListDefinition& d) { return d.id == id; });
    assignSmartLists(std::move(lists));
    const SmartListsWrite outcome = persistSmartLists();
    if (outcome == SmartListsWrite::Failed) {
        assignSmartLists(previous);
        buildLists();
    }
    return outcome;
}

std::optional<TaskList> AppState::currentList() const
{
    if (!m_activeListId)
        return std::nullopt;
    return listWithId(*m_activeListId);
}

// The selection holds a file and a line, not a task, so the task is looked up on each call; none
// is found once that line holds no task.
std::optional<TaskItem> AppState::selectedTask() const
{
    const auto& ref = m_selection->ref();
    if (!ref)
        return std::nullopt;
    const auto found = m_tasksByFile.constFind(ref->fileURL);
    if (found == m_tasksByFile.cend() || !found.value())
        return std::nullopt;
    // The first task on that line, parents before their subtasks.
    const TaskBlock& block = *found.value();
    for (int task = 0; task < block.size(); ++task) {
        if (block.line(task) == ref->lineIndex)
            return block.item(task);
    }
    return std::nullopt;
}

// ---- The sidebar's reads

QList<TaskList> AppState::builtInLists() const
{
    QList<TaskList> out;
    for (const TaskList& list : m_lists) {
        if (list.kind() != TaskList::Custom && list.kind() != TaskList::File)
            out.append(list);
    }
    return out;
}

QList<TaskList> AppState::customLists() const
{
    QList<TaskList> out;
    for (const TaskList& list : m_lists) {
        if (list.kind() == TaskList::Custom)
            out.append(list);
    }
    return out;
}

const FolderNode& AppState::sidebarTree()
{
    const std::optional<QString> vaultId = m_selectedVault ? std::optional<QString>(m_selectedVault->id) : std::nullopt;
    // The vault id is compared too, because the same lists form another tree under another vault
    // folder. A rebuild here replaces the tree that earlier callers hold by reference.
    if (!m_sidebarTreeCache || m_sidebarTreeCache->vaultId != vaultId || m_sidebarTreeCache->lists != m_lists)
        m_sidebarTreeCache = SidebarTreeCache { vaultId, m_lists, buildFolderTree(m_lists, m_selectedVault) };
    return m_sidebarTreeCache->tree;
}

int AppState::openTaskCount(const FolderNode& node)
{
    const TaskIndex& index = currentTaskIndex();
    // Adds the folder's own notes to its subfolders' totals: 3 open tasks directly in A and 4 in
    // A/B give 7 for A, with 4 remembered for A/B.
    return memoized<int>(memoKey(QStringLiteral("folderOpen"), { node.id() }), [&] {
        int n = 0;
        for (const TaskList& list : node.lists) {
            if (list.kind() == TaskList::File)
                n += index.openCount(list.fileURL());
        }
        // Through the memo, so that counting every folder of a tree visits each note once.
        for (const FolderNode& child : node.children)
            n += openTaskCount(child);
        return n;
    });
}

// Notes without tasks count too, as long as m_tasksByFile has an entry for them.
QStringList AppState::smartListFolders() const
{
    if (!m_selectedVault)
        return {};
    QSet<QString> folders;
    for (auto it = m_tasksByFile.cbegin(); it != m_tasksByFile.cend(); ++it) {
        const std::optional<QString> relative = vaultRelativePath(it.key(), *m_selectedVault);
        if (!relative)
            continue;
        QStringList parts = relative->split(u'/', Qt::SkipEmptyParts);
        // A note directly in the vault folder has one part, so no folder to offer.
        if (parts.size() < 2)
            continue;
        parts.removeLast();
        QString path;
        for (const QString& part : std::as_const(parts)) {
            // Adds one level at a time: "Work/Q1/a.md" gives "Work" and "Work/Q1". The set drops
            // repeats from other notes.
            path = path.isEmpty() ? part : path + u'/' + part;
            folders.insert(path);
        }
    }
    QStringList out(folders.cbegin(), folders.cend());
    // A fixed start, so that names equal to the collation keep one order.
    std::sort(out.begin(), out.end());
    NameOrder::sortNames(out);
    return out;
}

} // namespace zembra
