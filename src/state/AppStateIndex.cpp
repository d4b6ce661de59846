// The selected vault's index: cache first, then the indexer's results, each followed by identity
// reconciliation, the system hooks, a cache save and the launcher badge.
#include "state/AppState.h"

#include "identity/ParseOutcome.h"
#include "identity/TaskIdentityStore.h"
#include "index/TaskCache.h"
#include "platform/Clock.h"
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
    // A cache still being read for the vault is not shown once it arrives.
    ++m_indexerGeneration;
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
    setScannedNoteCount(std::nullopt);
    const quint64 generation = ++m_indexerGeneration;

    if (!m_options.cacheLoadExecutor) {
        NoteScan::KnownNotes stamps;
        TasksByFile cached = TaskCache::load(vault, &stamps);
        startIndexer(generation, vault, std::move(cached), std::move(stamps));
        return;
    }
    // The cache is read and decoded on a worker; its table arrives in one piece, unless another vault or another
    // start came first.
    setIsLoading(true);
    QPointer<AppState> self(this);
    m_options.cacheLoadExecutor([self, generation, vault] {
        NoteScan::KnownNotes stamps;
        TasksByFile cached = TaskCache::load(vault, &stamps);
        runOnMain([self, generation, vault, cached = std::move(cached), stamps = std::move(stamps)]() mutable {
            if (self && self->m_indexerGeneration == generation && self->m_selectedVault
                && self->m_selectedVault->id == vault.id)
                self->startIndexer(generation, vault, std::move(cached), std::move(stamps));
        });
    });
}

void AppState::startIndexer(quint64 generation, const Vault& vault, TasksByFile cached, NoteScan::KnownNotes stamps)
{
    m_cachedTable = cached;
    m_cachedStamps = stamps;
    const bool fromCache = !cached.isEmpty();
    if (fromCache) {
        setTasksByFile(std::move(cached));
        // A large vault's index is built in the background: started first, it runs while the sidebar's lists
        // are made.
        m_listReader->currentTaskIndex();
        m_listReader->buildLists();
        m_listReader->updateDockBadge();
    }
    setIsLoading(!fromCache);

    VaultIndexer::Options indexerOptions = m_options.indexer;
    if (!indexerOptions.clock)
        indexerOptions.clock = &m_deps.clock;
    m_indexer = std::make_unique<VaultIndexer>(vault, m_parserSettings, indexerOptions);
    // Notes the scan finds unchanged keep their cached blocks: held once, and equal by identity.
    m_indexer->setKnownTasks(m_tasksByFile);
    // Notes whose files show the stamps they were read with are not read again: their blocks are the cached ones.
    if (fromCache || m_tasksByFile.isEmpty())
        m_indexer->setKnownStamps(std::move(stamps));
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
    m_editor->showError(reason);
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
        m_listReader->buildLists();
        m_listReader->updateDockBadge();
    }
    setScannedNoteCount(m_indexer ? m_indexer->scannedNoteCount() : std::nullopt);
    refreshPeopleNames();
    setIsLoading(false);

    TasksByFile changed;
    QList<QUrl> removed;
    TasksByFile unchecked;
    if (reconciledIsShown) {
        changed = TaskTable::changedEntries(table, fromShown);
        removed = fromShown.removed;
    } else if (m_lastReconciledTasks.isEmpty() && !m_options.reconcileCachedNotes && !m_cachedTable.isEmpty()) {
        const TaskTable::Diff fromCache = TaskTable::diff(m_cachedTable, table);
        changed = TaskTable::changedEntries(table, fromCache);
        removed = fromCache.removed;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (!fromCache.changed.contains(it.key()))
                unchecked.insert(it.key(), it.value());
        }
    } else {
        changed = filesChangedSinceReconcile(table);
        removed = TaskTable::removedNotes(table, m_lastReconciledTasks);
    }
    // The previous table is often held by nothing else now: it goes away on the reconcile queue, so its
    // thousands of entries are not freed on the main thread.
    if (TasksByFile previous = std::exchange(m_lastReconciledTasks, table); !previous.isEmpty())
        m_reconcileQueue->async([previous] { Q_UNUSED(previous) });

    reconcileInBackground(
        std::move(changed), std::move(removed), isSpotlightIndexingOn(), resolvedFolder(vault), std::move(unchecked));
    m_deps.systemHooks.syncReminders(table);
    // An unchanged vault leaves its cache file alone. The time of the read alone is no change: stamps it would
    // trust are as safe with the earlier time.
    const NoteScan::KnownNotes stamps = m_indexer ? m_indexer->noteStamps() : NoteScan::KnownNotes {};
    if (!TaskTable::equal(m_cachedTable, table) || stamps.stamps != m_cachedStamps.stamps
        || stamps.parserDigest != m_cachedStamps.parserDigest) {
        m_cacheSaver->save(vault, table, stamps);
        m_cachedTable = table;
        m_cachedStamps = stamps;
    }
}

TasksByFile AppState::filesChangedSinceReconcile(const TasksByFile& table) const
{
    return TaskTable::changedEntries(table, m_lastReconciledTasks);
}

void AppState::reconcileInBackground(
    TasksByFile changed, QList<QUrl> removed, bool searchIndexing, QUrl vaultFolder, TasksByFile unchecked)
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
        for (auto it = unchecked.cbegin(); it != unchecked.cend(); ++it) {
            const std::optional<QString> path = TaskIdentityStore::relativePath(it.key(), vaultFolder);
            if (path && store.idsForPath(*path).isEmpty())
                outcomes.insert(it.key(), ParseOutcome::parsed(it.value()));
        }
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

} // namespace zembra
