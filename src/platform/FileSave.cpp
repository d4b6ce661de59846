#include "platform/FileSave.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <QDateTime>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra::FileSave {

namespace {

Error errnoError(int code, const QString& what)
{
    return { code, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)) };
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The file system cannot rename with flags.
bool renameFlagsUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// The file system cannot make a file without a name (NFS, FUSE, vfat; EISDIR: a kernel that does not know the flag).
bool unnamedFilesUnsupported(int code)
{
    return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

// The file system has no hard links.
bool linksUnsupported(int code)
{
    return code == EPERM || code == ENOSYS || code == EOPNOTSUPP;
}

std::function<void(const QString&)>& beforeReplaceHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

Producer producerOf(QByteArrayView bytes)
{
    return [bytes](const Sink& sink) { return sink(bytes); };
}

// Writes `bytes` straight to a new file at `path` (O_EXCL): for file systems that can neither rename exclusively
// nor link. The file is removed again when the write fails.
Expected<void, Error> createInPlace(const QString& path, QByteArrayView bytes, mode_t mode)
{
    const QByteArray name = encoded(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return unexpected(errnoError(errno, QStringLiteral("Cannot create the file")));
    int code = writeAll(fd, bytes);
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0) {
        ::unlink(name.constData());
        return unexpected(errnoError(code, QStringLiteral("Cannot write the file")));
    }
    syncFolder(path);
    return {};
}

} // namespace

int writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype size = bytes.size();
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
    }
    return 0;
}

QString temporaryName(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".zmb-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void syncFolder(const QString& path)
{
    const int dfd = ::open(encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

Expected<QString, Error> writeTemporary(
    const QString& target, const Producer& produce, mode_t mode, const Prepare& prepare, Flush flush)
{
    const QFileInfo info(target);
    const QString tmp = info.absolutePath() + QLatin1Char('/') + temporaryName(info.fileName());
    const QByteArray tmpName = encoded(tmp);
    // The content goes into a file without a name, named only once it is complete: a writer killed meanwhile
    // leaves nothing behind. File systems without unnamed files get a named one from the start.
    int fd = ::open(encoded(info.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        if (!unnamedFilesUnsupported(errno))
            return unexpected(errnoError(errno, QStringLiteral("Cannot create the temporary file")));
        fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
            return unexpected(errnoError(errno, QStringLiteral("Cannot create the temporary file")));
    }
    auto discard = [&] {
        ::close(fd);
        if (!unnamed)
            ::unlink(tmpName.constData());
    };
    if (prepare) {
        if (auto prepared = prepare(fd); !prepared) {
            discard();
            return unexpected(prepared.error());
        }
    }
    int code = 0;
    const Sink sink = [&](QByteArrayView bytes) {
        code = writeAll(fd, bytes);
        return code == 0;
    };
    if (!produce(sink)) {
        discard();
        return unexpected(code != 0 ? errnoError(code, QStringLiteral("Cannot write the temporary file"))
                                    : Error { EIO, QStringLiteral("The file's content could not be made.") });
    }
    if (flush == Flush::Yes && ::fsync(fd) != 0) {
        code = errno;
        discard();
        return unexpected(errnoError(code, QStringLiteral("Cannot flush the temporary file")));
    }
    if (unnamed) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, tmpName.constData(), AT_SYMLINK_FOLLOW) != 0) {
            code = errno;
            ::close(fd);
            return unexpected(errnoError(code, QStringLiteral("Cannot name the temporary file")));
        }
    }
    if (::close(fd) != 0) {
        code = errno;
        ::unlink(tmpName.constData());
        return unexpected(errnoError(code, QStringLiteral("Cannot close the temporary file")));
    }
    return tmp;
}

bool isTemporaryName(QStringView fileName)
{
    // "." + a name of at least one character + ".zmb-" + 36 characters of an upper-case UUID.
    static constexpr qsizetype kUuidLength = 36;
    static const QLatin1StringView marker(".zmb-");
    if (fileName.size() < 1 + 1 + marker.size() + kUuidLength || !fileName.startsWith(u'.'))
        return false;
    const QStringView uuid = fileName.right(kUuidLength);
    if (!fileName.chopped(kUuidLength).endsWith(marker))
        return false;
    for (qsizetype i = 0; i < kUuidLength; ++i) {
        const char16_t c = uuid[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

int removeLeftovers(const QString& folder, const QDateTime& now, Depth depth)
{
    DIR* dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return 0;
    const qint64 cutoff = now.toSecsSinceEpoch() - kLeftoverAgeSeconds;
    const uid_t self = ::geteuid();
    int removed = 0;
    QStringList below;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"." || name == u"..")
            continue;
        // A folder of thousands of notes holds few temporary files: an entry the directory reports as a regular
        // file or a link is looked at only when it bears a writer's name.
        const unsigned char type = entry->d_type;
        if ((type == DT_REG || type == DT_LNK) && !isTemporaryName(name))
            continue;
        struct stat st { };
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth == Depth::Tree || (depth == Depth::VisibleTree && !name.startsWith(u'.')))
                below.append(folder + QLatin1Char('/') + name);
            continue;
        }
        // Only this user's own regular files by the exact name a writer gives them, changed last (ctime: an
        // exchange leaves the old note under that name with its old mtime) long enough ago that no writer is
        // still on its way from naming to placing them.
        if (!S_ISREG(st.st_mode) || st.st_uid != self || qint64(st.st_ctim.tv_sec) >= cutoff || !isTemporaryName(name))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    for (const QString& sub : std::as_const(below))
        removed += removeLeftovers(sub, now, depth);
    return removed;
}

Expected<void, Error> moveIntoPlaceExclusively(const QString& from, const QString& to)
{
    const QByteArray fromName = encoded(from);
    const QByteArray toName = encoded(to);
    if (::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) == 0) {
        syncFolder(to);
        return {};
    }
    int code = errno;
    if (renameFlagsUnsupported(code)) {
        // link() never replaces an existing name either.
        if (::link(fromName.constData(), toName.constData()) == 0) {
            ::unlink(fromName.constData());
            syncFolder(to);
            return {};
        }
        code = linksUnsupported(errno) ? EOPNOTSUPP : errno;
    }
    return unexpected(errnoError(code, QStringLiteral("Cannot move the new file into place")));
}

Expected<void, Error> createExclusively(const QString& path, QByteArrayView bytes, mode_t mode)
{
    auto tmp = writeTemporary(path, producerOf(bytes), mode);
    if (!tmp)
        return unexpected(tmp.error());
    auto moved = moveIntoPlaceExclusively(*tmp, path);
    if (moved)
        return {};
    ::unlink(encoded(*tmp).constData());
    if (moved.error().code == EOPNOTSUPP) {
        // Neither an exclusive rename nor a link: create the file itself exclusively.
        return createInPlace(path, bytes, mode);
    }
    return moved;
}

Expected<void, Error> replaceAtomically(
    const QString& path, const Producer& produce, std::optional<mode_t> mode, Flush flush)
{
    if (!mode) {
        struct stat current { };
        if (::stat(encoded(path).constData(), &current) == 0 && S_ISREG(current.st_mode))
            mode = current.st_mode & 07777;
    }
    const Prepare keepMode = [&](int fd) -> Expected<void, Error> {
        if (mode && ::fchmod(fd, *mode) != 0)
            return unexpected(errnoError(errno, QStringLiteral("Cannot set the temporary file's permissions")));
        return {};
    };
    auto tmp = writeTemporary(path, produce, mode.value_or(0666), keepMode, flush);
    if (!tmp)
        return unexpected(tmp.error());
    const QByteArray tmpName = encoded(*tmp);
    if (beforeReplaceHook())
        beforeReplaceHook()(*tmp);
    if (::rename(tmpName.constData(), encoded(path).constData()) != 0) {
        const Error error = errnoError(errno, QStringLiteral("Cannot move the new file into place"));
        ::unlink(tmpName.constData());
        return unexpected(error);
    }
    if (flush == Flush::Yes)
        syncFolder(path);
    return {};
}

Expected<void, Error> replaceAtomically(
    const QString& path, QByteArrayView bytes, std::optional<mode_t> mode, Flush flush)
{
    return replaceAtomically(path, producerOf(bytes), mode, flush);
}

void testing::setBeforeReplaceHook(std::function<void(const QString& temporaryPath)> hook)
{
    beforeReplaceHook() = std::move(hook);
}

} // namespace zembra::FileSave
