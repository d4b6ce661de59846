#pragma once

#include "engine/TaskInsertion.h"
#include "engine/TaskModel.h"
#include "platform/Expected.h"
#include "system/IntentContext.h"
#include "system/IntentOutcome.h"
#include "system/TaskEntity.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace zembra {

class TaskIdentityStore;

// The action that adds one new open task to a note of the selected vault: the list's note when one is given,
// else today's daily note. The line is composed with the quick add's shorthands, placed under the vault's
// insertion heading when the note has it, and written through the intent write coordinator.
struct CreateTaskIntent {
    static constexpr const char* kTitleQuestion = "What's the task?";

    QString taskTitle;
    std::optional<QDate> dueDate;
    std::optional<TaskPriorityAppEnum> priority;
    QStringList tags;
    // A vault-relative note path ("Projects/Work.md"); none: today's daily note.
    std::optional<QString> list;

    // Answers "Added “title” to file.md.", or asks for the title, or fails; donates "capture" after a write.
    IntentOutcome perform(IntentContext& context, TaskIdentityStore& identities) const;

    // The text after "- [ ] " of the new line: the title's white space collapsed, shorthands and date words
    // expanded, the tags appended, then the priority and due day of the parameters over those of the text.
    static QString composeLine(const QString& title, const std::optional<QDate>& dueDate,
        const std::optional<Priority>& priority, const QStringList& tags, const QDate& today);

    // Makes sure the note `listPath` of the vault exists. Folders are created one by one without following a
    // link (an existing folder may be a link that stays inside the vault); the note is created exclusively and
    // never replaces anything. The path is checked again right before the note is created.
    static Expected<void, TaskIntentError> ensureNoteExists(const QUrl& vaultFolder, const QString& listPath);

    // The note's text with the new line: under the insertion heading when set and found, else as the last line,
    // followed by a line end (a note without a final line end gets one first).
    static QString insertTaskLine(
        const QString& text, const QString& lineText, const std::optional<TaskInsertionSettings>& settings);

    // "“Projects/Work.md” is not a Markdown file inside your vault".
    static QString notAListReason(const QString& listPath);
};

} // namespace zembra
