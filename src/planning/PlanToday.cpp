/*
 * Works out which tasks slipped and how a note's text changes when one is acted on, as free
 * functions that keep no review state. To list a review, tasks are filtered by hasSlipped and
 * slipDate and sorted by slipOrder. To act on a task, a note is split into lines, the line at an
 * index is parsed and changed, and the lines are joined into new text for the caller to store. A
 * line index holds only for the text it was found in, so locateTask has to run on the same text as
 * the edit that follows it.
 */
#include "planning/PlanToday.h"

#include "engine/NoteLines.h"
#include "platform/Text.h"
#include "vaults/VaultWalker.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <vector>

namespace zembra::PlanToday {

namespace {

bool endsWithMd(QStringView path)
{
    // Case is ignored, so "Plan.MD" counts as a note as well.
    return path.endsWith(u".md", Qt::CaseInsensitive);
}

// The result is a view into the caller's string and must not outlive it.
QStringView withoutMd(QStringView path)
{
    return endsWithMd(path) ? path.chopped(3) : path;
}

QStringView lastComponent(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.sliced(slash + 1);
}

// The slip keys of the tasks that slipped, with their positions in the input, sorted into review order.
template <typename Read> std::vector<std::pair<SlipKey, qsizetype>> sortedSlips(qsizetype count, const Read& read)
{
    std::vector<std::pair<SlipKey, qsizetype>> slipped;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::optional<SlipKey> key = read(i))
            slipped.emplace_back(std::move(*key), i);
    }
    // Each position travels with its key, so the caller can pick the original tasks in sorted
    // order. The sort is stable: tasks with equal keys keep their order from the input.
    std::stable_sort(
        slipped.begin(), slipped.end(), [](const auto& a, const auto& b) { return slipOrder(a.first, b.first); });
    return slipped;
}

} // namespace

std::optional<QDate> slipDate(
    const std::optional<QDate>& due, const std::optional<QDate>& scheduled, const QDate& today)
{
    std::optional<QDate> slip;
    // The comparison with today is strict, so a day equal to today has not slipped. With today the
    // 10th, due the 8th and scheduled the 5th, the first pass keeps the 8th and the second
    // replaces it with the 5th.
    for (const std::optional<QDate>& day : { due, scheduled }) {
        if (day && *day < today && (!slip || *day < *slip))
            slip = *day;
    }
    return slip;
}

bool slipOrder(const SlipKey& a, const SlipKey& b)
{
    if (a.slip != b.slip)
        return a.slip < b.slip;
    // Compares code units and not by locale, so the review order does not depend on the system's
    // language.
    if (const int byPath = QString::compare(a.path, b.path, Qt::CaseSensitive); byPath != 0)
        return byPath < 0;
    return a.line < b.line;
}

namespace {

// An open checkbox task due or scheduled before `today` (a day number), read from the block's days alone.
bool hasSlipped(const TaskBlock& block, int task, TaskBlock::Day today)
{
    if (!block.hasCheckbox(task) || block.isClosed(task))
        return false;
    // Has to agree with slipDate (same two fields, same strict comparison), or slippedCount would
    // differ from the number of rows slippedTasks returns. A missing day is ruled out before it is
    // compared.
    for (const TaskBlock::DayField field : { TaskBlock::Due, TaskBlock::Scheduled }) {
        const TaskBlock::Day day = block.day(task, field);
        if (day != TaskBlock::kNoDay && day < today)
            return true;
    }
    return false;
}

} // namespace

qsizetype slippedCount(const TaskRows& todayList, const QDate& today)
{
    const TaskBlock::Day day = TaskBlock::dayNumber(today);
    // Nothing can lie before a day without a number; slippedTasks gives an empty list in the same
    // case.
    if (day == TaskBlock::kNoDay)
        return 0;
    return todayList.count([day](const TaskBlock& block, int task) { return hasSlipped(block, task, day); });
}

TaskRows slippedTasks(const TaskRows& todayList, const QDate& today)
{
    const TaskBlock::Day day = TaskBlock::dayNumber(today);
    const auto slipped = sortedSlips(todayList.size(), [&](qsizetype row) -> std::optional<SlipKey> {
        const TaskBlock& block = todayList.block(row);
        const int task = todayList.task(row);
        // The cheap test first: only the tasks that slipped build a key.
        if (day == TaskBlock::kNoDay || !hasSlipped(block, task, day))
            return std::nullopt;
        const std::optional<QDate> slip
            = slipDate(block.date(task, TaskBlock::Due), block.date(task, TaskBlock::Scheduled), today);
        // Guards the dereference below: the key needs a real slip day, whatever the test on day
        // numbers said.
        if (!slip)
            return std::nullopt;
        return SlipKey { *slip, block.url().path(), block.line(task) };
    });
    // The positions are row numbers of todayList, already in review order when subset gets them.
    std::vector<qsizetype> rows;
    rows.reserve(slipped.size());
    for (const auto& entry : slipped)
        rows.push_back(entry.second);
    return todayList.subset(rows);
}

QList<TaskItem> slippedTasks(const QList<TaskItem>& todayList, const QDate& today)
{
    // Applies the rule of the TaskRows overload to whole items. A change to what counts as slipped
    // belongs here and in hasSlipped alike.
    const auto slipped = sortedSlips(todayList.size(), [&](qsizetype i) -> std::optional<SlipKey> {
        const TaskItem& task = todayList[i];
        if (!task.hasCheckbox || task.status.isClosed())
            return std::nullopt;
        const std::optional<QDate> slip = slipDate(task.due, task.scheduled, today);
        if (!slip)
            return std::nullopt;
        return SlipKey { *slip, task.sourceFile.path(), task.lineIndex };
    });
    QList<TaskItem> result;
    result.reserve(qsizetype(slipped.size()));
    for (const auto& entry : slipped)
        result.append(todayList[entry.second]);
    return result;
}

QDate nextWeek(const QDate& today)
{
    // Weekdays counted from Sunday = 1 to Saturday = 7.
    const int weekday = today.dayOfWeek() % 7 + 1;
    // Monday is 2 in this numbering, and adding 7 keeps the left side of % from going negative.
    // Tuesday (3) gives 6 and Saturday (7) gives 2. Monday gives 0, which becomes 7, and Sunday
    // gives 1, which becomes 8 because tomorrow would be too near.
    int days = (2 - weekday + 7) % 7;
    if (days == 0)
        days = 7;
    else if (days == 1)
        days = 8;
    const QDate result = today.addDays(days);
    // An invalid date stays invalid after addDays, so the caller gets its own value back.
    return result.isValid() ? result : today;
}

QString dayKey(const QDate& day)
{
    if (!day.isValid())
        return QStringLiteral("0000-00-00");
    // The zero padding makes keys of four-digit years sort as text in date order: "2024-09-30"
    // comes before "2024-10-01".
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

int daysBetween(const QDate& a, const QDate& b)
{
    // A result of 0 can therefore mean an invalid date as well as the same day.
    if (!a.isValid() || !b.isValid())
        return 0;
    // daysTo counts from its object to its argument, hence the swapped order: a on the 10th and b
    // on the 7th give 3.
    return int(b.daysTo(a));
}

bool lineMatches(QStringView line, const TaskItem& task)
{
    // Uses the same anchor as locateTask, so both agree on what reads as the task.
    return TaskWriter::TaskAnchor::of(task).readsAs(line);
}

Expected<int, PlanTaskMissing> locateTask(const TaskItem& task, const QString& text)
{
    const Expected<int, TaskWriter::WriteError> found
        = TaskWriter::locate(noteLines::split(text), TaskWriter::TaskAnchor::of(task));
    // The reason locate gives is dropped: each of its errors reaches the caller as
    // PlanTaskMissing.
    if (!found)
        return unexpected(PlanTaskMissing {});
    return *found;
}

void applyPastDateRule(TaskLine& line, const QDate& day, const QDate& today)
{
    // Only days before today move. A task due next week but scheduled for yesterday keeps its due
    // day and gets a new scheduled one.
    if (line.due && *line.due < today)
        line.due = day;
    if (line.scheduled && *line.scheduled < today)
        line.scheduled = day;
    // Has to come after both moves, as they can make the days equal: due the 3rd and scheduled the
    // 1st, both moved to the 10th, leave only the due day.
    if (line.due && line.scheduled && *line.due == *line.scheduled)
        line.scheduled.reset();
}

TaskWriter::Result rescheduleLine(const QString& text, int lineIndex, const QDate& day, const QDate& today)
{
    QStringList lines = noteLines::split(text);
    // The index is checked before the lookup and the line is parsed before any change, so a
    // failure returns an error and no half-edited text.
    if (lineIndex < 0 || lineIndex >= lines.size())
        return unexpected(TaskWriter::WriteError::lineNotFound(lineIndex));
    std::optional<TaskLine> line = TaskLine::parse(lines[lineIndex]);
    if (!line)
        return unexpected(TaskWriter::WriteError::notATaskLine(lineIndex));
    applyPastDateRule(*line, day, today);
    lines[lineIndex] = line->render();
    return noteLines::join(lines);
}

QStringList notePaths(const QString& folder)
{
    // Must be canonical, because the targets of linked notes are resolved the same way below and
    // compared with it by prefix.
    QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return {};
    // The closing slash keeps out neighbours that share the start of the name: for a vault at
    // /notes, a target in /notes-old does not match "/notes/".
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    QStringList paths;
    VaultWalker::walk(root, [&](const VaultWalker::Entry& entry) {
        if (entry.kind != VaultWalker::Kind::File || !endsWithMd(entry.relativePath))
            return true;
        if (!entry.isSymLink) {
            paths.append(entry.relativePath);
            return true;
        }
        // A linked note counts under the name of the note it leads to, when that lies in the vault.
        const QString target = QFileInfo(entry.absolutePath).canonicalFilePath();
        if (target.startsWith(prefix) && endsWithMd(target))
            paths.append(target.sliced(prefix.size()));
        return true;
    });
    return paths;
}

QString linkName(const QString& sourceNotePath, const QStringList& notePaths)
{
    const QStringView base = withoutMd(sourceNotePath);
    const QStringView name = lastComponent(base);
    // The list is expected to hold the source note itself, so one hit is no clash. For
    // "work/Plan.md" beside "home/plan.md" the count is 2 and the link is "work/Plan"; without the
    // second note it is "Plan".
    qsizetype sameName = 0;
    for (const QString& path : notePaths) {
        if (lastComponent(withoutMd(path)).compare(name, Qt::CaseInsensitive) == 0)
            ++sameName;
    }
    return (sameName > 1 ? base : name).toString();
}

QString addBackLink(const std::optional<QString>& linkName, const QString& text, const QString& sourceNotePath)
{
    if (!linkName)
        return text;
    // Either spelling counts as a link to the source note, the chosen link name or the full path,
    // in lower case on both sides of the comparison.
    const QSet<QString> known { linkName->toLower(), withoutMd(sourceNotePath).toString().toLower() };
    // The first group ends before a "|", which leaves out the alias. "[[Plan#Tasks|later]]"
    // captures "Plan#Tasks", and cutting at the "#" below leaves "Plan".
    static const QRegularExpression wikiLink(QStringLiteral(R"(\[\[([^\[\]|]+)(?:\|[^\[\]]*)?\]\])"));
    if (wikiLink.isValid()) {
        for (auto it = wikiLink.globalMatch(text); it.hasNext();) {
            QStringView target = it.next().capturedView(1);
            if (const qsizetype hash = target.indexOf(u'#'); hash >= 0)
                target = target.first(hash);
            if (known.contains(withoutMd(text::trimmed(target)).toString().toLower()))
                return text;
        }
    }
    // Trimmed so that one space stands before the link; a task without text becomes the link
    // alone.
    const QStringView body = text::trimmed(text);
    if (body.isEmpty())
        return QStringLiteral("[[") + *linkName + QStringLiteral("]]");
    return body.toString() + QStringLiteral(" [[") + *linkName + QStringLiteral("]]");
}

QString markForwarded(const QString& line, const TaskLine& taskLine)
{
    // Where the box should open, right after indentation and list marker. If no bracket stands
    // there, the line is rebuilt from its parsed parts at the end.
    const qsizetype open = taskLine.leading.size() + taskLine.marker.size();
    if (line.size() > open + 1 && line[open] == u'[') {
        // The status may be more than one code unit (a custom emoji status): all of it is replaced.
        const qsizetype close = line.indexOf(u']', open + 2);
        // The search began after the first status unit, so a bracket that was found leaves at
        // least one unit to replace. In "- [ ] Call" open is 2 and close is 4, and one character
        // changes. A missing bracket gives -1 and falls through.
        if (close > open + 1) {
            QString marked = line;
            marked.replace(open + 1, close - open - 1, QStringLiteral(">"));
            return marked;
        }
    }
    TaskLine forwarded = taskLine;
    forwarded.status = TaskStatus::forwarded();
    return forwarded.render();
}

Expected<ForwardResult, TaskWriter::WriteError> forwardText(const QString& sourceText, int lineIndex,
    const QString& dailyText, const QDate& day, const std::optional<QString>& linkName, const QString& sourceNotePath,
    const std::optional<TaskInsertionSettings>& insertion, const QDate& today)
{
    QStringList lines = noteLines::split(sourceText);
    if (lineIndex < 0 || lineIndex >= lines.size())
        return unexpected(TaskWriter::WriteError::lineNotFound(lineIndex));
    const std::optional<TaskLine> task = TaskLine::parse(lines[lineIndex]);
    if (!task)
        return unexpected(TaskWriter::WriteError::notATaskLine(lineIndex));

    // The child lines leave the task's note; in the daily note they take the line ending of the line they follow.
    const int indent = int(task->leading.size());
    const TaskWriter::LineRange range = TaskWriter::childRange(lines, lineIndex, indent);
    QStringList children = TaskWriter::outdent(noteLines::takeLines(lines, range.first, range.size()), indent);
    for (QString& child : children)
        child = noteLines::content(child).toString();
    // The children are already out of lines. The index still fits because they stood below the
    // task, and the join that follows gives the source note without them.
    lines[lineIndex] = markForwarded(lines[lineIndex], *task);
    const QString source = noteLines::join(lines);

    // Built from the task as parsed, so the copy keeps the status it had before the source line
    // was marked.
    TaskLine copy = *task;
    applyPastDateRule(copy, day, today);
    copy.leading.clear();
    copy.text = addBackLink(linkName, copy.text, sourceNotePath);
    // The copy is compared with line contents that have no carriage return; the ending is put back
    // when the copy is placed.
    copy.carriageReturn = false;
    const QString copyLine = copy.render();

    QStringList daily = noteLines::split(dailyText);
    const bool crlf = noteLines::usesCRLF(daily);
    for (qsizetype i = 0; i < daily.size(); ++i) {
        const QStringView content = noteLines::content(daily[i]);
        // Indentation is left out of the comparison, so a copy that now sits nested under another
        // line is still found.
        const qsizetype ws = text::leadingSpacesAndTabs(content);
        if (content.sliced(ws) != copyLine)
            continue;
        // The copy is there already (a forward left it before): only its children are added, when missing.
        QStringList placed;
        for (const QString& child : children)
            placed.append(content.first(ws).toString() + child);
        // Keeps the loop below in range: with the copy at index 4 and two children, index 6 must
        // exist. Without children this is true at once and nothing is inserted.
        bool present = i + placed.size() < daily.size();
        for (qsizetype k = 0; present && k < placed.size(); ++k)
            present = noteLines::content(daily[i + 1 + k]) == placed[k];
        if (!present)
            noteLines::insertLines(daily, i + 1, placed, crlf);
        return ForwardResult { source, noteLines::join(daily), false };
    }

    bool headingMissing = false;
    std::optional<TaskWriter::Inserted> inserted;
    // A blank heading goes straight to the end of the note and is not reported as missing; only a
    // heading that was asked for and not found sets the flag.
    if (insertion && !text::trimmed(insertion->heading).isEmpty()) {
        inserted = TaskWriter::insertTask(
            dailyText, copy.text, insertion->heading, insertion->position == TaskWriter::InsertPosition::Top);
        headingMissing = !inserted;
    }
    if (!inserted)
        inserted = TaskWriter::appendTask(dailyText, copy.text);
    daily = noteLines::split(inserted->text);
    const qsizetype at = inserted->lineIndex;
    // The insertion was given only the task's text, so the line it wrote is replaced by the full
    // copy with its dates. Just its line ending is kept.
    daily[at] = copyLine + (noteLines::endsWithCR(daily[at]) ? QStringLiteral("\r") : QString());
    noteLines::insertLines(daily, at + 1, children, noteLines::usesCRLF(daily));
    return ForwardResult { source, noteLines::join(daily), headingMissing };
}

} // namespace zembra::PlanToday
