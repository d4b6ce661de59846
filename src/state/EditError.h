#pragma once

#include "engine/SafeFileWriter.h"
#include "engine/TaskWriter.h"

#include <QString>
#include <variant>

namespace zembra {

// An edit failure that is neither a line writer's nor a note file's: a sentence.
struct OtherEditError {
    QString description;
};

// Why an edit of a note failed: the transform's own error, the note's read or write, or anything else.
using EditError = std::variant<TaskWriter::WriteError, SafeFileWriter::Error, OtherEditError>;

} // namespace zembra
