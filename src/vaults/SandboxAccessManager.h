#pragma once

#include "platform/Expected.h"
#include "platform/PreferenceKey.h"
#include "vaults/SandboxAccessError.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <type_traits>

namespace zembra {

class Dialogs;
class FolderGrants;
class Preferences;

// Owns the stored grants to Obsidian's registry file (kConfigBookmark) and to each vault folder
// (kVaultBookmarks, vault id -> bookmark bytes), the panels that obtain them, the runners that open access
// around a body of work, and the long-lived access to the selected vault. One instance is made by the
// composition root and shared; tests make their own over fakes.
class SandboxAccessManager : public QObject {
    Q_OBJECT
public:
    static inline const PreferenceKey<QByteArray> kConfigBookmark { "ObsidianConfigBookmark" };
    static inline const PreferenceKey<QVariantMap> kVaultBookmarks { "VaultBookmarks" };

    struct ActiveAccess {
        QString id;
        QUrl url;
    };

    SandboxAccessManager(Preferences& preferences, FolderGrants& grants, Dialogs& dialogs, QObject* parent = nullptr);

    // On the main thread: inserts the id and returns whether it was new. Elsewhere: posts the insertion to the
    // main thread and returns true.
    bool markVaultBroken(const QString& vaultId);
    QSet<QString> vaultsWithBrokenBookmarks() const;

    // True when the registry file is readable where Obsidian keeps it, or a registry grant is stored.
    bool hasConfigAccess() const;
    // The registry file read directly: the first existing candidate location, else the native one.
    static QString registryFilePath();

    // Runs body(path of obsidian.json) with access to it: directly when readable, else through the stored
    // registry grant, whose access is stopped again after the body (also when the body throws).
    template <typename Body>
    auto withConfigAccess(Body&& body) -> Expected<std::invoke_result_t<Body, QString>, SandboxAccessError>
    {
        auto path = beginConfigAccess();
        if (!path)
            return unexpected(path.error());
        if (!path->scoped)
            return body(path->path);
        AccessGuard guard { [this, p = path->path] { endConfigAccess(p); } };
        return body(path->path);
    }

    // Runs body(folder URL) with access to one vault's folder and returns its result. A vault with a stored grant
    // is reached through it: resolved, started (the body does not run when either fails), refreshed when stale,
    // and stopped again after the body, also when the body throws. A vault without a grant whose folder
    // `vaultFolder` can be read (a vault found in Obsidian's registry, the demo vault) needs none: the body runs
    // on that folder. Otherwise `vaultNotFound`. The body's own errors are its result, passed on untouched.
    template <typename Body>
    auto withVaultAccess(const QString& vaultId, const QUrl& vaultFolder, Body&& body)
        -> Expected<std::invoke_result_t<Body, QUrl>, SandboxAccessError>
    {
        using Result = std::invoke_result_t<Body, QUrl>;
        auto access = beginVaultAccess(vaultId, vaultFolder);
        if (!access)
            return unexpected(access.error());
        AccessGuard guard { [this, scoped = access->scoped, url = access->url, vaultId] {
            if (scoped)
                stopAccessingVault(url, vaultId);
        } };
        if constexpr (std::is_void_v<Result>) {
            body(access->url);
            return {};
        } else {
            return body(access->url);
        }
    }

    Expected<QUrl, SandboxAccessError> resolveBookmark(const QByteArray& bookmark);
    void refreshStaleBookmark(const QUrl& url, const QByteArray& bookmark);
    void storeRefreshedBookmark(const QByteArray& bookmark, const QUrl& url);

    // Panels (main thread, modal).
    std::optional<QUrl> requestConfigAccess();
    std::optional<QUrl> chooseFolder(
        const std::optional<QUrl>& startFolder, const std::optional<QString>& vaultName, bool requireObsidianVault);

    // Stores a grant of the folder under the id. Fails, with a sentence, when the grant cannot be made or the
    // preferences cannot be written; the broken flag is cleared only on success.
    Expected<void, QString> saveVaultBookmark(const QUrl& folder, const QString& vaultId);
    void removeVaultBookmark(const QString& vaultId);
    bool hasVaultBookmark(const QString& vaultId) const;
    // The table, or none when it is absent or any value is not bytes.
    std::optional<QMap<QString, QByteArray>> decodeVaultBookmarks() const;

    // Runs body(vault id -> opened folder URL) with access open to every bookmarked vault that resolves and
    // starts; stops all of them after the body (also when it throws).
    template <typename Body> auto withBookmarkedVaults(Body&& body) -> std::invoke_result_t<Body, QMap<QString, QUrl>>
    {
        const QMap<QString, QUrl> opened = openBookmarkedVaults();
        AccessGuard guard { [this, opened] { closeBookmarkedVaults(opened); } };
        return body(opened);
    }

    // Moves the long-lived access to the vault: opens it first, then closes the previous one. None (and the
    // vault marked broken) when it cannot be opened; the previous access then stays.
    std::optional<QUrl> switchLongLivedVaultAccess(const QString& vaultId);
    void stopAccessingVault(const QUrl& folder, const QString& vaultId);
    std::optional<ActiveAccess> activeVaultAccess() const { return m_activeVaultAccess; }

Q_SIGNALS:
    void brokenVaultsChanged();

private:
    struct AccessGuard {
        std::function<void()> stop;
        ~AccessGuard() { stop(); }
    };
    struct ConfigPath {
        QString path;
        bool scoped = false;
    };
    struct VaultFolderAccess {
        QUrl url;
        bool scoped = false;
    };
    Expected<VaultFolderAccess, SandboxAccessError> beginVaultAccess(const QString& vaultId, const QUrl& vaultFolder);
    Expected<ConfigPath, SandboxAccessError> beginConfigAccess();
    void endConfigAccess(const QString& path);
    QMap<QString, QUrl> openBookmarkedVaults();
    void closeBookmarkedVaults(const QMap<QString, QUrl>& opened);
    bool writeVaultBookmarks(const QMap<QString, QByteArray>& table);
    bool removeBroken(const QString& vaultId);
    bool insertBroken(const QString& vaultId);

    Preferences& m_preferences;
    FolderGrants& m_grants;
    Dialogs& m_dialogs;
    QMutex m_bookmarksLock;
    mutable QMutex m_brokenLock;
    QSet<QString> m_brokenVaults;
    std::optional<ActiveAccess> m_activeVaultAccess;
};

} // namespace zembra
