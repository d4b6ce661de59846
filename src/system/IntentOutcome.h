#pragma once

#include "system/ListEntity.h"
#include "system/TaskEntity.h"
#include "system/TaskIntentError.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>

namespace zembra {

// Why an action ended without its answer: one sentence, the action's own error when it has one, and whether the
// user may continue in the app (the vault is missing or cannot be reached).
struct IntentFailure {
    QString message;
    std::optional<TaskIntentError> error;
    // The case name for error names: the action error's ("taskDrifted"), else "sandboxAccess" or "noteRead".
    QString caseName;
    bool offerContinueInApp = false;

    static IntentFailure of(const TaskIntentError& error);
    friend bool operator==(const IntentFailure&, const IntentFailure&) = default;
};

// The answer's card: a heading, the entities (the first few as rows) and the text shown when there are none.
struct AnswerSnippet {
    QString heading;
    QString emptyMessage;
    friend bool operator==(const AnswerSnippet&, const AnswerSnippet&) = default;
};

// How a run of a scriptable action ended, for any front end (command line, bus service, tests):
// - Answered: `dialog` is the answer, `entities` what the action returns;
// - NeedsValue: `dialog` is the question; run again with the value;
// - NeedsConfirmation: `dialog` is the prompt, `confirmationDigest` what the prompt was made from; run again with
//   that digest once the user accepted;
// - Cancelled: the user declined; nothing was written;
// - Failed: `failure` says why; nothing was written.
struct IntentOutcome {
    enum class Kind { Answered, NeedsValue, NeedsConfirmation, Cancelled, Failed };
    Kind kind = Kind::Answered;
    QString dialog;
    QString confirmationDigest;
    std::optional<IntentFailure> failure;
    QList<TaskEntity> entities;
    // The entities as another process sent them, when a JSON answer is all that is asked for: printed as they
    // are, and `entities` stays empty.
    std::optional<QJsonArray> entitiesJson;
    // The answer's card, for the actions that show one.
    std::optional<AnswerSnippet> snippet;
    // The lists a list query answered.
    QList<ListEntity> lists;

    static IntentOutcome answered(QString dialog, QList<TaskEntity> entities = {})
    {
        IntentOutcome o;
        o.dialog = std::move(dialog);
        o.entities = std::move(entities);
        return o;
    }
    static IntentOutcome needsValue(QString question)
    {
        IntentOutcome o;
        o.kind = Kind::NeedsValue;
        o.dialog = std::move(question);
        return o;
    }
    // `unconfirmed` is the error the run ends with when nobody can answer the prompt.
    static IntentOutcome needsConfirmation(
        QString prompt, QString digest, std::optional<IntentFailure> unconfirmed = {})
    {
        IntentOutcome o;
        o.kind = Kind::NeedsConfirmation;
        o.dialog = std::move(prompt);
        o.confirmationDigest = std::move(digest);
        o.failure = std::move(unconfirmed);
        return o;
    }
    static IntentOutcome cancelled()
    {
        IntentOutcome o;
        o.kind = Kind::Cancelled;
        return o;
    }
    static IntentOutcome failed(IntentFailure failure)
    {
        IntentOutcome o;
        o.kind = Kind::Failed;
        o.failure = std::move(failure);
        return o;
    }
    static IntentOutcome failed(const TaskIntentError& error) { return failed(IntentFailure::of(error)); }
};

} // namespace zembra
