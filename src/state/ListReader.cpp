// The sidebar's lists and the selected vault's smart lists, the index of the day's lists and what is read from
// it, and the launcher badge.
#include "state/ListReader.h"

#include "index/ListRules.h"
#include "index/SmartLists.h"
#include "platform/Clock.h"
#include "platform/Concurrency.h"
#include "platform/DockBadge.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/VaultPath.h"
#include "state/ListTitles.h"
#include "state/Navigation.h"
#include "state/ObservedField.h"
#include "vaults/EditorLinks.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace zembra {

namespace {
QString noteDisplayName(const QUrl& file)
{
    return QFileInfo(file.path()).completeBaseName();
}

// Whether more than `limit` notes of the table hold tasks.
bool moreNotesWithTasksThan(const TasksByFile& table, qsizetype limit)
{
    if (table.size() <= limit)
        return false;
    qsizetype notes = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value() && !it.value()->isEmpty() && ++notes > limit)
            return true;
    }
    return false;
}
} // namespace

ListReader::ListReader(Dependencies dependencies, Sources sources,
    std::function<void(std::function<void()>)> indexBuildExecutor, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_sources(sources)
    , m_indexBuildExecutor(std::move(indexBuildExecutor))
{
    m_indexBuildPool.setMaxThreadCount(2);
    for (auto signal : { &ListReader::smartListsChanged, &ListReader::indexGenerationChanged })
        connect(this, signal, this, &ListReader::indexInputsChanged);
    m_goneNoteTimer = m_deps.goneNoteTimer;
    if (!m_goneNoteTimer) {
        m_ownGoneNoteTimer = std::make_unique<QtOneShotTimer>();
        m_goneNoteTimer = m_ownGoneNoteTimer.get();
    }
    // The user chose another list: a note waiting to come back is given up.
    connect(&m_deps.navigation, &Navigation::activeListIdChanged, this, [this] {
        if (!m_heldNote || m_deps.navigation.activeListId() == TaskList::file(*m_heldNote, QString()).id())
            return;
        releaseHeldNote();
        buildLists();
    });
}

ListReader::~ListReader() = default;

// ---- Observed fields

void ListReader::setLists(QList<TaskList> lists)
{
    assignObserved(*this, m_lists, std::move(lists), &ListReader::listsChanged);
}

void ListReader::setSearchQuery(QString query)
{
    assignObserved(*this, m_searchQuery, std::move(query), &ListReader::searchQueryChanged, sameText);
}

void ListReader::setTagFilter(std::optional<QString> tag)
{
    assignObserved(*this, m_tagFilter, std::move(tag), &ListReader::tagFilterChanged, sameOptionalText);
}

bool ListReader::assignSmartLists(QList<SmartListDefinition> lists)
{
    return assignObserved(*this, m_smartLists, std::move(lists), &ListReader::smartListsChanged);
}

void ListReader::setSmartLists(QList<SmartListDefinition> lists)
{
    assignSmartLists(std::move(lists));
    persistSmartLists();
}

void ListReader::raiseIndexGeneration()
{
    ++m_indexGeneration;
    Q_EMIT indexGenerationChanged();
}

// ---- What the vault side tells

void ListReader::tableChanged(const TaskTable::Diff& diff)
{
    if (diff.isEmpty())
        return;
    if (diff.notesAddedOrRemoved)
        m_noteListsStale = true;
    // Changed-file tracking: the index applies these notes one by one at its next read.
    if (m_taskIndex && m_indexPendingFiles)
        m_indexPendingFiles = TaskTable::changedFiles(diff, std::move(*m_indexPendingFiles), kPendingFilesLimit);
    if (m_badgeTally && m_badgeChangedFiles)
        m_badgeChangedFiles = TaskTable::changedFiles(diff, std::move(*m_badgeChangedFiles), kPendingFilesLimit);
    holdShownNote(diff);
}

void ListReader::clearLists()
{
    m_noteListBuild.reset();
    releaseHeldNote();
    m_writtenHere.clear();
    m_noteListsStale = true;
    setLists({});
}

void ListReader::noteWrittenHere(const QUrl& url)
{
    m_writtenHere.insert(url);
}

void ListReader::holdShownNote(const TaskTable::Diff& diff)
{
    std::optional<QUrl> shown;
    if (const std::optional<QString>& active = m_deps.navigation.activeListId();
        active && active->startsWith(QLatin1String("file:")))
        shown = QUrl(active->sliced(5));
    // A write of this app is told once, by the change it made.
    bool writtenHere = false;
    for (auto it = m_writtenHere.begin(); it != m_writtenHere.end();) {
        if (!diff.changed.contains(*it)) {
            ++it;
            continue;
        }
        writtenHere = writtenHere || (shown && *it == *shown);
        it = m_writtenHere.erase(it);
    }
    if (m_heldNote && (!shown || *shown != *m_heldNote)) {
        releaseHeldNote();
        return;
    }
    if (!shown || !diff.changed.contains(*shown))
        return;
    const auto found = m_sources.table.constFind(*shown);
    const bool hasTasks = found != m_sources.table.cend() && found.value() && !found.value()->isEmpty();
    // Back with tasks; or emptied by this app's own edit, or out of the shown vault: the list follows the table.
    // Lexically: a removed note cannot be resolved on disk.
    const bool inVault = m_sources.vault
        && VaultPath::isBelow(
            QDir::cleanPath(shown->toLocalFile()), QDir::cleanPath(m_sources.vault->path.toLocalFile()));
    if (hasTasks || writtenHere || !inVault) {
        releaseHeldNote();
        return;
    }
    // Another program emptied or removed the shown note: its list stays, with no rows, for a while after each
    // change, as a sync tool or an editor saving in place writes it again.
    if (!m_heldNote) {
        m_heldNote = *shown;
        m_noteListsStale = true;
    }
    m_goneNoteTimer->start(kGoneNoteGrace, [this] {
        releaseHeldNote();
        buildLists();
    });
}

void ListReader::releaseHeldNote()
{
    if (!m_heldNote)
        return;
    m_heldNote.reset();
    m_goneNoteTimer->stop();
    m_noteListsStale = true;
}

bool ListReader::isHeld(const QUrl& url) const
{
    return m_heldNote && *m_heldNote == url;
}

void ListReader::loadSmartLists(const QString& vaultId)
{
    // Loading a vault's smart lists never writes them back. Lists stored in a form that cannot be read are
    // remembered, so the first save keeps them aside instead of replacing them.
    const SmartListLoad loaded = SmartLists::loadAll(vaultId, m_deps.preferences);
    m_smartListsUnreadable = !loaded.mayOverwrite();
    assignSmartLists(loaded.definitions);
    buildLists();
}

void ListReader::dayDidChange()
{
    clearDailyNoteCaches();
    raiseIndexGeneration();
}

void ListReader::clearDailyNoteCaches()
{
    m_dailyNoteSourceCache.reset();
    m_todayURLCache.reset();
}

// ---- Lists and smart lists

QList<TaskList> ListReader::noteLists(const TasksByFile& table, const std::optional<QUrl>& heldNote)
{
    std::vector<const QUrl*> urls;
    urls.reserve(size_t(table.size()));
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.value() && !it.value()->isEmpty())
            urls.push_back(&it.key());
    }
    if (heldNote)
        urls.push_back(&*heldNote);
    // Thousands of notes: their lists are made on every core, a run of notes at a time.
    constexpr qsizetype kNotesPerRun = 512;
    const qsizetype runs = (qsizetype(urls.size()) + kNotesPerRun - 1) / kNotesPerRun;
    std::vector<QList<TaskList>> made(static_cast<size_t>(runs));
    parallelFor(runs, [&](qsizetype run) {
        const qsizetype end = std::min(qsizetype(urls.size()), (run + 1) * kNotesPerRun);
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
    return notes;
}

void ListReader::buildLists()
{
    // The shown lists are the built-in and smart lists, then one list per note: the note lists are kept only
    // there, and taken over from there when the head changes alone.
    const qsizetype oldHead = std::min(m_builtInAndSmartCount, m_lists.size());
    std::optional<QList<TaskList>> rebuiltNotes;
    if (m_noteListsStale) {
        m_noteListsStale = false;
        if (m_deps.noteListExecutor && moreNotesWithTasksThan(m_sources.table, kMainThreadNoteListLimit)) {
            startNoteListBuild();
        } else {
            m_noteListBuild.reset();
            rebuiltNotes = noteLists(m_sources.table, m_heldNote);
        }
    }

    QList<TaskList> lists { TaskList::today(), TaskList::upcoming(), TaskList::inbox() };
    if (m_sources.waiting.tagEnabled || m_sources.waiting.mentionsEnabled || m_sources.waiting.linksEnabled)
        lists.append(TaskList::waiting());
    lists.append(TaskList::completed());
    for (const SmartListDefinition& definition : std::as_const(m_smartLists))
        lists.append(TaskList::custom(definition));
    m_builtInAndSmartCount = lists.size();

    // A note list changes only with the set of notes: when it was not rebuilt, only the head is compared.
    if (rebuiltNotes) {
        lists.reserve(lists.size() + rebuiltNotes->size());
        lists.append(std::move(*rebuiltNotes));
        setLists(std::move(lists));
    } else if (lists.size() != oldHead || !std::equal(lists.cbegin(), lists.cend(), m_lists.cbegin())) {
        lists.reserve(lists.size() + m_lists.size() - oldHead);
        lists.append(m_lists.sliced(oldHead));
        setLists(std::move(lists));
    }

    const std::optional<QString>& active = m_deps.navigation.activeListId();
    if (!active || !listWithId(*active))
        m_deps.navigation.setActiveListId(QStringLiteral("smart.today"));
}

void ListReader::startNoteListBuild()
{
    const quint64 build = ++m_noteListBuildCount;
    m_noteListBuild = build;
    // Shares the blocks and the vault: nothing of a task is copied.
    const TasksByFile table = m_sources.table;
    const std::optional<QUrl> held = m_heldNote;
    const std::optional<Vault> vault = m_sources.vault;
    QPointer<ListReader> self(this);
    m_deps.noteListExecutor([self, build, table, held, vault] {
        QList<TaskList> notes = noteLists(table, held);
        FolderNode tree = buildFolderTree(notes, vault);
        runOnMain([self, build, vault, notes = std::move(notes), tree = std::move(tree)]() mutable {
            if (self)
                self->installNoteLists(build, vault, std::move(notes), std::move(tree));
        });
    });
}

void ListReader::installNoteLists(
    quint64 build, const std::optional<Vault>& vault, QList<TaskList> notes, FolderNode tree)
{
    // Only the newest build, for the vault still shown, is installed: the set of notes and the held note are those
    // it was started with, as any change of them since started another one.
    const bool sameVault = vault && m_sources.vault
        ? vault->id == m_sources.vault->id && vault->path == m_sources.vault->path
        : !vault && !m_sources.vault;
    if (m_noteListBuild != build || !sameVault)
        return;
    m_noteListBuild.reset();
    if (m_noteListsStale) {
        buildLists();
        return;
    }
    const qsizetype head = std::min(m_builtInAndSmartCount, m_lists.size());
    QList<TaskList> lists = m_lists.first(head);
    lists.reserve(head + notes.size());
    lists.append(std::move(notes));
    // The tree goes in first, for the very lists about to be shown: whoever hears of them reads it as made.
    const std::optional<QString> vaultId = m_sources.vault ? std::optional<QString>(m_sources.vault->id) : std::nullopt;
    m_sidebarTreeCache = SidebarTreeCache { vaultId, lists, std::move(tree) };
    setLists(std::move(lists));
}

std::optional<TaskList> ListReader::listWithId(const QString& id) const
{
    const qsizetype head = std::min(m_builtInAndSmartCount, m_lists.size());
    if (id.startsWith(QLatin1String("file:"))) {
        // Straight to the note: its list exists exactly when the note holds tasks.
        const QUrl url(id.sliced(5));
        const auto found = m_sources.table.constFind(url);
        if ((found == m_sources.table.cend() || !found.value() || found.value()->isEmpty()) && !isHeld(url))
            return std::nullopt;
        TaskList list = TaskList::file(url, noteDisplayName(url));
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

ListReader::SmartListsWrite ListReader::persistSmartLists()
{
    SmartListsWrite outcome = SmartListsWrite::Stored;
    if (m_sources.vault) {
        const QString& vaultId = m_sources.vault->id;
        bool mayWrite = true;
        if (m_smartListsUnreadable) {
            // Keep the unreadable value under a key of its own before the first save replaces it.
            const QString key = SmartLists::preferenceKey(vaultId).name();
            const QVariant stored = m_deps.preferences.value(key);
            QString aside = key + QStringLiteral(".unreadable");
            for (int n = 2; m_deps.preferences.contains(aside) && m_deps.preferences.value(aside) != stored; ++n)
                aside = key + QStringLiteral(".unreadable.") + QString::number(n);
            mayWrite = !stored.isValid() || m_deps.preferences.set(aside, stored);
            if (mayWrite) {
                qCWarning(lcAppStateEditing).noquote()
                    << QStringLiteral("Smart lists of vault %1 could not be read; kept them under %2")
                           .arg(log::priv(vaultId), aside);
                m_smartListsUnreadable = false;
                outcome = SmartListsWrite::StoredKeptAside;
            } else {
                qCWarning(lcAppStateEditing).noquote()
                    << QStringLiteral("Smart lists of vault %1 could not be read nor kept aside; not saving over them")
                           .arg(log::priv(vaultId));
            }
        }
        if (!mayWrite || !SmartLists::saveAll(m_smartLists, vaultId, m_deps.preferences))
            outcome = SmartListsWrite::Failed;
    }
    buildLists();
    return outcome;
}

ListReader::SmartListsWrite ListReader::saveSmartList(const SmartListDefinition& definition)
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
        assignSmartLists(previous);
        buildLists();
    } else if (!replaced) {
        m_deps.navigation.selectList(TaskList::custom(definition).id());
    }
    return outcome;
}

ListReader::SmartListsWrite ListReader::deleteSmartList(const QUuid& id)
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

std::optional<TaskList> ListReader::currentList() const
{
    const std::optional<QString>& active = m_deps.navigation.activeListId();
    if (!active)
        return std::nullopt;
    return listWithId(*active);
}

std::optional<TaskItem> ListReader::selectedTask() const
{
    const auto& ref = m_deps.navigation.selection().ref();
    if (!ref)
        return std::nullopt;
    const auto found = m_sources.table.constFind(ref->fileURL);
    if (found == m_sources.table.cend() || !found.value())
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

QList<TaskList> ListReader::builtInLists() const
{
    QList<TaskList> out;
    for (const TaskList& list : m_lists) {
        if (list.kind() != TaskList::Custom && list.kind() != TaskList::File)
            out.append(list);
    }
    return out;
}

QList<TaskList> ListReader::customLists() const
{
    QList<TaskList> out;
    for (const TaskList& list : m_lists) {
        if (list.kind() == TaskList::Custom)
            out.append(list);
    }
    return out;
}

const FolderNode& ListReader::sidebarTree()
{
    const std::optional<QString> vaultId = m_sources.vault ? std::optional<QString>(m_sources.vault->id) : std::nullopt;
    if (!m_sidebarTreeCache || m_sidebarTreeCache->vaultId != vaultId || m_sidebarTreeCache->lists != m_lists)
        m_sidebarTreeCache = SidebarTreeCache { vaultId, m_lists, buildFolderTree(m_lists, m_sources.vault) };
    return m_sidebarTreeCache->tree;
}

int ListReader::openTaskCount(const FolderNode& node)
{
    const TaskIndex& index = currentTaskIndex();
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

QStringList ListReader::smartListFolders() const
{
    if (!m_sources.vault)
        return {};
    QSet<QString> folders;
    for (auto it = m_sources.table.cbegin(); it != m_sources.table.cend(); ++it) {
        const std::optional<QString> relative = vaultRelativePath(it.key(), *m_sources.vault);
        if (!relative)
            continue;
        QStringList parts = relative->split(u'/', Qt::SkipEmptyParts);
        if (parts.size() < 2)
            continue;
        parts.removeLast();
        QString path;
        for (const QString& part : std::as_const(parts)) {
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

// ---- The badge and the derived lists

void ListReader::updateDockBadge()
{
    const qsizetype n = overdueAndDueCount();
    m_deps.dockBadge.setCount(int(std::min<qsizetype>(n, std::numeric_limits<int>::max())));
}

namespace {

// Open, and due (else scheduled) on a day before `today`.
struct Overdue {
    explicit Overdue(const QDate& today)
        : today(TaskBlock::dayNumber(today))
    {
    }
    bool operator()(const TaskBlock& block, int task) const
    {
        if (today == TaskBlock::kNoDay || block.isClosed(task))
            return false;
        const TaskBlock::Day due = block.day(task, TaskBlock::Due);
        const TaskBlock::Day day = due != TaskBlock::kNoDay ? due : block.day(task, TaskBlock::Scheduled);
        return day != TaskBlock::kNoDay && day < today;
    }
    TaskBlock::Day today;
};

// Open, and due today by the list rule.
struct OpenAndDueToday {
    OpenAndDueToday(const std::optional<QUrl>& dailyNoteURL, const QDate& today)
        : dueToday(dailyNoteURL, today)
    {
    }
    bool operator()(const TaskBlock& block, int task) const { return !block.isClosed(task) && dueToday(block, task); }
    ListRules::DueToday dueToday;
};

} // namespace

TaskRows ListReader::selectOverdue(const TaskRows& tasks, const QDate& today)
{
    return tasks.where(Overdue(today));
}

qsizetype ListReader::countOverdue(const TaskRows& tasks, const QDate& today)
{
    return tasks.count(Overdue(today));
}

TaskRows ListReader::selectDueToday(const TaskRows& tasks, const std::optional<QUrl>& dailyNoteURL, const QDate& today)
{
    return tasks.where(OpenAndDueToday(dailyNoteURL, today));
}

qsizetype ListReader::countDueToday(const TaskRows& tasks, const std::optional<QUrl>& dailyNoteURL, const QDate& today)
{
    return tasks.count(OpenAndDueToday(dailyNoteURL, today));
}

std::pair<TaskRows, TaskRows> ListReader::overdueAndDueTasks()
{
    const TaskRows shown = activeTasks();
    const auto daily = todayDailyNoteURL();
    const QDate today = m_deps.clock.today();
    // Both selections in one walk over the shown rows: the badge needs both after every change, and each row's
    // block is read once.
    return memoized<std::pair<TaskRows, TaskRows>>(
        memoKey(QStringLiteral("overdueAndDue"),
            { m_deps.navigation.activeListId().value_or(QString()), m_searchQuery, m_tagFilter.value_or(QString()) }),
        [&] {
            const Overdue overdue(today);
            const OpenAndDueToday dueToday(daily, today);
            std::vector<qsizetype> overdueRows, dueRows;
            for (qsizetype row = 0; row < shown.size(); ++row) {
                const TaskBlock& block = shown.block(row);
                const int task = shown.task(row);
                if (overdue(block, task))
                    overdueRows.push_back(row);
                if (dueToday(block, task))
                    dueRows.push_back(row);
            }
            return std::pair { shown.subset(overdueRows), shown.subset(dueRows) };
        });
}

qsizetype ListReader::overdueAndDueCount()
{
    const TaskRows shown = activeTasks();
    const auto daily = todayDailyNoteURL();
    const QDate today = m_deps.clock.today();
    const QString listKey = memoKey(QStringLiteral("badge"),
        { m_deps.navigation.activeListId().value_or(QString()), m_searchQuery, m_tagFilter.value_or(QString()) });
    const Overdue overdue(today);
    const OpenAndDueToday dueToday(daily, today);
    const auto share = [&](const TaskBlock& block, int task) {
        return qsizetype(overdue(block, task)) + qsizetype(dueToday(block, task));
    };

    // Rows of notes that did not change are the same rows with the same tasks: their shares still hold. Only
    // while the index is up to date with the table (no rebuild awaited): else the rows are counted whole.
    const bool incremental = m_badgeTally && m_badgeChangedFiles && m_indexPendingFiles
        && m_badgeTally->indexInstance == m_indexInstance && m_badgeTally->listKey == listKey
        && m_badgeTally->today == today && m_badgeTally->dailyNoteURL == daily;
    if (incremental) {
        BadgeTally& tally = *m_badgeTally;
        if (m_badgeChangedFiles->isEmpty())
            return tally.total;
        std::vector<const TaskBlock*> changedBlocks;
        for (const QUrl& url : std::as_const(*m_badgeChangedFiles)) {
            tally.total -= tally.byNote.take(url);
            if (const TaskBlockPtr block = m_sources.table.value(url))
                changedBlocks.push_back(block.get());
        }
        m_badgeChangedFiles = QSet<QUrl> {};
        if (changedBlocks.empty())
            return tally.total;
        // Each note of the list is looked up once, by its slot: 1 its rows are counted again, 2 they are not.
        // Only the rows of changed notes read their blocks.
        std::vector<std::uint8_t> verdict;
        for (qsizetype row = 0; row < shown.size(); ++row) {
            const std::uint32_t slot = shown.handle(row).note;
            if (slot >= verdict.size())
                verdict.resize(std::max(size_t(slot) + 1, verdict.size() * 2), 0);
            if (!verdict[slot]) {
                const TaskBlock* block = &shown.blockOfSlot(slot);
                verdict[slot]
                    = std::find(changedBlocks.cbegin(), changedBlocks.cend(), block) != changedBlocks.cend() ? 1 : 2;
            }
            if (verdict[slot] != 1)
                continue;
            const TaskBlock& block = shown.blockOfSlot(slot);
            if (const qsizetype n = share(block, shown.task(row))) {
                tally.byNote[block.url()] += n;
                tally.total += n;
            }
        }
        return tally.total;
    }

    BadgeTally tally;
    tally.indexInstance = m_indexInstance;
    tally.listKey = listKey;
    tally.today = today;
    tally.dailyNoteURL = daily;
    // By note slot first (rows of one note are spread over the list), then by note.
    std::vector<qsizetype> bySlot;
    std::vector<const TaskBlock*> blockOfSlot;
    for (qsizetype row = 0; row < shown.size(); ++row) {
        const TaskBlock& block = shown.block(row);
        const qsizetype n = share(block, shown.task(row));
        if (!n)
            continue;
        const std::uint32_t slot = shown.handle(row).note;
        if (slot >= bySlot.size()) {
            bySlot.resize(size_t(slot) + 1, 0);
            blockOfSlot.resize(size_t(slot) + 1, nullptr);
        }
        bySlot[slot] += n;
        blockOfSlot[slot] = &block;
        tally.total += n;
    }
    for (size_t slot = 0; slot < bySlot.size(); ++slot) {
        if (bySlot[slot])
            tally.byNote[blockOfSlot[slot]->url()] += bySlot[slot];
    }
    m_badgeTally = std::move(tally);
    m_badgeChangedFiles = QSet<QUrl> {};
    return m_badgeTally->total;
}

TaskRows ListReader::overdueTasks()
{
    return overdueAndDueTasks().first;
}

TaskRows ListReader::dueTasks()
{
    return overdueAndDueTasks().second;
}

TaskIndex::Inputs ListReader::indexInputs()
{
    TaskIndex::Inputs inputs;
    inputs.vault = m_sources.vault;
    inputs.dailyNoteURL = todayDailyNoteURL();
    inputs.waiting = WaitingRule { m_sources.waiting, m_sources.peopleNames };
    inputs.day = m_deps.clock.today();
    inputs.smartLists = m_smartLists;
    return inputs;
}

namespace {

// Vaults are the same by id and path; two absent vaults are the same.
bool sameVault(const std::optional<Vault>& a, const std::optional<Vault>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->id == b->id && a->path == b->path;
}

} // namespace

TaskIndex& ListReader::currentTaskIndex()
{
    TaskIndex::Inputs inputs = indexInputs();
    if (m_taskIndex && m_indexPendingFiles && m_taskIndex->inputs() == inputs) {
        // Up to date but for the changed notes; a background build still running is abandoned.
        m_indexBuild.reset();
        applyPendingIndexChanges(*m_taskIndex);
        return *m_taskIndex;
    }
    if (TaskTable::topLevelTaskCount(m_sources.table) <= kMainThreadIndexLimit) {
        m_indexBuild.reset();
        m_taskIndex = std::make_shared<TaskIndex>(m_sources.table, std::move(inputs));
        ++m_indexInstance;
        m_indexPendingFiles = QSet<QUrl> {};
        ++m_derivedVersion;
        return *m_taskIndex;
    }
    // A large vault is indexed in the background; one build per distinct inputs.
    if (!m_indexBuild || !(m_indexBuild->inputs == inputs))
        startIndexBuild(inputs);
    if (m_taskIndex && sameVault(m_taskIndex->inputs().vault, inputs.vault)) {
        // The views keep the previous lists of this vault until the build is installed.
        applyPendingIndexChanges(*m_taskIndex);
        return *m_taskIndex;
    }
    m_taskIndex = std::make_shared<TaskIndex>(TasksByFile {}, std::move(inputs));
    ++m_indexInstance;
    m_indexPendingFiles = std::nullopt;
    ++m_derivedVersion;
    return *m_taskIndex;
}

void ListReader::startIndexBuild(const TaskIndex::Inputs& inputs)
{
    const quint64 generation = ++m_indexBuildCount;
    m_indexBuild = IndexBuild { generation, inputs };
    const TasksByFile snapshot = m_sources.table; // shares the blocks, copies no task
    QPointer<ListReader> self(this);
    auto build = [snapshot, inputs, self, generation] {
        auto index = std::make_shared<TaskIndex>(snapshot, inputs);
        runOnMain([self, generation, snapshot, index] {
            if (self)
                self->installIndexBuild(generation, snapshot, index);
        });
    };
    if (m_indexBuildExecutor)
        m_indexBuildExecutor(std::move(build));
    else
        m_indexBuildPool.start(std::move(build));
}

void ListReader::installIndexBuild(quint64 generation, const TasksByFile& snapshot, std::shared_ptr<TaskIndex> index)
{
    // Only the newest build, for the vault still shown, is installed; every other one is dropped.
    if (!m_indexBuild || m_indexBuild->id != generation || !sameVault(index->inputs().vault, m_sources.vault))
        return;
    m_indexBuild.reset();
    m_taskIndex = std::move(index);
    ++m_indexInstance;
    // The notes that changed while the build ran are applied at the next read (too many: build again).
    m_indexPendingFiles = TaskTable::changedFiles(snapshot, m_sources.table, {}, kPendingFilesLimit);
    ++m_derivedVersion;
    raiseIndexGeneration();
    updateDockBadge();
}

void ListReader::applyPendingIndexChanges(TaskIndex& index)
{
    if (!m_indexPendingFiles || m_indexPendingFiles->isEmpty())
        return;
    // Values read before the update are dropped first: lists nobody holds any more are changed in place
    // instead of copied.
    m_memo.clear();
    index.update(*m_indexPendingFiles, m_sources.table);
    m_indexPendingFiles = QSet<QUrl> {};
    ++m_derivedVersion;
}

namespace {

// The rows of one list: a note list's from the table, the others from the index.
TaskRows rowsOfList(const TaskList& list, const TaskIndex& index, const TasksByFile& table)
{
    switch (list.kind()) {
    case TaskList::File:
        return TaskRows::ofNote(table.value(list.fileURL()));
    case TaskList::Today:
        return index.todayTasks();
    case TaskList::Upcoming:
        return index.upcomingTasks();
    case TaskList::Inbox:
        return index.inboxTasks();
    case TaskList::Waiting:
        return index.waitingTasks();
    case TaskList::Completed:
        return index.completedTasks();
    case TaskList::Custom:
        return list.definition() ? index.customTasks(list.definition()->id) : TaskRows();
    }
    return {};
}

} // namespace

TaskRows ListReader::listTasks(const TaskList& list)
{
    // A note list needs no index: it is not built for one.
    if (list.kind() == TaskList::File)
        return TaskRows::ofNote(m_sources.table.value(list.fileURL()));
    return rowsOfList(list, currentTaskIndex(), m_sources.table);
}

TaskRows ListReader::listTasksFromIndex(const TaskList& list, const TaskIndex& index)
{
    return filterTasks(rowsOfList(list, index, m_sources.table), m_searchQuery, m_tagFilter);
}

QString ListReader::memoKey(const QString& name, const QStringList& parts)
{
    QString key = name;
    for (const QString& part : parts) {
        key += u'|';
        for (const QChar c : part) {
            if (c == u'|' || c == u'\\')
                key += u'\\';
            key += c;
        }
    }
    return key;
}

TaskRows ListReader::activeTasks()
{
    const auto list = currentList();
    if (!list)
        return {};
    const TaskIndex& index = currentTaskIndex();
    return memoized<TaskRows>(
        memoKey(QStringLiteral("active"), { list->id(), m_searchQuery, m_tagFilter.value_or(QString()) }),
        [&] { return listTasksFromIndex(*list, index); });
}

QList<std::pair<QString, int>> ListReader::activeTags(int limit)
{
    const TaskRows shown = activeTasks();
    return memoized<QList<std::pair<QString, int>>>(
        memoKey(QStringLiteral("tags"),
            { QString::number(limit), m_deps.navigation.activeListId().value_or(QString()), m_searchQuery,
                m_tagFilter.value_or(QString()) }),
        [&] { return tagCounts(shown, limit); });
}

std::optional<DailyNoteResolver::Source> ListReader::dailyNoteSource()
{
    if (!m_sources.vault)
        return std::nullopt;
    if (m_dailyNoteSourceCache && m_dailyNoteSourceCache->vaultId == m_sources.vault->id)
        return m_dailyNoteSourceCache->source;
    DailyNoteResolver::Source source = DailyNoteResolver::source(*m_sources.vault, m_deps.preferences);
    m_dailyNoteSourceCache = DailyNoteSourceCache { m_sources.vault->id, source };
    return source;
}

std::optional<QUrl> ListReader::todayDailyNoteURL()
{
    const auto source = dailyNoteSource();
    if (!m_sources.vault || !source)
        return std::nullopt;
    const QDate day = m_deps.clock.today();
    if (m_todayURLCache && m_todayURLCache->vaultId == m_sources.vault->id && m_todayURLCache->source == *source
        && m_todayURLCache->day == day)
        return m_todayURLCache->url;
    const QDateTime moment(day, m_deps.clock.now().toLocalTime().time());
    const QUrl url = DailyNoteResolver::noteURL(*m_sources.vault, *source, moment);
    m_todayURLCache = TodayURLCache { m_sources.vault->id, *source, day, url };
    return url;
}

} // namespace zembra
