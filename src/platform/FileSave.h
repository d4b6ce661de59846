#pragma once

#include "platform/Expected.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <sys/types.h>

class QDateTime;

namespace zembra {

// The one set of routines that put files on disk. Every file the app writes goes through them, so that no
// reader ever sees a half-written file and a crash leaves the old or the new version, never a mix:
// - `writeAll`: every byte through one descriptor, across partial writes and interrupted calls;
// - `createExclusively`: a new file that never replaces anything already at that name;
// - `replaceAtomically`: a new version that takes the old one's place in one step.
// Both whole-file routines write a hidden temporary file beside the target, flush it to disk, move it into place
// and flush the folder. On failure they leave no temporary file and the target as it was.
namespace FileSave {

// A failure, with the errno value behind it and one sentence ("Cannot write the temporary file: No space left
// on device").
struct Error {
    int code = 0;
    QString description;
};

// Receives a file's bytes piece by piece, in order; false when a piece could not be written.
using Sink = std::function<bool(QByteArrayView bytes)>;
// Writes a file's content through the sink it is given; false when it stopped (the sink refused a piece, or the
// content could not be made).
using Producer = std::function<bool(const Sink& sink)>;
// Runs on the descriptor of a new temporary file before any byte is written (ownership, permissions).
using Prepare = std::function<Expected<void, Error>(int fd)>;

// Whether a new file is flushed to disk before it takes its place. `No` only for files the app can rebuild at any
// time: the replace stays atomic for readers, but after a crash the file may be empty or old.
enum class Flush { Yes, No };

// Writes every byte to `fd`, retrying interrupted and partial writes. 0, or the errno value of the failure.
int writeAll(int fd, QByteArrayView bytes);

// The hidden name of a temporary file for `fileName`: "." + name + ".zmb-" + an upper-case UUID.
QString temporaryName(const QString& fileName);

// Flushes the folder that holds `path`, so that a rename or a new name in it survives a crash.
void syncFolder(const QString& path);

// Whether `fileName` is exactly a name temporaryName gives.
bool isTemporaryName(QStringView fileName);

// Writes a hidden temporary file beside `target` (see temporaryName), created with `mode` (less the umask)
// and never through an existing name, runs `prepare` on it, fills it from `produce` and flushes it to disk.
// The file has no name while it is written (O_TMPFILE) and gets it only at the end, where the file system
// allows that; elsewhere it is named from the start. Returns its path; on failure nothing is left.
Expected<QString, Error> writeTemporary(const QString& target, const Producer& produce, mode_t mode = 0666,
    const Prepare& prepare = {}, Flush flush = Flush::Yes);

// How old (by its change time) a temporary file must be before a sweep takes it for a killed writer's.
constexpr qint64 kLeftoverAgeSeconds = 3600;

// Which folders a sweep goes into: only the one given, every folder below it (links to folders are never
// followed), or those not hidden (a vault: notes are never written below a hidden folder).
enum class Depth { Folder, Tree, VisibleTree };

// Removes the temporary files writers that stopped half-way left in `folder`: regular files of this user whose
// name is exactly one temporaryName gives and whose change time lies more than kLeftoverAgeSeconds before `now`.
// Touches nothing else. Returns how many it removed.
int removeLeftovers(const QString& folder, const QDateTime& now, Depth depth);

// Moves `from` to `to` only while nothing, not even a dangling link, exists at `to`: code EEXIST otherwise.
// On file systems that cannot rename exclusively, a hard link followed by the removal of `from` does it; where
// neither works the code is EOPNOTSUPP.
Expected<void, Error> moveIntoPlaceExclusively(const QString& from, const QString& to);

// Creates the file `path` holding `bytes`, with `mode` less the umask. Fails with code EEXIST when anything
// exists at `path`: it is never replaced and never written through. Whole or not at all.
Expected<void, Error> createExclusively(const QString& path, QByteArrayView bytes, mode_t mode = 0666);

// Replaces (or creates) the file `path` with the content `produce` writes, in one step. The new file gets `mode`;
// without one, the permission bits of the file it replaces, else 0666 less the umask. A link at `path` is
// replaced itself, not written through.
Expected<void, Error> replaceAtomically(
    const QString& path, const Producer& produce, std::optional<mode_t> mode = std::nullopt, Flush flush = Flush::Yes);
Expected<void, Error> replaceAtomically(
    const QString& path, QByteArrayView bytes, std::optional<mode_t> mode = std::nullopt, Flush flush = Flush::Yes);

namespace testing {
// Called by replaceAtomically with the temporary file's path once it is complete, just before it replaces the
// target. Not thread-safe: set it only while nothing else saves.
void setBeforeReplaceHook(std::function<void(const QString& temporaryPath)> hook);
} // namespace testing

} // namespace FileSave

} // namespace zembra
