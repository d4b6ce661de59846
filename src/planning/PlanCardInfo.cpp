/*
 * Builds the short texts of the planning cards: the chips that describe a task, and the counter,
 * button, banner and closing verdict around them. Days are worded relative to the `today` passed
 * in, so the results do not read the clock.
 */
#include "planning/PlanCardInfo.h"

#include "planning/PlanToday.h"

namespace zembra {

namespace {

// Only appends an "s", so the last word must form its plural that way. 0 takes the plural: "0
// tasks".
QString plural(int count, const QString& word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString PlanCardInfo::relativeDay(const QDate& date, const QDate& today, const DayLabel& dayLabel)
{
    if (date == today)
        return QStringLiteral("today");
    if (date == today.addDays(1))
        return QStringLiteral("tomorrow");
    if (date == today.addDays(-1))
        return QStringLiteral("yesterday");
    // The label function may be empty; the day then shows in ISO form, such as 2024-03-05.
    return dayLabel ? dayLabel(date) : date.toString(Qt::ISODate);
}

QString PlanCardInfo::priorityName(Priority priority)
{
    // The qualifier picks the free function. Without it the member would call itself without end.
    return zembra::priorityName(priority);
}

// Chips come in a fixed order: priority, planned day, due day, recurrence. The last field of a
// chip is true only for a day already past.
QList<PlanCardInfo::Chip> PlanCardInfo::chips(const TaskItem& task, const QDate& today, const DayLabel& dayLabel)
{
    QList<Chip> chips;
    if (task.priority)
        chips.append({ QStringLiteral("flag"), PlanCardInfo::priorityName(*task.priority), false });
    if (task.scheduled) {
        // Positive when the planned day is past, negative when it is still ahead.
        const int late = PlanToday::daysBetween(today, *task.scheduled);
        const QString day = relativeDay(*task.scheduled, today, dayLabel);
        if (late == 0)
            chips.append({ QStringLiteral("hourglass"), QStringLiteral("Planned today"), false });
        else if (late < 0)
            chips.append({ QStringLiteral("hourglass"), day, false });
        else
            chips.append(
                { QStringLiteral("hourglass"), QStringLiteral("Planned %1 \u00B7 %2 d ago").arg(day).arg(late), true });
    }
    if (task.due) {
        const int late = PlanToday::daysBetween(today, *task.due);
        const QString day = relativeDay(*task.due, today, dayLabel);
        // Due today is not late yet, so it reads "Due today" without the flag.
        if (late <= 0)
            chips.append({ QStringLiteral("calendar"), QStringLiteral("Due ") + day, false });
        else
            chips.append(
                { QStringLiteral("calendar"), QStringLiteral("Due %1 \u00B7 %2 d late").arg(day).arg(late), true });
    }
    if (task.recurrence)
        chips.append({ QStringLiteral("repeat"), task.recurrence->raw, false });
    return chips;
}

QString PlanTodayTexts::cardCounter(int index, int count)
{
    // The index counts from 0, so index 0 of 5 reads "1 of 5".
    return QStringLiteral("%1 of %2").arg(index + 1).arg(count);
}

QString PlanTodayTexts::buttonLabel(const QString& title)
{
    return title.startsWith(QStringLiteral("Continue")) ? QStringLiteral("Continue planning")
                                                        : QStringLiteral("Plan today");
}

QString PlanTodayTexts::bannerMessage(int lateCount)
{
    return plural(lateCount, QStringLiteral("task"))
        + QStringLiteral(" slipped from earlier days. Take a minute to plan today?");
}

QString PlanTodayTexts::verdict(int todayCount, int reviewedCount)
{
    return QStringLiteral("Today: ") + plural(todayCount, QStringLiteral("task")) + QStringLiteral(". ")
        + (todayCount < 7 ? QStringLiteral("That\u2019s a doable day.")
                          : QStringLiteral("That\u2019s a full day. Push a couple more to tomorrow?"))
        + QStringLiteral("\nYou planned ") + plural(reviewedCount, QStringLiteral("overdue task")) + u'.';
}

} // namespace zembra
