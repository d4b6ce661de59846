/*
 * Builds the edits of one existing task and the sentences that report them. Each action fills a
 * TaskMutation::EditAction with a verb, a function that makes the edit and two texts, one for a
 * change and one for a task that already was as asked. TaskMutation::run then gets the action with
 * the task id and the confirmation digest, and its outcome is returned as it is. The functions
 * capture their arguments by value, so they do not depend on the caller's variables.
 */
#include "system/TaskEditIntents.h"

#include "engine/TaskLine.h"
#include "system/TaskMutation.h"

#include <QLocale>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace zembra::TaskEditIntents {

namespace {

QString quoted(const QString& body)
{
    return QStringLiteral("\u201C") + body + QStringLiteral("\u201D");
}

} // namespace

QString longDateText(const QDate& day)
{
    // The calendar day at noon UTC, formatted in UTC: the day never shifts with the zone.
    UErrorCode status = U_ZERO_ERROR;
    // ICU returns null when it cannot build a formatter for the locale; Qt's long format stands in
    // then.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kLong, icu::Locale::getDefault()));
    if (!format)
        return QLocale().toString(day, QLocale::LongFormat);
    // The formatter takes ownership of the zone, so it must not be deleted here.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    // ICU counts months from 0, so May, month 5 in QDate, is passed as 4.
    calendar.set(day.year(), day.month() - 1, day.day(), 12, 0, 0);
    const UDate when = calendar.getTime(status);
    // One check covers both the calendar's construction and getTime, since ICU calls leave an
    // earlier failure in the status.
    if (U_FAILURE(status))
        return taskDateText(day);
    icu::UnicodeString text;
    format->format(when, text);
    // Both types hold UTF-16 units, so the buffer can be read as QChar. QString copies it, and the
    // result outlives the ICU string.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

IntentOutcome complete(IntentContext& context, TaskIdentityStore& identities, const QString& taskId, bool isCompleted,
    const std::optional<QString>& confirmedDigest)
{
    TaskMutation::EditAction action;
    action.verb = isCompleted ? QStringLiteral("Complete") : QStringLiteral("Reopen");
    // The line passed in is not needed: the wanted state comes from the argument alone, unlike
    // when a flag is taken off.
    action.edit = [isCompleted](const QString&) { return TaskMutation::Edit::completion(isCompleted); };
    action.changedText = [isCompleted](const QString& t) {
        return isCompleted ? QStringLiteral("Completed ") + quoted(t) + u'.'
                           : QStringLiteral("Marked ") + quoted(t) + QStringLiteral(" as not done.");
    };
    action.unchangedText = [isCompleted](const QString& t) {
        return quoted(t) + (isCompleted ? QStringLiteral(" was already done.") : QStringLiteral(" was already open."));
    };
    return TaskMutation::run(context, identities, taskId, action, confirmedDigest);
}

// An empty dueDate clears the date, and the same test picks the "Set" or the "Cleared" sentence.
IntentOutcome setDueDate(IntentContext& context, TaskIdentityStore& identities, const QString& taskId,
    std::optional<QDate> dueDate, const std::optional<QString>& confirmedDigest)
{
    TaskMutation::EditAction action;
    action.verb = QStringLiteral("Change the due date of");
    action.edit = [dueDate](const QString&) { return TaskMutation::Edit::due(dueDate); };
    action.changedText = [dueDate](const QString& t) {
        return dueDate ? QStringLiteral("Set ") + quoted(t) + QStringLiteral(" due ") + longDateText(*dueDate) + u'.'
                       : QStringLiteral("Cleared the due date on ") + quoted(t) + u'.';
    };
    action.unchangedText = [](const QString& t) { return quoted(t) + QStringLiteral(" already had that due date."); };
    return TaskMutation::run(context, identities, taskId, action, confirmedDigest);
}

IntentOutcome setPriority(IntentContext& context, TaskIdentityStore& identities, const QString& taskId,
    std::optional<TaskPriorityAppEnum> priority, const std::optional<QString>& confirmedDigest)
{
    TaskMutation::EditAction action;
    action.verb = QStringLiteral("Change the priority of");
    action.edit = [priority](const QString&) {
        // An empty priority is passed on as an empty one, which clears it; toPriority runs only on
        // a value that is there.
        return TaskMutation::Edit::setPriority(
            priority ? std::optional<Priority>(toPriority(*priority)) : std::optional<Priority>());
    };
    action.changedText = [priority](const QString& t) {
        return priority ? QStringLiteral("Set ") + quoted(t) + QStringLiteral(" to ") + caseName(*priority)
                + QStringLiteral(" priority.")
                        : QStringLiteral("Cleared the priority on ") + quoted(t) + u'.';
    };
    action.unchangedText = [](const QString& t) { return quoted(t) + QStringLiteral(" already had that priority."); };
    return TaskMutation::run(context, identities, taskId, action, confirmedDigest);
}

IntentOutcome setFlag(IntentContext& context, TaskIdentityStore& identities, const QString& taskId, bool isFlagged,
    const std::optional<QString>& confirmedDigest)
{
    TaskMutation::EditAction action;
    action.verb = isFlagged ? QStringLiteral("Flag") : QStringLiteral("Unflag");
    // The edit depends on the line it is given, not on the task as the caller saw it, so a
    // priority changed in the meantime is respected.
    action.edit = [isFlagged](const QString& freshLine) {
        if (isFlagged)
            return TaskMutation::Edit::setPriority(Priority::Highest);
        // Unflagging takes off only the flag: any other priority stays as it is.
        const std::optional<TaskLine> line = TaskLine::parse(freshLine);
        // A line at Highest loses its priority. A line that cannot be parsed gets the same edit,
        // as there is no other priority to keep.
        if (!line || line->priority == Priority::Highest)
            return TaskMutation::Edit::setPriority(std::nullopt);
        // Asks for the priority the line already has: a Medium task stays Medium, and one without
        // a priority stays without.
        return TaskMutation::Edit::setPriority(line->priority);
    };
    action.changedText = [isFlagged](const QString& t) {
        return (isFlagged ? QStringLiteral("Flagged ") : QStringLiteral("Unflagged ")) + quoted(t) + u'.';
    };
    action.unchangedText = [isFlagged](const QString& t) {
        return quoted(t) + (isFlagged ? QStringLiteral(" was already flagged.") : QStringLiteral(" wasn't flagged."));
    };
    return TaskMutation::run(context, identities, taskId, action, confirmedDigest);
}

} // namespace zembra::TaskEditIntents
