/*
 * Builds the paths of the app's own folders and files and looks for Obsidian's registry file.
 * Public path methods read the shared test root through root() on each call: empty leads to the
 * XDG variables and the home folder, anything else puts the path under that root. A mutex guards
 * the root, so it may be changed while other threads ask for paths. Apart from the registry
 * lookup, which checks whether files exist, the methods only compose strings and create nothing on
 * disk.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

namespace zembra {

namespace {
    QMutex g_mutex;
    QString g_root;

    // Returns a copy made under the lock. Callers take it once per path, so a change of root
    // halfway cannot mix two roots in one result.
    QString root()
    {
        QMutexLocker lock(&g_mutex);
        return g_root;
    }

    QString xdg(const char* variable, const QString& fallbackUnderHome)
    {
        // A relative value is ignored like an unset one, as the XDG specification asks; otherwise
        // the path would depend on the working directory.
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty() && QDir::isAbsolutePath(value))
            return value;
        return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
    }
}

void AppPaths::setRootForTesting(const QString& r)
{
    QMutexLocker lock(&g_mutex);
    g_root = r;
}

QString AppPaths::dataDir()
{
    // With the root "/tmp/t" this gives "/tmp/t/data/com.quarnel.zembra", and the XDG variables
    // are not consulted.
    const QString r = root();
    if (!r.isEmpty())
        return r + QStringLiteral("/data/") + bundleIdentifier();
    return xdg("XDG_DATA_HOME", QStringLiteral(".local/share")) + QLatin1Char('/') + bundleIdentifier();
}

QString AppPaths::cacheDir() { return dataDir() + QStringLiteral("/Cache"); }
QString AppPaths::identityDir() { return dataDir() + QStringLiteral("/Identity"); }
QString AppPaths::demoVaultDir() { return dataDir() + QStringLiteral("/DemoVault"); }
QString AppPaths::searchIndexFile() { return dataDir() + QStringLiteral("/SearchIndex.sqlite"); }
QString AppPaths::obsoleteSearchIndexFile() { return dataDir() + QStringLiteral("/SearchIndex.json"); }

QString AppPaths::stateDir()
{
    const QString r = root();
    if (!r.isEmpty())
        return r + QStringLiteral("/state/") + bundleIdentifier();
    return xdg("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') + bundleIdentifier();
}

QString AppPaths::preferencesFile()
{
    const QString r = root();
    if (!r.isEmpty())
        return r + QStringLiteral("/config/") + bundleIdentifier() + QStringLiteral("/preferences.json");
    return xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') + bundleIdentifier()
        + QStringLiteral("/preferences.json");
}

QString AppPaths::vaultFileStem(const QString& vaultId)
{
    // Escaping "%" itself keeps the mapping reversible: "a/b" becomes "a%2Fb", while an id that
    // already reads "a%2Fb" becomes "a%252Fb". An empty id gives an empty stem.
    QString stem;
    stem.reserve(vaultId.size());
    for (QChar c : vaultId) {
        switch (c.unicode()) {
        case u'%':
            stem += QStringLiteral("%25");
            break;
        case u'/':
            stem += QStringLiteral("%2F");
            break;
        case u'_':
            stem += QStringLiteral("%5F");
            break;
        // A Linux file name cannot contain a NUL character.
        case u'\0':
            stem += QStringLiteral("%00");
            break;
        default:
            stem += c;
        }
    }
    // "." and ".." are not file names of their own.
    if (stem == QLatin1String(".") || stem == QLatin1String(".."))
        stem.replace(QLatin1Char('.'), QStringLiteral("%2E"));
    return stem;
}

QStringList AppPaths::obsidianRegistryCandidates()
{
    const QString r = root();
    const QString home = r.isEmpty() ? QDir::homePath() : r + QStringLiteral("/home");
    // XDG_CONFIG_HOME moves only the native location. The Flatpak and Snap ones hang off the home
    // folder whatever it says, and a test root replaces both bases.
    const QString config = r.isEmpty() ? xdg("XDG_CONFIG_HOME", QStringLiteral(".config")) : home + QStringLiteral("/.config");
    return {
        config + QStringLiteral("/obsidian/obsidian.json"),
        home + QStringLiteral("/.var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json"),
        home + QStringLiteral("/snap/obsidian/current/.config/obsidian/obsidian.json"),
    };
}

std::optional<QString> AppPaths::obsidianRegistry()
{
    for (const QString& candidate : obsidianRegistryCandidates()) {
        // isFile() rejects a directory of that name and follows symbolic links, so the search goes
        // on until a real file turns up.
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

} // namespace zembra
