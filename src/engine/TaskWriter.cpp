/*
 * Changes one task inside a note's whole text and returns the new text, or an error when the task
 * cannot be placed. Nearly all edits run through `editLine`: the text is cut into lines, `locate`
 * finds the anchored one, a callback changes its parsed fields and the rendered line goes back in
 * its place. `setNotes` takes the same first steps by itself, since it replaces the lines below
 * and leaves the task line alone. Completing a recurring task adds a second callback, which
 * inserts the next occurrence once the finished line is rendered.
 */
#include "engine/TaskWriter.h"

#include "engine/MarkdownScanner.h"
#include "engine/NoteLines.h"
#include "engine/RecurrenceRule.h"
#include "engine/TaskParser.h"
#include "platform/Text.h"

#include <functional>

namespace zembra::TaskWriter {

namespace {

// Cuts the text into lines, finds the task's line and parses it, then lets `change` edit the parsed line. The
// edited line is rendered in place; `after` may then add lines around it.
Result editLine(const QString& text, const TaskAnchor& task, const std::function<void(TaskLine& line)>& change,
    const std::function<void(int lineIndex, const TaskLine& line, QStringList& lines)>& after = {})
{
    QStringList lines = noteLines::split(text);
    const Expected<int, WriteError> found = locate(lines, task);
    if (!found)
        return unexpected(found.error());
    const int lineIndex = *found;
    std::optional<TaskLine> line = TaskLine::parse(lines[lineIndex]);
    // An anchor without a checkbox can match a line that `TaskLine::parse` does not accept, so
    // finding the line does not yet mean it can be edited.
    if (!line)
        return unexpected(WriteError::notATaskLine(lineIndex));
    change(*line);
    lines[lineIndex] = line->render();
    // Runs last so that it sees the edited fields, and so that lines it inserts below cannot shift
    // `lineIndex` before the edited line is stored.
    if (after)
        after(lineIndex, *line, lines);
    return noteLines::join(lines);
}

// True for a bullet, exactly one space and "[", whatever follows: "  * [x] a" passes, "- a" does
// not. The size test keeps the three index reads in range.
bool startsLikeCheckbox(QStringView line)
{
    const QStringView rest = line.sliced(text::leadingSpacesAndTabs(line));
    return rest.size() >= 3 && (rest[0] == u'-' || rest[0] == u'*' || rest[0] == u'+') && rest[1] == u' '
        && rest[2] == u'[';
}

// `QDate` can hold years outside 1 to 9999, but a dated emoji is read back from exactly ten
// characters, which leaves four digits for the year.
bool writableDay(const QDate& day)
{
    return day.isValid() && day.year() >= 1 && day.year() <= 9999;
}

// The next occurrence of a completed recurring line, or none when the rule gives no next day or a moved
// date would leave the range a task line can hold.
std::optional<TaskLine> nextOccurrenceLine(const TaskLine& completed, const QDate& base)
{
    if (!completed.recurrence)
        return std::nullopt;
    const std::optional<QDate> next = nextOccurrence(*completed.recurrence, base);
    if (!next || !writableDay(*next))
        return std::nullopt;
    // Whole calendar days, so a daylight-saving change in between cannot shift a date.
    const qint64 days = base.daysTo(*next);
    // Starts from the completed line, so priority, rule and created date carry over unchanged.
    // With base 2024-05-03 and next day 2024-05-10, `days` is 7 and a scheduled date of 2024-05-01
    // becomes 2024-05-08.
    TaskLine line = completed;
    line.status = TaskStatus::open();
    line.done.reset();
    // A block id names one line of the note: it stays on the completed line and is not copied.
    const QStringView text = text::trimmedSpacesAndTabs(line.text);
    // "Buy milk ^abc" gives 9, and the first 9 characters trimmed are "Buy milk". `text` is a view
    // into `line.text`, so the new string must be built before it is assigned.
    if (const qsizetype at = MetadataExtractor::blockIdStart(text); at >= 0)
        line.text = text::trimmedSpacesAndTabs(text.first(at)).toString();
    // One date that cannot be moved drops the whole occurrence instead of writing a line with
    // mixed dates. The completed line is still saved, because the callers merely skip the
    // insertion.
    for (std::optional<QDate>* day : { &line.due, &line.scheduled, &line.start }) {
        if (!*day)
            continue;
        const std::optional<QDate> moved = recurrence::addDays(**day, days);
        if (!moved || !writableDay(*moved))
            return std::nullopt;
        *day = moved;
    }
    return line;
}

} // namespace

TaskAnchor TaskAnchor::of(const TaskItem& task)
{
    // `readsAs` compares the body exactly, so `rawText` must have the form that `lineBodyText`
    // gives.
    return TaskAnchor { task.lineIndex, task.indentLevel, task.status, task.rawText, task.hasCheckbox };
}

std::optional<TaskAnchor> TaskAnchor::at(const QString& text, int lineIndex)
{
    std::optional<TaskAnchor> anchor;
    // Returning true goes on to the next line and false ends the scan, so nothing after
    // `lineIndex` is read. An index beyond the end leaves the anchor empty.
    scanMarkdownLines(text, [&](int index, QStringView line, bool isCandidate) {
        if (index < lineIndex)
            return true;
        if (index == lineIndex && isCandidate) {
            if (const std::optional<TaskLine> parsed = TaskLine::parse(line)) {
                anchor = TaskAnchor { lineIndex, int(text::leadingSpacesAndTabs(line)), parsed->status,
                    lineBodyText(line), true };
            }
        }
        return false;
    });
    return anchor;
}

bool TaskAnchor::readsAs(QStringView line) const
{
    // The plain comparisons come first, so a line is parsed only once its indentation and body
    // already match.
    if (int(text::leadingSpacesAndTabs(line)) != indent || lineBodyText(line) != body)
        return false;
    // Without a checkbox there is no status to compare. A line that has since gained a checkbox no
    // longer counts as this task.
    if (!hasCheckbox)
        return !startsLikeCheckbox(line);
    const std::optional<TaskLine> parsed = TaskLine::parse(line);
    return parsed && parsed->status == status;
}

Expected<int, WriteError> locate(const QStringList& lines, const TaskAnchor& anchor)
{
    MarkdownLineClassifier classifier;
    int found = -1;
    int matches = 0;
    for (int index = 0; index < lines.size(); ++index) {
        // The classifier carries its state from line to line, so every line up to the result must
        // pass through it in order, before any is skipped.
        const bool candidate = classifier.classify(lines[index]);
        if (!candidate || !anchor.readsAs(lines[index]))
            continue;
        if (index == anchor.lineIndex)
            return index;
        found = index;
        ++matches;
    }
    if (matches != 1)
        return unexpected(WriteError::lineNotFound(anchor.lineIndex));
    return found;
}

QString WriteError::message() const
{
    switch (kind) {
    case LineNotFound:
        // Indexes start at 0, while the user counts lines from 1.
        return QStringLiteral("Line %1 is not in the note any more.").arg(lineIndex + 1);
    case NotATaskLine:
        return QStringLiteral("Line %1 of the note is not a task.").arg(lineIndex + 1);
    case HeadingNotFound:
        return QStringLiteral("The note has no heading \"%1\".").arg(heading);
    }
    return {};
}

Result complete(const QString& text, const TaskAnchor& task, const QDate& today)
{
    // Filled by the first callback and read by the second; both run before `editLine` returns, so
    // capturing it by reference holds.
    QDate base;
    return editLine(
        text, task,
        [&](TaskLine& line) {
            base = line.due ? *line.due : line.scheduled ? *line.scheduled : line.start ? *line.start : today;
            // Set directly rather than through `setStatus`, so an earlier ✅ date gives way to
            // `today`.
            line.status = TaskStatus::done();
            line.done = today;
        },
        [&](int lineIndex, const TaskLine& line, QStringList& lines) {
            if (const std::optional<TaskLine> next = nextOccurrenceLine(line, base))
                noteLines::insertLines(lines, lineIndex + 1, { next->render() }, noteLines::usesCRLF(lines));
        });
}

Result toggle(const QString& text, const TaskAnchor& task, const QDate& today)
{
    return editLine(text, task, [&](TaskLine& line) {
        line.setStatus(line.status.isClosed() ? TaskStatus::open() : TaskStatus::done(), today);
    });
}

Result toggleCompletion(const QString& text, const TaskAnchor& task, const QDate& today)
{
    bool completes = false;
    QDate base;
    return editLine(
        text, task,
        [&](TaskLine& line) {
            // Must be decided before the status changes: the second callback gets a line that is
            // already done and could not tell a completion from a reopening.
            completes = !line.status.isClosed() && line.recurrence;
            if (completes) {
                base = line.due ? *line.due : line.scheduled ? *line.scheduled : line.start ? *line.start : today;
                line.status = TaskStatus::done();
                line.done = today;
            } else {
                line.setStatus(line.status.isClosed() ? TaskStatus::open() : TaskStatus::done(), today);
            }
        },
        [&](int lineIndex, const TaskLine& line, QStringList& lines) {
            if (!completes)
                return;
            if (const std::optional<TaskLine> next = nextOccurrenceLine(line, base))
                noteLines::insertLines(lines, lineIndex + 1, { next->render() }, noteLines::usesCRLF(lines));
        });
}

Result setStatus(const QString& text, const TaskAnchor& task, const TaskStatus& status, const QDate& today)
{
    return editLine(text, task, [&](TaskLine& line) { line.setStatus(status, today); });
}

Result setDate(const QString& text, const TaskAnchor& task, const TaskLine::DateSetter& setter)
{
    return editLine(text, task, [&](TaskLine& line) { line.apply(setter); });
}

Result setPriority(const QString& text, const TaskAnchor& task, std::optional<Priority> priority)
{
    // An empty optional removes the priority.
    return editLine(text, task, [&](TaskLine& line) { line.priority = priority; });
}

Result setText(const QString& text, const TaskAnchor& task, const QString& newText)
{
    return editLine(text, task, [&](TaskLine& line) {
        // What the user typed is read the way the line will be read: metadata in it sets those fields.
        MetadataExtractor::Result typed = MetadataExtractor::extract(incomingLineText(newText), MetadataExtractor::Tags::Skip);
        line.text = std::move(typed.cleanText);
        for (auto [field, value] : { std::pair { &line.due, typed.due }, std::pair { &line.scheduled, typed.scheduled },
                 std::pair { &line.start, typed.start }, std::pair { &line.done, typed.done },
                 std::pair { &line.created, typed.created } }) {
            // Only fields found in the typed text are overwritten. Typing "Pay rent 📅 2024-05-03"
            // sets due and keeps an existing scheduled date, so leaving a date out does not clear
            // it.
            if (value)
                *field = value;
        }
        if (typed.priority)
            line.priority = typed.priority;
        if (typed.recurrence)
            line.recurrence = typed.recurrence;
    });
}

Result setNotes(const QString& text, const TaskAnchor& anchor, const QStringList& notes)
{
    QStringList lines = noteLines::split(text);
    const Expected<int, WriteError> found = locate(lines, anchor);
    if (!found)
        return unexpected(found.error());
    const int lineIndex = *found;
    const std::optional<TaskLine> task = TaskLine::parse(lines[lineIndex]);
    if (!task)
        return unexpected(WriteError::notATaskLine(lineIndex));

    const std::optional<int> unit = detectIndentUnit(text);
    // With a unit of 2, a task indented by 2 spaces gets notes indented by 4. With no unit, one
    // tab follows the task's own indentation.
    const QString prefix = task->leading + (unit ? QString(*unit, u' ') : QStringLiteral("\t"));

    // `end` is one past the last description line. For a task at 4 with notes at 5 and 6 and a
    // blank line at 7 it stops at 7, and 7 - 4 - 1 = 2 lines are taken.
    qsizetype end = lineIndex + 1;
    while (end < lines.size()) {
        const QString& line = lines[end];
        if (noteLines::isBlank(line) || text::leadingSpacesAndTabs(line) <= task->leading.size()
            || TaskLine::parse(line))
            break;
        ++end;
    }

    QStringList newLines;
    for (const QString& note : notes) {
        const QString single = incomingLineText(note);
        const QStringView trimmed = text::trimmedSpacesAndTabs(single);
        if (!trimmed.isEmpty())
            newLines.append(prefix + trimmed.toString());
    }
    // Read before lines are removed, so that the old notes still count towards the line ending
    // used for the new ones.
    const bool crlf = noteLines::usesCRLF(lines);
    noteLines::takeLines(lines, lineIndex + 1, end - lineIndex - 1);
    noteLines::insertLines(lines, lineIndex + 1, newLines, crlf);
    return noteLines::join(lines);
}

std::optional<int> detectIndentUnit(const QString& text)
{
    qsizetype tabIndented = 0;
    std::optional<qsizetype> smallest;
    qsizetype spaceIndented = 0;
    for (QStringView line : text::splitLines(text)) {
        const qsizetype lead = text::leadingSpacesAndTabs(line);
        if (lead == 0)
            continue;
        const QStringView rest = line.sliced(lead);
        // Only bullets count; other indented text says nothing about list nesting.
        if (!(rest.startsWith(u"- ") || rest.startsWith(u"* ") || rest.startsWith(u"+ ")))
            continue;
        if (line.first(lead).contains(u'\t')) {
            ++tabIndented;
        } else {
            ++spaceIndented;
            smallest = smallest ? std::min(*smallest, lead) : lead;
        }
    }
    // A tie goes to tabs: two tab-indented and two space-indented bullets give none.
    if (tabIndented > 0 && tabIndented >= spaceIndented)
        return std::nullopt;
    if (!smallest)
        return std::nullopt;
    // Capped before narrowing to int, which also bounds the prefix `setNotes` builds.
    return int(std::min<qsizetype>(*smallest, 1 << 20));
}

} // namespace zembra::TaskWriter
