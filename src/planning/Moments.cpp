#include "planning/Moments.h"

#include "state/AppState.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace zembra::Moments {

namespace {

std::optional<Wait> waitOf(
    const std::optional<QDate>& due, const std::optional<QDate>& scheduled, QStringView text, const QDate& doneDay)
{
    const std::optional<QDate> reference = due ? due : scheduled;
    if (!reference || !reference->isValid())
        return std::nullopt;
    const qint64 days = reference->daysTo(doneDay);
    if (days < 1)
        return std::nullopt;
    return Wait { text.toString(), int(days) };
}

// The Completed list as rows of handles: fields read through the note blocks, notes told apart by block.
struct RowSource {
    const TaskRows& rows;
    qsizetype size() const { return rows.size(); }
    std::optional<QDate> doneDay(qsizetype i) const
    {
        const TaskBlock& block = rows.block(i);
        const int task = rows.task(i);
        if (block.statusKind(task) != TaskStatus::Done)
            return std::nullopt;
        return block.date(task, TaskBlock::Done);
    }
    std::optional<Wait> wait(qsizetype i, const QDate& doneDay) const
    {
        const TaskBlock& block = rows.block(i);
        const int task = rows.task(i);
        return waitOf(
            block.date(task, TaskBlock::Due), block.date(task, TaskBlock::Scheduled), block.text(task), doneDay);
    }
    const TaskBlock* note(qsizetype i) const { return &rows.block(i); }
    static QUrl url(const TaskBlock* note) { return note->url(); }
};

// Tasks given as items: notes told apart by their cleaned path.
struct ItemSource {
    const QList<TaskItem>& items;
    qsizetype size() const { return items.size(); }
    std::optional<QDate> doneDay(qsizetype i) const
    {
        const TaskItem& task = items[i];
        if (task.status.kind() != TaskStatus::Done)
            return std::nullopt;
        return task.done;
    }
    std::optional<Wait> wait(qsizetype i, const QDate& doneDay) const
    {
        const TaskItem& task = items[i];
        return waitOf(task.due, task.scheduled, task.text, doneDay);
    }
    QString note(qsizetype i) const { return QDir::cleanPath(items[i].sourceFile.toLocalFile()); }
    static QUrl url(const QString& note) { return QUrl::fromLocalFile(note); }
};

void keepLonger(std::optional<Wait>& longest, std::optional<Wait> wait)
{
    if (wait && (!longest || wait->days > longest->days))
        longest = std::move(wait);
}

template <typename Source> Day dayOf(const Source& source, const QDate& today)
{
    Day result;
    QSet<qint64> doneDays;
    QSet<decltype(source.note(0))> notes;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const std::optional<QDate> done = source.doneDay(i);
        if (!done || !done->isValid())
            continue;
        doneDays.insert(done->toJulianDay());
        if (*done != today)
            continue;
        ++result.done;
        notes.insert(source.note(i));
        keepLonger(result.longestWait, source.wait(i, *done));
    }
    for (QDate cursor = today; cursor.isValid() && doneDays.contains(cursor.toJulianDay()); cursor = cursor.addDays(-1))
        ++result.streak;
    result.notes = int(notes.size());
    return result;
}

// The buckets of one span: which bucket a day falls in (or none), the counted range and the previous stretch.
struct SpanShape {
    QDate start;
    int buckets = 0;
    int elapsed = 0;
    QDate end; // counted: start <= day < end
    QDate previousStart;
    QDate previousEnd;
    bool byMonth = false;

    std::optional<int> bucketOf(const QDate& day) const
    {
        const qint64 index
            = byMonth ? qint64(day.year() - start.year()) * 12 + (day.month() - start.month()) : start.daysTo(day);
        if (index < 0 || index >= buckets)
            return std::nullopt;
        return int(index);
    }
};

SpanShape shapeOf(Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    SpanShape shape;
    if (span == Span::Week) {
        const auto [start, elapsed] = weekStart(today, firstDayOfWeek);
        shape.start = start;
        shape.buckets = 7;
        shape.elapsed = elapsed;
        shape.end = start.addDays(elapsed);
        shape.previousStart = start.addDays(-7);
        shape.previousEnd = shape.previousStart.addDays(elapsed);
        return shape;
    }
    const QDate tomorrow = today.addDays(1);
    shape.end = tomorrow;
    if (span == Span::Month) {
        shape.start = QDate(today.year(), today.month(), 1);
        shape.buckets = today.daysInMonth();
        shape.elapsed = int(shape.start.daysTo(today)) + 1;
        shape.previousStart = shape.start.addMonths(-1);
        // The same days of last month, but never into this month when last month was shorter.
        shape.previousEnd = std::min(shape.previousStart.addDays(shape.elapsed), shape.start);
    } else {
        shape.start = QDate(today.year(), 1, 1);
        shape.buckets = 12;
        shape.elapsed = today.month();
        shape.previousStart = shape.start.addYears(-1);
        shape.previousEnd = tomorrow.addYears(-1);
        shape.byMonth = true;
    }
    return shape;
}

template <typename Source> Week spanOf(const Source& source, const SpanShape& shape)
{
    using NoteKey = decltype(source.note(0));
    Week result;
    result.start = shape.start;
    result.elapsed = shape.elapsed;
    result.days = QList<int>(shape.buckets, 0);
    QHash<NoteKey, int> perNote;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const std::optional<QDate> done = source.doneDay(i);
        if (!done || !done->isValid())
            continue;
        if (*done >= shape.start && *done < shape.end) {
            const std::optional<int> bucket = shape.bucketOf(*done);
            if (!bucket)
                continue;
            ++result.days[*bucket];
            ++perNote[source.note(i)];
            keepLonger(result.longestWait, source.wait(i, *done));
        } else if (*done >= shape.previousStart && *done < shape.previousEnd) {
            ++result.previous;
        }
    }
    int most = 0;
    for (qsizetype b = 0; b < result.days.size(); ++b) {
        result.total += result.days[b];
        if (result.days[b] > most) {
            most = result.days[b];
            result.best = int(b);
        }
    }
    result.notes = int(perNote.size());
    std::optional<std::pair<QUrl, int>> top;
    for (auto it = perNote.cbegin(); it != perNote.cend(); ++it) {
        const QUrl url = Source::url(it.key());
        if (!top || it.value() > top->second
            || (it.value() == top->second && url.path().compare(top->first.path(), Qt::CaseSensitive) < 0))
            top = std::pair { url, it.value() };
    }
    if (top) {
        result.topNote = top->first;
        result.topNoteCount = top->second;
    }
    return result;
}

} // namespace

QString rawValue(Span span)
{
    switch (span) {
    case Span::Week:
        return QStringLiteral("week");
    case Span::Month:
        return QStringLiteral("month");
    case Span::Year:
        return QStringLiteral("year");
    }
    return {};
}

std::optional<Span> spanFromRawValue(const QString& raw)
{
    for (Span span : allSpans) {
        if (rawValue(span) == raw)
            return span;
    }
    return std::nullopt;
}

std::pair<QDate, int> weekStart(const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    const QDate first = today.addDays(-((today.dayOfWeek() - int(firstDayOfWeek) + 7) % 7));
    if (first == today)
        return { today.addDays(-7), 7 };
    return { first, int(first.daysTo(today)) + 1 };
}

std::optional<Wait> daysWaiting(const TaskItem& task, const QDate& doneDay)
{
    return waitOf(task.due, task.scheduled, task.text, doneDay);
}

Day day(const TaskRows& completed, const QDate& today)
{
    return dayOf(RowSource { completed }, today);
}

Week week(const TaskRows& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(RowSource { completed }, shapeOf(Span::Week, today, firstDayOfWeek));
}

Week longSpan(const TaskRows& completed, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(RowSource { completed }, shapeOf(span, today, firstDayOfWeek));
}

Day day(const QList<TaskItem>& completed, const QDate& today)
{
    return dayOf(ItemSource { completed }, today);
}

Week week(const QList<TaskItem>& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(ItemSource { completed }, shapeOf(Span::Week, today, firstDayOfWeek));
}

Week longSpan(const QList<TaskItem>& completed, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(ItemSource { completed }, shapeOf(span, today, firstDayOfWeek));
}

Day memoDay(AppState& state)
{
    TaskIndex& index = state.currentTaskIndex();
    return state.memoized<Day>(
        QStringLiteral("moments.day"), [&index] { return day(index.completedTasks(), index.inputs().day); });
}

Week recap(AppState& state, Span span, Qt::DayOfWeek firstDayOfWeek)
{
    TaskIndex& index = state.currentTaskIndex();
    return state.memoized<Week>(QStringLiteral("moments.") + rawValue(span),
        [&] { return longSpan(index.completedTasks(), span, index.inputs().day, firstDayOfWeek); });
}

} // namespace zembra::Moments
