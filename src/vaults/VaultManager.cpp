/*
 * Builds the vault list from Obsidian's registry and from folders added by hand, and reads notes
 * and daily-note settings from a vault. Registry reads run inside withConfigAccess, and folders
 * are tested inside withBookmarkedVaults, because bookmarked access ends when those calls return.
 * A returned Vault therefore carries a URL but no open access. Manual entries are one preference
 * list that is read, changed and rewritten whole, while their bookmarks are kept separately by the
 * sandbox manager under the same ids. Demo mode bypasses the registry in the lookups that test for
 * it.
 */
#include "vaults/VaultManager.h"

#include "platform/Clock.h"
#include "platform/CloudStorage.h"
#include "platform/Concurrency.h"
#include "platform/FileUrl.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"
#include "platform/Preferences.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultDebugLog.h"
#include "vaults/VaultWalker.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <unistd.h>

namespace zembra {

// A directory needs read permission to be listed and execute permission to reach the files in it,
// so both are asked for. An empty path is refused first.
bool isReadableFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir()
        && ::access(QFile::encodeName(path).constData(), R_OK | X_OK) == 0;
}

namespace {
QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Gives none alike for an unreadable file, malformed JSON and a root that is not an object, for
// callers that do not need to tell these apart.
std::optional<QJsonObject> readJsonObject(const QString& path)
{
    const auto bytes = NoteReader::readBytes(path);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = json::parse(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The "vaults" object when it maps every id to an object.
std::optional<QJsonObject> vaultsObject(const QJsonObject& registry)
{
    const QJsonValue vaults = registry.value(QStringLiteral("vaults"));
    if (!vaults.isObject())
        return std::nullopt;
    const QJsonObject object = vaults.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A single bad entry rejects the whole registry and is not skipped: {"a": {}, "b": 5}
        // gives none.
        if (!it.value().isObject())
            return std::nullopt;
    }
    return object;
}

// cleanPath drops a trailing slash first; without it fileName() would return an empty name for
// /v/Notes/ where Notes is wanted.
QString lastComponent(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Follows symbolic links so that two routes to one folder compare equal. canonicalFilePath() is
// empty for a path that does not exist, and then the cleaned original path is used.
QString resolvedStandardPath(const QUrl& folder)
{
    const QString local = folder.toLocalFile();
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? local : canonical);
}
} // namespace

VaultManager::VaultManager(
    Preferences& preferences, SandboxAccessManager& sandbox, CloudStorage& cloud, const Clock& clock)
    : m_preferences(preferences)
    , m_sandbox(sandbox)
    , m_cloud(cloud)
    , m_clock(clock)
{
}

void VaultManager::debugLog(const QString& message) const
{
    logLine(message);
}

// Static so that a background listing can log without holding a pointer to the manager.
void VaultManager::logLine(const QString& message)
{
    qCInfo(lcVaultManager).noquote() << log::priv(message);
    // Read once, on the first call; changing the variable later in the same process has no effect.
    // Only the integer value 1 turns the file on.
    static const bool toFile = qEnvironmentVariableIntValue("ZEMBRA_VAULT_DEBUG_LOG") == 1;
    if (toFile) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        // The result is ignored on purpose of flow: a log file that cannot be written must not
        // stop the work being logged.
        VaultDebugLog::append(VaultDebugLog::defaultPath(),
            (QLatin1Char('[') + stamp + QStringLiteral("] ") + message + QLatin1Char('\n')).toUtf8());
    }
}

bool VaultManager::demoModeEnabled() const
{
    return m_preferences.get(kDemoModeEnabled);
}

// Accepts the list only as a whole. An element that is not a map, or a value in it that is not a
// string, such as {"id": "x", "name": 5}, makes the result empty. Missing keys are allowed here,
// so users of an entry check for the keys they need.
QList<QVariantMap> VaultManager::manualEntries() const
{
    const auto array = m_preferences.stored(kManualEntries);
    if (!array)
        return {};
    QList<QVariantMap> entries;
    for (const QVariant& element : *array) {
        if (element.typeId() != QMetaType::QVariantMap)
            return {};
        const QVariantMap entry = element.toMap();
        for (const QVariant& value : entry) {
            if (value.typeId() != QMetaType::QString)
                return {};
        }
        entries.append(entry);
    }
    return entries;
}

// Replaces the stored list, so callers pass all the entries they want to keep.
bool VaultManager::saveManualEntries(const QList<QVariantMap>& entries)
{
    QVariantList list;
    for (const QVariantMap& entry : entries)
        list.append(entry);
    return m_preferences.set(kManualEntries, list);
}

bool VaultManager::requestObsidianConfigAccess()
{
    return m_sandbox.requestConfigAccess().has_value();
}

// Needs access to registryPath to be open already, which loadVaults() provides. Failures to read
// or parse are logged and give an empty list.
QList<Vault> VaultManager::registryVaults(const QString& registryPath)
{
    debugLog(QStringLiteral("Looking for obsidian.json at: ") + registryPath);
    const auto bytes = NoteReader::readBytes(registryPath);
    if (!bytes) {
        debugLog(QStringLiteral("ERROR: Could not read obsidian.json"));
        return {};
    }
    QJsonParseError error {};
    const QJsonDocument document = json::parse(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        debugLog(QStringLiteral("ERROR: Could not parse obsidian.json as JSON"));
        return {};
    }
    const auto entries = vaultsObject(document.object());
    if (!entries) {
        debugLog(QStringLiteral("ERROR: No 'vaults' key found in obsidian.json"));
        return {};
    }
    debugLog(QStringLiteral("Found %1 vault entries in config").arg(entries->size()));

    // The folder tests run with all usable bookmarks open, since a folder reachable only through
    // its bookmark would fail them otherwise.
    return m_sandbox.withBookmarkedVaults([&](const QMap<QString, QUrl>& bookmarked) {
        QList<Vault> result;
        for (auto it = entries->begin(); it != entries->end(); ++it) {
            const QString id = it.key();
            const QJsonValue path = it.value().toObject().value(QStringLiteral("path"));
            if (!path.isString()) {
                debugLog(QStringLiteral("Skipping vault ") + id + QStringLiteral(": no path"));
                continue;
            }
            QUrl folder = fileUrl(path.toString());
            const QString name = lastComponent(path.toString());
            if (bookmarked.contains(id)) {
                // The bookmark's location replaces the registry path, while the name still comes
                // from the registry path.
                folder = bookmarked.value(id);
                debugLog(QStringLiteral("Using bookmarked path for vault ") + name);
            }
            // The fourth value is true only while nothing has been accepted yet. If the first
            // entry is skipped and the second passes, the second one gets it.
            Vault vault { id, name, folder, result.isEmpty(), false, true };
            const bool isValid = Vault::isObsidianFolder(folder);
            const bool isAccessible = isReadableFolder(folder.toLocalFile());
            // Both tests must pass: a readable folder without Obsidian's configuration is left out
            // here, although manualVaults() would take it.
            if (isValid && isAccessible) {
                result.append(vault);
                debugLog(QStringLiteral("Added vault: ") + name + QStringLiteral(" at ") + folder.toLocalFile());
            } else {
                debugLog(QStringLiteral("Skipping vault ") + name + QStringLiteral(": isValid=") + boolText(isValid)
                    + QStringLiteral(", isAccessible=") + boolText(isAccessible));
            }
        }
        return result;
    });
}

// Merges registry and manual vaults so that each id and each folder shared between the two sources
// appears once, then sorts by name. In demo mode the list is the demo vault alone, or empty if its
// folder is unusable.
QList<Vault> VaultManager::loadVaults()
{
    if (demoModeEnabled()) {
        const QUrl folder = DemoModeManager::demoVaultURL();
        if (Vault::isObsidianFolder(folder) && isReadableFolder(folder.toLocalFile()))
            return { Vault { QStringLiteral("demo"), QStringLiteral("Demo Vault"), folder, true, false, true } };
        return {};
    }

    QList<Vault> obsidian;
    const auto fromRegistry = m_sandbox.withConfigAccess([this](const QString& path) { return registryVaults(path); });
    // Failing to reach the registry is logged and not fatal; manual vaults are still loaded and
    // returned.
    if (fromRegistry)
        obsidian = *fromRegistry;
    else
        debugLog(QStringLiteral("ERROR: No access to obsidian.json - ") + fromRegistry.error().message());

    QList<Vault> manual = manualVaults();

    QSet<QString> obsidianIds;
    for (const Vault& vault : std::as_const(obsidian))
        obsidianIds.insert(vault.id);
    // For an id present in both lists the registry's vault stays. This must come before the folder
    // comparison: a vault in both lists would otherwise put its own folder into manualFolders, and
    // the two removals together would drop both copies.
    manual.removeIf([&](const Vault& vault) { return obsidianIds.contains(vault.id); });
    QSet<QString> manualFolders;
    for (const Vault& vault : std::as_const(manual))
        manualFolders.insert(resolvedStandardPath(vault.path));
    // For one folder under two different ids the manual vault stays. If the registry has id a for
    // /v/Notes and a manual entry has id m for a link to that folder, both resolve to /v/Notes and
    // a is removed.
    obsidian.removeIf([&](const Vault& vault) { return manualFolders.contains(resolvedStandardPath(vault.path)); });

    QList<Vault> merged = obsidian + manual;
    debugLog(QStringLiteral("Total valid vaults: %1 (%2 manual)").arg(merged.size()).arg(manual.size()));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps registry vaults ahead of manual ones when names compare equal, so the
    // order does not vary between loads of the same data.
    std::stable_sort(merged.begin(), merged.end(),
        [&](const Vault& a, const Vault& b) { return collator.compare(a.name, b.name) < 0; });
    return merged;
}

// Loads the folders added by hand. Only being readable is required; whether the folder is an
// Obsidian vault is recorded in the last value of Vault and does not exclude it.
QList<Vault> VaultManager::manualVaults()
{
    const QList<QVariantMap> entries = manualEntries();
    // Returns before withBookmarkedVaults, which would start and stop access to every bookmarked
    // vault for nothing.
    if (entries.isEmpty())
        return {};
    return m_sandbox.withBookmarkedVaults([&](const QMap<QString, QUrl>& bookmarked) {
        QList<Vault> result;
        for (const QVariantMap& entry : entries) {
            const QString idKey = QStringLiteral("id");
            const QString nameKey = QStringLiteral("name");
            const QString pathKey = QStringLiteral("path");
            // An entry lacking one of the three keys is skipped without affecting the others.
            if (!entry.contains(idKey) || !entry.contains(nameKey) || !entry.contains(pathKey))
                continue;
            const QString id = entry.value(idKey).toString();
            const QString name = entry.value(nameKey).toString();
            // The bookmark's location is preferred to the stored path, so a grant given later for
            // another folder takes effect without editing the entry.
            const QUrl folder
                = bookmarked.contains(id) ? bookmarked.value(id) : fileUrl(entry.value(pathKey).toString());
            const Vault vault { id, name, folder, false, true, Vault::isObsidianFolder(folder) };
            if (isReadableFolder(folder.toLocalFile())) {
                result.append(vault);
                debugLog(
                    QStringLiteral("Loaded manual vault: ") + name + QStringLiteral(" at ") + folder.toLocalFile());
            } else {
                debugLog(QStringLiteral("Manual vault not accessible: ") + name + QStringLiteral(" at ")
                    + folder.toLocalFile());
            }
        }
        return result;
    });
}

// Lists registry vaults that can be reached neither through a bookmark nor directly. An unreadable
// or malformed registry gives an empty list, which looks the same to the caller as nothing needing
// permission.
QList<PermissionEntry> VaultManager::vaultsNeedingPermission()
{
    if (demoModeEnabled())
        return {};
    const auto result = m_sandbox.withConfigAccess([this](const QString& registryPath) {
        QList<PermissionEntry> needing;
        const auto registry = readJsonObject(registryPath);
        if (!registry)
            return needing;
        const auto entries = vaultsObject(*registry);
        if (!entries)
            return needing;
        return m_sandbox.withBookmarkedVaults([&](const QMap<QString, QUrl>& bookmarked) {
            for (auto it = entries->begin(); it != entries->end(); ++it) {
                const QJsonObject settings = it.value().toObject();
                const QJsonValue path = settings.value(QStringLiteral("path"));
                if (settings.isEmpty() || !path.isString())
                    continue;
                // The map holds only vaults whose access really started. A vault with a stored
                // bookmark that failed to open is therefore still listed, unless its folder can be
                // read directly.
                if (bookmarked.contains(it.key()) || isReadableFolder(path.toString()))
                    continue;
                needing.append({ it.key(), lastComponent(path.toString()), fileUrl(path.toString()) });
            }
            return needing;
        });
    });
    if (!result) {
        debugLog(QStringLiteral("ERROR getting vaults needing permission: ") + result.error().message());
        return {};
    }
    return *result;
}

// Finds the registry id whose path equals the folder's. The comparison is textual after cleanPath,
// so /v/Notes/ matches /v/Notes, but a symbolic link to the folder does not match.
std::optional<QString> VaultManager::vaultID(const QUrl& folder)
{
    if (demoModeEnabled())
        return QStringLiteral("demo");
    const auto result = m_sandbox.withConfigAccess([&](const QString& registryPath) -> std::optional<QString> {
        const auto registry = readJsonObject(registryPath);
        if (!registry)
            return std::nullopt;
        // Reads the entries without vaultsObject(), so one malformed entry does not hide the
        // others; converting it gives an empty object with no path.
        const QJsonValue vaults = registry->value(QStringLiteral("vaults"));
        if (!vaults.isObject())
            return std::nullopt;
        const QString target = QDir::cleanPath(folder.toLocalFile());
        const QJsonObject entries = vaults.toObject();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const QJsonValue path = it.value().toObject().value(QStringLiteral("path"));
            if (path.isString() && QDir::cleanPath(path.toString()) == target) {
                debugLog(
                    QStringLiteral("Found matching vault ID '") + it.key() + QStringLiteral("' for path: ") + target);
                return it.key();
            }
        }
        debugLog(QStringLiteral("No matching vault found in obsidian.json for path: ") + target);
        return std::nullopt;
    });
    // There are two layers of absence: no result means the registry could not be reached, and an
    // empty value inside means no entry matched. The caller sees none for both, and the log tells
    // them apart.
    if (!result) {
        debugLog(QStringLiteral("ERROR finding vault ID: ") + result.error().message());
        return std::nullopt;
    }
    return *result;
}

// Expects access to the registry to be open. Returns the first entry in key order whose open value
// is the JSON boolean true; a string or number there does not count.
std::optional<QString> VaultManager::readOpenVaultID(const QString& registryPath)
{
    const auto registry = readJsonObject(registryPath);
    if (!registry)
        return std::nullopt;
    const QJsonObject vaults = registry->value(QStringLiteral("vaults")).toObject();
    for (auto it = vaults.begin(); it != vaults.end(); ++it) {
        const QJsonValue open = it.value().toObject().value(QStringLiteral("open"));
        if (open.isBool() && open.toBool())
            return it.key();
    }
    return std::nullopt;
}

// Checks the folder, settles on an id, stores the bookmark, and writes a manual entry only for a
// newly made id. The errors are sentences that can be shown to the user.
Expected<QString, QString> VaultManager::addManualVault(const QUrl& folder)
{
    const QString path = QDir::cleanPath(folder.toLocalFile());
    // Only a folder the app can list becomes a vault; anything else would be an empty vault that never loads.
    const QFileInfo info(path);
    if (!folder.isLocalFile() || !info.exists())
        return unexpected(QStringLiteral("“%1” does not exist.").arg(lastComponent(path)));
    if (!info.isDir())
        return unexpected(QStringLiteral("“%1” is not a folder.").arg(lastComponent(path)));
    if (!isReadableFolder(path))
        return unexpected(QStringLiteral("“%1” cannot be read: permission denied.").arg(lastComponent(path)));
    // An id from the registry is preferred. Such a folder gets a bookmark but no new manual entry,
    // as the registry already lists it.
    std::optional<QString> id = vaultID(folder);
    bool newEntry = false;
    if (!id) {
        // A folder added before keeps its entry and id, so its settings, cache and identities stay attached.
        for (const QVariantMap& entry : manualEntries()) {
            const QVariant entryPath = entry.value(QStringLiteral("path"));
            if (entryPath.isValid() && QDir::cleanPath(entryPath.toString()) == path
                && entry.contains(QStringLiteral("id"))) {
                id = entry.value(QStringLiteral("id")).toString();
                break;
            }
        }
    }
    if (!id) {
        // The prefix tells ids made here from those taken over from the registry, and the random
        // UUID keeps two added folders apart.
        id = QStringLiteral("manual-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        newEntry = true;
    }

    // Stored before the entry, so when the bookmark cannot be kept the function returns with the
    // list of manual entries unchanged.
    const auto saved = m_sandbox.saveVaultBookmark(folder, *id);
    if (!saved)
        return unexpected(saved.error());

    if (newEntry) {
        const QString name = lastComponent(path);
        QList<QVariantMap> entries = manualEntries();
        // An entry that still has exactly this path must lack an id, since the loop above would
        // otherwise have reused it. It is removed so that the path is not listed twice.
        entries.removeIf([&](const QVariantMap& entry) {
            return entry.contains(QStringLiteral("path")) && entry.value(QStringLiteral("path")).toString() == path;
        });
        entries.append(
            { { QStringLiteral("id"), *id }, { QStringLiteral("name"), name }, { QStringLiteral("path"), path } });
        if (!saveManualEntries(entries)) {
            debugLog(QStringLiteral("ERROR: Could not save manual vault entry: ") + name);
            return unexpected(QStringLiteral("The folder could not be added: the settings could not be written."));
        }
        debugLog(QStringLiteral("Saved manual vault entry: ") + name);
    }
    debugLog(QStringLiteral("Manually granted access to vault folder: ") + path + QStringLiteral(" with ID: ") + *id);
    return *id;
}

// Removes both things stored for the vault: its entry and its bookmark. An id with no entry leaves
// the entries as they are and still loses its bookmark.
void VaultManager::removeManualVault(const QString& vaultId)
{
    QList<QVariantMap> entries = manualEntries();
    entries.removeIf([&](const QVariantMap& entry) {
        return entry.contains(QStringLiteral("id")) && entry.value(QStringLiteral("id")).toString() == vaultId;
    });
    saveManualEntries(entries);
    m_sandbox.removeVaultBookmark(vaultId);
    debugLog(QStringLiteral("Removed manual vault: ") + vaultId);
}

// Returns the stored name and path as they are, without opening access or checking that the folder
// exists.
std::optional<std::pair<QString, QUrl>> VaultManager::manualVaultEntry(const QString& vaultId)
{
    for (const QVariantMap& entry : manualEntries()) {
        // The extra contains() matters because a missing id reads as an empty string, which would
        // otherwise match an empty vaultId.
        if (entry.value(QStringLiteral("id")).toString() != vaultId || !entry.contains(QStringLiteral("id")))
            continue;
        // The search ends at the first entry with this id even if it is incomplete; later entries
        // are not tried.
        if (!entry.contains(QStringLiteral("name")) || !entry.contains(QStringLiteral("path")))
            return std::nullopt;
        return std::pair { entry.value(QStringLiteral("name")).toString(),
            fileUrl(entry.value(QStringLiteral("path")).toString()) };
    }
    return std::nullopt;
}

// Lets the user choose the folder again and stores its bookmark under the existing id. A
// successful save replaces the old bookmark and clears the broken mark.
bool VaultManager::regrantVaultAccess(const QString& vaultId, const QUrl& folder, const QString& name)
{
    // A vault with a complete manual entry may be any folder, so only the others must contain
    // Obsidian's configuration.
    const bool requireObsidian = !manualVaultEntry(vaultId).has_value();
    const auto chosen = m_sandbox.chooseFolder(folder, name, requireObsidian);
    if (!chosen)
        return false;
    return m_sandbox.saveVaultBookmark(*chosen, vaultId).hasValue();
}

// False stands for both a cancelled panel and a folder that could not be added.
bool VaultManager::addFolder()
{
    const auto chosen = m_sandbox.chooseFolder(std::nullopt, std::nullopt, false);
    if (!chosen)
        return false;
    return addManualVault(*chosen).hasValue();
}

NoteListing VaultManager::listNotes(const Vault& vault) const
{
    return listNotes(vault, m_cloud, m_clock, [this](const QString& message) { debugLog(message); });
}

// Static, with its services and its log function passed in, so it can run on a background thread
// without the manager. It opens no access itself; the vault folder must already be readable. Paths
// are gathered first and the files read afterwards.
NoteListing VaultManager::listNotes(
    const Vault& vault, CloudStorage& cloud, const Clock& clock, const std::function<void(const QString&)>& debugLog)
{
    const QString root = vault.path.toLocalFile();
    debugLog(QStringLiteral("loadNotes: Starting to load from ") + root);

    QStringList candidates;
    const bool listed = VaultWalker::walk(root, [&](const VaultWalker::Entry& entry) {
        // The suffix test ignores case, so README.MD is listed as well.
        if (entry.kind == VaultWalker::Kind::File && entry.relativePath.endsWith(u".md", Qt::CaseInsensitive))
            candidates.append(entry.absolutePath);
        return true;
    });
    // A failed walk is an error and not an empty list, so the caller can tell a folder that cannot
    // be listed from one without notes.
    if (!listed) {
        debugLog(QStringLiteral("loadNotes: Failed to create enumerator"));
        return unexpected(NoteListingError::Unavailable);
    }
    debugLog(QStringLiteral("loadNotes: Enumerator created, scanning files..."));
    debugLog(QStringLiteral("loadNotes: Found %1 .md files, now parsing...").arg(candidates.size()));

    QList<Note> notes;
    int placeholders = 0;
    for (const QString& path : std::as_const(candidates)) {
        const QUrl url = fileUrl(path);
        // The content is not on disk yet, so the file is not read. A download is requested and a
        // placeholder note takes its place, with the file name as title; a later listing can pick
        // up the real text.
        if (cloud.downloadStatus(path) == CloudDownloadStatus::NotDownloaded) {
            ++placeholders;
            cloud.startDownloading(path);
            Note note;
            note.id = fileUrlString(url);
            note.title = QFileInfo(path).completeBaseName();
            note.content = QStringLiteral("[iCloud - downloading...]");
            note.path = url;
            const QDateTime modified = QFileInfo(path).lastModified().toUTC();
            // Qt gives an invalid date when the file cannot be examined; the clock then supplies
            // one so that the note still has a date.
            note.modifiedDate = modified.isValid() ? modified : clock.now().toUTC();
            notes.append(note);
            continue;
        }
        const auto bytes = NoteReader::readBytes(path);
        // A file that cannot be read, for example because it was deleted after the walk, is left
        // out, and the listing still succeeds. The final count can thus be lower than the number
        // of files found.
        if (!bytes)
            continue;
        const auto text = NoteReader::decode(*bytes);
        // When decoding fails, Latin-1 is used because it maps each byte to a character and cannot
        // fail. The note stays in the list, though some characters may look wrong.
        notes.append(Note(text ? *text : QString::fromLatin1(*bytes), url, clock));
    }
    if (placeholders > 0)
        debugLog(QStringLiteral("loadNotes: %1 iCloud files being downloaded").arg(placeholders));
    debugLog(QStringLiteral("loadNotes: Successfully parsed %1 notes").arg(notes.size()));
    return notes;
}

void VaultManager::loadNotes(const Vault& vault, QObject* context, std::function<void(NoteListing)> done)
{
    // The listing reaches only the platform services, never this manager, which may be gone before it ends.
    CloudStorage& cloud = m_cloud;
    const Clock& clock = m_clock;
    // The vault is captured by value, but the two services by reference, so they must outlive the
    // background work. Using the members directly would capture this.
    runInBackground(
        context, [vault, &cloud, &clock] { return listNotes(vault, cloud, clock, &VaultManager::logLine); },
        std::move(done));
}

// Gives none only when the file cannot be read as a JSON object. Inside a readable file a missing
// key or a value of the wrong type falls back to a default: {"format": 5} gives an empty folder
// and the format YYYY-MM-DD.
std::optional<DailyNotesConfig> VaultManager::readDailyNotesConfigFile(const Vault& vault)
{
    const auto object = readJsonObject(dailyNotesConfigPath(vault));
    if (!object)
        return std::nullopt;
    DailyNotesConfig config;
    const QJsonValue folder = object->value(QStringLiteral("folder"));
    const QJsonValue format = object->value(QStringLiteral("format"));
    const QJsonValue templ = object->value(QStringLiteral("template"));
    config.folder = folder.isString() ? folder.toString() : QString();
    // The default applies only when the value is not a string; an empty string in the file is kept
    // as it is.
    config.format = format.isString() ? format.toString() : QStringLiteral("YYYY-MM-DD");
    if (templ.isString()) {
        const QString trimmed = templ.toString().trimmed();
        // A template of blanks alone counts as no template and leaves templatePath at its initial
        // value.
        if (!trimmed.isEmpty())
            config.templatePath = trimmed;
    }
    return config;
}

QString VaultManager::dailyNotesConfigPath(const Vault& vault)
{
    return vault.path.toLocalFile() + QStringLiteral("/.obsidian/daily-notes.json");
}

std::optional<DailyNotesConfig> VaultManager::readObsidianDailyNotesConfig(const Vault& vault) const
{
    auto config = readDailyNotesConfigFile(vault);
    if (!config)
        debugLog(QStringLiteral("readObsidianDailyNotesConfig: no readable config at ") + dailyNotesConfigPath(vault));
    return config;
}

} // namespace zembra
