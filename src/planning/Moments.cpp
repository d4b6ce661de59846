/*
 * Turns a list of completed tasks into today's figures and the recaps of a week, month and year.
 * RowSource and ItemSource give the two kinds of list one interface, so the same template walk
 * runs over either. shapeOf() fixes a span's day boundaries first, walk() then offers the done
 * tasks to one SpanTally per span, and finish() derives totals, best bucket and top note at the
 * end. The public functions are thin entries to this path, and memoFigures() keeps the combined
 * result for the app state.
 */
#include "planning/Moments.h"

#include "state/AppState.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace zembra::Moments {

namespace {

// Whole days from the due day (else the scheduled day) to the done day; none below one day.
std::optional<int> waitDays(
    const std::optional<QDate>& due, const std::optional<QDate>& scheduled, const QDate& doneDay)
{
    // A due day hides the scheduled day, even when the scheduled day would give a longer wait.
    const std::optional<QDate> reference = due ? due : scheduled;
    if (!reference || !reference->isValid())
        return std::nullopt;
    // Due March 3 and done March 5 gives 2. Done on the due day gives 0 and done early a negative
    // number, and both count as no wait.
    const qint64 days = reference->daysTo(doneDay);
    if (days < 1)
        return std::nullopt;
    return int(days);
}

// The Completed list as rows of handles: fields read through the note blocks, days as day numbers, notes told
// apart by block.
struct RowSource {
    using Note = TaskBlock;
    // Held by reference, so the list must outlive the source. The callers build the source inside
    // the call that walks it.
    const TaskRows& rows;
    qsizetype size() const { return rows.size(); }
    // The done day's number when the row counts (status done with a ✅ day), else kNoDay.
    TaskBlock::Day doneDay(qsizetype i, const TaskBlock*& note, int& task) const
    {
        note = &rows.block(i);
        task = rows.task(i);
        if (note->statusKind(task) != TaskStatus::Done)
            return TaskBlock::kNoDay;
        return note->day(task, TaskBlock::Done);
    }
    static std::optional<int> waitDays(const TaskBlock* note, int task, TaskBlock::Day doneDay)
    {
        // The qualifier is needed: the member of the same name hides the free function here.
        return Moments::waitDays(
            note->date(task, TaskBlock::Due), note->date(task, TaskBlock::Scheduled), QDate::fromJulianDay(doneDay));
    }
    static QString title(const TaskBlock* note, int task) { return note->text(task).toString(); }
    static QUrl url(const TaskBlock* note) { return note->url(); }
};

// Tasks given as items: notes told apart by their cleaned path.
struct ItemSource {
    using Note = TaskItem;
    const QList<TaskItem>& items;
    qsizetype size() const { return items.size(); }
    TaskBlock::Day doneDay(qsizetype i, const TaskItem*& note, int& task) const
    {
        note = &items[i];
        task = 0;
        if (note->status.kind() != TaskStatus::Done)
            return TaskBlock::kNoDay;
        return TaskBlock::dayNumber(note->done);
    }
    static std::optional<int> waitDays(const TaskItem* item, int, TaskBlock::Day doneDay)
    {
        return Moments::waitDays(item->due, item->scheduled, QDate::fromJulianDay(doneDay));
    }
    static QString title(const TaskItem* item, int) { return item->text; }
    static QString key(const TaskItem* item) { return QDir::cleanPath(item->sourceFile.toLocalFile()); }
    static QUrl url(const QString& note) { return QUrl::fromLocalFile(note); }
};

// A note's key in the tables: the block itself, or the cleaned path of an item's note.
const TaskBlock* noteKey(const TaskBlock* note)
{
    return note;
}
QString noteKey(const TaskItem* item)
{
    return ItemSource::key(item);
}
// Overloads on the key type let SpanTally::finish() turn either kind of key back into a URL
// without knowing the source.
QUrl noteUrl(const TaskBlock* note)
{
    return RowSource::url(note);
}
QUrl noteUrl(const QString& path)
{
    return ItemSource::url(path);
}

// Keeps the task's wait when it is longer than the longest so far (of equal waits the first stays); the title is
// copied only then.
template <typename Source, typename Note>
void keepLonger(std::optional<Wait>& longest, const Note* note, int task, TaskBlock::Day doneDay)
{
    const std::optional<int> days = Source::waitDays(note, task, doneDay);
    if (days && (!longest || *days > longest->days))
        longest = Wait { Source::title(note, task), *days };
}

// The buckets of one span as day numbers: bucket b holds the days [bounds[b], bounds[b + 1]); the counted range
// ends at `end` (today's end), and the previous stretch is [previousStart, previousEnd).
struct SpanShape {
    QDate start;
    // Counted in buckets, so days for a week or month but months for a year.
    int elapsed = 0;
    std::vector<qint64> bounds; // buckets + 1 entries
    qint64 end = 0;
    qint64 previousStart = 0;
    qint64 previousEnd = 0;

    int buckets() const { return int(bounds.size()) - 1; }
    std::optional<int> bucketOf(qint64 day) const
    {
        if (day < bounds.front() || day >= bounds.back())
            return std::nullopt;
        // upper_bound finds the first bound after the day, and the bucket starts one before it.
        // With bounds 10, 11, 12 and day 11 it points at index 2, so the bucket is 1. The range
        // check above keeps the result within the buckets.
        return int(std::upper_bound(bounds.cbegin(), bounds.cend(), day) - bounds.cbegin()) - 1;
    }
};

// Works out the boundaries of a span around today. Ends are exclusive, so a range that includes
// today ends at tomorrow's day number.
SpanShape shapeOf(Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    SpanShape shape;
    const QDate tomorrow = today.addDays(1);
    QDate previousStart;
    QDate previousEnd;
    QDate end = tomorrow;
    int buckets = 0;
    bool byMonth = false;
    switch (span) {
    case Span::Week: {
        const auto [start, elapsed] = weekStart(today, firstDayOfWeek);
        shape.start = start;
        shape.elapsed = elapsed;
        buckets = 7;
        // Usually tomorrow, but on the first day of the week start plus 7 is today itself, so
        // today's tasks stay out of a recap that shows the week before.
        end = start.addDays(elapsed);
        previousStart = start.addDays(-7);
        // Compares equal stretches: with 3 days elapsed, only the first 3 days of the week before
        // count.
        previousEnd = previousStart.addDays(elapsed);
        break;
    }
    case Span::Month:
        shape.start = QDate(today.year(), today.month(), 1);
        shape.elapsed = int(shape.start.daysTo(today)) + 1;
        buckets = today.daysInMonth();
        previousStart = shape.start.addMonths(-1);
        // The same days of last month, but never into this month when last month was shorter.
        previousEnd = std::min(previousStart.addDays(shape.elapsed), shape.start);
        break;
    case Span::Year:
        shape.start = QDate(today.year(), 1, 1);
        shape.elapsed = today.month();
        buckets = 12;
        previousStart = shape.start.addYears(-1);
        // Taken from tomorrow because the end is exclusive. On December 31 this gives January 1 of
        // this year, so the whole previous year counts.
        previousEnd = tomorrow.addYears(-1);
        byMonth = true;
        break;
    }
    // Runs one step past the last bucket, since the extra bound closes it: a 30-day month gets 31
    // bounds. Months are added to the start day so that their differing lengths come out right.
    for (int b = 0; b <= buckets; ++b)
        shape.bounds.push_back((byMonth ? shape.start.addMonths(b) : shape.start.addDays(b)).toJulianDay());
    shape.end = end.toJulianDay();
    shape.previousStart = previousStart.toJulianDay();
    shape.previousEnd = previousEnd.toJulianDay();
    return shape;
}

// One span's figures while the list is walked.
template <typename Key> struct SpanTally {
    // Not owned: the shape must live until the walk is over.
    const SpanShape* shape = nullptr;
    Week result;
    QHash<Key, int> perNote;

    explicit SpanTally(const SpanShape& s)
        : shape(&s)
    {
        result.start = s.start;
        result.elapsed = s.elapsed;
        result.days = QList<int>(s.buckets(), 0);
    }

    // Whether the day counts in a bucket (the caller then adds the wait).
    template <typename Note> bool add(qint64 day, const Note& note)
    {
        // Tests against the end of the counted range, not the last bound, so a task with a done
        // day after today is left out although its bucket exists.
        if (day >= shape->bounds.front() && day < shape->end) {
            const std::optional<int> bucket = shape->bucketOf(day);
            if (!bucket)
                return false;
            ++result.days[*bucket];
            ++perNote[noteKey(note)];
            return true;
        }
        // The previous stretch ends no later than the first bucket starts, so no task counts
        // twice. It returns false here too, which keeps earlier tasks out of the longest wait.
        if (day >= shape->previousStart && day < shape->previousEnd)
            ++result.previous;
        return false;
    }

    // Call once, after the walk: it adds to the total and moves the result out, leaving the tally
    // spent.
    Week finish()
    {
        int most = 0;
        for (qsizetype b = 0; b < result.days.size(); ++b) {
            result.total += result.days[b];
            // The strict comparison keeps the first of equal buckets and leaves the best unset
            // when all are 0. Counts 2, 0, 3, 3 give bucket 2.
            if (result.days[b] > most) {
                most = result.days[b];
                result.best = int(b);
            }
        }
        result.notes = int(perNote.size());
        // QHash iterates in no fixed order, so ties are settled by path. Otherwise the top note
        // could differ between runs over the same list.
        std::optional<std::pair<QUrl, int>> top;
        for (auto it = perNote.cbegin(); it != perNote.cend(); ++it) {
            const QUrl url = noteUrl(it.key());
            if (!top || it.value() > top->second
                || (it.value() == top->second && url.path().compare(top->first.path(), Qt::CaseSensitive) < 0))
                top = std::pair { url, it.value() };
        }
        if (top) {
            result.topNote = top->first;
            result.topNoteCount = top->second;
        }
        return std::move(result);
    }
};

// Walks the list once for today's figures (when `day` is given) and for each span shape given.
template <typename Source>
void walk(
    const Source& source, const QDate& today, Day* day, const std::vector<const SpanShape*>& shapes, QList<Week>* spans)
{
    using Note = typename Source::Note;
    using Key = decltype(noteKey(static_cast<const Note*>(nullptr)));
    const qint64 todayNumber = today.toJulianDay();
    // Days with something done, counted back from today: the streak is never longer than the list.
    std::vector<char> doneBack(size_t(source.size()) + 1, 0);
    QSet<Key> todayNotes;
    std::vector<SpanTally<Key>> tallies;
    tallies.reserve(shapes.size());
    for (const SpanShape* shape : shapes)
        tallies.emplace_back(*shape);

    for (qsizetype i = 0; i < source.size(); ++i) {
        const Note* note = nullptr;
        int task = 0;
        const TaskBlock::Day done = source.doneDay(i, note, task);
        if (done == TaskBlock::kNoDay)
            continue;
        if (day) {
            // Negative for a done day in the future, which the range check drops. Days further
            // back than the table reaches cannot matter, since a streak of n days needs at least n
            // tasks.
            const qint64 back = todayNumber - done;
            if (back >= 0 && back < qint64(doneBack.size()))
                doneBack[size_t(back)] = 1;
            if (back == 0) {
                ++day->done;
                todayNotes.insert(noteKey(note));
                keepLonger<Source>(day->longestWait, note, task, done);
            }
        }
        for (SpanTally<Key>& tally : tallies) {
            // Only tasks that landed in a bucket compete for the span's longest wait.
            if (tally.add(done, note))
                keepLonger<Source>(tally.result.longestWait, note, task, done);
        }
    }
    if (day) {
        day->notes = int(todayNotes.size());
        // Stops at the first day without a done task. Tasks done today, yesterday and three days
        // ago mark 1, 1, 0, 1 and give a streak of 2; with nothing done today it stays 0.
        while (size_t(day->streak) < doneBack.size() && doneBack[size_t(day->streak)])
            ++day->streak;
    }
    // Appended in the order of the shapes, which figuresOf() relies on when it reads them by
    // index.
    for (SpanTally<Key>& tally : tallies)
        spans->append(tally.finish());
}

template <typename Source> Day dayOf(const Source& source, const QDate& today)
{
    Day result;
    QList<Week> none;
    // No shapes are passed, so nothing is appended to the list of spans.
    walk(source, today, &result, {}, &none);
    return result;
}

template <typename Source>
Week spanOf(const Source& source, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    const SpanShape shape = shapeOf(span, today, firstDayOfWeek);
    QList<Week> spans;
    walk(source, today, nullptr, { &shape }, &spans);
    // One shape went in, so exactly one entry came out.
    return spans.front();
}

template <typename Source> Figures figuresOf(const Source& source, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    const SpanShape week = shapeOf(Span::Week, today, firstDayOfWeek);
    const SpanShape month = shapeOf(Span::Month, today, firstDayOfWeek);
    const SpanShape year = shapeOf(Span::Year, today, firstDayOfWeek);
    Figures figures;
    QList<Week> spans;
    walk(source, today, &figures.day, { &week, &month, &year }, &spans);
    figures.week = spans[0];
    figures.month = spans[1];
    figures.year = spans[2];
    return figures;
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

// Compares with the texts of rawValue(), exactly and with case, so the two directions cannot drift
// apart. A new span must also be added to allSpans to be found.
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
    // Steps back to the latest first day of the week. For a Wednesday (3) and a week from Sunday
    // (7), (3 - 7 + 7) % 7 is 3 days back. Adding 7 avoids a negative remainder.
    const QDate first = today.addDays(-((today.dayOfWeek() - int(firstDayOfWeek) + 7) % 7));
    if (first == today)
        return { today.addDays(-7), 7 };
    // Both ends count: a Wednesday in a week from Monday gives 2 + 1 = 3.
    return { first, int(first.daysTo(today)) + 1 };
}

std::optional<Wait> daysWaiting(const TaskItem& task, const QDate& doneDay)
{
    const std::optional<int> days = waitDays(task.due, task.scheduled, doneDay);
    if (!days)
        return std::nullopt;
    return Wait { task.text, *days };
}

Day day(const TaskRows& completed, const QDate& today)
{
    return dayOf(RowSource { completed }, today);
}

Week week(const TaskRows& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(RowSource { completed }, Span::Week, today, firstDayOfWeek);
}

Week longSpan(const TaskRows& completed, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(RowSource { completed }, span, today, firstDayOfWeek);
}

Figures figures(const TaskRows& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return figuresOf(RowSource { completed }, today, firstDayOfWeek);
}

Day day(const QList<TaskItem>& completed, const QDate& today)
{
    return dayOf(ItemSource { completed }, today);
}

Week week(const QList<TaskItem>& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(ItemSource { completed }, Span::Week, today, firstDayOfWeek);
}

Week longSpan(const QList<TaskItem>& completed, Span span, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return spanOf(ItemSource { completed }, span, today, firstDayOfWeek);
}

Figures figures(const QList<TaskItem>& completed, const QDate& today, Qt::DayOfWeek firstDayOfWeek)
{
    return figuresOf(ItemSource { completed }, today, firstDayOfWeek);
}

const Week& Figures::span(Span span) const
{
    switch (span) {
    case Span::Week:
        return week;
    case Span::Month:
        return month;
    case Span::Year:
        return year;
    }
    // Reached only by a value outside the enum.
    return week;
}

Figures memoFigures(AppState& state, Qt::DayOfWeek firstDayOfWeek)
{
    TaskIndex& index = state.listReader().currentTaskIndex();
    // The first day of the week is part of the key because the same lists give other week figures
    // when the week starts on another day.
    return state.listReader().memoized<Figures>(
        ListReader::memoKey(QStringLiteral("moments"), { QString::number(firstDayOfWeek) }),
        [&] { return figures(index.completedTasks(), index.inputs().day, firstDayOfWeek); });
}

Day memoDay(AppState& state, Qt::DayOfWeek firstDayOfWeek)
{
    // Today's figures do not depend on the first day of the week; it is passed on so that the card
    // and the recap share one memo entry.
    return memoFigures(state, firstDayOfWeek).day;
}

Week recap(AppState& state, Span span, Qt::DayOfWeek firstDayOfWeek)
{
    return memoFigures(state, firstDayOfWeek).span(span);
}

} // namespace zembra::Moments
