/*
 * Turns a parsed command into one call on the matching action or query and returns its outcome.
 * The in-process transport and the bus service both go through runIntentCommand(), so a command
 * behaves alike from either, apart from opening a task, which depends on the window. Before any
 * command runs, a selected vault's initial scan must be done.
 */
#include "cli/IntentTransport.h"

#include "state/IntentAppServices.h"
#include "system/CreateTaskIntent.h"
#include "system/ListEntity.h"
#include "system/MainThread.h"
#include "system/OpenTaskIntent.h"
#include "system/QueryIntents.h"
#include "system/TaskEditIntents.h"
#include "system/TaskMutation.h"

namespace zembra {

IntentOutcome InProcessTransport::run(const CliCommand& command, const std::optional<QString>& confirmedDigest)
{
    // The last argument says there is no window here, so an open command gets the appNotRunning
    // failure.
    return runIntentCommand(m_context, m_identities, command, confirmedDigest, false);
}

IntentOutcome runIntentCommand(IntentContext& context, TaskIdentityStore& identities, const CliCommand& command,
    const std::optional<QString>& confirmedDigest, bool hasWindow)
{
    // This process may just have read the vault: its identities must have met the notes as they are now before a task
    // is looked up, or a note edited since the last run would read as a changed task.
    IntentAppServices& app = context.app();
    // Blocks until the main thread has answered, so this function must run on another thread. The
    // wait for the scan is made on the calling thread, outside the hop, which leaves the main
    // thread free.
    if (callOnMain([&app] { return app.selectedVault().has_value(); }))
        context.waitForInitialScan();
    switch (command.kind) {
    case CliCommand::Kind::Add: {
        // The confirmed digest is not used for adding; only the four edits below take it.
        CreateTaskIntent intent;
        intent.taskTitle = command.text;
        intent.dueDate = command.date;
        intent.priority = command.priority;
        intent.tags = command.tags;
        intent.list = command.list;
        return intent.perform(context, identities);
    }
    case CliCommand::Kind::Complete:
        return TaskEditIntents::complete(context, identities, command.id, command.value, confirmedDigest);
    case CliCommand::Kind::Due:
        return TaskEditIntents::setDueDate(context, identities, command.id, command.date, confirmedDigest);
    case CliCommand::Kind::Priority:
        return TaskEditIntents::setPriority(context, identities, command.id, command.priority, confirmedDigest);
    case CliCommand::Kind::Flag:
        return TaskEditIntents::setFlag(context, identities, command.id, command.value, confirmedDigest);
    case CliCommand::Kind::Open:
        if (hasWindow)
            return OpenTaskIntent::perform(context, identities, command.id);
        // Selecting a task means nothing without the window; only the running app can do it.
        return IntentOutcome::failed(IntentFailure { QStringLiteral("Opening a task needs the Zembra window, which "
                                                                    "is not running. Start Zembra and try again."),
            std::nullopt, QStringLiteral("appNotRunning"), false });
    case CliCommand::Kind::Today:
        return QueryIntents::tasksDueToday(context, identities);
    case CliCommand::Kind::Overdue:
        return QueryIntents::overdueTasks(context, identities);
    case CliCommand::Kind::Search:
        return QueryIntents::searchTasks(context, identities, command.text);
    case CliCommand::Kind::Lists: {
        // The list query returns a plain list with no room for an error, so a vault that cannot be
        // used has to be caught first to be reported as a failure.
        const auto vault = requireVaultContext(context);
        if (!vault)
            return IntentOutcome::failed(vault.error());
        IntentOutcome outcome = IntentOutcome::answered(QString());
        // The answer's sentence stays empty; the result travels in `lists`.
        outcome.lists = ListEntityQuery(context).entities(command.text);
        return outcome;
    }
    // These kinds have no action here and end in an empty answer. With no default case, a compiler
    // can warn when a new kind is left out of the switch.
    case CliCommand::Kind::Shortcuts:
    case CliCommand::Kind::Help:
    case CliCommand::Kind::Version:
        break;
    }
    return IntentOutcome::answered(QString());
}

} // namespace zembra
