#include "state/FolderTree.h"

#include "platform/VaultPath.h"
#include "state/ListTitles.h"

#include <QCollator>
#include <QHash>
#include <QMap>
#include <algorithm>

namespace zembra {

namespace {

struct Builder {
    // Folder path -> note lists directly in it; every ancestor of a folder with notes is present.
    QHash<QString, QList<TaskList>> groups;
    QHash<QString, QStringList> childNames;
    // The one name order of the app's lists and folders, whatever the locale.
    QCollator collator = NameOrder::collator();

    FolderNode node(const QString& path)
    {
        FolderNode out;
        out.path = path;
        out.displayName = path.section(QLatin1Char('/'), -1);
        out.lists = groups.value(path);
        std::stable_sort(out.lists.begin(), out.lists.end(), [this](const TaskList& a, const TaskList& b) {
            return collator.compare(a.displayName(), b.displayName()) < 0;
        });
        QStringList names = childNames.value(path);
        std::sort(names.begin(), names.end(), [this](const QString& a, const QString& b) {
            const int c = collator.compare(a, b);
            return c != 0 ? c < 0 : a < b;
        });
        for (const QString& name : names)
            out.children.append(node(path.isEmpty() ? name : path + QLatin1Char('/') + name));
        return out;
    }
};

} // namespace

FolderNode buildFolderTree(const QList<TaskList>& lists, const std::optional<Vault>& vault)
{
    if (!vault)
        return {};
    Builder builder;
    builder.groups.insert(QString(), {});
    // The vault folder is read once, not once per note.
    const VaultPath root = VaultPath::fromUrl(vault->path);
    for (const TaskList& list : lists) {
        if (list.kind() != TaskList::File)
            continue;
        const auto relative = root.relativePath(list.fileURL());
        if (!relative || relative->isEmpty())
            continue;
        const qsizetype slash = relative->lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QString() : relative->left(slash);
        if (!builder.groups.contains(folder)) {
            builder.groups.insert(folder, {});
            // Register the folder and each missing ancestor with its parent. (Inserting may rehash the table,
            // so no iterator into it is kept across this loop.)
            QString path = folder;
            while (!path.isEmpty()) {
                const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
                const QString parent = cut < 0 ? QString() : path.left(cut);
                builder.childNames[parent].append(path.mid(cut + 1));
                if (builder.groups.contains(parent))
                    break;
                builder.groups.insert(parent, {});
                path = parent;
            }
        }
        builder.groups[folder].append(list);
    }
    return builder.node(QString());
}

} // namespace zembra
