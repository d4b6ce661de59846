#include "vaults/EditorLinks.h"

#include "platform/FileUrl.h"
#include "platform/UrlOpener.h"
#include "platform/VaultPath.h"
#include "vaults/VaultWalker.h"

#include <QFileInfo>
#include <QHash>

namespace zembra {

namespace {
// The host part carries the action, such as "open". The query arrives already encoded, and strict
// parsing takes it as it is instead of repairing it.
QUrl obsidianURL(const QString& host, const QList<std::pair<QString, QString>>& items)
{
    QUrl url;
    url.setScheme(QStringLiteral("obsidian"));
    url.setHost(host);
    url.setQuery(obsidianQuery(items), QUrl::StrictMode);
    return url;
}

QString folderPath(const Vault& vault)
{
    return vault.path.toLocalFile();
}
} // namespace

// Encoding each value apart keeps "&" and "=" inside a name from splitting the query: vault "A&B"
// and file "x/y z.md" give "vault=A%26B&file=x/y%20z.md".
QString obsidianQuery(const QList<std::pair<QString, QString>>& items)
{
    QStringList parts;
    for (const auto& [name, value] : items) {
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'='
            + QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("/"))));
    }
    return parts.join(u'&');
}

std::optional<QString> vaultRelativePath(const QUrl& file, const Vault& vault)
{
    return VaultPath::fromUrl(vault.path).relativePath(file);
}

std::optional<QUrl> obsidianTaskURL(const TaskItem& task, const Vault& vault)
{
    const QString plugin = folderPath(vault) + QStringLiteral("/.obsidian/plugins/obsidian-advanced-uri/main.js");
    const auto relative = vaultRelativePath(task.sourceFile, vault);
    if (!relative)
        return std::nullopt;
    // Looked up on disk at each call, so adding or removing the plugin takes effect at once. The
    // plain "open" form carries no line number.
    if (!QFileInfo::exists(plugin))
        return obsidianURL(
            QStringLiteral("open"), { { QStringLiteral("vault"), vault.name }, { QStringLiteral("file"), *relative } });
    // Line index 0 is sent as line=1.
    return obsidianURL(QStringLiteral("advanced-uri"),
        { { QStringLiteral("vault"), vault.name }, { QStringLiteral("filepath"), *relative },
            { QStringLiteral("line"), QString::number(task.lineIndex + 1) } });
}

std::optional<QUrl> obsidianOpenURL(const QString& noteText, const Vault& vault)
{
    const QUrl url = obsidianURL(
        QStringLiteral("open"), { { QStringLiteral("vault"), vault.name }, { QStringLiteral("file"), noteText } });
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> resolveNoteURL(const QString& name, const Vault& vault)
{
    QStringView trimmed(name);
    while (!trimmed.isEmpty() && (trimmed.front() == u'/' || trimmed.front() == u' '))
        trimmed = trimmed.mid(1);
    while (!trimmed.isEmpty() && (trimmed.back() == u'/' || trimmed.back() == u' '))
        trimmed.chop(1);
    // Only the vault search uses this trimmed, lower-case key: "/Work/Hiring/ " becomes
    // "work/hiring". The direct lookup below uses the name as given.
    const QString key = trimmed.toString().toLower();
    if (key.isEmpty())
        return std::nullopt;

    const QString root = folderPath(vault);
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    for (const QString& candidate : { base + name + QStringLiteral(".md"), base + name }) {
        const QUrl url = fileUrl(candidate);
        // A name may contain "..", so the vault test comes before the disk is asked.
        if (!vault.contains(url))
            continue;
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir())
            return url;
    }

    std::optional<QString> best;
    VaultWalker::walk(root, [&](const VaultWalker::Entry& entry) {
        if (entry.kind != VaultWalker::Kind::File)
            return true;
        QString lowered = entry.relativePath.toLower();
        if (lowered.endsWith(u".md"))
            lowered.chop(3);
        // The "/" before the key stops "hiring" from matching "Rehiring.md". Of
        // "Archive/Hiring.md" (17 characters) and "Work/Hiring.md" (14) the second wins; on equal
        // length the first one found stays.
        if ((lowered == key || lowered.endsWith(u'/' + key)) && (!best || entry.relativePath.size() < best->size()))
            best = entry.relativePath;
        return true;
    });
    if (!best)
        return std::nullopt;
    return fileUrl(base + *best);
}

QString openNoteActionLabel(const TaskItem& task, const Vault& vault, UrlOpener& opener)
{
    if (vault.isObsidian)
        return QStringLiteral("Open in Obsidian");
    // "Open File" is remembered too, so an application installed later shows up only after a
    // restart. Files without an extension share one entry.
    static QHash<QString, QString> labels;
    const QString extension = QFileInfo(task.sourceFile.path()).suffix().toLower();
    const auto it = labels.constFind(extension);
    if (it != labels.constEnd())
        return it.value();
    const auto application = opener.defaultApplicationName(task.sourceFile.toLocalFile());
    const QString label = application ? QStringLiteral("Open in ") + *application : QStringLiteral("Open File");
    labels.insert(extension, label);
    return label;
}

} // namespace zembra
