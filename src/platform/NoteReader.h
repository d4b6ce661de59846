#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace zembra {

// What was read of a note: its text (strict UTF-8, one leading byte-order mark removed), whether that mark was
// there (a writer puts it back), and the file's identity and time as seen while reading.
struct NoteText {
    QString text;
    bool hadByteOrderMark = false;
    qint64 size = 0;
    QDateTime modified; // UTC
    quint64 inode = 0;
    quint64 device = 0;
};

enum class NoteReadError {
    NotFound,
    NotRegularFile, // a directory, pipe, device, socket ... (links are followed, then checked)
    Unreadable, // permission or I/O error
    InvalidUtf8,
    TooLarge,
};

QString describe(NoteReadError error);

// The one reader of note text. Opens the path (following links), then checks with fstat that it is a regular
// file before reading a byte, so a link to /dev/zero or a FIFO is never read.
class NoteReader {
public:
    static constexpr qint64 kMaxNoteBytes = 64LL * 1024 * 1024;

    static Expected<NoteText, NoteReadError> read(const QString& path);
    // Reads raw bytes with the same checks (no decoding).
    static Expected<QByteArray, NoteReadError> readBytes(const QString& path, NoteText* info = nullptr);
    // Strict UTF-8 decoding; strips one leading BOM and reports it.
    static Expected<QString, NoteReadError> decode(const QByteArray& bytes, bool* hadByteOrderMark = nullptr);
};

} // namespace zembra
