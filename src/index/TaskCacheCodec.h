#pragma once

#include "engine/Vault.h"
#include "index/TasksByFile.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <optional>

namespace zembra::TaskCacheCodec {

// Bytes that must be readable after the document for the parser to read it in place (no copy).
constexpr qsizetype kReadPadding = 64;

// Receives the document piece by piece, in order; false stops the writing.
using Sink = std::function<bool(const QByteArray& bytes)>;

// Writes the cache document of a table through `sink`; false when the sink refused a piece.
bool write(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt, const Sink& sink);

// The cache document of a table: the same bytes as QJsonDocument's compact form of the table's JSON
// (keys in order, tasks as TaskItem::toJson), written by several threads. Lone surrogates become U+FFFD.
QByteArray encode(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt);

// Reads a cache document with the reading rules of QJsonDocument and TaskItem::fromJson (except that a string
// starting with U+FEFF keeps it); a note, or a task's file, outside the vault folder makes the whole document
// unusable. When `padding` is at least kReadPadding, the `padding` bytes after data[size) are readable and
// the document is parsed in place; otherwise it is copied first.
std::optional<TasksByFile> decode(const char* data, qsizetype size, qsizetype padding, const Vault& vault);

} // namespace zembra::TaskCacheCodec
