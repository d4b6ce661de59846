#include "vaults/VaultWalker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace zembra {

bool isHiddenVaultPath(QStringView relativePath)
{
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
    const QDir dir(absolute);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::LocaleAware);
    for (const QString& name : names) {
        if (name.startsWith(u'.'))
            continue;
        VaultWalker::Entry entry;
        entry.relativePath = relative.isEmpty() ? name : relative + u'/' + name;
        entry.absolutePath = absolute.endsWith(u'/') ? absolute + name : absolute + u'/' + name;
        struct stat linkStat { };
        if (::lstat(QFile::encodeName(entry.absolutePath).constData(), &linkStat) != 0)
            continue;
        entry.isSymLink = S_ISLNK(linkStat.st_mode);
        if (entry.isSymLink) {
            struct stat target { };
            const bool ok = ::stat(QFile::encodeName(entry.absolutePath).constData(), &target) == 0;
            entry.kind = ok && S_ISREG(target.st_mode) ? VaultWalker::Kind::File : VaultWalker::Kind::Other;
        } else if (S_ISDIR(linkStat.st_mode)) {
            entry.kind = VaultWalker::Kind::Directory;
        } else if (S_ISREG(linkStat.st_mode)) {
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
    walkFolder(clean, QString(), visit);
    return true;
}

} // namespace zembra
