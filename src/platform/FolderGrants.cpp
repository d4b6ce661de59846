/*
 * Records an absolute path with the device and inode found there, and later compares that record
 * with what the path leads to. Opening access is a separate matter: startAccess tests whether the
 * item can be read now and adds to a per-path count, which stopAccess takes down again, and
 * neither looks at a bookmark. The counts are the only shared state; the mutex covers them alone,
 * and the file system is asked before it is taken.
 */
#include "platform/FolderGrants.h"

#include "platform/Json.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

Expected<QByteArray, GrantFailure> LocalFolderGrants::makeBookmark(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return unexpected(GrantFailure { QStringLiteral("The location is not an absolute path.") });
    const QString clean = QDir::cleanPath(path);
    struct stat st { };
    if (::stat(QFile::encodeName(clean).constData(), &st) != 0)
        return unexpected(GrantFailure { QStringLiteral("Cannot reach %1: %2.").arg(clean, errnoText(errno)) });
    QJsonObject object;
    object.insert(QStringLiteral("path"), clean);
    // Written as decimal text because a JSON number read as a double is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992 and no longer match.
    object.insert(QStringLiteral("device"), QString::number(quint64(st.st_dev)));
    object.insert(QStringLiteral("inode"), QString::number(quint64(st.st_ino)));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Expected<ResolvedGrant, GrantFailure> LocalFolderGrants::resolve(const QByteArray& bookmark)
{
    QJsonParseError error {};
    const QJsonDocument document = json::parse(bookmark, &error);
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue device = object.value(QStringLiteral("device"));
    const QJsonValue inode = object.value(QStringLiteral("inode"));
    bool deviceOk = false;
    bool inodeOk = false;
    const quint64 dev = device.toString().toULongLong(&deviceOk);
    const quint64 ino = inode.toString().toULongLong(&inodeOk);
    // A missing key or a number in place of text reads as an empty string above, which fails
    // toULongLong, so both are refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject() || !path.isString() || !deviceOk || !inodeOk
        || !QDir::isAbsolutePath(path.toString()))
        return unexpected(GrantFailure { QStringLiteral("The stored permission data is damaged.") });

    const QString where = path.toString();
    struct stat st { };
    if (::stat(QFile::encodeName(where).constData(), &st) != 0)
        return unexpected(GrantFailure { QStringLiteral("Cannot reach %1: %2.").arg(where, errnoText(errno)) });
    return ResolvedGrant { where, quint64(st.st_dev) != dev || quint64(st.st_ino) != ino };
}

bool LocalFolderGrants::startAccess(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st { };
    if (path.isEmpty() || ::stat(encoded.constData(), &st) != 0)
        return false;
    const int mode = S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK;
    if (::access(encoded.constData(), mode) != 0)
        return false;
    QMutexLocker lock(&m_mutex);
    // A new path starts from 0. The key is the text as given, so "/a" and "/a/" are counted apart
    // and stopAccess needs the same spelling.
    ++m_open[path];
    return true;
}

void LocalFolderGrants::stopAccess(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_open.find(path);
    if (it == m_open.end())
        return;
    if (--it.value() <= 0)
        m_open.erase(it);
}

int LocalFolderGrants::openAccessCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    if (!path.isEmpty())
        return m_open.value(path);
    int total = 0;
    for (const int n : m_open)
        total += n;
    return total;
}

} // namespace zembra
