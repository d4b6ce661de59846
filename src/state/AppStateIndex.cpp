// The selected vault's index: cache first, then the indexer's results, each followed by identity
// reconciliation, the system hooks, a cache save and the launcher badge; and the lists read from it.
#include "state/AppState.h"

#include "identity/ParseOutcome.h"
#include "identity/TaskIdentityStore.h"
#include "index/ListRules.h"
#include "index/TaskCache.h"
#include "platform/Clock.h"
#include "platform/DockBadge.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/SearchIndex.h"
#include "platform/SerialQueue.h"
#include "state/SystemHooks.h"
#include "vaults/VaultManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace zembra {

namespace {

QUrl resolvedFolder(const Vault& vault)
{
    const QString local = vault.path.toLocalFile();
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return QUrl::fromLocalFile(QDir::cleanPath(canonical.isEmpty() ? local : canonical));
}

} // namespace

// ---- Starting and stopping

void AppState::stopIndexing()
{
    if (m_indexer) {
        m_indexer->disconnect(this);
        m_indexer->stop();
        // Deleted later: this may run inside one of the indexer's own signals.
        m_indexer.release()->deleteLater();
        Q_EMIT indexerChanged();
    }
    m_availabilityTimer.stop();
    m_deps.identityStore.deactivate();
    SystemHooks& hooks = m_deps.systemHooks;
    m_reconcileQueue->async([&hooks] { hooks.clearSearchIndex(); });
}

void AppState::startIndexing(const Vault& vault)
{
    stopIndexing();
    m_deps.identityStore.activate(vault);
    m_scanToken = m_scanReady->clear();
    m_lastReconciledTasks.clear();
    setVaultUnavailableReason(std::nullopt);

    TasksByFile cached = TaskCache::load(vault);
    const bool fromCache = !cached.isEmpty();
    if (fromCache) {
        setTasksByFile(std::move(cached));
        // A large vault's index is built in the background: started first, it runs while the sidebar's lists
        // are made.
        currentTaskIndex();
        buildLists();
        updateDockBadge();
    }
    setIsLoading(!fromCache);
    setScannedNoteCount(std::nullopt);

    m_indexer = std::make_unique<VaultIndexer>(vault, m_parserSettings, m_options.indexer);
    // Notes the scan finds unchanged keep their cached blocks: held once, and equal by identity.
    m_indexer->setKnownTasks(m_tasksByFile);
    const quint64 generation = ++m_indexerGeneration;
    // Queued: a delivery runs after the current event, and is checked against the indexer still in charge.
    connect(
        m_indexer.get(), &VaultIndexer::tasksByFileChanged, this,
        [this, generation, vault](const TasksByFile& table) { onIndexerTasks(generation, vault, table); },
        Qt::QueuedConnection);
    connect(
        m_indexer.get(), &VaultIndexer::vaultUnavailable, this,
        [this, generation](const QString& reason) { onVaultUnavailable(generation, reason); }, Qt::QueuedConnection);
    Q_EMIT indexerChanged();
    m_indexer->start();
}

void AppState::onIndexerTasks(quint64 generation, const Vault& vault, const TasksByFile& table)
{
    // A delivery of an indexer that was stopped or replaced, or for a vault no longer shown, is dropped: it
    // never reaches the table, the reconciliation or the cache.
    if (generation != m_indexerGeneration || !m_indexer || m_indexer->isStopped() || !m_selectedVault
        || m_selectedVault->id != vault.id) {
        qCDebug(lcVaultIndexer) << "Dropped a result of an indexer no longer in charge";
        return;
    }
    if (!m_indexer->scannedNoteCount() && !m_tasksByFile.isEmpty()) {
        // Before the first scan lands the indexer holds only the notes changed meanwhile: lay them over the
        // cached table instead of replacing it, so a quick edit does not hide (or uncache) every other note.
        TasksByFile merged = m_tasksByFile;
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            merged.insert(it.key(), it.value());
        applyIndexResults(merged, vault);
        return;
    }
    applyIndexResults(table, vault);
}

void AppState::onVaultUnavailable(quint64 generation, const QString& reason)
{
    if (generation != m_indexerGeneration || !m_indexer || !m_selectedVault)
        return;
    // The table stays as it was; the reason shows until the folder is back and indexing restarts.
    setIsLoading(false);
    setVaultUnavailableReason(reason);
    showError(reason);
    if (m_options.availabilityCheckInterval.count() > 0)
        m_availabilityTimer.start();
}

void AppState::checkVaultAvailability()
{
    if (!m_vaultUnavailableReason || !m_selectedVault) {
        m_availabilityTimer.stop();
        return;
    }
    if (!isReadableFolder(m_selectedVault->path.toLocalFile()))
        return;
    m_availabilityTimer.stop();
    startIndexing(*m_selectedVault);
}

// ---- Results

void AppState::applyIndexResults(const TasksByFile& table, const Vault& vault)
{
    const TaskTable::Diff fromShown = TaskTable::diff(m_tasksByFile, table);
    // What the last pass saw is usually what is shown: then the same difference serves both.
    const bool reconciledIsShown
        = m_lastReconciledTasks.isSharedWith(m_tasksByFile) && !m_lastReconciledTasks.isEmpty();

    if (!fromShown.isEmpty()) {
        setTasksByFile(table, &fromShown);
        buildLists();
        updateDockBadge();
    }
    setScannedNoteCount(m_indexer ? m_indexer->scannedNoteCount() : std::nullopt);
    refreshPeopleNames();
    setIsLoading(false);

    TasksByFile changed;
    QList<QUrl> removed;
    if (reconciledIsShown) {
        changed = TaskTable::changedEntries(table, fromShown);
        removed = fromShown.removed;
    } else {
        changed = filesChangedSinceReconcile(table);
        removed = TaskTable::removedNotes(table, m_lastReconciledTasks);
    }
    // The previous table is often held by nothing else now: it goes away on the reconcile queue, so its
    // thousands of entries are not freed on the main thread.
    if (TasksByFile previous = std::exchange(m_lastReconciledTasks, table); !previous.isEmpty())
        m_reconcileQueue->async([previous] { Q_UNUSED(previous) });

    reconcileInBackground(std::move(changed), std::move(removed), isSpotlightIndexingOn(), resolvedFolder(vault));
    m_deps.systemHooks.syncReminders(table);
    m_cacheSaver->save(vault, table);
}

TasksByFile AppState::filesChangedSinceReconcile(const TasksByFile& table) const
{
    return TaskTable::changedEntries(table, m_lastReconciledTasks);
}

void AppState::reconcileInBackground(TasksByFile changed, QList<QUrl> removed, bool searchIndexing, QUrl vaultFolder)
{
    TaskIdentityStore& store = m_deps.identityStore;
    SystemHooks& hooks = m_deps.systemHooks;
    auto ready = m_scanReady;
    const quint64 token = m_scanToken;
    auto passes = m_reconcilePasses;
    QPointer<AppState> self(this);
    m_reconcileQueue->async([=, &store, &hooks] {
        QHash<QUrl, ParseOutcome> outcomes;
        outcomes.reserve(changed.size() + removed.size());
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            outcomes.insert(it.key(), ParseOutcome::parsed(it.value()));
        // A note that lost its last task but still exists keeps its identities.
        for (const QUrl& url : removed) {
            if (!QFileInfo::exists(url.toLocalFile()))
                outcomes.insert(url, ParseOutcome::deleted());
        }
        store.reconcileAll(outcomes);
        ready->setFor(token);
        passes->fetch_add(1);
        if (searchIndexing)
            hooks.updateSearchIndex(changed, removed, vaultFolder, store);
        runOnMain([self] {
            if (self)
                Q_EMIT self->initialScanDidComplete();
        });
    });
}

Preferences& AppState::preferences()
{
    return m_deps.preferences;
}

void AppState::activateWindow()
{
    Q_EMIT activationRequested();
}

QMetaObject::Connection AppState::observeScanComplete(std::function<void()> observer)
{
    return connect(this, &AppState::initialScanDidComplete, this, [observer = std::move(observer)] { observer(); });
}

void AppState::reindexSpotlight()
{
    const bool on = isSpotlightIndexingOn();
    const TasksByFile table = m_tasksByFile;
    if (!m_selectedVault)
        return;
    const QUrl folder = resolvedFolder(*m_selectedVault);
    TaskIdentityStore& store = m_deps.identityStore;
    SystemHooks& hooks = m_deps.systemHooks;
    m_reconcileQueue->async([=, &store, &hooks] {
        hooks.clearSearchIndex();
        if (on)
            hooks.updateSearchIndex(table, {}, folder, store);
    });
}

void AppState::rescheduleNotifications()
{
    m_deps.systemHooks.syncReminders(m_tasksByFile);
}

bool AppState::isSpotlightIndexingOn() const
{
    return m_deps.preferences.get(kSpotlightIndexingEnabled);
}

// ---- The badge and the derived lists

void AppState::updateDockBadge()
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

TaskRows AppState::selectOverdue(const TaskRows& tasks, const QDate& today)
{
    return tasks.where(Overdue(today));
}

qsizetype AppState::countOverdue(const TaskRows& tasks, const QDate& today)
{
    return tasks.count(Overdue(today));
}

TaskRows AppState::selectDueToday(const TaskRows& tasks, const std::optional<QUrl>& dailyNoteURL, const QDate& today)
{
    return tasks.where(OpenAndDueToday(dailyNoteURL, today));
}

qsizetype AppState::countDueToday(const TaskRows& tasks, const std::optional<QUrl>& dailyNoteURL, const QDate& today)
{
    return tasks.count(OpenAndDueToday(dailyNoteURL, today));
}

std::pair<TaskRows, TaskRows> AppState::overdueAndDueTasks()
{
    const TaskRows shown = activeTasks();
    const auto daily = todayDailyNoteURL();
    const QDate today = m_deps.clock.today();
    // Both selections in one walk over the shown rows: the badge needs both after every change, and each row's
    // block is read once.
    return memoized<std::pair<TaskRows, TaskRows>>(
        memoKey(QStringLiteral("overdueAndDue"),
            { m_activeListId.value_or(QString()), m_searchQuery, m_tagFilter.value_or(QString()) }),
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

qsizetype AppState::overdueAndDueCount()
{
    const TaskRows shown = activeTasks();
    const auto daily = todayDailyNoteURL();
    const QDate today = m_deps.clock.today();
    const QString listKey = memoKey(QStringLiteral("badge"),
        { m_activeListId.value_or(QString()), m_searchQuery, m_tagFilter.value_or(QString()) });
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
            if (const TaskBlockPtr block = m_tasksByFile.value(url))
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

TaskRows AppState::overdueTasks()
{
    return overdueAndDueTasks().first;
}

TaskRows AppState::dueTasks()
{
    return overdueAndDueTasks().second;
}

TaskIndex::Inputs AppState::indexInputs()
{
    TaskIndex::Inputs inputs;
    inputs.vault = m_selectedVault;
    inputs.dailyNoteURL = todayDailyNoteURL();
    inputs.waiting = WaitingRule { m_waitingSettings, m_peopleNames };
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

TaskIndex& AppState::currentTaskIndex()
{
    TaskIndex::Inputs inputs = indexInputs();
    if (m_taskIndex && m_indexPendingFiles && m_taskIndex->inputs() == inputs) {
        // Up to date but for the changed notes; a background build still running is abandoned.
        m_indexBuild.reset();
        applyPendingIndexChanges(*m_taskIndex);
        return *m_taskIndex;
    }
    if (TaskTable::topLevelTaskCount(m_tasksByFile) <= kMainThreadIndexLimit) {
        m_indexBuild.reset();
        m_taskIndex = std::make_shared<TaskIndex>(m_tasksByFile, std::move(inputs));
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

void AppState::startIndexBuild(const TaskIndex::Inputs& inputs)
{
    const quint64 generation = ++m_indexBuildCount;
    m_indexBuild = IndexBuild { generation, inputs };
    const TasksByFile snapshot = m_tasksByFile; // shares the blocks, copies no task
    QPointer<AppState> self(this);
    auto build = [snapshot, inputs, self, generation] {
        auto index = std::make_shared<TaskIndex>(snapshot, inputs);
        runOnMain([self, generation, snapshot, index] {
            if (self)
                self->installIndexBuild(generation, snapshot, index);
        });
    };
    if (m_options.indexBuildExecutor)
        m_options.indexBuildExecutor(std::move(build));
    else
        m_indexBuildPool.start(std::move(build));
}

void AppState::installIndexBuild(quint64 generation, const TasksByFile& snapshot, std::shared_ptr<TaskIndex> index)
{
    // Only the newest build, for the vault still shown, is installed; every other one is dropped.
    if (!m_indexBuild || m_indexBuild->id != generation || !sameVault(index->inputs().vault, m_selectedVault))
        return;
    m_indexBuild.reset();
    m_taskIndex = std::move(index);
    ++m_indexInstance;
    // The notes that changed while the build ran are applied at the next read (too many: build again).
    m_indexPendingFiles = TaskTable::changedFiles(snapshot, m_tasksByFile, {}, kPendingFilesLimit);
    ++m_derivedVersion;
    raiseIndexGeneration();
    updateDockBadge();
}

void AppState::applyPendingIndexChanges(TaskIndex& index)
{
    if (!m_indexPendingFiles || m_indexPendingFiles->isEmpty())
        return;
    // Values read before the update are dropped first: lists nobody holds any more are changed in place
    // instead of copied.
    m_memo.clear();
    index.update(*m_indexPendingFiles, m_tasksByFile);
    m_indexPendingFiles = QSet<QUrl> {};
    ++m_derivedVersion;
}

TaskRows AppState::listTasks(const TaskList& list)
{
    if (list.kind() == TaskList::File)
        return TaskRows::ofNote(m_tasksByFile.value(list.fileURL()));
    TaskIndex& index = currentTaskIndex();
    switch (list.kind()) {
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
    case TaskList::File:
        break;
    }
    return {};
}

TaskRows AppState::listTasksFromIndex(const TaskList& list, const TaskIndex& index)
{
    TaskRows rows;
    switch (list.kind()) {
    case TaskList::File:
        rows = TaskRows::ofNote(m_tasksByFile.value(list.fileURL()));
        break;
    case TaskList::Today:
        rows = index.todayTasks();
        break;
    case TaskList::Upcoming:
        rows = index.upcomingTasks();
        break;
    case TaskList::Inbox:
        rows = index.inboxTasks();
        break;
    case TaskList::Waiting:
        rows = index.waitingTasks();
        break;
    case TaskList::Completed:
        rows = index.completedTasks();
        break;
    case TaskList::Custom:
        if (list.definition())
            rows = index.customTasks(list.definition()->id);
        break;
    }
    return filterTasks(rows, m_searchQuery, m_tagFilter);
}

QString AppState::memoKey(const QString& name, const QStringList& parts)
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

TaskRows AppState::activeTasks()
{
    const auto list = currentList();
    if (!list)
        return {};
    const TaskIndex& index = currentTaskIndex();
    return memoized<TaskRows>(
        memoKey(QStringLiteral("active"), { list->id(), m_searchQuery, m_tagFilter.value_or(QString()) }),
        [&] { return listTasksFromIndex(*list, index); });
}

QList<std::pair<QString, int>> AppState::activeTags(int limit)
{
    const TaskRows shown = activeTasks();
    return memoized<QList<std::pair<QString, int>>>(memoKey(QStringLiteral("tags"),
                                                        { QString::number(limit), m_activeListId.value_or(QString()),
                                                            m_searchQuery, m_tagFilter.value_or(QString()) }),
        [&] { return tagCounts(shown, limit); });
}

std::optional<DailyNoteResolver::Source> AppState::dailyNoteSource()
{
    if (!m_selectedVault)
        return std::nullopt;
    if (m_dailyNoteSourceCache && m_dailyNoteSourceCache->vaultId == m_selectedVault->id)
        return m_dailyNoteSourceCache->source;
    DailyNoteResolver::Source source = DailyNoteResolver::source(*m_selectedVault, m_deps.preferences);
    m_dailyNoteSourceCache = DailyNoteSourceCache { m_selectedVault->id, source };
    return source;
}

std::optional<QUrl> AppState::todayDailyNoteURL()
{
    const auto source = dailyNoteSource();
    if (!m_selectedVault || !source)
        return std::nullopt;
    const QDate day = m_deps.clock.today();
    if (m_todayURLCache && m_todayURLCache->vaultId == m_selectedVault->id && m_todayURLCache->source == *source
        && m_todayURLCache->day == day)
        return m_todayURLCache->url;
    const QDateTime moment(day, m_deps.clock.now().toLocalTime().time());
    const QUrl url = DailyNoteResolver::noteURL(*m_selectedVault, *source, moment);
    m_todayURLCache = TodayURLCache { m_selectedVault->id, *source, day, url };
    return url;
}

} // namespace zembra
