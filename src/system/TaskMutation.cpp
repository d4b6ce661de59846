/*
 * Carries one edit from a task's stable identifier to a written note. The sequence gets the vault,
 * finds and reads the line again, stops for a confirmation if the match was fuzzy, and then
 * computes the new text inside the coordinator's write. Vault access happens in blocks run
 * synchronously on the sandbox queue, while parser settings and the notice of a written note go
 * through the main thread. Each layer's error is turned into an IntentFailure or outcome, and a
 * confirmed retry runs the whole sequence again with the digest the user agreed to.
 */
#include "system/TaskMutation.h"

#include "engine/TaskLine.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Clock.h"
#include "platform/NoteReader.h"
#include "state/IntentAppServices.h"
#include "system/IntentWriteCoordinator.h"
#include "system/MainThread.h"
#include "vaults/SandboxAccessManager.h"

namespace zembra {

namespace {

// No TaskIntentError stands behind this failure, so that member stays empty and a fixed word
// serves as the name. The closing false means no offer to continue in the app.
IntentFailure accessFailure(const SandboxAccessError& error)
{
    return IntentFailure { error.message(), std::nullopt, QStringLiteral("sandboxAccess"), false };
}

IntentFailure readFailure(NoteReadError error)
{
    return IntentFailure { describe(error), std::nullopt, QStringLiteral("noteRead"), false };
}

} // namespace

QString TaskMutation::quotedBody(QStringView rawLine)
{
    // A note with Windows line ends keeps its "\r" in the line; it is no part of the task's words.
    if (rawLine.endsWith(u'\r'))
        rawLine.chop(1);
    return lineBodyText(rawLine);
}

IntentFailure IntentFailure::of(const TaskIntentError& error)
{
    // These are the two kinds whose messages send the user to the app, to choose a vault or grant
    // access again.
    const bool offer = error.kind() == TaskIntentError::Kind::VaultAccessUnavailable
        || error.kind() == TaskIntentError::Kind::NoVaultSelected;
    return IntentFailure { error.message(), error, error.caseName(), offer };
}

Expected<VaultContext, IntentFailure> requireVaultContext(IntentContext& context)
{
    auto vault = context.resolveVaultContext();
    if (!vault)
        return unexpected(IntentFailure::of(vault.error()));
    return std::move(vault).value();
}

namespace TaskMutation {

Expected<Resolved, IntentFailure> resolve(
    const QString& id, const VaultContext& vault, IntentContext& context, TaskIdentityStore& identities)
{
    // Looked up before the line is read again, so the digest reported on drift, and later compared
    // with a confirmation, is the one from this lookup.
    const std::optional<TaskLocation> location = identities.location(id);
    if (!location)
        return unexpected(IntentFailure::of(TaskIntentError::taskNotFound()));

    using Read = Expected<std::optional<FreshTaskLine>, NoteReadError>;
    // The results are nested: the outer optional is empty until the queue block has run, then
    // comes an access failure, then a read failure, and the innermost optional is empty when the
    // line is gone. The checks below peel them in that order, with one more asterisk each time.
    std::optional<Expected<Read, SandboxAccessError>> read;
    context.sandboxQueue().sync([&] {
        read.emplace(context.sandbox().withVaultAccess(
            vault.vaultId, vault.vaultPath, [&](const QUrl&) { return identities.resolve(id); }));
    });
    if (!*read)
        return unexpected(accessFailure(read->error()));
    if (!**read)
        return unexpected(readFailure((**read).error()));
    const std::optional<FreshTaskLine>& fresh = ***read;
    if (!fresh)
        return unexpected(IntentFailure::of(TaskIntentError::taskNotFound()));
    // Only changed content is refused here. An unconfirmed fuzzy match passes through with
    // confirmedFuzzy still false, for run to settle.
    if (fresh->driftReason.kind == FreshTaskLine::DriftReason::Kind::ContentChanged)
        return unexpected(
            IntentFailure::of(TaskIntentError::taskDrifted(location->verificationDigest, quotedBody(fresh->rawLine))));
    return Resolved { *location, *fresh, vault, false };
}

QString confirmationPrompt(const FreshTaskLine& fresh, const QString& verb)
{
    return verb + QStringLiteral(" \u201C") + quotedBody(fresh.rawLine) + QStringLiteral("\u201D in ")
        + fresh.fileURL.fileName() + QStringLiteral("? (This task changed since your Shortcut last saw it.)");
}

Expected<QString, TaskWriter::WriteError> apply(
    const Edit& edit, const QString& text, int lineIndex, const QDate& today)
{
    // Splitting keeps empty parts, so the text "a\nb\n" gives three lines. Index 2 then passes the
    // range check and is left to the anchor check below.
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    if (lineIndex < 0 || lineIndex >= lines.size())
        return unexpected(TaskWriter::WriteError::lineNotFound(lineIndex));
    // The edit is bound to this one line: the anchor is the line as it reads now, so it never moves to a twin.
    const std::optional<TaskWriter::TaskAnchor> anchor = TaskWriter::TaskAnchor::at(text, lineIndex);
    if (!anchor)
        return unexpected(TaskWriter::WriteError::notATaskLine(lineIndex));
    // A starting value that each case replaces; a kind outside the three would come back as this
    // error.
    TaskWriter::Result result = unexpected(TaskWriter::WriteError::notATaskLine(lineIndex));
    switch (edit.kind) {
    case Edit::Kind::Completion:
        if (edit.completed) {
            const std::optional<TaskLine> line = TaskLine::parse(lines[lineIndex]);
            // Only an open recurring line goes through complete, which adds the next occurrence. A
            // line that is already closed takes the plain status change, so completing it twice
            // does not add a second occurrence.
            if (line && !line->status.isClosed() && line->recurrence)
                result = TaskWriter::complete(text, *anchor, today);
            else
                result = TaskWriter::setStatus(text, *anchor, TaskStatus::done(), today);
        } else {
            result = TaskWriter::setStatus(text, *anchor, TaskStatus::open(), today);
        }
        break;
    case Edit::Kind::DueDate:
        result = TaskWriter::setDate(text, *anchor, TaskLine::setDue(edit.dueDate));
        break;
    case Edit::Kind::Priority:
        result = TaskWriter::setPriority(text, *anchor, edit.priority);
        break;
    }
    return result;
}

IntentOutcome run(IntentContext& context, TaskIdentityStore& identities, const QString& id, const EditAction& action,
    const std::optional<QString>& confirmedDigest)
{
    const auto vault = requireVaultContext(context);
    if (!vault)
        return IntentOutcome::failed(vault.error());
    auto resolved = resolve(id, *vault, context, identities);
    if (!resolved)
        return IntentOutcome::failed(resolved.error());
    Resolved& task = *resolved;

    // If the prompt was made from digest A and the record now has digest B, the answer A brings a
    // new prompt carrying B. Nothing has been written to the note at this point.
    if (task.fresh.driftReason.kind == FreshTaskLine::DriftReason::Kind::UnconfirmedFuzzyMatch) {
        // The answer to a prompt counts only for the record the prompt was made from.
        if (!confirmedDigest || *confirmedDigest != task.location.verificationDigest)
            return IntentOutcome::needsConfirmation(confirmationPrompt(task.fresh, action.verb),
                task.location.verificationDigest,
                IntentFailure::of(TaskIntentError::taskNeedsConfirmation(quotedBody(task.fresh.rawLine))));
        // The location held here is a copy whose provenance still says what it said before the
        // confirmation, so the check further down relies on the flag set next.
        identities.confirmFuzzyMatch(id, task.location.verificationDigest);
        task.confirmedFuzzy = true;
    }

    const QString body = quotedBody(task.fresh.rawLine);
    // The edit is decided from the line as resolve read it, while apply later works on the text
    // the coordinator passes in.
    const Edit edit = action.edit(task.fresh.rawLine);
    // Catches a location recorded as fuzzy although the fresh read did not report an unconfirmed
    // match. It ends as a failure, without a prompt or digest to answer.
    if (task.location.provenance == IdentityProvenance::Fuzzy && !task.confirmedFuzzy)
        return IntentOutcome::failed(TaskIntentError::taskNeedsConfirmation(body));

    IntentAppServices& app = context.app();
    // Settings and date are fetched before the queue block starts, so the block works with
    // finished values and one fixed "today".
    const ParserSettings settings = callOnMain([&app] { return app.parserSettings(); });
    const QDate today = context.clock().today();
    std::optional<Expected<Expected<IntentWriteCoordinator::Outcome, TaskIntentError>, SandboxAccessError>> written;
    WrittenNote note;
    context.sandboxQueue().sync([&] {
        written.emplace(
            context.sandbox().withVaultAccess(task.context.vaultId, task.context.vaultPath, [&](const QUrl& folder) {
                return IntentWriteCoordinator::writeLine(task.location.fileURL, folder, task.location, settings,
                    identities, [&](const QString& text, int lineIndex) -> Expected<QString, TransformError> {
                        auto next = apply(edit, text, lineIndex, today);
                        if (!next)
                            return unexpected(TransformError(next.error()));
                        return std::move(next).value();
                    },
                    &note);
            }));
    });
    if (!*written)
        return IntentOutcome::failed(accessFailure(written->error()));
    if (!**written)
        return IntentOutcome::failed((**written).error());
    // An unchanged line counts as an answer, not a failure, and the app is not notified because it
    // has nothing new to parse.
    if (***written == IntentWriteCoordinator::Outcome::NoChange)
        return IntentOutcome::answered(action.unchangedText(body));
    const QUrl file = task.location.fileURL;
    callOnMain([&app, &file, &note] { app.noteWritten(file, note); });
    return IntentOutcome::answered(action.changedText(body));
}

} // namespace TaskMutation

IntentOutcome runConfirming(const std::function<IntentOutcome(const std::optional<QString>& confirmedDigest)>& action,
    const std::function<bool(const QString& prompt)>& ask)
{
    // The first run carries no digest. With up to three prompts after it, the action runs at most
    // four times; if the third yes still meets a changed record, the NeedsConfirmation outcome
    // itself is returned, so callers must be ready for it.
    IntentOutcome outcome = action(std::nullopt);
    // A record that keeps changing under the prompts is not chased for ever.
    for (int round = 0; round < 3 && outcome.kind == IntentOutcome::Kind::NeedsConfirmation; ++round) {
        if (!ask(outcome.dialog))
            return IntentOutcome::cancelled();
        // Takes the digest from the latest outcome, so the yes applies to the record just shown
        // and not to an earlier one.
        outcome = action(outcome.confirmationDigest);
    }
    return outcome;
}

} // namespace zembra
