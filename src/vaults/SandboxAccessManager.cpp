/*
 * Turns stored bookmarks into open access to the registry file and the vault folders, and keeps
 * those bookmarks current. An opening resolves the bookmark, starts access on the resolved path,
 * then refreshes the bookmark if it is stale; the run-a-body templates in the header call the
 * matching stop. The bookmark table lives in the preferences and is rewritten whole, so each
 * writer holds m_bookmarksLock from read to write. The set of broken vaults is separate state
 * under m_brokenLock, and its change signal is emitted with that lock released.
 */
#include "vaults/SandboxAccessManager.h"

#include "engine/Vault.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "platform/FileUrl.h"
#include "platform/FolderGrants.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "telemetry/DiagnosticLogger.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace zembra {

namespace {
const QString kContext = QStringLiteral("SandboxAccessManager");

void diagnostic(DiagnosticLogger::Level level, const QString& message)
{
    DiagnosticLogger::shared().log(kContext, level, message);
}

// Compares against the thread that owns the application object; without such an object the answer
// is false.
bool onMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

SandboxAccessManager::SandboxAccessManager(
    Preferences& preferences, FolderGrants& grants, Dialogs& dialogs, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_grants(grants)
    , m_dialogs(dialogs)
{
}

// Adds the id to the broken set and signals only for a real change, so a second report of the same
// vault returns false and stays silent.
bool SandboxAccessManager::insertBroken(const QString& vaultId)
{
    bool inserted = false;
    {
        QMutexLocker lock(&m_brokenLock);
        if (!m_brokenVaults.contains(vaultId)) {
            m_brokenVaults.insert(vaultId);
            inserted = true;
        }
    }
    // Emitted after the lock's scope has closed. A directly connected slot may call
    // vaultsWithBrokenBookmarks(), which takes the same non-recursive mutex and would deadlock if
    // it were still held.
    if (inserted)
        Q_EMIT brokenVaultsChanged();
    return inserted;
}

// Counterpart of insertBroken: true, with one signal, only when the id was in the set. The emit
// again waits until the lock is released.
bool SandboxAccessManager::removeBroken(const QString& vaultId)
{
    bool removed = false;
    {
        QMutexLocker lock(&m_brokenLock);
        removed = m_brokenVaults.remove(vaultId);
    }
    if (removed)
        Q_EMIT brokenVaultsChanged();
    return removed;
}

bool SandboxAccessManager::markVaultBroken(const QString& vaultId)
{
    if (onMainThread())
        return insertBroken(vaultId);
    if (auto* app = QCoreApplication::instance()) {
        // The queued call may run after this manager has been destroyed, so it holds a guarded
        // pointer instead of a bare this.
        QPointer<SandboxAccessManager> self(this);
        // The application object is the context, which makes the event loop of its thread run the
        // insertion and therefore emit the signal there.
        QMetaObject::invokeMethod(
            app,
            [self, vaultId] {
                if (self)
                    self->insertBroken(vaultId);
            },
            Qt::QueuedConnection);
    }
    // The insertion is only queued, so whether the id is new is not known yet. Off the main thread
    // callers thus get true even for an id already in the set.
    return true;
}

QSet<QString> SandboxAccessManager::vaultsWithBrokenBookmarks() const
{
    QMutexLocker lock(&m_brokenLock);
    // Returns a copy made under the lock, so the caller can iterate it while other threads go on
    // changing the set.
    return m_brokenVaults;
}

QString SandboxAccessManager::registryFilePath()
{
    if (const auto existing = AppPaths::obsidianRegistry())
        return *existing;
    // constFirst needs a non-empty list, so the candidate list must hold at least one location
    // even when no registry file exists.
    return AppPaths::obsidianRegistryCandidates().constFirst();
}

// A cheap check that does not resolve the stored bookmark. It can therefore say true where
// beginConfigAccess() still fails, for example when the bookmark no longer resolves.
bool SandboxAccessManager::hasConfigAccess() const
{
    const QFileInfo registry(registryFilePath());
    if (registry.isFile() && registry.isReadable())
        return true;
    return m_preferences.stored(kConfigBookmark).has_value();
}

// Finds a way to the registry file and reports in the scoped flag whether access was started.
// withConfigAccess calls endConfigAccess only for a scoped result, so a direct read is never
// paired with a stop.
Expected<SandboxAccessManager::ConfigPath, SandboxAccessError> SandboxAccessManager::beginConfigAccess()
{
    const QString direct = registryFilePath();
    const QFileInfo registry(direct);
    // Direct reading wins even when a bookmark is stored; the bookmark is neither resolved nor
    // refreshed in that case.
    if (registry.isFile() && registry.isReadable())
        return ConfigPath { direct, false };

    const auto bookmark = m_preferences.stored(kConfigBookmark);
    if (!bookmark) {
        qCCritical(lcSandboxAccessManager) << "No bookmark found for Obsidian config";
        return unexpected(SandboxAccessError::bookmarkNotFound());
    }
    const auto url = resolveBookmark(*bookmark);
    if (!url)
        return unexpected(url.error());
    const QString path = url->toLocalFile();
    if (!m_grants.startAccess(path)) {
        qCCritical(lcSandboxAccessManager) << "Failed to start accessing security-scoped resource for config";
        return unexpected(SandboxAccessError::accessDenied());
    }
    qCDebug(lcSandboxAccessManager) << "Started scoped access to Obsidian config";
    // Done only once access has started. A failed refresh is logged and leaves the old bookmark
    // stored, without failing this call.
    refreshStaleBookmark(*url, *bookmark);
    return ConfigPath { path, true };
}

// The stored bookmark decides the route. If the id has one and it fails to resolve or start, that
// error is returned, even when vaultFolder itself could be read directly.
Expected<SandboxAccessManager::VaultFolderAccess, SandboxAccessError> SandboxAccessManager::beginVaultAccess(
    const QString& vaultId, const QUrl& vaultFolder)
{
    const auto table = decodeVaultBookmarks();
    if (!table || !table->contains(vaultId)) {
        // Reached when the table is missing, cannot be decoded, or lacks this id. The URL must be
        // a local file first, since toLocalFile() gives an empty path for other schemes.
        if (vaultFolder.isLocalFile() && isReadableFolder(vaultFolder.toLocalFile()))
            return VaultFolderAccess { vaultFolder, false };
        qCCritical(lcSandboxAccessManager).noquote() << "No bookmark found for vault:" << log::priv(vaultId);
        return unexpected(SandboxAccessError::vaultNotFound(vaultId));
    }
    const QByteArray bookmark = table->value(vaultId);
    const auto url = resolveBookmark(bookmark);
    if (!url)
        return unexpected(url.error());
    if (!m_grants.startAccess(url->toLocalFile())) {
        qCCritical(lcSandboxAccessManager).noquote()
            << "Failed to start accessing security-scoped resource for vault:" << log::priv(vaultId);
        return unexpected(SandboxAccessError::accessDenied());
    }
    qCDebug(lcSandboxAccessManager).noquote() << "Started scoped access to vault:" << log::priv(vaultId);
    refreshStaleBookmark(*url, bookmark);
    // Hands back the URL the bookmark resolved to and not vaultFolder, so the body works on the
    // folder that access was started for, even where the two differ.
    return VaultFolderAccess { *url, true };
}

// Expects the path that beginConfigAccess() returned with scoped set, so that the stop names the
// same path as the start.
void SandboxAccessManager::endConfigAccess(const QString& path)
{
    m_grants.stopAccess(path);
    qCDebug(lcSandboxAccessManager) << "Stopped accessing Obsidian config";
}

// Converts bookmark bytes to a file URL without starting access; the caller must do that before it
// relies on the folder.
Expected<QUrl, SandboxAccessError> SandboxAccessManager::resolveBookmark(const QByteArray& bookmark)
{
    const auto resolved = m_grants.resolve(bookmark);
    if (!resolved) {
        qCCritical(lcSandboxAccessManager).noquote()
            << "Failed to resolve bookmark:" << log::priv(resolved.error().description);
        return unexpected(SandboxAccessError::bookmarkResolutionFailed(resolved.error().description));
    }
    // A stale bookmark still resolves, so this is logged and the URL is returned as usual. The
    // flag is not part of the result, which is why refreshStaleBookmark() resolves the bytes once
    // more.
    if (resolved->stale)
        qCCritical(lcSandboxAccessManager) << "Bookmark is stale, will attempt refresh during access";
    return fileUrl(resolved->path);
}

// Replaces a stale bookmark with a new one for the same location. It returns nothing: bytes that
// are current or do not resolve are left alone, and a failure to make the new bookmark keeps the
// old one in place.
void SandboxAccessManager::refreshStaleBookmark(const QUrl& url, const QByteArray& bookmark)
{
    const auto resolved = m_grants.resolve(bookmark);
    if (!resolved || !resolved->stale)
        return;
    const auto fresh = m_grants.makeBookmark(url.toLocalFile());
    if (!fresh) {
        qCCritical(lcSandboxAccessManager).noquote()
            << "Failed to refresh stale bookmark:" << log::priv(fresh.error().description);
        return;
    }
    storeRefreshedBookmark(*fresh, url);
    qCInfo(lcSandboxAccessManager).noquote()
        << "Successfully refreshed stale bookmark for:" << log::priv(QFileInfo(url.toLocalFile()).fileName());
}

// The caller passes no id, so the entry to replace is found by where it points. The registry
// bookmark is tried first, then the vault table in id order, and the search ends at the first
// match. With a pointing to /v/one and b to /v/two, a refresh for /v/two passes over a and
// overwrites b.
void SandboxAccessManager::storeRefreshedBookmark(const QByteArray& bookmark, const QUrl& url)
{
    const QString target = url.path();
    if (const auto config = m_preferences.stored(kConfigBookmark)) {
        const auto resolved = m_grants.resolve(*config);
        // The resolved path goes through fileUrl() so that both sides are compared as the path of
        // a file URL.
        if (resolved && fileUrl(resolved->path).path() == target) {
            m_preferences.set(kConfigBookmark, bookmark);
            return;
        }
    }
    // Held from reading the table until writing it back, so a vault saved or removed by another
    // thread in between is not lost. decodeVaultBookmarks() takes no lock itself, which is what
    // lets it be called here.
    QMutexLocker lock(&m_bookmarksLock);
    auto table = decodeVaultBookmarks();
    if (!table)
        return;
    for (auto it = table->begin(); it != table->end(); ++it) {
        const auto resolved = m_grants.resolve(it.value());
        // A bookmark that cannot be resolved has no path to compare, so it is passed over and
        // stays in the table unchanged.
        if (!resolved)
            continue;
        if (fileUrl(resolved->path).path() == target) {
            it.value() = bookmark;
            writeVaultBookmarks(*table);
            return;
        }
    }
}

// Asks for the folder but stores a bookmark of the registry file inside it. The URL is returned
// only after the bookmark has been written; a cancelled panel, a wrong folder and a failed write
// all give none.
std::optional<QUrl> SandboxAccessManager::requestConfigAccess()
{
    FolderPanel panel;
    panel.title = QStringLiteral("Grant Access to Obsidian Configuration");
    panel.prompt = QStringLiteral("Grant Access");
    panel.message = QStringLiteral("You're viewing the Obsidian folder. Just click 'Grant Access' to continue.");
    panel.startFolder = QFileInfo(registryFilePath()).absolutePath();
    // Obsidian's folder may sit under a directory such as ~/.config, whose leading dot would
    // otherwise keep it out of view.
    panel.showHiddenFiles = true;
    const auto folder = m_dialogs.chooseFolder(panel);
    if (!folder || folder->isEmpty())
        return std::nullopt;

    const QString file = *folder + QStringLiteral("/obsidian.json");
    // Checked before making a bookmark, so a wrong choice leads to an explanation and leaves any
    // earlier bookmark as it was.
    if (!QFileInfo::exists(file)) {
        m_dialogs.showAlert({ QStringLiteral("Invalid Folder"),
            QStringLiteral("The selected folder doesn't contain obsidian.json. Please select the 'obsidian' folder "
                           "in your configuration folder (~/.config)."),
            Alert::Style::Warning });
        return std::nullopt;
    }
    // The bookmark is for the file and not for the folder, because beginConfigAccess() passes the
    // resolved path straight on as the path of obsidian.json.
    const auto bookmark = m_grants.makeBookmark(file);
    if (!bookmark) {
        qCCritical(lcSandboxAccessManager).noquote()
            << "Error creating config bookmark:" << log::priv(bookmark.error().description);
        return std::nullopt;
    }
    if (!m_preferences.set(kConfigBookmark, *bookmark)) {
        qCCritical(lcSandboxAccessManager) << "Error storing config bookmark: the preferences could not be written";
        return std::nullopt;
    }
    qCInfo(lcSandboxAccessManager) << "Saved bookmark for Obsidian config";
    return fileUrl(file);
}

// Only asks and checks; nothing is stored, so the caller must pass the result to
// saveVaultBookmark() to keep the access. A vault name changes the wording of the panel but does
// not restrict which folder can be picked.
std::optional<QUrl> SandboxAccessManager::chooseFolder(
    const std::optional<QUrl>& startFolder, const std::optional<QString>& vaultName, bool requireObsidianVault)
{
    FolderPanel panel;
    if (vaultName) {
        panel.title = QStringLiteral("Grant Access to: ") + *vaultName;
        panel.message = QStringLiteral("Click 'Grant Access' to allow access to this vault folder.");
    } else {
        panel.title = QStringLiteral("Choose a Folder");
        panel.message = QStringLiteral("Choose your Obsidian vault or any folder of Markdown files.");
    }
    panel.prompt = QStringLiteral("Grant Access");
    if (startFolder)
        panel.startFolder = startFolder->toLocalFile();
    const auto folder = m_dialogs.chooseFolder(panel);
    if (!folder || folder->isEmpty())
        return std::nullopt;
    const QUrl url = fileUrl(*folder);
    // Without requireObsidianVault any chosen folder is accepted, which is how plain folders of
    // Markdown files get in.
    if (requireObsidianVault && !Vault::isObsidianFolder(url)) {
        m_dialogs.showAlert({ QStringLiteral("Not an Obsidian Vault"),
            QStringLiteral("The selected folder \"") + QFileInfo(*folder).fileName()
                + QStringLiteral("\" doesn't contain a .obsidian configuration folder. Please choose the vault folder "
                                 "itself — not a parent folder. Open the vault in Obsidian first if it hasn't been "
                                 "opened yet."),
            Alert::Style::Warning });
        return std::nullopt;
    }
    return url;
}

// Takes no lock, so code that changes the table must already hold m_bookmarksLock around this read
// and the later write.
std::optional<QMap<QString, QByteArray>> SandboxAccessManager::decodeVaultBookmarks() const
{
    const auto map = m_preferences.stored(kVaultBookmarks);
    if (!map)
        return std::nullopt;
    QMap<QString, QByteArray> table;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        // One value of another type makes the whole table unusable here; no partial table is
        // returned.
        if (it.value().typeId() != QMetaType::QByteArray)
            return std::nullopt;
        table.insert(it.key(), it.value().toByteArray());
    }
    return table;
}

// Overwrites the complete stored map, so the argument must contain the entries to keep as well as
// the changed one. Callers hold m_bookmarksLock.
bool SandboxAccessManager::writeVaultBookmarks(const QMap<QString, QByteArray>& table)
{
    QVariantMap map;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        map.insert(it.key(), it.value());
    return m_preferences.set(kVaultBookmarks, map);
}

Expected<void, QString> SandboxAccessManager::saveVaultBookmark(const QUrl& folder, const QString& vaultId)
{
    // Made before the lock is taken, so other writers do not wait for it and a failure leaves the
    // table untouched.
    const auto bookmark = m_grants.makeBookmark(folder.toLocalFile());
    if (!bookmark) {
        qCCritical(lcSandboxAccessManager).noquote()
            << "Error creating vault bookmark:" << log::priv(bookmark.error().description);
        return unexpected(bookmark.error().description);
    }
    {
        QMutexLocker lock(&m_bookmarksLock);
        // Before the first save there is no stored table, so the new entry starts from an empty
        // one.
        QMap<QString, QByteArray> table = decodeVaultBookmarks().value_or(QMap<QString, QByteArray> {});
        // An id already present gets its bookmark replaced, which is how granting access again
        // takes effect.
        table.insert(vaultId, *bookmark);
        if (!writeVaultBookmarks(table)) {
            qCCritical(lcSandboxAccessManager).noquote()
                << "Error storing vault bookmark for:" << vaultId << "- the preferences could not be written";
            return unexpected(QStringLiteral("The permission for this folder could not be saved."));
        }
    }
    // Called after the table lock is released, because it may emit a signal whose slots could come
    // back to save or remove a bookmark and would then block on that lock.
    removeBroken(vaultId);
    qCInfo(lcSandboxAccessManager).noquote() << "Saved bookmark for vault:" << log::priv(vaultId);
    return {};
}

void SandboxAccessManager::removeVaultBookmark(const QString& vaultId)
{
    {
        QMutexLocker lock(&m_bookmarksLock);
        QMap<QString, QByteArray> table = decodeVaultBookmarks().value_or(QMap<QString, QByteArray> {});
        // An unknown id removes nothing, and the table is then written back with the same entries.
        table.remove(vaultId);
        if (!writeVaultBookmarks(table))
            qCCritical(lcSandboxAccessManager)
                << "Error writing the vault bookmarks: the preferences could not be written";
    }
    removeBroken(vaultId);
    qCInfo(lcSandboxAccessManager).noquote() << "Removed bookmark for vault:" << log::priv(vaultId);
}

// Tells only that bytes are stored for the id. They may still fail to resolve or to start, so this
// is no promise of access.
bool SandboxAccessManager::hasVaultBookmark(const QString& vaultId) const
{
    const auto table = decodeVaultBookmarks();
    return table && table->contains(vaultId);
}

// Starts access for each bookmark it can and returns just those ids with their resolved URLs. One
// failing vault is marked broken and skipped, so the others still open. The caller owes
// closeBookmarkedVaults() the same map, or the accesses stay open.
QMap<QString, QUrl> SandboxAccessManager::openBookmarkedVaults()
{
    QMap<QString, QUrl> opened;
    const auto table = decodeVaultBookmarks();
    if (!table)
        return opened;
    for (auto it = table->cbegin(); it != table->cend(); ++it) {
        const QString& id = it.key();
        const auto url = resolveBookmark(it.value());
        if (!url) {
            const QString description = url.error().message();
            qCCritical(lcSandboxAccessManager).noquote()
                << QStringLiteral("Failed to resolve bookmark for vault %1: %2").arg(id, description);
            diagnostic(DiagnosticLogger::Level::Warning,
                QStringLiteral("resolveBookmark failed for vault ") + id + QStringLiteral(": ") + description);
            // Logged only when the mark is reported as new, which spares the log a repeat on later
            // calls from the main thread.
            if (markVaultBroken(id))
                qCInfo(lcSandboxAccessManager).noquote() << "Marked vault as needing re-grant:" << id;
            continue;
        }
        const QString path = url->toLocalFile();
        // The second call is a single retry: && evaluates it only when the first returned false.
        // At most one start succeeds per vault, so one stop balances it.
        if (!m_grants.startAccess(path) && !m_grants.startAccess(path)) {
            qCCritical(lcSandboxAccessManager).noquote() << "Failed to start access for vault:" << log::priv(id);
            diagnostic(DiagnosticLogger::Level::Warning,
                QStringLiteral("startAccessingSecurityScopedResource failed (after retry) for vault ") + id
                    + QStringLiteral(" — marking broken"));
            markVaultBroken(id);
            continue;
        }
        // Entered only after a successful start, so the closing loop never stops a vault that was
        // not opened.
        opened.insert(id, *url);
        qCDebug(lcSandboxAccessManager).noquote() << "Started scoped access to vault:" << log::priv(id);
        diagnostic(DiagnosticLogger::Level::Debug, QStringLiteral("Scoped access started for vault ") + id);
        // May rewrite the stored table while this loop is running. That is harmless to the
        // iterator, since the loop walks its own decoded copy.
        refreshStaleBookmark(*url, it.value());
    }
    return opened;
}

// Stops once per entry, matching the one successful start that openBookmarkedVaults() made for it.
void SandboxAccessManager::closeBookmarkedVaults(const QMap<QString, QUrl>& opened)
{
    for (auto it = opened.cbegin(); it != opened.cend(); ++it)
        stopAccessingVault(it.value(), it.key());
}

void SandboxAccessManager::stopAccessingVault(const QUrl& folder, const QString& vaultId)
{
    m_grants.stopAccess(folder.toLocalFile());
    qCDebug(lcSandboxAccessManager).noquote() << "Stopped accessing vault:" << log::priv(vaultId);
}

// Opens the new vault before letting go of the old one, so each early return leaves
// m_activeVaultAccess and its access as they were. Success replaces the record; the access then
// stays open until the next successful switch.
std::optional<QUrl> SandboxAccessManager::switchLongLivedVaultAccess(const QString& vaultId)
{
    // A copy, needed for the stop further down, where the previous URL must still be known.
    const auto previous = m_activeVaultAccess;
    qCInfo(lcSandboxAccessManager).noquote() << QStringLiteral("Starting long-lived vault access: %1 → %2")
                                                    .arg(previous ? previous->id : QStringLiteral("(none)"), vaultId);

    auto markBroken = [this, &vaultId] {
        if (markVaultBroken(vaultId))
            qCInfo(lcSandboxAccessManager).noquote() << "Marked vault as needing re-grant:" << vaultId;
    };

    const auto table = decodeVaultBookmarks();
    // Unlike beginVaultAccess(), this has no fallback to a folder that is readable anyway: an id
    // without a bookmark is marked broken.
    if (!table || !table->contains(vaultId)) {
        qCCritical(lcSandboxAccessManager).noquote()
            << QStringLiteral("No bookmark found for vault: %1 — keeping previous vault access intact").arg(vaultId);
        diagnostic(DiagnosticLogger::Level::Warning, QStringLiteral("No bookmark stored for vault ") + vaultId);
        markBroken();
        return std::nullopt;
    }
    const QByteArray bookmark = table->value(vaultId);
    const auto url = resolveBookmark(bookmark);
    if (!url) {
        const QString description = url.error().message();
        qCCritical(lcSandboxAccessManager).noquote()
            << QStringLiteral("Failed to resolve bookmark for vault %1: %2").arg(vaultId, description);
        diagnostic(DiagnosticLogger::Level::Error,
            QStringLiteral("resolveBookmark failed for vault ") + vaultId + QStringLiteral(": ") + description);
        markBroken();
        return std::nullopt;
    }
    const QString path = url->toLocalFile();
    // Same single retry as in openBookmarkedVaults(): the second start runs only if the first
    // failed, so success leaves exactly one start to balance.
    if (!m_grants.startAccess(path) && !m_grants.startAccess(path)) {
        qCCritical(lcSandboxAccessManager).noquote()
            << QStringLiteral("Failed to start security-scoped access for vault: %1 at %2 — keeping previous vault "
                              "access intact")
                   .arg(vaultId, path);
        diagnostic(DiagnosticLogger::Level::Error,
            QStringLiteral("startAccessingSecurityScopedResource failed (after retry) for vault ") + vaultId
                + QStringLiteral(" — marking broken"));
        markBroken();
        return std::nullopt;
    }
    // From here on nothing can fail the switch, so the old access can be given up. On the first
    // switch there is none to stop.
    if (previous) {
        m_grants.stopAccess(previous->url.toLocalFile());
        qCInfo(lcSandboxAccessManager).noquote() << "Stopped long-lived access to vault:" << previous->id;
    }
    m_activeVaultAccess = ActiveAccess { vaultId, *url };
    // A vault marked broken earlier, perhaps before the user granted access again, has just
    // opened, so its mark no longer holds.
    if (removeBroken(vaultId))
        qCInfo(lcSandboxAccessManager).noquote() << "Cleared broken-bookmark flag for vault:" << vaultId;
    qCInfo(lcSandboxAccessManager).noquote()
        << QStringLiteral("Started long-lived access to vault %1 at %2").arg(vaultId, path);
    diagnostic(DiagnosticLogger::Level::Info, QStringLiteral("Long-lived access started for vault ") + vaultId);
    refreshStaleBookmark(*url, bookmark);
    return *url;
}

} // namespace zembra
