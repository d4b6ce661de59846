#pragma once

#include "cli/CommandLine.h"
#include "system/IntentOutcome.h"

#include <QString>
#include <optional>

namespace zembra {

class IntentContext;
class TaskIdentityStore;

// Where a `zembra` command's action runs: in this process over the vault on disk, or in the running app.
class IntentTransport {
public:
    virtual ~IntentTransport() = default;
    // Runs the command's action once. `confirmedDigest` answers the prompt of an earlier run.
    virtual IntentOutcome run(const CliCommand& command, const std::optional<QString>& confirmedDigest) = 0;
};

// The actions in this process. Never on the main thread: the actions hop there to read the app.
class InProcessTransport final : public IntentTransport {
public:
    InProcessTransport(IntentContext& context, TaskIdentityStore& identities)
        : m_context(context)
        , m_identities(identities)
    {
    }
    IntentOutcome run(const CliCommand& command, const std::optional<QString>& confirmedDigest) override;

private:
    IntentContext& m_context;
    TaskIdentityStore& m_identities;
};

// Runs a command's action on the calling thread (never the main thread). `hasWindow`: this process shows the
// window, so `open` can select the task and raise it.
IntentOutcome runIntentCommand(IntentContext& context, TaskIdentityStore& identities, const CliCommand& command,
    const std::optional<QString>& confirmedDigest, bool hasWindow);

} // namespace zembra
