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

// Replaces the note at `url`, which belongs to the vault folder `vaultFolder`, with `text` as UTF-8 (with a
// byte-order mark when the current note has one), only while it still is what `basis` read:
// - its modification time must be `basis.mtime` (within 0.001 s) and its bytes must have `basis.digest`,
//   checked just before the replace and again on the file the replace displaced. Any difference is a
//   `conflict`, and the note is left holding the other program's newest save;
// - a note without any write bit, or one this process may not write (access), is refused: "The note is
//   read-only.";
// - a note with several hard links is refused (a replace would separate the names);
// - the new file keeps the note's owner, group and permission bits; when the owner or group cannot be kept
//   the note is refused: "The note belongs to another user.";
// - a note that is a symbolic link is written at the link's target, and the link stays, while that target lies
//   inside the vault folder; a link to a file outside the vault is refused with a sentence naming it.
// A note that no longer exists is created, unless something appears at its name first (`conflict`).
Expected<void, Error> write(const QString& text, const QUrl& url, const Snapshot& basis, const QUrl& vaultFolder);

// Creates a new note holding `text` as UTF-8. Nothing that exists at the name is ever replaced or written through
// (a dangling link included): then the result is a `conflict` carrying a stable read of the note there, or the
// `io` error EEXIST when what is there cannot be read as a note. Whole or not at all: a failed create leaves
// nothing at the name.
Expected<void, Error> create(const QString& text, const QUrl& url);

// SHA-256 of the bytes, as `Snapshot::digest` holds it.
QByteArray digestOf(const QByteArray& bytes);

// The name of the temporary file for a note named `fileName`: "." + name + ".zmb-" + upper-case UUID.
QString temporaryFileName(const QString& fileName);

// Receives every failed atomic write (after it is logged), on the thread that wrote. The composition root
// installs one that files an issue report; without one a failure is only logged.
using WriteFailureReporter = std::function<void(const IoError& error)>;
void setWriteFailureReporter(WriteFailureReporter reporter);

namespace testing {
// Points inside `write` where a test can play another program.
enum class Stage {
    BeforeReplace, // between the last conflict check and the replace (or the create)
    // After the replace displaced a file that was not the one read, while the other program's save is put back:
    BeforeRestoreLook, // before each look at what the note holds (none before the first exchange back)
    BeforeRestoreExchange, // before each exchange that puts a save back
};
void setHook(Stage stage, std::function<void()> hook);
} // namespace testing

} // namespace SafeFileWriter

} // namespace zembra
