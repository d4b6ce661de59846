#pragma once

#include "engine/SafeFileWriter.h"
#include "platform/Expected.h"
#include "state/UndoStep.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace zembra {

// Reads notes, changes their text and writes it back under the read's check, start to end on the calling thread
// (a serial queue's worker; callers keep their own hop back to the main thread). SafeFileWriter refuses a write
// over a note that changed since it was read; the transaction then works on the note's newer text as often as
// its caller allows. Three forms:
// - edit: one note, checked, transformed and written, in as many attempts as the caller gives;
// - move: a block leaves one note (the source) for another (the target). The target is written first, then the
//   source under its read check; after a conflict the source is tried again on its newer text, and when it still
//   cannot be written the copy is taken back out of the target, so the block is never in neither note;
// - restore: several notes put back to given texts (undo and redo). Every note is checked before any is written,
//   and a failed write puts back the notes written before it, each only while nobody has touched it since.
// The caller's checks and transforms refuse with the caller's own error type E; the caller turns every failure
// into its own sentence.
namespace NoteTransaction {

using Snapshot = SafeFileWriter::Snapshot;

// Why no change was made: the caller's check or transform refused, or a note could not be read or written.
template <typename E> using Failure = std::variant<E, SafeFileWriter::Error>;

template <typename E> Failure<E> refused(E error)
{
    return Failure<E>(std::in_place_index<0>, std::move(error));
}
template <typename E> Failure<E> fileFailure(SafeFileWriter::Error error)
{
    return Failure<E>(std::in_place_index<1>, std::move(error));
}
template <typename E> bool isConflict(const Failure<E>& failure)
{
    const auto* file = std::get_if<1>(&failure);
    return file && file->isConflict();
}

// Reads a note as SafeFileWriter does.
Expected<Snapshot, SafeFileWriter::Error> readNote(const QUrl& url);
// Writes a note as SafeFileWriter does, counting the conflicts met.
Expected<void, SafeFileWriter::Error> writeNote(
    const QString& text, const QUrl& url, const Snapshot& basis, const QUrl& vaultFolder);

// How putting a note back to its earlier text went.
struct PutBack {
    enum Result { Done, ReadFailed, Changed, WriteFailed };
    Result result = Done;
    QString description; // the read's or the write's error
    explicit operator bool() const { return result == Done; }
};
// Puts `before` back into the note while it still holds exactly `written`, under the check of a new read.
PutBack putBack(const QUrl& url, const QString& written, const QString& before, const QUrl& vaultFolder);

// ---- One note

// What an edit did to its note.
struct Written {
    QString before; // the text the change was made on: the text read, or another program's newer save
    QString after; // the text written; `before` when nothing was written
    bool changed = false;
};

template <typename E> struct Edit {
    QUrl url;
    QUrl vaultFolder; // the vault the note belongs to: a link in it must stay inside
    // Writes tried in all. A conflict before the last one starts over on the note's newer text.
    int attempts = 2;
    // Starts over from a new read of the note rather than from the newer save the conflict carries.
    bool readAgainOnConflict = false;
    // Writes even when the transform gives its text back; otherwise that ends the edit with nothing written.
    bool writeUnchanged = false;
    // Runs before each attempt on the text it works on; optional.
    std::function<Expected<void, E>(const QString& text)> check;
    std::function<Expected<QString, E>(const QString& text)> transform;
    // The first read; optional (a plain read whose error is the file failure).
    std::function<Expected<Snapshot, Failure<E>>(const QUrl& url)> read;
    // Runs right after the write, on the text written; optional.
    std::function<void(const QString& written)> afterWrite;
};

template <typename E> Expected<Written, Failure<E>> edit(const Edit<E>& spec)
{
    Expected<Snapshot, Failure<E>> first = Snapshot {};
    if (spec.read) {
        first = spec.read(spec.url);
    } else if (Expected<Snapshot, SafeFileWriter::Error> plain = readNote(spec.url); plain) {
        first = std::move(plain).value();
    } else {
        first = unexpected(fileFailure<E>(plain.error()));
    }
    if (!first)
        return unexpected(first.error());
    Snapshot basis = std::move(first).value();
    for (int attempt = 1;; ++attempt) {
        if (spec.check) {
            const Expected<void, E> checked = spec.check(basis.content);
            if (!checked)
                return unexpected(refused<E>(checked.error()));
        }
        const Expected<QString, E> next = spec.transform(basis.content);
        if (!next)
            return unexpected(refused<E>(next.error()));
        if (!spec.writeUnchanged && *next == basis.content)
            return Written { basis.content, basis.content, false };
        const Expected<void, SafeFileWriter::Error> written = writeNote(*next, spec.url, basis, spec.vaultFolder);
        if (written) {
            if (spec.afterWrite)
                spec.afterWrite(*next);
            return Written { basis.content, *next, true };
        }
        if (!written.error().isConflict() || attempt >= spec.attempts)
            return unexpected(fileFailure<E>(written.error()));
        if (spec.readAgainOnConflict) {
            const Expected<Snapshot, SafeFileWriter::Error> again = readNote(spec.url);
            if (!again)
                return unexpected(fileFailure<E>(again.error()));
            basis = *again;
        } else {
            basis = written.error().conflict().snapshot();
        }
    }
}

// ---- A block from one note into another

struct MovedTexts {
    QString source;
    QString target;
};

// What the source holds after its write reported a failure, judged by the caller from a new read.
enum class Landing {
    NotLanded, // not the change: the copy is taken back out of the target
    Landed, // exactly what was written: the move is done
    LandedAmongOtherChanges, // the change and another program's: done, but the notes no longer hold what was written
    Unknown, // the source could not be read: the copy stays
};

template <typename E> struct Move {
    QUrl source; // the note the block leaves: written second, under its read check
    QUrl target; // the note the copy goes to: written first
    QUrl vaultFolder;
    // Runs on the source's text before the target is read, and on every newer source text; optional.
    std::function<Expected<void, E>(const QString& source)> check;
    std::function<Expected<MovedTexts, E>(const QString& source, const QString& target)> transform;
    // Tries of the source's write on its newer save after a conflict. The block taken out of the newer save must
    // be the one the target got.
    int sourceRetries = 1;
    // Times the whole move starts over from new reads after a conflict, once the copy was taken back.
    int restarts = 0;
    // Asked from a new read of the source when its write failed for good, before the copy is taken back;
    // optional (then nothing landed).
    std::function<Landing(const Expected<Snapshot, SafeFileWriter::Error>& sourceNow, const MovedTexts& written)>
        landing;
};

struct Moved {
    Written source;
    Written target;
    bool undoable = true; // false when the source holds another program's change next to this one
};

template <typename E> struct MoveError {
    Failure<E> cause; // why the move was not made
    QUrl url; // the note the cause concerns
    bool copyStayed = false; // the target keeps the copy: the block is in both notes
    std::optional<PutBack> takeBack; // how taking the copy back went, when it was tried
    std::optional<QString> sourceNow; // the source's text read after its failed write, when it was read
};

template <typename E> Expected<Moved, MoveError<E>> move(const Move<E>& spec)
{
    const auto failed = [](Failure<E> cause, const QUrl& url) {
        return unexpected(MoveError<E> { std::move(cause), url, false, {}, {} });
    };
    for (int restartsLeft = spec.restarts;; --restartsLeft) {
        const Expected<Snapshot, SafeFileWriter::Error> from = readNote(spec.source);
        if (!from)
            return failed(fileFailure<E>(from.error()), spec.source);
        if (spec.check) {
            const Expected<void, E> checked = spec.check(from->content);
            if (!checked)
                return failed(refused<E>(checked.error()), spec.source);
        }
        const Expected<Snapshot, SafeFileWriter::Error> to = readNote(spec.target);
        if (!to)
            return failed(fileFailure<E>(to.error()), spec.target);
        const Expected<MovedTexts, E> texts = spec.transform(from->content, to->content);
        if (!texts)
            return failed(refused<E>(texts.error()), spec.source);

        // The target first: until the source is written too, the block is in both notes, never in neither.
        const Expected<void, SafeFileWriter::Error> wroteTarget
            = writeNote(texts->target, spec.target, *to, spec.vaultFolder);
        if (!wroteTarget) {
            if (wroteTarget.error().isConflict() && restartsLeft > 0)
                continue;
            return failed(fileFailure<E>(wroteTarget.error()), spec.target);
        }

        Snapshot sourceBasis = *from;
        MovedTexts written = *texts;
        std::optional<Failure<E>> cause;
        if (const Expected<void, SafeFileWriter::Error> wroteSource
            = writeNote(written.source, spec.source, sourceBasis, spec.vaultFolder);
            !wroteSource)
            cause = fileFailure<E>(wroteSource.error());
        for (int retriesLeft = spec.sourceRetries; cause && isConflict(*cause) && retriesLeft > 0; --retriesLeft) {
            // Another program saved the source since it was read: the block is taken out of that save instead.
            sourceBasis = std::get<1>(*cause).conflict().snapshot();
            if (spec.check) {
                if (const Expected<void, E> checked = spec.check(sourceBasis.content); !checked) {
                    cause = refused<E>(checked.error());
                    break;
                }
            }
            const Expected<MovedTexts, E> again = spec.transform(sourceBasis.content, to->content);
            if (!again) {
                cause = refused<E>(again.error());
                break;
            }
            if (again->target != written.target)
                break; // the block changed there: the copy in the target is no longer it
            written.source = again->source;
            const Expected<void, SafeFileWriter::Error> wroteSource
                = writeNote(written.source, spec.source, sourceBasis, spec.vaultFolder);
            cause.reset();
            if (!wroteSource)
                cause = fileFailure<E>(wroteSource.error());
        }
        const auto done = [&](bool undoable) {
            return Moved { { sourceBasis.content, written.source, true }, { to->content, written.target, true },
                undoable };
        };
        if (!cause)
            return done(true);

        std::optional<QString> sourceNow;
        if (spec.landing) {
            const Expected<Snapshot, SafeFileWriter::Error> now = readNote(spec.source);
            if (now)
                sourceNow = now->content;
            switch (spec.landing(now, written)) {
            case Landing::Landed:
                return done(true);
            case Landing::LandedAmongOtherChanges:
                return done(false);
            case Landing::Unknown:
                return unexpected(MoveError<E> { *cause, spec.source, true, std::nullopt, sourceNow });
            case Landing::NotLanded:
                break;
            }
        }
        const PutBack takeBack = putBack(spec.target, written.target, to->content, spec.vaultFolder);
        if (!takeBack)
            return unexpected(MoveError<E> { *cause, spec.source, true, takeBack, sourceNow });
        if (isConflict(*cause) && restartsLeft > 0)
            continue;
        return unexpected(MoveError<E> { *cause, spec.source, false, takeBack, sourceNow });
    }
}

// ---- Several notes put back (undo and redo)

struct RestoreError {
    enum Kind { ReadFailed, Changed, Conflict, WriteFailed };
    Kind kind = ReadFailed;
    QUrl url; // the note that stopped the restore
    QList<QUrl> stayed; // notes written before it that could not be put back
    // The banner sentence for the verb ("undo" or "redo").
    QString message(const QString& verb) const;
};

// Checks that every snapshot's note holds its `expectedContent`, then writes each its `content` in order, all
// within `vaultFolder`. Gives the text each note held before, in the snapshots' order. No write is tried again:
// a note changed meanwhile is never overwritten.
Expected<QList<QString>, RestoreError> restore(const QList<EditSnapshot>& snapshots, const QUrl& vaultFolder);

// How many conflicts the transactions of this process met.
int conflictCount();

namespace testing {
// Runs before every write of a transaction, with the note's URL: a test plays another program there.
void setBeforeWrite(std::function<void(const QUrl& url)> hook);
} // namespace testing

} // namespace NoteTransaction

} // namespace zembra
