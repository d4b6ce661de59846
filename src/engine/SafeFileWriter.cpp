#include "engine/SafeFileWriter.h"

#include "platform/FileSave.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"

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
#include <map>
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

std::map<testing::Stage, std::function<void()>>& hooks()
{
    static std::map<testing::Stage, std::function<void()>> hooks;
    return hooks;
}

WriteFailureReporter& failureReporter()
{
    static WriteFailureReporter reporter;
    return reporter;
}

bool renameFlagsUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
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

// The same file with the same size and modification time. The change time is left out: a rename updates it.
bool sameContentState(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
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
    WriteFailureReporter reporter;
    {
        QMutexLocker lock(&hookMutex());
        reporter = failureReporter();
    }
    if (reporter)
        reporter(error);
    return error;
}

IoError ioError(const FileSave::Error& error)
{
    return { error.code, error.description };
}

void runHook(testing::Stage stage)
{
    std::function<void()> hook;
    {
        QMutexLocker lock(&hookMutex());
        hook = hooks()[stage];
    }
    if (hook)
        hook();
}

Expected<QByteArray, Error> encodeStrictly(const QString& text)
{
    // Text that is not valid Unicode (a lone surrogate) is refused, never approximated.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray payload = encoder.encode(text);
    if (encoder.hasError())
        return unexpected(Error(IoError { EILSEQ, QStringLiteral("The text cannot be written as UTF-8.") }));
    return payload;
}

std::optional<QString> resolved(const QString& path)
{
    char* real = ::realpath(encoded(path).constData(), nullptr);
    if (!real)
        return std::nullopt;
    QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

// Both paths resolved: `path` lies strictly inside `folder`.
bool liesInside(const QString& folder, const QString& path)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

// The file the write replaces: the note itself, or the target of a note that is a link. Refuses a note whose
// file lies outside the vault folder.
Expected<QString, Error> fileToReplace(const QString& path, const QUrl& vaultFolder)
{
    const QString name = QFileInfo(path).fileName();
    struct stat linkInfo { };
    const bool isLink = ::lstat(encoded(path).constData(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode);
    std::optional<QString> real = resolved(path);
    if (!real) {
        if (isLink || errno != ENOENT)
            return unexpected(Error(errnoError(errno, QStringLiteral("Cannot resolve the note's path"))));
        // A note that is not there (yet): its folder decides.
        const std::optional<QString> folder = resolved(QFileInfo(path).absolutePath());
        if (!folder)
            return unexpected(Error(errnoError(errno, QStringLiteral("Cannot resolve the note's folder"))));
        real = *folder + QLatin1Char('/') + name;
    }
    const std::optional<QString> vault = vaultFolder.isLocalFile() ? resolved(vaultFolder.toLocalFile()) : std::nullopt;
    if (!vault)
        return unexpected(Error(IoError { ENOENT, QStringLiteral("The vault folder of the note cannot be found.") }));
    if (!liesInside(*vault, *real)) {
        if (isLink) {
            return unexpected(Error(IoError {
                EXDEV, QStringLiteral("“%1” is a link to a file outside the vault and is not changed.").arg(name) }));
        }
        return unexpected(
            Error(IoError { EXDEV, QStringLiteral("“%1” lies outside the vault and is not changed.").arg(name) }));
    }
    // A link is written through: the file it points at is replaced and the link stays.
    return isLink ? *real : path;
}

// Refusals that keep a note from being replaced by a new file: it is not a regular file, it is read-only, or it has
// other names.
std::optional<IoError> refusal(const QString& target, const struct stat& current)
{
    if (!S_ISREG(current.st_mode))
        return IoError { EINVAL, describe(NoteReadError::NotRegularFile) };
    // A replace needs only the folder's write bit, so the note's own bits are checked here. Root may write any
    // file, so the bits count whoever writes; access() covers the rest (other owners, read-only mounts).
    if ((current.st_mode & 0222) == 0)
        return IoError { EACCES, QStringLiteral("The note is read-only.") };
    if (::faccessat(AT_FDCWD, encoded(target).constData(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EROFS || errno == EPERM)
            return IoError { errno, QStringLiteral("The note is read-only.") };
        return errnoError(errno, QStringLiteral("Cannot check whether the note may be written"));
    }
    if (current.st_nlink > 1) {
        return IoError { EMLINK,
            QStringLiteral("The note has several hard links; saving it would separate them, so it is not changed.") };
    }
    return std::nullopt;
}

// Which file a name held when looked at: device, inode and, when it was read, the digest of its bytes.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray digest; // empty when only the file's attributes were taken

    // The same file; with the same bytes when both were read.
    bool sameAs(const FileIdentity& other) const
    {
        if (exists != other.exists || device != other.device || inode != other.inode)
            return false;
        return digest.isEmpty() || other.digest.isEmpty() || digest == other.digest;
    }
};

FileIdentity identify(const QString& path)
{
    NoteText info;
    auto bytes = NoteReader::readBytes(path, &info);
    if (!bytes) {
        FileIdentity identity;
        // Something that is not a readable note is there: it counts as a file that is not ours.
        identity.exists = bytes.error() != NoteReadError::NotFound;
        return identity;
    }
    return { true, dev_t(info.device), ino_t(info.inode), digestOf(*bytes) };
}

constexpr int kRestoreRounds = 16;

// Beside the note, a visible name for another program's save that could not be put back: "Inbox (kept 1A2B3C4D).md".
QString keptName(const QString& target)
{
    const QFileInfo info(target);
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    const QString suffix = info.suffix();
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(" (kept ") + tag
        + QLatin1Char(')') + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// The exchange put our file (`ours`) at `target` and the file it displaced (`held`) at `tmp`, but that file was
// not the one read: another program saved in between. Puts that program's newest save back at `target` and
// removes the temporary name, so that no save stays hidden there. Every file that reaches `target` after we
// placed one there is newer than what we hold. The first exchange back comes at once, so that our file is seen
// at the note for as short a time as possible; later rounds exchange only while `target` still holds what we
// placed there.
Expected<void, Error> restoreOtherSave(const QString& target, const QString& tmp, FileIdentity held, FileIdentity ours)
{
    const QByteArray tmpName = encoded(tmp);
    const QByteArray targetName = encoded(target);
    FileIdentity placed = ours;
    bool heldIsNewest = true;
    for (int round = 0; round < kRestoreRounds && heldIsNewest; ++round) {
        if (round > 0) {
            runHook(testing::Stage::BeforeRestoreLook);
            const FileIdentity now = identify(target);
            if (!now.exists) {
                // The note went away meanwhile: put the save back, unless yet another file appears there first.
                auto moved = FileSave::moveIntoPlaceExclusively(tmp, target);
                if (moved)
                    return {};
                if (moved.error().code == EEXIST)
                    continue;
                break;
            }
            if (!now.sameAs(placed)) {
                heldIsNewest = false; // a newer save reached the note: it stays
                break;
            }
        }
        runHook(testing::Stage::BeforeRestoreExchange);
        if (::renameat2(AT_FDCWD, tmpName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT)
                continue;
            break;
        }
        const FileIdentity back = identify(tmp);
        if (back.sameAs(placed)) {
            heldIsNewest = false; // what we placed came back: the note holds the save
            break;
        }
        // A save reached the note before the exchange: it is newer than the one just put back. What was put back
        // is told apart by its bytes from now on, so that a save written into it in place is never swapped out.
        placed = held;
        held = back;
        if (placed.digest.isEmpty()) {
            const FileIdentity atNote = identify(target);
            if (atNote.sameAs(placed))
                placed = atNote;
        }
    }
    if (heldIsNewest) {
        // Exchanging did not settle it: the save we hold replaces what is at the note.
        if (::rename(tmpName.constData(), targetName.constData()) != 0) {
            const IoError error = errnoError(errno, QStringLiteral("Cannot restore the note after a conflict"));
            // That save must not stay under a temporary name, where a sweep of leftovers would take it.
            const QString kept = keptName(target);
            const bool renamed = bool(FileSave::moveIntoPlaceExclusively(tmp, kept));
            qCCritical(lcSafeFileWriter, "Another writer's version of %s was kept as %s",
                qUtf8Printable(log::priv(target)), qUtf8Printable(log::priv(renamed ? kept : tmp)));
            return unexpected(replaceFailed(target, error));
        }
        FileSave::syncFolder(target);
        return {};
    }
    ::unlink(tmpName.constData());
    return {};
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
    return FileSave::temporaryName(fileName);
}

Expected<Snapshot, Error> read(const QUrl& url)
{
    if (!url.isLocalFile())
        return unexpected(Error(IoError { EINVAL, QStringLiteral("The note is not a local file.") }));
    return stableRead(url.toLocalFile());
}

Expected<void, Error> create(const QString& text, const QUrl& url)
{
    if (!url.isLocalFile())
        return unexpected(Error(IoError { EINVAL, QStringLiteral("The note is not a local file.") }));
    const QString path = url.toLocalFile();
    auto payload = encodeStrictly(text);
    if (!payload)
        return unexpected(payload.error());
    runHook(testing::Stage::BeforeReplace);
    auto created = FileSave::createExclusively(path, *payload);
    if (created)
        return {};
    if (created.error().code != EEXIST)
        return unexpected(replaceFailed(path, ioError(created.error())));
    auto present = stableRead(path);
    if (!present)
        return unexpected(Error(
            IoError { EEXIST, QStringLiteral("A file named “%1” is already there.").arg(QFileInfo(path).fileName()) }));
    return unexpected(Error(Conflict { present->content, present->mtime, present->digest, present->hadByteOrderMark }));
}

Expected<void, Error> write(const QString& text, const QUrl& url, const Snapshot& basis, const QUrl& vaultFolder)
{
    if (!url.isLocalFile())
        return unexpected(Error(IoError { EINVAL, QStringLiteral("The note is not a local file.") }));
    auto encodedText = encodeStrictly(text);
    if (!encodedText)
        return unexpected(encodedText.error());
    QByteArray payload = std::move(*encodedText);
    auto resolvedTarget = fileToReplace(url.toLocalFile(), vaultFolder);
    if (!resolvedTarget)
        return unexpected(resolvedTarget.error());
    const QString target = *resolvedTarget;
    const QByteArray targetName = encoded(target);

    struct stat current { };
    if (::stat(targetName.constData(), &current) != 0) {
        if (errno != ENOENT)
            return unexpected(Error(errnoError(errno, QStringLiteral("Cannot read the note's attributes"))));
        // The note is gone: it is written anew, unless someone creates it first.
        runHook(testing::Stage::BeforeReplace);
        auto created = FileSave::createExclusively(target, payload);
        if (created)
            return {};
        if (created.error().code == EEXIST)
            return unexpected(conflictWithFreshRead(target));
        return unexpected(replaceFailed(target, ioError(created.error())));
    }
    if (auto refused = refusal(target, current))
        return unexpected(Error(*refused));
    if (std::abs(mtimeOf(current).msecsTo(basis.mtime)) > kDateToleranceMs)
        return unexpected(conflictWithFreshRead(target));
    {
        // Different bytes of the same size and time are told by the last look below, which digests them; this
        // read only takes the note's byte-order mark, and its errors.
        auto bytes = NoteReader::readBytes(target);
        if (!bytes)
            return unexpected(Error(readError(bytes.error())));
        if (qint64(bytes->size()) != qint64(current.st_size))
            return unexpected(conflictWithFreshRead(target));
        if (bytes->startsWith(kByteOrderMark))
            payload.prepend(kByteOrderMark);
    }

    // The new file takes the note's owner, group and permission bits before any byte goes in.
    bool ownerKept = true;
    const FileSave::Prepare likeTheNote = [&](int fd) -> Expected<void, FileSave::Error> {
        struct stat mine { };
        if (::fstat(fd, &mine) != 0)
            return unexpected(FileSave::Error { errno, QStringLiteral("Cannot read the temporary file's attributes") });
        if ((mine.st_uid != current.st_uid || mine.st_gid != current.st_gid)
            && ::fchown(fd, current.st_uid, current.st_gid) != 0) {
            ownerKept = false;
            return unexpected(FileSave::Error { EPERM, QStringLiteral("The note belongs to another user.") });
        }
        if (::fchmod(fd, current.st_mode & 07777) != 0)
            return unexpected(FileSave::Error { errno, QStringLiteral("Cannot set the temporary file's permissions") });
        return {};
    };
    const FileSave::Producer content = [&](const FileSave::Sink& sink) { return sink(payload); };
    auto tmp = FileSave::writeTemporary(target, content, 0600, likeTheNote);
    if (!tmp) {
        if (!ownerKept)
            return unexpected(Error(ioError(tmp.error())));
        return unexpected(replaceFailed(target, ioError(tmp.error())));
    }
    const QByteArray tmpName = encoded(*tmp);
    auto discard = [&] { ::unlink(tmpName.constData()); };

    // Our file by its attributes; its digest is that of the payload, taken only when it is needed.
    FileIdentity ours;
    if (struct stat placed { }; ::lstat(tmpName.constData(), &placed) == 0)
        ours = { true, placed.st_dev, placed.st_ino, {} };
    if (!ours.exists) {
        discard();
        return unexpected(replaceFailed(target, IoError { EIO, QStringLiteral("The temporary file went away.") }));
    }

    // Last look at the note right before the replace: its bytes, and its attributes unchanged across the read, so
    // that after the exchange a file changed since can be told by its attributes alone.
    struct stat looked { };
    {
        struct stat before { };
        const bool statted = ::stat(targetName.constData(), &before) == 0;
        auto bytes = NoteReader::readBytes(target);
        if (!statted || !bytes || digestOf(*bytes) != basis.digest || ::stat(targetName.constData(), &looked) != 0
            || !sameContentState(before, looked) || qint64(bytes->size()) != qint64(looked.st_size)) {
            discard();
            return unexpected(conflictWithFreshRead(target));
        }
    }
    runHook(testing::Stage::BeforeReplace);

    if (::renameat2(AT_FDCWD, tmpName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) != 0) {
        const int code = errno;
        if (!renameFlagsUnsupported(code) || ::rename(tmpName.constData(), targetName.constData()) != 0) {
            const IoError error
                = errnoError(renameFlagsUnsupported(code) ? errno : code, QStringLiteral("Cannot replace the note"));
            discard();
            return unexpected(replaceFailed(target, error));
        }
        // The file system cannot exchange: a plain rename replaced the note after the check above.
        FileSave::syncFolder(target);
        return {};
    }

    // The temporary name now holds the file the exchange displaced: it must be the file of the last look, still
    // holding the bytes read. While it is checked, our file is visible at the note, so another program could read
    // it there; the check starts with the file's attributes, and a file that differs in them (another file, or the
    // same one written since) goes back at once, before its bytes are read. Only a file that matches them is read,
    // for a same-size save written into it in place within one timestamp tick.
    struct stat back { };
    FileIdentity displaced;
    if (::lstat(tmpName.constData(), &back) == 0) {
        displaced = { true, back.st_dev, back.st_ino, {} };
        if (sameContentState(back, looked))
            displaced = identify(*tmp);
    }
    if (displaced.inode != looked.st_ino || displaced.digest != basis.digest) {
        ours.digest = digestOf(payload);
        auto restored = restoreOtherSave(target, *tmp, displaced, ours);
        if (!restored)
            return restored;
        return unexpected(conflictWithFreshRead(target));
    }
    discard();
    FileSave::syncFolder(target);
    return {};
}

void setWriteFailureReporter(WriteFailureReporter reporter)
{
    QMutexLocker lock(&hookMutex());
    failureReporter() = std::move(reporter);
}

namespace testing {
void setHook(Stage stage, std::function<void()> hook)
{
    QMutexLocker lock(&hookMutex());
    hooks()[stage] = std::move(hook);
}
} // namespace testing

} // namespace zembra::SafeFileWriter
