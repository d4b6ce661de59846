#pragma once

#include <QString>
#include <optional>

namespace zembra {

// Folders the app owns, and where Obsidian keeps its vault registry on Linux.
// Data lives in $XDG_DATA_HOME/com.quarnel.zembra/ (Cache, Identity, DemoVault); tests redirect every path
// with setDataRootForTesting().
class AppPaths {
public:
    static QString bundleIdentifier() { return QStringLiteral("com.quarnel.zembra"); }

    // $XDG_DATA_HOME/com.quarnel.zembra (created on demand by the callers that write there).
    static QString dataDir();
    static QString cacheDir(); // dataDir()/Cache
    static QString identityDir(); // dataDir()/Identity
    static QString demoVaultDir(); // dataDir()/DemoVault
    // The desktop search index of open tasks, an SQLite database: dataDir()/SearchIndex.sqlite.
    static QString searchIndexFile();
    // Where earlier versions kept the search index (one JSON file): dataDir()/SearchIndex.json.
    static QString obsoleteSearchIndexFile();
    // Per-user state (logs): $XDG_STATE_HOME/com.quarnel.zembra.
    static QString stateDir();
    // The preferences file: $XDG_CONFIG_HOME/com.quarnel.zembra/preferences.json.
    static QString preferencesFile();

    // A vault's id turned into a file name stem, injectively: "%", "/" and "_" are percent-escaped, so "a/b"
    // and "a_b" never share a file. Ids of hex digits, "manual-" + UUID and "demo-vault" stay unchanged.
    static QString vaultFileStem(const QString& vaultId);

    // The first Obsidian registry file that exists: native, Flatpak, then Snap location. None when absent.
    static std::optional<QString> obsidianRegistry();
    // All candidate registry locations, in the order they are tried.
    static QStringList obsidianRegistryCandidates();

    // Redirects dataDir, stateDir, preferencesFile and the home used for the registry under `root`.
    // An empty root restores the real locations.
    static void setRootForTesting(const QString& root);
};

} // namespace zembra
