#include "platform/NoteReader.h"

#include "platform/Concurrency.h"

#include <QFile>

#include <QStringDecoder>
#include <QTimeZone>
#include <optional>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zembra {

QString describe(NoteReadError error)
{
    switch (error) {
    case NoteReadError::NotFound:
        return QStringLiteral("The note does not exist.");
    case NoteReadError::NotRegularFile:
        return QStringLiteral("The path is not a regular file.");
    case NoteReadError::Unreadable:
        return QStringLiteral("The note cannot be read.");
    case NoteReadError::InvalidUtf8:
        return QStringLiteral("The note is not valid UTF-8 text.");
    case NoteReadError::TooLarge:
        return QStringLiteral("The note is too large.");
    }
    return {};
}

namespace {
std::atomic<NoteReader::BeforeReadHook> beforeReadHook { nullptr };
}

void NoteReader::setBeforeReadHookForTesting(BeforeReadHook hook)
{
    beforeReadHook = hook;
}

namespace {

// A file opened for reading, closed when this goes out of scope.
struct OpenedFile {
    int fd = -1;
    struct stat st { };
    ~OpenedFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens `path` without blocking on a pipe or device, and takes only a regular file.
std::optional<NoteReadError> openRegularFile(const QString& path, OpenedFile& opened)
{
    const QByteArray encoded = QFile::encodeName(path);
    opened.fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened.fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? NoteReadError::NotFound : NoteReadError::Unreadable;
    if (::fstat(opened.fd, &opened.st) != 0)
        return NoteReadError::Unreadable;
    if (!S_ISREG(opened.st.st_mode))
        return NoteReadError::NotRegularFile;
    return std::nullopt;
}

// One read, tried again when a signal interrupts it: the bytes read, 0 at the end of the file, -1 on an error.
ssize_t readRetrying(int fd, char* into, size_t bytes)
{
    for (;;) {
        const ssize_t n = ::read(fd, into, bytes);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Reads on from `total` bytes to the end of the file into `data`, which has room for `capacity` bytes. When the
// room is full the file may have grown since fstat: a read into a small buffer tells that from the usual end of
// the file without asking for more room; what it finds is kept, and `grow(bytes)` gives larger room (holding what
// was read; nullptr refuses), up to `maxBytes`. Returns the bytes read in all.
Expected<qsizetype, NoteReadError> readToEnd(int fd, char* data, qsizetype total, qsizetype capacity, qint64 maxBytes,
    const std::function<char*(qsizetype)>& grow)
{
    for (;;) {
        if (total == capacity) {
            char probe[4096];
            const ssize_t n = readRetrying(fd, probe, sizeof probe);
            if (n < 0)
                return unexpected(NoteReadError::Unreadable);
            if (n == 0)
                break;
            if (total + n > maxBytes)
                return unexpected(NoteReadError::TooLarge);
            capacity = std::min<qsizetype>(total + std::max<qsizetype>(n, 65536), maxBytes);
            data = grow(capacity);
            if (!data)
                return unexpected(NoteReadError::TooLarge);
            std::memcpy(data + total, probe, size_t(n));
            total += n;
            continue;
        }
        const ssize_t n = readRetrying(fd, data + total, size_t(capacity - total));
        if (n < 0)
            return unexpected(NoteReadError::Unreadable);
        if (n == 0)
            break;
        total += n;
    }
    if (total > maxBytes)
        return unexpected(NoteReadError::TooLarge);
    return total;
}

} // namespace

Expected<QByteArray, NoteReadError> NoteReader::readBytes(const QString& path, NoteText* info, ReadLimits limits)
{
    const qint64 maxBytes = limits.maxBytes;
    OpenedFile opened;
    if (const auto refused = openRegularFile(path, opened))
        return unexpected(*refused);
    const int fd = opened.fd;
    const struct stat& st = opened.st;
    if (st.st_size > maxBytes)
        return unexpected(NoteReadError::TooLarge);
    if (const BeforeReadHook hook = beforeReadHook.load())
        hook(path);

    QByteArray bytes;
    // One byte past the size fstat gave, so the read that finds the end needs no larger buffer; one more for the
    // terminating zero the array keeps after its data.
    bytes.reserve(qsizetype(st.st_size) + limits.spareCapacity + 2);
    bytes.resize(qsizetype(st.st_size) + 1);
    const auto read = readToEnd(fd, bytes.data(), 0, bytes.size(), maxBytes, [&bytes](qsizetype room) {
        bytes.resize(room);
        return bytes.data();
    });
    if (!read)
        return unexpected(read.error());
    const qsizetype total = *read;
    bytes.truncate(total);
    // The spare room after the data reads as zeros (it lies within the capacity reserved above).
    if (limits.spareCapacity > 0 && bytes.capacity() - total - 1 >= limits.spareCapacity)
        std::memset(bytes.data() + total, 0, size_t(limits.spareCapacity) + 1);
    if (info) {
        info->size = qint64(st.st_size);
        info->inode = quint64(st.st_ino);
        info->device = quint64(st.st_dev);
        info->modified
            = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
        info->modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return bytes;
}

Expected<qsizetype, NoteReadError> NoteReader::readInto(const QString& path, const ReadBuffer& buffer, qint64 maxBytes)
{
    OpenedFile opened;
    if (const auto refused = openRegularFile(path, opened))
        return unexpected(*refused);
    const int fd = opened.fd;
    if (opened.st.st_size > maxBytes)
        return unexpected(NoteReadError::TooLarge);
    if (const BeforeReadHook hook = beforeReadHook.load())
        hook(path);

    // One byte past the size fstat gave, so the read that finds the end needs no larger buffer.
    const qsizetype size = qsizetype(opened.st.st_size);
    const qsizetype capacity = size + 1;
    char* bytes = buffer(capacity);
    if (!bytes)
        return unexpected(NoteReadError::TooLarge);
    qsizetype total = 0;
    // A large file is read by several threads at once, a stretch each; then on from the end of what they read
    // without a gap (all of it, unless the file shrank meanwhile).
    constexpr qsizetype kStretch = 16 << 20;
    if (size >= 2 * kStretch) {
        const qsizetype stretches = (size + kStretch - 1) / kStretch;
        std::vector<qsizetype> got(static_cast<size_t>(stretches), 0);
        parallelFor(stretches, [&](qsizetype i) {
            const qsizetype from = i * kStretch;
            const qsizetype to = std::min(size, from + kStretch);
            qsizetype done = 0;
            while (from + done < to) {
                const ssize_t n = ::pread(fd, bytes + from + done, size_t(to - from - done), off_t(from + done));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    done = -1;
                    break;
                }
                if (n == 0)
                    break;
                done += n;
            }
            got[size_t(i)] = done;
        });
        for (qsizetype i = 0; i < stretches; ++i) {
            if (got[size_t(i)] < 0)
                return unexpected(NoteReadError::Unreadable);
            total += got[size_t(i)];
            if (got[size_t(i)] < std::min(size, (i + 1) * kStretch) - i * kStretch)
                break;
        }
        if (::lseek(fd, off_t(total), SEEK_SET) != off_t(total))
            return unexpected(NoteReadError::Unreadable);
    }
    return readToEnd(fd, bytes, total, capacity, maxBytes, buffer);
}

Expected<QByteArray, NoteReadError> NoteReader::readLeading(
    const QString& path, qint64 maxBytes, const std::function<bool(QByteArrayView)>& complete)
{
    OpenedFile opened;
    if (const auto refused = openRegularFile(path, opened))
        return unexpected(*refused);
    const int fd = opened.fd;

    constexpr qsizetype kChunk = 64 * 1024;
    QByteArray bytes;
    qsizetype total = 0;
    while (total < maxBytes) {
        bytes.resize(std::min<qsizetype>(total + kChunk, qsizetype(maxBytes)));
        const ssize_t n = readRetrying(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0)
            return unexpected(NoteReadError::Unreadable);
        if (n == 0)
            break;
        total += n;
        if (complete && complete(QByteArrayView(bytes.constData(), total)))
            break;
    }
    bytes.truncate(total);
    return bytes;
}

Expected<QString, NoteReadError> NoteReader::decode(const QByteArray& bytes, bool* hadByteOrderMark)
{
    QByteArrayView view(bytes);
    const bool bom = view.startsWith("\xEF\xBB\xBF");
    if (bom)
        view = view.sliced(3);
    if (hadByteOrderMark)
        *hadByteOrderMark = bom;
    // The mark was handled above: a second one is ordinary text.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(view);
    if (decoder.hasError())
        return unexpected(NoteReadError::InvalidUtf8);
    return text;
}

Expected<NoteText, NoteReadError> NoteReader::read(const QString& path)
{
    NoteText result;
    auto bytes = readBytes(path, &result);
    if (!bytes)
        return unexpected(bytes.error());
    auto text = decode(*bytes, &result.hadByteOrderMark);
    if (!text)
        return unexpected(text.error());
    result.text = std::move(*text);
    return result;
}

std::optional<QString> keepAside(const QString& path)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1; n <= 100; ++n) {
        const QString target = path + QStringLiteral(".unusable") + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        const QByteArray to = QFile::encodeName(target);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return target;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return std::nullopt;
        // A file system without renames that refuse to replace: look first.
        struct stat st { };
        if (::lstat(to.constData(), &st) == 0)
            continue;
        if (errno != ENOENT || ::rename(from.constData(), to.constData()) != 0)
            return std::nullopt;
        return target;
    }
    return std::nullopt;
}

} // namespace zembra
