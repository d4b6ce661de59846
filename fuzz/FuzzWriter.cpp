// Fuzz target for the write side: TaskLine parse/render and the TaskWriter line edits.
//
// Input: byte 0 picks the edit, byte 1 the line, byte 2 a parameter; the rest is the note text (UTF-8).
// Checked, aborting on the first violation:
//   1. every checkbox line keeps its status, dates, priority and rule through parse, render, parse;
//   2. rendering a parsed line again and again reaches a fixed point within three rounds;
//   3. an edit changes only the lines it targets, asks for no field it was not asked to change, and keeps
//      the note's final line break or its absence.

#include "engine/TaskInsertion.h"
#include "engine/TaskLine.h"
#include "engine/TaskWriter.h"
#include "platform/Text.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zembra;

namespace {

const QDate kToday(2024, 5, 3);

// The text with control characters and non-ASCII shown as escapes, so a failing line can be read.
QByteArray escaped(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            out.append(char(c.unicode()));
        else
            out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "FuzzWriter: %s\n  %s\n", what, escaped(detail).constData());
    std::abort();
}

void check(bool ok, const char* what, const QString& detail)
{
    if (!ok)
        fail(what, detail);
}

bool sameMetadata(const TaskLine& a, const TaskLine& b)
{
    return a.status == b.status && a.due == b.due && a.scheduled == b.scheduled && a.start == b.start
        && a.done == b.done && a.created == b.created && a.priority == b.priority && a.recurrence == b.recurrence;
}

// A line whose body is empty renders as "- [ ]", which is a placeholder, not a task line.
bool rendersEmpty(const QString& rendered)
{
    return rendered.endsWith(u']') || rendered.endsWith(QStringLiteral("]\r"));
}

void checkRoundTrip(const QString& line)
{
    const std::optional<TaskLine> first = TaskLine::parse(line);
    if (!first)
        return;
    QString rendered = first->render();
    std::optional<TaskLine> again = TaskLine::parse(rendered);
    if (!again) {
        check(rendersEmpty(rendered), "rendered line no longer parses", rendered);
        return;
    }
    // Rendering escapes an unclosed comment opener on purpose, in the rule too: that much change is expected.
    TaskLine expected = *first;
    if (expected.recurrence && (first->text.contains(u"<!--") || expected.recurrence->raw.contains(u"<!--")))
        expected.recurrence->raw = text::trimmed(singleLineText(expected.recurrence->raw)).toString();
    check(sameMetadata(expected, *again), "metadata changed through parse, render, parse", line + u'\n' + rendered);
    check(again->leading == first->leading && again->marker == first->marker
            && again->carriageReturn == first->carriageReturn,
        "leading, bullet or line end changed", line);
    // Rounds 2 and 3 may still shrink spaces; after that the rendering must be stable.
    const bool trace = qEnvironmentVariableIsSet("FUZZ_WRITER_TRACE");
    if (trace)
        std::fprintf(stderr, "round 1: %s\n", escaped(rendered).constData());
    for (int round = 2; round <= 3; ++round) {
        rendered = again->render();
        if (trace)
            std::fprintf(stderr, "round %d: %s\n", round, escaped(rendered).constData());
        again = TaskLine::parse(rendered);
        check(again.has_value(), "rendered line no longer parses", rendered);
    }
    check(again->render() == rendered, "rendering has no fixed point within three rounds", line);
}

QString lineContent(const QString& line)
{
    return line.endsWith(u'\r') ? line.chopped(1) : line;
}

// Lines [0, index) and everything after the edited region must be byte-identical; the edited region is
// `removed` old lines replaced by `inserted` new ones right after line `index` (which itself may change).
void checkOnlyTargetChanged(const QString& before, const QString& after, int index, int removed, int inserted)
{
    const QStringList a = before.split(u'\n');
    const QStringList b = after.split(u'\n');
    check(b.size() == a.size() - removed + inserted, "line count off", after);
    for (int i = 0; i < index; ++i)
        check(a[i] == b[i], "a line above the target changed", b[i]);
    for (int i = index + 1 + removed; i < a.size(); ++i) {
        const QString& was = a[i];
        const QString& now = b[i - removed + inserted];
        // Adding lines after an unterminated last line gives it a break in the note's style.
        const bool lastGotBreak = i == a.size() - 1 && now != was && lineContent(now) == was;
        check(now == was || lastGotBreak, "a line below the target changed", now);
    }
    check(before.endsWith(u'\n') == after.endsWith(u'\n'), "final line break changed", after);
}

void checkEdit(const QString& note, uint8_t op, int index, uint8_t param)
{
    const QStringList lines = note.split(u'\n');
    // The task the edit is bound to: the line at `index` when the scanner reads it as a task line; otherwise an
    // anchor no line reads as (a body cannot hold "\n").
    const std::optional<TaskWriter::TaskAnchor> line = TaskWriter::TaskAnchor::at(note, index);
    const TaskWriter::TaskAnchor anchor
        = line.value_or(TaskWriter::TaskAnchor { index, 0, TaskStatus::open(), QStringLiteral("\n"), true });
    const std::optional<Priority> priority = priorityFromRaw(param % 6);
    const QDate day = kToday.addDays(param);

    TaskWriter::Result result = QString();
    switch (op % 9) {
    case 0:
        result = TaskWriter::toggle(note, anchor, kToday);
        break;
    case 1:
        result = TaskWriter::complete(note, anchor, kToday);
        break;
    case 2:
        result = TaskWriter::setStatus(note, anchor, TaskStatus::fromMarker(QString(QChar(u' ' + param % 95))), kToday);
        break;
    case 3:
        result = TaskWriter::setDate(note, anchor,
            param % 3 == 0       ? TaskLine::setDue(param & 8 ? std::nullopt : std::optional(day))
                : param % 3 == 1 ? TaskLine::setScheduled(day)
                                 : TaskLine::setStart(day));
        break;
    case 4:
        result = TaskWriter::setPriority(note, anchor, priority);
        break;
    case 5:
        result = TaskWriter::setText(note, anchor, lines.value((index + 1) % lines.size()));
        break;
    case 6:
        result = TaskWriter::setNotes(note, anchor, lines.mid(index, param % 4));
        break;
    case 7: {
        const TaskWriter::Inserted inserted = TaskWriter::appendTask(note, lines.value(param % lines.size()));
        const QStringList after = inserted.text.split(u'\n');
        check(after.value(inserted.lineIndex).startsWith(QStringLiteral("- [ ]")), "appended line missing",
            inserted.text);
        if (!note.isEmpty())
            checkOnlyTargetChanged(note, inserted.text, inserted.lineIndex - 1, 0, 1);
        return;
    }
    case 8: {
        const std::optional<TaskWriter::Inserted> inserted
            = TaskWriter::insertTask(note, QStringLiteral("new"), lines.value(index), param & 1);
        if (inserted) {
            const QStringList after = inserted->text.split(u'\n');
            check(after.value(inserted->lineIndex).startsWith(QStringLiteral("- [ ] new")), "inserted line missing",
                inserted->text);
            check(after.size() == lines.size() || after.size() == lines.size() + 1, "insert changed the line count",
                inserted->text);
        }
        return;
    }
    }

    if (!line) {
        check(!result.hasValue() && result.error().kind == TaskWriter::WriteError::LineNotFound,
            "edit of a line that is not a task not reported", note);
        return;
    }
    check(result.hasValue(), "edit of a task line failed", lines[index]);
    const std::optional<TaskLine> taskLine = TaskLine::parse(lines[index]);
    const QString& after = *result;
    const QStringList newLines = after.split(u'\n');

    if (op % 9 == 6) {
        // setNotes keeps the task line and replaces the lines under it.
        // Only its "\r" may come or go, when the lines under it were or become the unterminated end.
        const QString& was = lines[index];
        const QString& now = newLines[index];
        check(now == was || now == lineContent(was) || lineContent(now) == was, "setNotes changed the task line", now);
        check(note.endsWith(u'\n') == after.endsWith(u'\n'), "final line break changed", after);
        for (int i = 0; i < index; ++i)
            check(lines[i] == newLines[i], "a line above the task changed", newLines[i]);
        return;
    }
    const int inserted = int(newLines.size() - lines.size());
    check(inserted == 0 || (op % 9 == 1 && inserted == 1), "edit added lines", after);
    checkOnlyTargetChanged(note, after, index, 0, inserted);

    const std::optional<TaskLine> edited = TaskLine::parse(newLines[index]);
    if (!edited) {
        check(rendersEmpty(newLines[index]), "edited line is no task line", newLines[index]);
        return;
    }
    // Fields the edit did not ask for stay as they were.
    switch (op % 9) {
    case 0:
    case 1:
    case 2:
        check(edited->due == taskLine->due && edited->scheduled == taskLine->scheduled
                && edited->start == taskLine->start && edited->priority == taskLine->priority
                && edited->recurrence == taskLine->recurrence,
            "status edit changed other fields", newLines[index]);
        break;
    case 3:
        check(edited->status == taskLine->status && edited->priority == taskLine->priority
                && edited->recurrence == taskLine->recurrence && edited->done == taskLine->done,
            "date edit changed other fields", newLines[index]);
        break;
    case 4:
        check(edited->priority == priority, "priority not set", newLines[index]);
        check(edited->status == taskLine->status && edited->due == taskLine->due
                && edited->recurrence == taskLine->recurrence && edited->done == taskLine->done,
            "priority edit changed other fields", newLines[index]);
        break;
    default:
        check(edited->status == taskLine->status, "text edit changed the status", newLines[index]);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > 4096)
        return 0;
    const uint8_t op = data[0];
    const int index = data[1];
    const uint8_t param = data[2];
    const QString note = QString::fromUtf8(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    for (const QString& line : note.split(u'\n'))
        checkRoundTrip(line);
    checkEdit(note, op, index % (int(note.count(u'\n')) + 2), param);
    return 0;
}
