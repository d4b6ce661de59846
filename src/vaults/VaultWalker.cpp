/*
 * Lists folders with opendir and readdir and hands each visible entry to a visitor, a folder
 * before its contents. The public walk cleans the root path and checks that it can be listed; the
 * recursive walkFolder then reads one folder to its end, sorts the names and visits them. A false
 * from the visitor passes up through all levels of the recursion and ends the walk, but the public
 * result still tells only whether the root could be listed.
 */
#include "vaults/VaultWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace zembra {

bool isHiddenVaultPath(QStringView relativePath)
{
    // Checks one component per turn: in "a/.git/b.md" start goes from 0 to 2 and finds the dot
    // there. Empty components, as in "a//b", have end equal to start and are skipped.
    qsizetype start = 0;
    while (start < relativePath.size()) {
        qsizetype end = relativePath.indexOf(u'/', start);
        if (end < 0)
            end = relativePath.size();
        if (end > start && relativePath[start] == u'.')
            return true;
        start = end + 1;
    }
    return false;
}

namespace {
bool canList(const QString& path)
{
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

bool walkFolder(
    const QString& absolute, const QString& relative, const std::function<bool(const VaultWalker::Entry&)>& visit)
{
    // readdir's entry type saves a stat per entry; only links and file systems that report no type are
    // asked again. Names are visited in code-point order, so walks are deterministic whatever the locale.
    struct Item {
        QString name;
        unsigned char type;
    };
    // Collected in full before the first visit, so the directory handle is closed before the
    // recursion and a deep tree does not use up file descriptors.
    std::vector<Item> items;
    {
        DIR* dir = ::opendir(QFile::encodeName(absolute).constData());
        if (!dir)
            return true; // unreadable subfolders are passed over
        while (const dirent* d = ::readdir(dir)) {
            if (d->d_name[0] == '.')
                continue; // hidden, "." and ".."
            items.push_back({ QFile::decodeName(d->d_name), d->d_type });
        }
        ::closedir(dir);
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

    // A root of "/" already ends in a slash; adding another would give "//name".
    const QString prefix = absolute.endsWith(u'/') ? absolute : absolute + u'/';
    for (const Item& item : items) {
        VaultWalker::Entry entry;
        entry.relativePath = relative.isEmpty() ? item.name : relative + u'/' + item.name;
        entry.absolutePath = prefix + item.name;
        unsigned char type = item.type;
        if (type == DT_UNKNOWN) {
            struct stat linkStat { };
            // lstat, not stat, so that a link is still seen as a link. An entry that vanished
            // after the listing is skipped.
            if (::lstat(QFile::encodeName(entry.absolutePath).constData(), &linkStat) != 0)
                continue;
            type = S_ISLNK(linkStat.st_mode) ? DT_LNK
                : S_ISDIR(linkStat.st_mode)  ? DT_DIR
                : S_ISREG(linkStat.st_mode)  ? DT_REG
                                             : DT_UNKNOWN;
        }
        entry.isSymLink = type == DT_LNK;
        if (entry.isSymLink) {
            struct stat target { };
            const bool ok = ::stat(QFile::encodeName(entry.absolutePath).constData(), &target) == 0;
            // A link to a regular file counts as a file, with isSymLink set. A link to a folder
            // stays Other, which keeps it out of the descent below.
            entry.kind = ok && S_ISREG(target.st_mode) ? VaultWalker::Kind::File : VaultWalker::Kind::Other;
        } else if (type == DT_DIR) {
            entry.kind = VaultWalker::Kind::Directory;
        } else if (type == DT_REG) {
            entry.kind = VaultWalker::Kind::File;
        }
        if (!visit(entry))
            return false;
        if (entry.kind == VaultWalker::Kind::Directory && !walkFolder(entry.absolutePath, entry.relativePath, visit))
            return false;
    }
    return true;
}
} // namespace

bool VaultWalker::walk(const QString& root, const std::function<bool(const Entry&)>& visit)
{
    const QString clean = QDir::cleanPath(root);
    if (!QFileInfo(clean).isDir() || !canList(clean))
        return false;
    // The result is dropped on purpose: a visitor that stops early is no failure of the walk.
    walkFolder(clean, QString(), visit);
    return true;
}

} // namespace zembra
