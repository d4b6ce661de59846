#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace zembra {

// Reads and writes note files for edits. A read returns the note's text with the modification time and the
// SHA-256 digest of the bytes it saw; a write refuses to replace a note whose bytes are no longer those, and
// otherwise replaces the file atomically through a hidden temporary file in the note's folder.
namespace SafeFileWriter {

// One stable read of a note: nothing changed the file while it was read.
struct Snapshot {
    QString content; // without the byte-order mark
    QDateTime mtime; // UTC, millisecond precision
    QByteArray digest; // SHA-256 of the file's bytes as read (mark included)
    bool hadByteOrderMark = false;
};

// The note changed since it was read. The payload is a complete stable read of its current state, so the
// caller can redo its transform on `currentContent` and write again with `mtime` and `digest`.
struct Conflict {
    QString currentContent;
    QDateTime mtime;
    QByteArray digest;
    bool hadByteOrderMark = false;

    Snapshot snapshot() const { return { currentContent, mtime, digest, hadByteOrderMark }; }
};

// A failure to read, to get a stable read, or to write. `code` is the errno value where there is one.
struct IoError {
    int code = 0;
    QString description;
};

class Error {
public:
    Error(Conflict conflict)
        : m_value(std::move(conflict))
    {
    }
    Error(IoError io)
        : m_value(std::move(io))
    {
    }

    bool isConflict() const { return std::holds_alternative<Conflict>(m_value); }
    bool isIo() const { return std::holds_alternative<IoError>(m_value); }
    const Conflict& conflict() const { return std::get<Conflict>(m_value); }
    const IoError& io() const { return std::get<IoError>(m_value); }
    // One sentence for a banner or a command-line message.
    QString description() const;

private:
    std::variant<IoError, Conflict> m_value;
};

// Stable read: up to three back-to-back attempts, each taking the file's size, inode and modification
// time before and after reading it; an attempt counts only when all three are unchanged and the bytes
// read equal the size. Only regular files (links followed) with valid UTF-8 text are read.
Expected<Snapshot, Error> read(const QUrl& url);

// Writes `text` as UTF-8 (with a byte-order mark when the current note has one).
// - `expectedMtime`: the note must still have this modification time (within 0.001 s), else `conflict`.
// - `expectedDigest`: the note's bytes must still have this SHA-256 digest, checked just before the
//   replace and again on the file the replace displaced; any difference is a `conflict` and the note is
//   left as the other writer made it.
// Without either, no conflict check is made. A note that is a symbolic link is written at the link's
// target; the link stays. The new file keeps the note's permission bits.
Expected<void, Error> write(const QString& text, const QUrl& url,
    const std::optional<QDateTime>& expectedMtime = std::nullopt,
    const std::optional<QByteArray>& expectedDigest = std::nullopt);
// Write checked against an earlier read.
Expected<void, Error> write(const QString& text, const QUrl& url, const Snapshot& basis);

// SHA-256 of the bytes, as `Snapshot::digest` holds it.
QByteArray digestOf(const QByteArray& bytes);

// The name of the temporary file for a note named `fileName`: "." + name + ".zmb-" + upper-case UUID.
QString temporaryFileName(const QString& fileName);

namespace testing {
// Runs between the last conflict check and the replace; lets a test play another writer in that window.
void setBeforeReplaceHook(std::function<void()> hook);
} // namespace testing

} // namespace SafeFileWriter

} // namespace zembra
