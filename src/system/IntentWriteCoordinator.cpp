/*
 * Changes a note's text through NoteTransaction and reports each failure as a TaskIntentError.
 * write and writeLine both end in writeNote, which fills in the transaction's read, check,
 * transform and afterWrite steps; writeLine differs only in proving the line first and passing its
 * index on. perform wraps write for callers off the main thread: the settings come from the main
 * thread, the write runs on the sandbox queue inside the vault's access, and the parse of the
 * written text goes back to the app on the main thread.
 */
#include "system/IntentWriteCoordinator.h"

#include "engine/TaskLine.h"
#include "engine/TaskParser.h"
#include "identity/IdentityText.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Log.h"
#include "state/IntentAppServices.h"
#include "state/NoteTransaction.h"
#include "system/MainThread.h"
#include "vaults/SandboxAccessManager.h"

#include <QFileInfo>
#include <exception>

namespace zembra {

TaskIntentError TransformError::toIntentError() const
{
    if (const auto* own = std::get_if<TaskIntentError>(&m_value))
        return *own;
    if (const auto* writer = std::get_if<TaskWriter::WriteError>(&m_value))
        return TaskIntentError::writeFailed(IntentWriteCoordinator::caseName(*writer));
    // The two checks above leave the sentence as the remaining alternative, so this get finds what
    // it asks for.
    return TaskIntentError::writeFailed(std::get<QString>(m_value));
}

namespace IntentWriteCoordinator {

namespace {

const QString kKeptChanging = QStringLiteral("The file kept changing while saving. No change was made.");

// Runs a transform; an exception it throws becomes writeFailed with its description.
template <typename Call> Expected<QString, TaskIntentError> apply(const Call& call)
{
    try {
        Expected<QString, TransformError> result = call();
        if (!result)
            return unexpected(result.error().toIntentError());
        return std::move(result).value();
    } catch (const std::exception& e) {
        return unexpected(TaskIntentError::writeFailed(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        return unexpected(TaskIntentError::writeFailed(QStringLiteral("An unexpected error occurred.")));
    }
}

// Three writes at most: after a conflict the transform runs again on the other program's save. `check` proves a
// text before it is transformed (writeLine's line check); after a write the note is parsed and its identities
// reconciled at once.
Expected<Outcome, TaskIntentError> writeNote(const QUrl& file, const QUrl& vaultFolder, const ParserSettings& settings,
    TaskIdentityStore& identities, std::function<Expected<void, TaskIntentError>(const QString&)> check,
    std::function<Expected<QString, TransformError>(const QString&)> transform, WrittenNote* writtenNote)
{
    // The callbacks set below refer to this function's own parameters, so the edit may only be
    // used before it returns.
    NoteTransaction::Edit<TaskIntentError> edit;
    edit.url = file;
    edit.vaultFolder = vaultFolder;
    edit.attempts = 3;
    // A read failure is already an action's error. Wrapping it with refused keeps it apart from
    // the writer's own errors, so it comes out unchanged at the end.
    edit.read = [](const QUrl& url) -> Expected<SafeFileWriter::Snapshot, NoteTransaction::Failure<TaskIntentError>> {
        Expected<SafeFileWriter::Snapshot, TaskIntentError> read = readFile(url);
        if (!read)
            return unexpected(NoteTransaction::refused(read.error()));
        return std::move(read).value();
    };
    edit.check = std::move(check);
    // apply sits inside the transaction's callback, so an exception from the transform turns into
    // an ordinary refusal before it reaches NoteTransaction.
    edit.transform = [&transform](const QString& text) { return apply([&] { return transform(text); }); };
    // One parse serves both the identities and the caller. The block is moved into the written
    // note last, because the reconciling before it still needs it.
    edit.afterWrite = [&](const QString& written) {
        TaskBlockPtr block = TaskParser::parseBlock(written, file, settings);
        (void)identities.reconcileFile(file, ParseOutcome::parsed(block));
        if (writtenNote)
            *writtenNote = WrittenNote(written, std::move(block), settings);
    };
    const Expected<NoteTransaction::Written, NoteTransaction::Failure<TaskIntentError>> done
        = NoteTransaction::edit(edit);
    if (done)
        return done->changed ? Outcome::Changed : Outcome::NoChange;
    // Refusals by the read, the line check or the transform pass through as they are; only
    // SafeFileWriter's errors are reworded below.
    if (const auto* own = std::get_if<TaskIntentError>(&done.error()))
        return unexpected(*own);
    const SafeFileWriter::Error& failure = std::get<SafeFileWriter::Error>(done.error());
    return unexpected(TaskIntentError::writeFailed(failure.isConflict() ? kKeptChanging : failure.description()));
}

} // namespace

QString caseName(const TaskWriter::WriteError& error)
{
    // Each listed kind returns from its case, so the empty string after the switch is reached only
    // by a value outside them.
    switch (error.kind) {
    case TaskWriter::WriteError::LineNotFound:
        return QStringLiteral("lineNotFound(%1)").arg(error.lineIndex);
    case TaskWriter::WriteError::NotATaskLine:
        return QStringLiteral("notATaskLine(%1)").arg(error.lineIndex);
    case TaskWriter::WriteError::HeadingNotFound:
        return QStringLiteral("headingNotFound(") + error.heading + u')';
    }
    return {};
}

Expected<SafeFileWriter::Snapshot, TaskIntentError> readFile(const QUrl& file)
{
    // A missing file is told apart first so that it gets its own error. One that vanishes between
    // this look and the read ends as writeFailed instead.
    if (!QFileInfo::exists(file.toLocalFile()))
        return unexpected(TaskIntentError::fileNotFound(file.fileName()));
    auto read = SafeFileWriter::read(file);
    if (!read)
        return unexpected(TaskIntentError::writeFailed(read.error().description()));
    return std::move(read).value();
}

Expected<void, TaskIntentError> verifyLine(const QString& text, const TaskLocation& location)
{
    // The views point into the text, and a final line break adds an empty last entry: "a\nb\n"
    // gives three, so index 2 is still in range and index 3 has drifted.
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    if (location.lineIndex < 0 || location.lineIndex >= lines.size())
        return unexpected(TaskIntentError::taskDrifted(
            location.verificationDigest, QStringLiteral("<line %1 no longer exists>").arg(location.lineIndex)));
    const QStringView line = lines[location.lineIndex];
    const QString digest = IdentityText::digest(IdentityText::verificationText(lineBodyText(line)));
    // The drift error carries the digest that was expected and the whole line found in its place.
    if (digest != location.verificationDigest)
        return unexpected(TaskIntentError::taskDrifted(location.verificationDigest, line.toString()));
    return {};
}

Expected<Outcome, TaskIntentError> write(const QUrl& file, const QUrl& vaultFolder, const ParserSettings& settings,
    TaskIdentityStore& identities, const TextTransform& transform, WrittenNote* written)
{
    // With an empty check the transform gets the note's text without any line being proved first.
    return writeNote(file, vaultFolder, settings, identities, {}, transform, written);
}

Expected<Outcome, TaskIntentError> writeLine(const QUrl& file, const QUrl& vaultFolder, const TaskLocation& location,
    const ParserSettings& settings, TaskIdentityStore& identities, const LineTransform& transform, WrittenNote* written)
{
    // Check and transform see the same text, so the index handed to the transform is known to be
    // in range and to name the expected task.
    return writeNote(
        file, vaultFolder, settings, identities,
        [&location](const QString& text) { return verifyLine(text, location); },
        [&](const QString& text) { return transform(text, location.lineIndex); }, written);
}

Expected<Expected<Outcome, TaskIntentError>, SandboxAccessError> perform(IntentContext& context, const QUrl& file,
    const VaultContext& vault, TaskIdentityStore& identities, const TextTransform& transform)
{
    IntentAppServices& app = context.app();
    // Fetched before the queue is entered, so the sandbox queue is not held while this thread
    // waits for the main one.
    const ParserSettings settings = callOnMain([&app] { return app.parserSettings(); });
    // Optional because the lambda on the queue fills it in. Both the normal path and the catch do
    // so, which is why it can be dereferenced afterwards.
    std::optional<Expected<Expected<Outcome, TaskIntentError>, SandboxAccessError>> result;
    WrittenNote written;
    context.sandboxQueue().sync([&] {
        try {
            result.emplace(context.sandbox().withVaultAccess(vault.vaultId, vault.vaultPath,
                [&](const QUrl& folder) { return write(file, folder, settings, identities, transform, &written); }));
        } catch (...) {
            // Nothing leaves the queue as an exception.
            result.emplace(Expected<Outcome, TaskIntentError>(
                unexpected(TaskIntentError::writeFailed(QStringLiteral("An unexpected error occurred.")))));
        }
    });
    // The three dereferences open the optional, the access result and the write result in turn.
    // The app is told only after Changed, since `written` is filled only by a write.
    if (*result && **result && ***result == Outcome::Changed)
        callOnMain([&app, &file, &written] { app.noteWritten(file, written); });
    return std::move(*result);
}

} // namespace IntentWriteCoordinator

} // namespace zembra
