#pragma once

#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "platform/Expected.h"
#include "platform/PreferenceKey.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

class QObject;

namespace zembra {

class Clock;
class CloudStorage;
class Preferences;
class SandboxAccessManager;

// An Obsidian vault whose folder the app cannot reach yet.
struct PermissionEntry {
    QString id;
    QString name;
    QUrl path;
    friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

// A vault's ".obsidian/daily-notes.json".
struct DailyNotesConfig {
    QString folder;
    QString format;
    std::optional<QString> templatePath;
    friend bool operator==(const DailyNotesConfig&, const DailyNotesConfig&) = default;
};

// Listing a vault's notes fails only as a whole: the folder is missing, not a folder, or unreadable. An empty
// vault is an empty list, never this error, so callers keep what they had when the vault is unreachable.
enum class NoteListingError { Unavailable };
using NoteListing = Expected<QList<Note>, NoteListingError>;

// Which folders of notes the app can work on: Obsidian's registry merged with the folders added by hand
// (kManualEntries), or the demo vault in demo mode; plus listing a vault's notes and reading its
// daily-notes settings. Keeps no state of its own: every call reads the registry and preferences afresh.
// Operations are virtual so tests and callers can replace single steps.
class VaultManager {
public:
    // The folders added by hand: a list of {"id", "name", "path"} maps of strings.
    static inline const PreferenceKey<QVariantList> kManualEntries { "manualVaultEntries" };

    VaultManager(Preferences& preferences, SandboxAccessManager& sandbox, CloudStorage& cloud, const Clock& clock);
    virtual ~VaultManager() = default;

    virtual bool requestObsidianConfigAccess();
    // Registry vaults and hand-added folders, merged and sorted by name (localized, case-insensitive, stable).
    virtual QList<Vault> loadVaults();
    virtual QList<PermissionEntry> vaultsNeedingPermission();
    // True when a folder was chosen and its grant stored.
    virtual bool regrantVaultAccess(const QString& vaultId, const QUrl& folder, const QString& name);
    virtual bool addFolder();
    // Stores the folder's grant and, for a folder the registry does not know, its entry. Adding a folder that
    // already has an entry keeps that entry and its id. Gives the vault id, or why the folder was not added.
    virtual Expected<QString, QString> addManualVault(const QUrl& folder);
    virtual std::optional<std::pair<QString, QUrl>> manualVaultEntry(const QString& vaultId);
    virtual QList<Vault> manualVaults();
    virtual void removeManualVault(const QString& vaultId);
    virtual std::optional<QString> vaultID(const QUrl& folder);

    // Lists and reads the vault's ".md" notes off the calling thread and delivers the result once, on the
    // main thread, while `context` (the requester, an object of the main thread) lives; never after.
    virtual void loadNotes(const Vault& vault, QObject* context, std::function<void(NoteListing)> done);
    // The same, synchronously on the caller's thread (safe on any thread).
    virtual NoteListing listNotes(const Vault& vault) const;
    virtual std::optional<DailyNotesConfig> readObsidianDailyNotesConfig(const Vault& vault) const;
    // The same reading without the debug log, for callers that hold no manager.
    static std::optional<DailyNotesConfig> readDailyNotesConfigFile(const Vault& vault);
    static QString dailyNotesConfigPath(const Vault& vault);

    // The id of the first vault that Obsidian has open, from the registry file at `registryPath`.
    static std::optional<QString> readOpenVaultID(const QString& registryPath);

    // Writes one line to the "zembra.VaultManager" log category (the message is private); when
    // ZEMBRA_VAULT_DEBUG_LOG=1 also to the private log file under the state folder (VaultDebugLog).
    virtual void debugLog(const QString& message) const;
    // The same without a manager.
    static void logLine(const QString& message);

protected:
    bool demoModeEnabled() const;
    QList<QVariantMap> manualEntries() const;
    bool saveManualEntries(const QList<QVariantMap>& entries);

private:
    QList<Vault> registryVaults(const QString& registryPath);
    static NoteListing listNotes(const Vault& vault, CloudStorage& cloud, const Clock& clock,
        const std::function<void(const QString&)>& debugLog);

    Preferences& m_preferences;
    SandboxAccessManager& m_sandbox;
    CloudStorage& m_cloud;
    const Clock& m_clock;
};

// True when the folder can be listed and entered (R_OK and X_OK): what "accessible" means for a vault.
bool isReadableFolder(const QString& path);

} // namespace zembra
