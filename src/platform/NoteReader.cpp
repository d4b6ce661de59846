#include "platform/NoteReader.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Expected<QByteArray, NoteReadError> NoteReader::readBytes(const QString& path, NoteText* info)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return unexpected(errno == ENOENT || errno == ENOTDIR ? NoteReadError::NotFound : NoteReadError::Unreadable);
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer { fd };

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return unexpected(NoteReadError::Unreadable);
    if (!S_ISREG(st.st_mode))
        return unexpected(NoteReadError::NotRegularFile);
    if (st.st_size > kMaxNoteBytes)
        return unexpected(NoteReadError::TooLarge);

    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype total = 0;
    for (;;) {
        if (total == bytes.size()) {
            // The file may have grown since fstat: keep reading in chunks up to the cap.
            if (bytes.size() >= kMaxNoteBytes)
                break;
            bytes.resize(std::min<qsizetype>(bytes.size() + 65536, kMaxNoteBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unexpected(NoteReadError::Unreadable);
        }
        if (n == 0)
            break;
        total += n;
    }
    if (total > kMaxNoteBytes)
        return unexpected(NoteReadError::TooLarge);
    bytes.truncate(total);
    if (info) {
        info->size = qint64(st.st_size);
        info->inode = quint64(st.st_ino);
        info->device = quint64(st.st_dev);
        info->modified = QDateTime::fromMSecsSinceEpoch(
            qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    }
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
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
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

} // namespace zembra
