/*
 * Turns notes of a vault into lists named by their vault-relative path, and looks them up by id or
 * by text. allLists collects candidate files in one hop to the main thread, and listsOf then
 * names, checks, deduplicates and sorts them on the calling thread. The other queries start from
 * allLists, so each call gathers afresh. isValidListPath decides which paths may stand for a list,
 * and listsOf applies it to every new id.
 */
#include "system/ListEntity.h"

#include "engine/TaskLine.h"
#include "identity/TaskIdentityStore.h"
#include "index/DailyNoteResolver.h"
#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "platform/VaultPath.h"
#include "state/IntentAppServices.h"
#include "system/IntentContext.h"
#include "system/MainThread.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <algorithm>

namespace zembra {

namespace {

bool hasMarkdownExtension(QStringView path)
{
    // Without a slash the index is -1 and the slice starts at 0. The dot is sought in the last
    // part only, so "a.md/b" does not count.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = path.sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && name.sliced(dot + 1).compare(u"md", Qt::CaseInsensitive) == 0;
}

QString fileNameOf(const QUrl& file)
{
    return file.fileName();
}

// The vault folder with its links resolved.
QUrl resolvedRoot(const QUrl& folder)
{
    const QString local = folder.toLocalFile();
    // canonicalFilePath is empty for a folder that does not exist; its plain path is used then.
    const QString canonical = QFileInfo(local).canonicalFilePath();
    return fileUrl(QDir::cleanPath(canonical.isEmpty() ? local : canonical));
}

} // namespace

QCollator localizedCollator(bool numeric)
{
    const QLocale locale
        = QLocale().language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(numeric);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

ListEntity ListEntity::make(const QUrl& file, const QUrl& vaultRoot)
{
    ListEntity list;
    list.id = TaskIdentityStore::relativePath(file, vaultRoot).value_or(fileNameOf(file));
    // Only the last extension goes: "v1.2.md" is named "v1.2".
    list.name = QFileInfo(fileNameOf(file)).completeBaseName();
    list.path = list.id;
    return list;
}

QString ListEntity::subtitle() const
{
    // "Projects/Work.md" has its last slash at 8, which gives "Projects".
    const qsizetype slash = id.lastIndexOf(u'/');
    return slash < 0 ? QString() : id.first(slash);
}

QJsonObject ListEntity::toJson() const
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("path"), path } };
}

ListEntity ListEntity::fromJson(const QJsonObject& object)
{
    // A missing key, or one that holds no string, reads as an empty string; the path is not
    // checked here.
    return { object.value(QStringLiteral("id")).toString(), object.value(QStringLiteral("name")).toString(),
        object.value(QStringLiteral("path")).toString() };
}

std::optional<QUrl> isValidListPath(const QUrl& vaultRoot, const QString& listPath)
{
    if (holdsControlCharacter(listPath))
        return std::nullopt;
    // The split keeps empty parts, so "a//b.md" yields "a", "" and "b.md" and is refused for the
    // middle one.
    for (const QStringView part : QStringView(listPath).split(u'/')) {
        if (part.isEmpty() || part == u".." || part.startsWith(u'.'))
            return std::nullopt;
    }
    if (!hasMarkdownExtension(listPath) || !vaultRoot.isLocalFile())
        return std::nullopt;
    const VaultPath vault = VaultPath::fromUrl(vaultRoot);
    // The extension is tested again on the resolved path, so a link "a.md" that leads to "b.txt"
    // is refused.
    const std::optional<QString> resolved = vault.resolvedInside(listPath);
    if (!resolved || !hasMarkdownExtension(*resolved))
        return std::nullopt;
    return fileUrl(vault.absolutePath(listPath));
}

QList<ListEntity> ListEntityQuery::listsOf(const QList<QUrl>& candidates, const QUrl& vaultFolder)
{
    // Ids are formed and checked against the same resolved root, so both steps agree on where the
    // vault begins.
    const QUrl root = resolvedRoot(vaultFolder);
    QList<ListEntity> lists;
    lists.reserve(candidates.size());
    QSet<QString> taken;
    for (const QUrl& candidate : candidates) {
        ListEntity list = ListEntity::make(candidate, root);
        // The first candidate with an id wins. This is what lets allLists add the inbox and daily
        // note without looking whether they are there already.
        if (taken.contains(list.id) || !isValidListPath(root, list.id))
            continue;
        taken.insert(list.id);
        lists.append(std::move(list));
    }
    const QCollator collator = localizedCollator(true);
    // "Week 2.md" comes before "Week 10.md". Ids that collate as equal, such as those differing
    // only in letter case, keep their candidate order.
    std::stable_sort(lists.begin(), lists.end(),
        [&collator](const ListEntity& a, const ListEntity& b) { return collator.compare(a.id, b.id) < 0; });
    return lists;
}

QList<ListEntity> ListEntityQuery::allLists() const
{
    // Waits on the calling thread before the hop, so the table read below already holds the first
    // scan's notes.
    m_context.waitForInitialScan();
    struct Read {
        QList<QUrl> candidates;
        std::optional<QUrl> folder;
    };
    IntentAppServices& app = m_context.app();
    const Clock& clock = m_context.clock();
    // Everything taken from the app is copied out in a single hop, so vault, tasks and preferences
    // belong to the same moment.
    const Read read = callOnMain([&app, &clock] {
        Read r;
        const std::optional<Vault> vault = app.selectedVault();
        if (!vault)
            return r;
        r.folder = vault->path;
        r.candidates = app.tasksByFile().keys();
        const QUrl root = resolvedRoot(vault->path);
        r.candidates.append(fileUrl(root.toLocalFile() + QStringLiteral("/Inbox.md")));
        r.candidates.append(
            DailyNoteResolver::noteURL(*vault, DailyNoteResolver::source(*vault, app.preferences()), clock.now()));
        return r;
    });
    // The folder stays unset only when no vault is selected.
    if (!read.folder)
        return {};
    return listsOf(read.candidates, *read.folder);
}

QList<ListEntity> ListEntityQuery::withIds(const QList<ListEntity>& lists, const QStringList& ids)
{
    // Holds pointers into `lists`, which must stay unchanged until the matches are copied out
    // below.
    QHash<QString, const ListEntity*> byId;
    for (const ListEntity& list : lists) {
        if (!byId.contains(list.id))
            byId.insert(list.id, &list);
    }
    QList<ListEntity> found;
    for (const QString& id : ids) {
        if (const ListEntity* list = byId.value(id))
            found.append(*list);
    }
    return found;
}

QList<ListEntity> ListEntityQuery::matching(const QList<ListEntity>& lists, const QString& text)
{
    const QString needle = text.toLower();
    if (needle.isEmpty())
        return lists;
    QList<ListEntity> found;
    for (const ListEntity& list : lists) {
        if (list.name.toLower().contains(needle) || list.id.toLower().contains(needle))
            found.append(list);
    }
    return found;
}

QList<ListEntity> ListEntityQuery::entities(const QStringList& ids) const
{
    return withIds(allLists(), ids);
}

QList<ListEntity> ListEntityQuery::entities(const QString& text) const
{
    return matching(allLists(), text);
}

QList<ListEntity> ListEntityQuery::suggestedEntities() const
{
    // mid gives what there is when fewer than 10 lists exist.
    return allLists().mid(0, 10);
}

} // namespace zembra
