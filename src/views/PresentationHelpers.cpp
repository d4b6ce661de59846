/*
 * Stateless helpers for wording days, grouping rows and showing link text. The day functions work
 * on whole calendar days and depend only on the day or time passed in, so callers decide what
 * "now" is. Grouping and link replacement both go through their input once and keep its order.
 */
#include "views/PresentationHelpers.h"

#include "platform/DateFormat.h"

#include <QHash>
#include <QRegularExpression>

namespace zembra {

QString relativeDayLabel(const QDate& day, const QDate& today, const QLocale& locale)
{
    const qint64 n = DayCalendar::daysBetween(today, day);
    if (n == 0)
        return QStringLiteral("Today");
    if (n == 1)
        return QStringLiteral("Tomorrow");
    if (n == -1)
        return QStringLiteral("Yesterday");
    // Ends at 6 because 7 days ahead has the same weekday as today. Days further back than
    // yesterday skip this and get a date.
    if (n >= 2 && n <= 6)
        return DateFormat::format(day, QStringLiteral("EEEE"), locale);
    if (day.year() == today.year())
        return DateFormat::format(day, QStringLiteral("dMMM"), locale);
    return DateFormat::format(day, QStringLiteral("dMMMy"), locale);
}

QList<std::pair<QUrl, TaskRows>> groupTasksByNote(const TaskRows& tasks)
{
    // Rows of one note share their block, so the block's address keys the group.
    QList<const TaskBlock*> order;
    QHash<const TaskBlock*, std::vector<qsizetype>> rowsOf;
    for (qsizetype row = 0; row < tasks.size(); ++row) {
        const TaskBlock* block = &tasks.block(row);
        auto it = rowsOf.find(block);
        if (it == rowsOf.end()) {
            order.append(block);
            it = rowsOf.insert(block, {});
        }
        it->push_back(row);
    }
    QList<std::pair<QUrl, TaskRows>> groups;
    groups.reserve(order.size());
    // The hash has no useful order, so the separate list of blocks decides the order of the
    // groups.
    for (const TaskBlock* block : order)
        groups.emplaceBack(block->url(), tasks.subset(rowsOf.value(block)));
    return groups;
}

QString wikiLinkDisplayText(const QString& text)
{
    // The alias is optional but must not be empty: "[[Plan|]]" does not match and stays as
    // written.
    static const QRegularExpression pattern(QStringLiteral("\\[\\[([^\\]|]+)(?:\\|([^\\]]+))?\\]\\]"));
    if (!text.contains(u"[["))
        return text;
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the text between the previous link and this one; what follows the last link is
        // added after the loop.
        out += QStringView(text).sliced(from, match.capturedStart() - from);
        if (match.hasCaptured(2)) {
            out += match.capturedView(2);
        } else {
            const QString target = match.captured(1);
            const QStringList parts = target.split(u'/', Qt::SkipEmptyParts);
            // Empty parts are skipped, so "[[a/b/]]" shows "b". A target made only of slashes has
            // no parts and is shown whole.
            out += parts.isEmpty() ? target : parts.last();
        }
        from = match.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}

QDate startOfTomorrow(const DayCalendar& calendar, const QDateTime& now)
{
    return calendar.dayOf(now).addDays(1);
}

QDate nextMonday(const DayCalendar& calendar, const QDateTime& now)
{
    return DayCalendar::nextWeekday(calendar.dayOf(now), Qt::Monday);
}

} // namespace zembra
