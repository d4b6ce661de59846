#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace zembra {

// What was read of a note: its text (strict UTF-8, one leading byte-order mark removed), whether that mark was
// there (a writer puts it back), and the file's identity and time as seen while reading.
struct NoteText {
    QString text;
    bool hadByteOrderMark = false;
    qint64 size = 0;
    QDateTime modified; // UTC
    qint64 modifiedNs = 0; // the same, in nanoseconds since the epoch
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

// How much a read may take, and room to keep after the bytes read.
struct ReadLimits {
    qint64 maxBytes = 64LL * 1024 * 1024;
    // The returned array has at least this many zero bytes of capacity after its data (and its terminating
    // zero) unless the file grew during the read: readers that parse in place, such as simdjson, read past the
    // end.
    qsizetype spareCapacity = 0;
};

// The one reader of note text, and of every file the app keeps for itself (identity files, preferences, the
// task cache). Opens the path without blocking (following links), then checks with fstat that it is a regular
// file within the size cap before reading a byte, so a link to /dev/zero or a FIFO is never read.
class NoteReader {
public:
    static constexpr qint64 kMaxNoteBytes = ReadLimits {}.maxBytes;

    static Expected<NoteText, NoteReadError> read(const QString& path);
    // Reads raw bytes with the same checks (no decoding).
    static Expected<QByteArray, NoteReadError> readBytes(
        const QString& path, NoteText* info = nullptr, ReadLimits limits = {});

    // Reads raw bytes with the same checks into memory of the caller's: `buffer(bytes)` returns at least `bytes`
    // writable bytes holding what was read so far (asked again, larger, when the file grew during the read), or
    // nullptr to refuse (TooLarge). Returns the number of bytes read. For files read once and let go at once,
    // such as the task cache, whose memory the caller chooses.
    using ReadBuffer = std::function<char*(qsizetype bytes)>;
    static Expected<qsizetype, NoteReadError> readInto(const QString& path, const ReadBuffer& buffer, qint64 maxBytes);

    // Reads the start of a file with the same checks: chunk by chunk until `complete` holds for the bytes read so
    // far, the file ends, or `maxBytes` were read (never more). For headers and other leading parts of files that
    // may be large.
    static Expected<QByteArray, NoteReadError> readLeading(
        const QString& path, qint64 maxBytes, const std::function<bool(QByteArrayView)>& complete);

    // Called with the path after its size is known and before its bytes are read; tests use it to change a
    // file in the middle of a read. Not thread-safe: set it only while no other thread reads.
    using BeforeReadHook = void (*)(const QString& path);
    static void setBeforeReadHookForTesting(BeforeReadHook hook);
    // Strict UTF-8 decoding; strips one leading BOM and reports it.
    static Expected<QString, NoteReadError> decode(const QByteArray& bytes, bool* hadByteOrderMark = nullptr);
};

// Moves a file of the app that cannot be used (not a regular file, unreadable, too large, corrupt) out of the
// way before anything is written in its place: renamed to "<path>.unusable", or "<path>.unusable-2" and so on
// when that name is taken (an earlier file is never replaced). Returns the new path; none when nothing could
// be renamed (the caller must then leave the file alone).
std::optional<QString> keepAside(const QString& path);

} // namespace zembra
