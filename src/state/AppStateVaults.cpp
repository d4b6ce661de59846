// Which vaults are offered, which one is shown, and whether folder access must still be granted.
#include "state/AppState.h"

#include "platform/FileUrl.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "telemetry/PrivacyScrubber.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace zembra {

namespace {

// The id of the vault selected last, selected again at the next start.
const PreferenceKey<QString> kDefaultVault { "defaultVaultId", QString() };

// A folder's path with symbolic links resolved where it exists, standardised either way.
QString resolvedPath(const QUrl& folder)
{
    const QString local = folder.toLocalFile();
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? local : canonical);
}

} // namespace

void AppState::bootstrapVaults()
{
    const bool demoMode = m_deps.preferences.get(kDemoModeEnabled);
    setNeedsObsidianConfigPermission(!demoMode && !m_deps.sandbox.hasConfigAccess());
    loadVaults();
    refreshVaultsNeedingPermission();
    if (m_vaults.isEmpty() && (m_needsObsidianConfigPermission || !m_vaultsNeedingPermission.isEmpty()))
        setShowPermissionSheet(true);
}

void AppState::loadVaults()
{
    const bool demoMode = m_deps.preferences.get(kDemoModeEnabled);
    setVaults(demoMode ? m_deps.demoMode.demoVaults() : m_deps.vaultManager.loadVaults());
    // Paths under a vault folder never leave the machine in reports or events.
    QStringList folders;
    for (const Vault& vault : std::as_const(m_vaults))
        folders << vault.path.toLocalFile();
    PrivacyScrubber::setPrivateFolders(folders);

    auto findById = [this](const QString& id) -> std::optional<Vault> {
        for (const Vault& vault : std::as_const(m_vaults)) {
            if (vault.id == id)
                return vault;
        }
        return std::nullopt;
    };
    std::optional<Vault> chosen;
    if (m_selectedVault)
        chosen = findById(m_selectedVault->id);
    if (!chosen) {
        if (const auto remembered = m_deps.preferences.stored(kDefaultVault))
            chosen = findById(*remembered);
    }
    if (!chosen && !m_vaults.isEmpty())
        chosen = m_vaults.constFirst();

    if (!chosen) {
        stopIndexing();
        clearShownVault();
        return;
    }
    // Also for the vault already shown: every load restarts its index.
    selectVault(*chosen);
}

void AppState::clearShownVault()
{
    setSelectedVault(std::nullopt);
    setTasksByFile({});
    m_lastReconciledTasks.clear();
    m_listReader->clearLists();
    m_navigation->setActiveListId(std::nullopt);
    setVaultUnavailableReason(std::nullopt);
    m_availabilityTimer.stop();
}

void AppState::refreshVaultsNeedingPermission()
{
    setVaultsNeedingPermission(m_deps.vaultManager.vaultsNeedingPermission());
    for (const QString& id : m_deps.sandbox.vaultsWithBrokenBookmarks()) {
        const bool listed = std::any_of(m_vaultsNeedingPermission.cbegin(), m_vaultsNeedingPermission.cend(),
            [&id](const PermissionEntry& entry) { return entry.id == id; });
        if (listed)
            continue;
        PermissionEntry entry;
        if (const auto manual = m_deps.vaultManager.manualVaultEntry(id))
            entry = { id, manual->first, manual->second };
        else
            entry = { id, QStringLiteral("Vault (") + id.left(8) + QStringLiteral("...)"), fileUrl(QDir::homePath()) };
        QList<PermissionEntry> entries = m_vaultsNeedingPermission;
        entries.append(std::move(entry));
        setVaultsNeedingPermission(std::move(entries));
    }
}

void AppState::openVaultAccess(const Vault& vault)
{
    // A folder that can be read as it is needs no stored grant: using it directly must not mark it broken.
    // Only a vault with a grant, or one whose folder cannot be read, goes through the long-lived access.
    if (!m_deps.sandbox.hasVaultBookmark(vault.id) && isReadableFolder(vault.path.toLocalFile()))
        return;
    m_deps.sandbox.switchLongLivedVaultAccess(vault.id);
}

void AppState::selectVault(const Vault& vault)
{
    const bool otherVault = !m_selectedVault || m_selectedVault->id != vault.id || m_selectedVault->path != vault.path;
    openVaultAccess(vault);
    setSelectedVault(vault);
    m_deps.preferences.set(kDefaultVault, vault.id);
    if (otherVault) {
        // Nothing of the previous vault stays on screen (or in reach of an edit) until this one's tasks arrive.
        setTasksByFile({});
        m_lastReconciledTasks.clear();
        setVaultUnavailableReason(std::nullopt);
    }
    refreshPeopleNames();

    m_listReader->loadSmartLists(vault.id);

    startIndexing(vault);
}

void AppState::closePermissionSheetIfResolved()
{
    if (!m_vaultsNeedingPermission.isEmpty())
        return;
    if (m_vaults.isEmpty() && m_needsObsidianConfigPermission)
        return;
    setShowPermissionSheet(false);
}

std::optional<QString> AppState::addManualVault(const QUrl& folder)
{
    // Demo mode ends before the folder is added (the manager answers for the demo vault while it is on); a folder
    // that cannot be added leaves it as it was, with the vaults and the selection.
    const bool wasDemo = m_deps.preferences.get(kDemoModeEnabled);
    const bool wasDemoActive = m_deps.demoMode.isActive();
    if (wasDemo) {
        m_deps.preferences.set(kDemoModeEnabled, false);
        m_deps.demoMode.setActive(false);
    }
    const auto added = m_deps.vaultManager.addManualVault(folder);
    if (!added) {
        qCWarning(lcVaultManager).noquote() << "Folder not added:" << added.error();
        if (wasDemo) {
            m_deps.preferences.set(kDemoModeEnabled, true);
            m_deps.demoMode.setActive(wasDemoActive);
        }
        return added.error();
    }
    loadVaults();

    const QString wanted = resolvedPath(folder);
    for (const Vault& vault : std::as_const(m_vaults)) {
        if (resolvedPath(vault.path) != wanted)
            continue;
        if (!m_selectedVault || m_selectedVault->id != vault.id)
            selectVault(vault);
        break;
    }
    refreshVaultsNeedingPermission();
    closePermissionSheetIfResolved();
    return std::nullopt;
}

void AppState::removeManualVault(const QString& vaultId)
{
    m_deps.vaultManager.removeManualVault(vaultId);
    if (m_selectedVault && m_selectedVault->id == vaultId) {
        stopIndexing();
        clearShownVault();
    }
    loadVaults();
}

} // namespace zembra
