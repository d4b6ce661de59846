#pragma once

#include "engine/TaskBlock.h"
#include "engine/TaskModel.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace zembra::NoteScan {

// What a note's file was when its bytes were read, from the fstat of the descriptor they came through.
struct NoteStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0; // since the epoch
    quint64 inode = 0;
    friend bool operator==(const NoteStamp&, const NoteStamp&) = default;
};
// Stamps by the note's absolute path, in the file system's encoding.
using NoteStamps = QHash<QByteArray, NoteStamp>;

// A file rewritten within the same clock tick as its read keeps its size and time: a stamp is trusted only for
// a file last modified this long before the read began.
constexpr qint64 kStampMarginNs = 2'000'000'000;

// The notes a vault's earlier read found, for the next one: a note whose file shows the stamp it was read with,
// modified well before that read, is not read again. The stamps hold only under the parser settings they were
// read with (`parserDigest`).
struct KnownNotes {
    NoteStamps stamps;
    qint64 readStartNs = 0; // when that read began, since the epoch
    QByteArray parserDigest;
    bool isEmpty() const { return stamps.isEmpty(); }
    friend bool operator==(const KnownNotes&, const KnownNotes&) = default;
};

// A digest of the settings a note's tasks were parsed with.
QByteArray parserDigest(const ParserSettings& settings);

// Reads and parses one note: null when it cannot be read or holds no tasks. Text that is not UTF-8 is read as
// Latin-1. A note whose bytes hold no "[" (and no "#todo" where #todo lines count) has no tasks and is not
// decoded. `stamp`, when given and the note was read, receives what its file was at the read.
TaskBlockPtr parseNote(
    const QString& path, const QUrl& url, const ParserSettings& settings, std::optional<NoteStamp>* stamp = nullptr);

struct Result {
    std::vector<std::pair<QUrl, TaskBlockPtr>> notes; // the notes read that hold tasks, in no particular order
    int noteCount = 0; // every note found
    NoteStamps stamps; // every note read or left unread, with its stamp
    std::vector<QByteArray> unchanged; // notes left unread: their stamps match `known`, so their tasks stand
    qint64 readStartNs = 0; // the real time when the walk began, since the epoch

    // What the next scan of the same folder may trust.
    KnownNotes known(const ParserSettings& settings) const { return { stamps, readStartNs, parserDigest(settings) }; }
};

// Walks a vault folder and parses its notes on `threads` threads: folders are listed by whichever thread is
// free, ahead of the notes, and the notes are parsed in small batches by any thread. The same notes as VaultIndexer::noteFilesBelow:
// ".md" in any letter case, hidden entries skipped with all below them, links to folders never entered, links
// to files read as notes. Stops early (with a partial result) once `alive` turns false.
// With `known` (and its parser digest that of `settings`), notes whose file still shows their known stamp are not
// read (see KnownNotes).
Result scan(const QString& root, const ParserSettings& settings, int threads, const std::atomic<bool>& alive,
    const KnownNotes* known = nullptr);

} // namespace zembra::NoteScan
