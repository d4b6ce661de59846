#pragma once

#include "system/IntentContext.h"
#include "system/IntentOutcome.h"

#include <QString>

namespace zembra {

class TaskIdentityStore;

// The action that shows one task in the app: finds the task's line as it is now, selects it (or nothing when
// the line there no longer is the task) and brings the window to the front. Asks nothing and writes nothing.
// A missing vault ends it at once, without the offer to continue in the app.
namespace OpenTaskIntent {

constexpr const char* kTargetQuestion = "Which task?";

IntentOutcome perform(IntentContext& context, TaskIdentityStore& identities, const QString& taskId);

} // namespace OpenTaskIntent

} // namespace zembra
