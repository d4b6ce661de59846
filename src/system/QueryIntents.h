#pragma once

#include "system/IntentContext.h"
#include "system/IntentOutcome.h"
#include "system/TaskEntity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra {

class TaskIdentityStore;

// The three read-only actions: what is due today, what is overdue, which open tasks mention a text. Each answers
// every found task as an entity, a spoken sentence naming at most three, and a card of at most six rows.
namespace QueryIntents {

IntentOutcome tasksDueToday(IntentContext& context, const TaskIdentityStore& identities);
IntentOutcome overdueTasks(IntentContext& context, const TaskIdentityStore& identities);
// Asks "What should I look for?" for a text of white space only.
IntentOutcome searchTasks(IntentContext& context, const TaskIdentityStore& identities, const QString& searchText);

constexpr const char* kSearchQuestion = "What should I look for?";

} // namespace QueryIntents

// The spoken answer: `none` for no entity; else `one`, or `severalFormat` with its "%d" replaced by the count and
// then `typedText` appended, followed by up to three titles. The typed text is never read as a format.
QString spokenAnswer(const QList<TaskEntity>& entities, const QString& none, const QString& one,
    const QString& severalFormat, const QString& typedText = QString());
// A task's title as spoken: trimmed, "an untitled task" when empty, cut at a blank within 70 characters + "…".
QString spokenTitle(const TaskEntity& entity);
// "A", "A and B", "A, B and C".
QString spokenList(const QStringList& titles);

// The answer's card as plain text (the user's words are never markup).
namespace TaskAnswerSnippetView {

constexpr int kRowLimit = 6;

// The due day in the medium date style, then the heading or else the file path, joined by " · ".
std::optional<QString> rowSubtitle(const TaskEntity& entity);
// The heading; the empty message or one row per entity (at most six, each with its id) and "+ n more".
QString render(const AnswerSnippet& snippet, const QList<TaskEntity>& entities);

} // namespace TaskAnswerSnippetView

} // namespace zembra
