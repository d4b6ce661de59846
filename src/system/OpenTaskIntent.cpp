/*
 * Turns a task id into a selection in the app. It resolves the vault, looks the task up through
 * the identity store on the sandbox queue while access to that vault is held, then sets the
 * selection and raises the window on the main thread. Any step that fails returns its own outcome,
 * so the app is touched only once a line was found.
 */
#include "system/OpenTaskIntent.h"

#include "identity/TaskIdentityStore.h"
#include "platform/NoteReader.h"
#include "state/IntentAppServices.h"
#include "system/MainThread.h"
#include "vaults/SandboxAccessManager.h"

namespace zembra::OpenTaskIntent {

IntentOutcome perform(IntentContext& context, TaskIdentityStore& identities, const QString& taskId)
{
    if (taskId.trimmed().isEmpty())
        return IntentOutcome::needsValue(QString::fromUtf8(kTargetQuestion));
    const Expected<VaultContext, TaskIntentError> vault = context.resolveVaultContext();
    if (!vault) {
        // Reported as it is: opening is itself the way into the app.
        IntentFailure failure = IntentFailure::of(vault.error());
        failure.offerContinueInApp = false;
        return IntentOutcome::failed(failure);
    }

    using Read = Expected<std::optional<FreshTaskLine>, NoteReadError>;
    // Filled inside the queue block and read right after it, so the block must have run by then.
    // Its layers are checked in order: vault access, the note read, then whether a line was found.
    std::optional<Expected<Read, SandboxAccessError>> read;
    context.sandboxQueue().sync([&] {
        read.emplace(context.sandbox().withVaultAccess(
            vault->vaultId, vault->vaultPath, [&](const QUrl&) { return identities.resolve(taskId); }));
    });
    if (!*read)
        return IntentOutcome::failed(
            IntentFailure { read->error().message(), std::nullopt, QStringLiteral("sandboxAccess"), false });
    if (!**read)
        return IntentOutcome::failed(
            IntentFailure { describe((**read).error()), std::nullopt, QStringLiteral("noteRead"), false });
    const std::optional<FreshTaskLine>& fresh = ***read;
    if (!fresh)
        return IntentOutcome::failed(TaskIntentError::taskNotFound());

    std::optional<TaskRef> selection;
    if (fresh->driftReason.kind != FreshTaskLine::DriftReason::Kind::ContentChanged)
        selection = TaskRef { fresh->fileURL, fresh->lineIndex };
    IntentAppServices& app = context.app();
    // Both captures refer to locals, so this call must finish before perform returns.
    callOnMain([&app, &selection] {
        app.setSelection(selection);
        app.activateWindow();
    });
    return IntentOutcome::answered(QString());
}

} // namespace zembra::OpenTaskIntent
