#pragma once

#include "engine/TaskModel.h"
#include "engine/TaskWriter.h"
#include "identity/TaskLocation.h"
#include "platform/Expected.h"
#include "system/IntentContext.h"
#include "system/IntentOutcome.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

namespace zembra {

class TaskIdentityStore;

// The vault an action needs, or why it cannot have one. A missing or unreachable vault offers to continue in the
// app; the run still ends with the error's message.
Expected<VaultContext, IntentFailure> requireVaultContext(IntentContext& context);

// Turns a task's stable identifier back into its line and changes that line, with the rules for a line edited
// elsewhere since the caller saw the task: a changed body stops the change; a line the identity store only
// matched fuzzily is changed only after the user confirmed it, which makes the match exact.
namespace TaskMutation {

struct Resolved {
    TaskLocation location;
    FreshTaskLine fresh;
    VaultContext context;
    bool confirmedFuzzy = false;
};

// The one change an edit action makes to a task's line.
struct Edit {
    enum class Kind { Completion, DueDate, Priority };
    Kind kind = Kind::Completion;
    bool completed = true;
    std::optional<QDate> dueDate;
    std::optional<zembra::Priority> priority;

    static Edit completion(bool completed) { return { Kind::Completion, completed, {}, {} }; }
    static Edit due(std::optional<QDate> date) { return { Kind::DueDate, true, date, {} }; }
    static Edit setPriority(std::optional<zembra::Priority> p) { return { Kind::Priority, true, {}, p }; }
};

// The task's words as answers and prompts quote them: the line's body without a line end's "\r".
QString quotedBody(QStringView rawLine);

// taskNotFound when the store has no location for the id or the line is gone; taskDrifted (showing the line's
// body now) when the body changed; read and access failures as they are.
Expected<Resolved, IntentFailure> resolve(
    const QString& id, const VaultContext& vault, IntentContext& context, TaskIdentityStore& identities);

// The question asked before changing a fuzzily matched line: `verb` “body” in file name? (...)
QString confirmationPrompt(const FreshTaskLine& fresh, const QString& verb);

// The line transform: the edit applied to the line at `lineIndex` and nothing else. A recurring open task being
// completed also gets its next occurrence below. lineNotFound / notATaskLine when there is no task line there.
Expected<QString, TaskWriter::WriteError> apply(
    const Edit& edit, const QString& text, int lineIndex, const QDate& today);

// What an edit action supplies to the shared edit sequence.
struct EditAction {
    // The prompt's verb ("Complete").
    QString verb;
    // The edit, made from the freshly read line.
    std::function<Edit(const QString& freshLine)> edit;
    // The answers from the task's text T: after a change, and when the line stayed as it was.
    std::function<QString(const QString& body)> changedText;
    std::function<QString(const QString& body)> unchangedText;
};

// The edit sequence: vault, resolve, the confirmation of a fuzzy match (answered NeedsConfirmation unless
// `confirmedDigest` is the digest that prompt was made from), the checked single-line write on the actions'
// queue, and the app's re-parse after a change. Blocks; not on the main thread when an application runs.
IntentOutcome run(IntentContext& context, TaskIdentityStore& identities, const QString& id, const EditAction& action,
    const std::optional<QString>& confirmedDigest);

} // namespace TaskMutation

// Runs an action that may need the user's confirmation: asks `ask` with the prompt and runs again with the
// prompt's digest when it says yes (as often as the prompt changes), Cancelled when it says no.
IntentOutcome runConfirming(const std::function<IntentOutcome(const std::optional<QString>& confirmedDigest)>& action,
    const std::function<bool(const QString& prompt)>& ask);

} // namespace zembra
