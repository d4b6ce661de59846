#pragma once

#include "engine/SafeFileWriter.h"
#include "engine/TaskModel.h"
#include "engine/TaskWriter.h"
#include "identity/TaskLocation.h"
#include "index/WrittenNote.h"
#include "platform/Expected.h"
#include "system/IntentContext.h"
#include "system/TaskIntentError.h"
#include "vaults/SandboxAccessError.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <variant>

namespace zembra {

class TaskIdentityStore;

// Why a text transform refused a note's text: an action's own error, a line writer's error, or a sentence.
class TransformError {
public:
    TransformError(TaskIntentError error)
        : m_value(std::move(error))
    {
    }
    TransformError(TaskWriter::WriteError error)
        : m_value(std::move(error))
    {
    }
    TransformError(QString description)
        : m_value(std::move(description))
    {
    }
    // The error an action ends with: its own unchanged, a line writer's as writeFailed with the case and value
    // ("notATaskLine(4)"), a sentence as writeFailed with the sentence.
    TaskIntentError toIntentError() const;

private:
    std::variant<TaskIntentError, TaskWriter::WriteError, QString> m_value;
};

// The only way a scriptable action changes a note: read it, apply a pure transform, write only when the text
// changed and only over what was read, and on a conflict start again from the note's new text, three writes at
// most. After a write the note is parsed and its identities reconciled at once; the parse is handed out with a
// check of the text written (`written`, when given), so the app's index takes it instead of parsing the note
// again. A transform may also throw: whatever it throws becomes writeFailed. Nothing is written after an error.
//
// write, writeLine, readFile and verifyLine block the calling thread and keep no state; they are meant for the
// actions' sandbox queue, inside the vault's access. perform arranges both itself.
namespace IntentWriteCoordinator {

enum class Outcome { Changed, NoChange };

using TextTransform = std::function<Expected<QString, TransformError>(const QString& text)>;
using LineTransform = std::function<Expected<QString, TransformError>(const QString& text, int lineIndex)>;

// fileNotFound (with the file's name) when nothing is there, writeFailed when it cannot be read.
Expected<SafeFileWriter::Snapshot, TaskIntentError> readFile(const QUrl& file);

// `vaultFolder` is the vault the note belongs to (links in it must stay inside).
Expected<Outcome, TaskIntentError> write(const QUrl& file, const QUrl& vaultFolder, const ParserSettings& settings,
    TaskIdentityStore& identities, const TextTransform& transform, WrittenNote* written = nullptr);

// The same for the line of one task: before every attempt the line at the location's index must still carry the
// location's verification digest (taskDrifted otherwise), and the transform gets that index.
Expected<Outcome, TaskIntentError> writeLine(const QUrl& file, const QUrl& vaultFolder, const TaskLocation& location,
    const ParserSettings& settings, TaskIdentityStore& identities, const LineTransform& transform,
    WrittenNote* written = nullptr);

// taskDrifted when the line at the location's index is gone or its body no longer has the verification digest.
// Only the body after the first "]" counts: a new indentation, bullet or status marker still verifies.
Expected<void, TaskIntentError> verifyLine(const QString& text, const TaskLocation& location);

// For an action with a vault context (the create action): reads the parser settings from the app, runs write on
// the sandbox queue inside the vault's access, and hands the app the note it wrote when it changed. A
// failure of the access is the outer error; the write's own is the inner one.
Expected<Expected<Outcome, TaskIntentError>, SandboxAccessError> perform(IntentContext& context, const QUrl& file,
    const VaultContext& vault, TaskIdentityStore& identities, const TextTransform& transform);

// "lineNotFound(3)", "notATaskLine(4)", "headingNotFound(Inbox)".
QString caseName(const TaskWriter::WriteError& error);

} // namespace IntentWriteCoordinator

} // namespace zembra
