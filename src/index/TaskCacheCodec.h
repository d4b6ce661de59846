#pragma once

#include "engine/Vault.h"
#include "index/NoteScan.h"
#include "index/TasksByFile.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <optional>
#include <vector>

namespace zembra::TaskCacheCodec {

// Bytes that must be readable after the document for the parser to read it in place (no copy).
constexpr qsizetype kReadPadding = 64;

// Receives the document piece by piece, in order; false stops the writing.
using Sink = std::function<bool(const QByteArray& bytes)>;

// Writes the cache document of a table through `sink`; false when the sink refused a piece. Stamps that are
// given and not empty go into the extra member "noteStamps", which readers of the table ignore: {"notes":
// {path below the vault folder: [size, modification ns, inode]}, "parser": digest, "readStart": ns}.
bool write(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt, const Sink& sink,
    const NoteScan::KnownNotes* stamps = nullptr);

// The cache document of a table: the same bytes as QJsonDocument's compact form of the table's JSON
// (keys in order, tasks as TaskItem::toJson), written by several threads. Lone surrogates become U+FFFD.
QByteArray encode(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt);

// Reads a cache document with the reading rules of QJsonDocument and TaskItem::fromJson (except that a string
// starting with U+FEFF keeps it); a note, or a task's file, outside the vault folder makes the whole document
// unusable. When `padding` is at least kReadPadding, the `padding` bytes after data[size) are readable and
// the document is parsed in place; otherwise it is copied first. `pieceBytes` > 0 sets the pieces in which
// the notes are found (see findNoteValues); 0 chooses by the document's size.
// `stamps`, when given, receives the document's note stamps; left empty when it has none or they are malformed
// (the table is read all the same).
std::optional<TasksByFile> decode(const char* data, qsizetype size, qsizetype padding, const Vault& vault,
    qsizetype pieceBytes = 0, NoteScan::KnownNotes* stamps = nullptr);

// A byte range [begin, end) of the document.
struct ValueRange {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool operator==(const ValueRange&) const = default;
};

// Where each note's value in the "tasksByFile" object lies, in document order, found without parsing the
// values (the decoder then parses them strictly, each on its own). Nothing when the document is not an object
// holding that object once, with every note's value an array or object. With `pieceBytes` 0 one thread walks
// the document in order; otherwise the object is cut into pieces of that many bytes that threads read at
// once, and nothing is also returned for a document that the pieces cannot tell apart from another shape:
// whatever they return, the walk in order returns too.
std::optional<std::vector<ValueRange>> findNoteValues(const char* data, qsizetype size, qsizetype pieceBytes);

} // namespace zembra::TaskCacheCodec
