#include "engine/SafeFileWriter.h"

#include "platform/Log.h"
#include "platform/NoteReader.h"
#include "telemetry/VotTelemetry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringEncoder>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra::SafeFileWriter {

namespace {

constexpr qint64 kDateToleranceMs = 1;
constexpr int kReadAttempts = 3;
const QByteArray kByteOrderMark("\xEF\xBB\xBF");

QMutex& hookMutex()
{
    static QMutex mutex;
    return mutex;
}

std::function<void()>& beforeReplaceHook()
{
    static std::function<void()> hook;
    return hook;
}

IoError errnoError(int code, const QString& what)
{
    return { code, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)) };
}

IoError readError(NoteReadError error)
{
    int code = EIO;
    switch (error) {
    case NoteReadError::NotFound:
        code = ENOENT;
        break;
    case NoteReadError::NotRegularFile:
        code = EINVAL;
        break;
    case NoteReadError::Unreadable:
        code = EIO;
        break;
    case NoteReadError::InvalidUtf8:
        code = EILSEQ;
        break;
    case NoteReadError::TooLarge:
        code = EFBIG;
        break;
    }
    return { code, describe(error) };
}

QDateTime mtimeOf(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
}

bool sameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

Expected<Snapshot, Error> stableRead(const QString& path)
{
    const QByteArray name = encoded(path);
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        struct stat before { };
        if (::stat(name.constData(), &before) != 0)
            return unexpected(Error(errnoError(errno, QStringLiteral("Cannot read the note's attributes"))));
        NoteText info;
        auto bytes = NoteReader::readBytes(path, &info);
        if (!bytes)
            return unexpected(Error(readError(bytes.error())));
        struct stat after { };
        if (::stat(name.constData(), &after) != 0)
            return unexpected(Error(errnoError(errno, QStringLiteral("Cannot read the note's attributes"))));
        const bool stable = sameFileState(before, after) && info.inode == quint64(before.st_ino)
            && info.device == quint64(before.st_dev) && qint64(bytes->size()) == qint64(before.st_size);
        if (!stable)
            continue;
        Snapshot snapshot;
        auto text = NoteReader::decode(*bytes, &snapshot.hadByteOrderMark);
        if (!text)
            return unexpected(Error(readError(text.error())));
        snapshot.content = std::move(*text);
        snapshot.mtime = mtimeOf(after);
        snapshot.digest = digestOf(*bytes);
        return snapshot;
    }
    return unexpected(Error(IoError { EAGAIN, QStringLiteral("The note kept changing while it was read.") }));
}

// The note changed under us: a conflict carrying a fresh stable read, or `io` when that read fails.
Error conflictWithFreshRead(const QString& path)
{
    auto fresh = stableRead(path);
    if (!fresh) {
        const IoError& cause = fresh.error().io();
        return IoError { cause.code,
            QStringLiteral("The note changed and could not be read again: ") + cause.description };
    }
    return Conflict { fresh->content, fresh->mtime, fresh->digest, fresh->hadByteOrderMark };
}

Error replaceFailed(const QString& path, const IoError& error)
{
    qCCritical(lcSafeFileWriter, "Atomic write failed for %s: %s", qUtf8Printable(log::priv(path)),
        qUtf8Printable(log::priv(error.description)));
    if (!isRunningTests()) {
        VotTelemetry::shared().reportIssue(QStringLiteral("SafeFileWriter atomic write failed"),
            IssueError { QStringLiteral("errno"), error.code, error.description }, {},
            QStringLiteral("safefilewriter-atomic-write"));
    }
    return error;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Creates the hidden temporary file beside the note with the given bytes, flushed to disk.
Expected<QString, IoError> writeTemporary(const QString& target, const QByteArray& bytes, const struct stat* like)
{
    const QFileInfo info(target);
    const QString tmp = info.absolutePath() + QLatin1Char('/') + temporaryFileName(info.fileName());
    const QByteArray tmpName = encoded(tmp);
    const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return unexpected(errnoError(errno, QStringLiteral("Cannot create the temporary file")));
    auto fail = [&](const QString& what) {
        const int code = errno;
        ::close(fd);
        ::unlink(tmpName.constData());
        return unexpected(errnoError(code, what));
    };
    if (like) {
        if ((like->st_uid != ::geteuid() || like->st_gid != ::getegid())
            && ::fchown(fd, like->st_uid, like->st_gid) != 0) {
            // Only a privileged writer may give the file away; the note then belongs to the writer.
        }
        if (::fchmod(fd, like->st_mode & 07777) != 0)
            return fail(QStringLiteral("Cannot set the temporary file's permissions"));
    }
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        return fail(QStringLiteral("Cannot write the temporary file"));
    if (::fsync(fd) != 0)
        return fail(QStringLiteral("Cannot flush the temporary file"));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tmpName.constData());
        return unexpected(errnoError(code, QStringLiteral("Cannot close the temporary file")));
    }
    return tmp;
}

void syncDirectory(const QString& file)
{
    const int dfd = ::open(encoded(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool unsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

void runBeforeReplaceHook()
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = beforeReplaceHook();
    }
    if (hook)
        hook();
}

} // namespace

QString Error::description() const
{
    if (isConflict())
        return QStringLiteral("The note was changed by another program since it was read.");
    return io().description;
}

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString temporaryFileName(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".zmb-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Expected<Snapshot, Error> read(const QUrl& url)
{
    if (!url.isLocalFile())
        return unexpected(Error(IoError { EINVAL, QStringLiteral("The note is not a local file.") }));
    return stableRead(url.toLocalFile());
}

Expected<void, Error> write(const QString& text, const QUrl& url, const Snapshot& basis)
{
    return write(text, url, basis.mtime, basis.digest);
}

Expected<void, Error> write(const QString& text, const QUrl& url, const std::optional<QDateTime>& expectedMtime,
    const std::optional<QByteArray>& expectedDigest)
{
    if (!url.isLocalFile())
        return unexpected(Error(IoError { EINVAL, QStringLiteral("The note is not a local file.") }));
    const QString path = url.toLocalFile();

    // Strict encoding: text that is not valid Unicode (a lone surrogate) is refused, never approximated.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray payload = encoder.encode(text);
    if (encoder.hasError())
        return unexpected(Error(IoError { EILSEQ, QStringLiteral("The text cannot be written as UTF-8.") }));

    // A link is written through: the file it points at is replaced and the link stays.
    QString target = path;
    struct stat linkInfo { };
    if (::lstat(encoded(path).constData(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char* real = ::realpath(encoded(path).constData(), nullptr);
        if (!real)
            return unexpected(Error(errnoError(errno, QStringLiteral("Cannot resolve the note's link"))));
        target = QFile::decodeName(real);
        std::free(real);
    }
    const QByteArray targetName = encoded(target);

    struct stat current { };
    bool exists = ::stat(targetName.constData(), &current) == 0;
    if (!exists && errno != ENOENT)
        return unexpected(Error(errnoError(errno, QStringLiteral("Cannot read the note's attributes"))));
    if (exists && !S_ISREG(current.st_mode))
        return unexpected(Error(IoError { EINVAL, describe(NoteReadError::NotRegularFile) }));

    const bool checked = expectedMtime.has_value() || expectedDigest.has_value();
    std::optional<QByteArray> basisDigest = expectedDigest;
    if (exists) {
        if (expectedMtime && std::abs(mtimeOf(current).msecsTo(*expectedMtime)) > kDateToleranceMs)
            return unexpected(conflictWithFreshRead(target));
        auto bytes = NoteReader::readBytes(target);
        if (!bytes)
            return unexpected(Error(readError(bytes.error())));
        const QByteArray digest = digestOf(*bytes);
        if (expectedDigest && digest != *expectedDigest)
            return unexpected(conflictWithFreshRead(target));
        if (checked && !basisDigest)
            basisDigest = digest;
        if (bytes->startsWith(kByteOrderMark))
            payload.prepend(kByteOrderMark);
    }

    auto tmp = writeTemporary(target, payload, exists ? &current : nullptr);
    if (!tmp)
        return unexpected(replaceFailed(target, tmp.error()));
    const QByteArray tmpName = encoded(*tmp);
    auto discard = [&] { ::unlink(tmpName.constData()); };

    if (!exists) {
        if (!checked) {
            if (::rename(tmpName.constData(), targetName.constData()) != 0) {
                const IoError error = errnoError(errno, QStringLiteral("Cannot move the new note into place"));
                discard();
                return unexpected(replaceFailed(target, error));
            }
            syncDirectory(target);
            return {};
        }
        runBeforeReplaceHook();
        // Someone may have created the note meanwhile: never replace what we have not read.
        int rc = ::renameat2(AT_FDCWD, tmpName.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE);
        if (rc != 0 && unsupported(errno)) {
            rc = ::link(tmpName.constData(), targetName.constData());
            if (rc == 0)
                discard();
        }
        if (rc != 0) {
            const int code = errno;
            discard();
            if (code == EEXIST)
                return unexpected(conflictWithFreshRead(target));
            return unexpected(
                replaceFailed(target, errnoError(code, QStringLiteral("Cannot move the new note into place"))));
        }
        syncDirectory(target);
        return {};
    }

    // Last look at the note right before the replace.
    if (basisDigest) {
        auto bytes = NoteReader::readBytes(target);
        if (!bytes || digestOf(*bytes) != *basisDigest) {
            discard();
            return unexpected(conflictWithFreshRead(target));
        }
    }
    struct stat ours { };
    if (::stat(tmpName.constData(), &ours) != 0) {
        const IoError error = errnoError(errno, QStringLiteral("Cannot find the temporary file"));
        discard();
        return unexpected(replaceFailed(target, error));
    }
    const ino_t ourInode = ours.st_ino;
    const dev_t ourDevice = ours.st_dev;
    runBeforeReplaceHook();

    if (::renameat2(AT_FDCWD, tmpName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) != 0) {
        const int code = errno;
        if (!unsupported(code) || ::rename(tmpName.constData(), targetName.constData()) != 0) {
            const IoError error
                = errnoError(unsupported(code) ? errno : code, QStringLiteral("Cannot replace the note"));
            discard();
            return unexpected(replaceFailed(target, error));
        }
        // The file system cannot exchange: a plain rename replaced the note after the check above.
        syncDirectory(target);
        return {};
    }

    // The temporary name now holds the file the exchange displaced. It must be the content that was read.
    if (basisDigest) {
        auto displaced = NoteReader::readBytes(*tmp);
        if (!displaced || digestOf(*displaced) != *basisDigest) {
            if (::renameat2(AT_FDCWD, tmpName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) != 0) {
                // The other writer's text now sits under the temporary name: keep it rather than lose it.
                const IoError error = errnoError(errno, QStringLiteral("Cannot restore the note after a conflict"));
                qCCritical(lcSafeFileWriter, "Another writer's version of %s was kept as %s",
                    qUtf8Printable(log::priv(target)), qUtf8Printable(log::priv(*tmp)));
                return unexpected(replaceFailed(target, error));
            }
            // Remove only our own file: if yet another save landed meanwhile, its file is what came back.
            struct stat back { };
            if (::stat(tmpName.constData(), &back) == 0 && back.st_ino == ourInode && back.st_dev == ourDevice) {
                discard();
            } else {
                qCCritical(lcSafeFileWriter, "Another writer's version of %s was kept as %s",
                    qUtf8Printable(log::priv(target)), qUtf8Printable(log::priv(*tmp)));
            }
            return unexpected(conflictWithFreshRead(target));
        }
    }
    discard();
    syncDirectory(target);
    return {};
}

namespace testing {
void setBeforeReplaceHook(std::function<void()> hook)
{
    QMutexLocker lock(&hookMutex());
    beforeReplaceHook() = std::move(hook);
}
} // namespace testing

} // namespace zembra::SafeFileWriter
