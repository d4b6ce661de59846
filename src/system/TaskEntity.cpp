/*
 * Turns a parsed task into a value that can be shown, compared and carried as JSON, and reads it
 * back. A task comes in as an index into a TaskBlock or as a TaskItem, which is first wrapped in a
 * one-task block so that both take the same path. No entity is made for a task without a stable
 * id. The title is cleaned for display, while links are looked for in the raw text. make, toJson,
 * fromJson and operator== list the fields by hand, so a new field has to be added to each.
 */
#include "system/TaskEntity.h"

#include "engine/TaskBlock.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Text.h"
#include "system/LinkDetector.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace zembra {

namespace {

// A tag must follow white space or start the text, so "page#part" is left alone. The white space
// before it is part of the match, and the Unicode option lets \w take letters beyond ASCII.
const QRegularExpression& tagPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:^|\s)#[\w\-/]+)"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression& whitespaceRun()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\s+)"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Captures the target of [label](target), which holds no white space and ends at the first closing
// parenthesis.
const QRegularExpression& markdownLink()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\[[^\]]*\]\(([^)\s]+)\))"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Plain text whose only white space is single spaces between words: nothing to collapse.
bool hasPlainSpacing(QStringView text)
{
    // Starting as if after a space makes a leading space count as a double one. An empty text ends
    // in this state too and is reported as not plain, which merely costs a needless replace.
    QChar previous = u' ';
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            if (c == u' ' && previous == u' ')
                return false;
            // Tabs, line breaks and other control characters send the text to the regular
            // expression, which decides what really is white space.
            if (c != u' ' && c.unicode() <= 0x20)
                return false;
        } else if (c.isSpace()) {
            return false;
        }
        previous = c;
    }
    // A space still held here is a trailing one.
    return previous != u' ';
}

QString isoDay(const std::optional<QDate>& day)
{
    return day ? day->toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// Keeps the first of equal tags in their order. The comparison is exact: Home, home, Home becomes
// Home, home.
QStringList uniqueTags(const QStringList& tags)
{
    if (tags.size() < 2)
        return tags;
    QStringList unique;
    QSet<QString> seen;
    for (const QString& tag : tags) {
        if (!seen.contains(tag)) {
            seen.insert(tag);
            unique.append(tag);
        }
    }
    return unique;
}

} // namespace

std::optional<TaskPriorityAppEnum> taskPriorityFromRaw(int raw)
{
    // The check comes before the cast, so 0 or 6 gives nothing instead of an enum value without a
    // name.
    if (raw < 1 || raw > 5)
        return std::nullopt;
    return TaskPriorityAppEnum(raw);
}

QString displayName(TaskPriorityAppEnum priority)
{
    switch (priority) {
    case TaskPriorityAppEnum::Lowest:
        return QStringLiteral("Lowest");
    case TaskPriorityAppEnum::Low:
        return QStringLiteral("Low");
    case TaskPriorityAppEnum::Medium:
        return QStringLiteral("Medium");
    case TaskPriorityAppEnum::High:
        return QStringLiteral("High");
    case TaskPriorityAppEnum::Highest:
        return QStringLiteral("Highest");
    }
    // Reached only by a value outside the enumerators; without a default case the compiler can
    // warn about a new one left out.
    return {};
}

// This is the spelling written to JSON and read back by taskPriorityFromCaseName, and it also
// appears in the sentence about a changed priority. Rewording displayName therefore changes stored
// values as well.
QString caseName(TaskPriorityAppEnum priority)
{
    return displayName(priority).toLower();
}

// The match is exact and in lower case: "high" is found, "High" is not.
std::optional<TaskPriorityAppEnum> taskPriorityFromCaseName(const QString& name)
{
    for (const TaskPriorityAppEnum priority : allTaskPriorities()) {
        if (caseName(priority) == name)
            return priority;
    }
    return std::nullopt;
}

const QList<TaskPriorityAppEnum>& allTaskPriorities()
{
    static const QList<TaskPriorityAppEnum> all { TaskPriorityAppEnum::Lowest, TaskPriorityAppEnum::Low,
        TaskPriorityAppEnum::Medium, TaskPriorityAppEnum::High, TaskPriorityAppEnum::Highest };
    return all;
}

TaskEntity TaskEntity::empty(const QString& id)
{
    TaskEntity entity;
    entity.id = id;
    return entity;
}

QString TaskEntity::statusLabelOf(const TaskStatus& status)
{
    switch (status.kind()) {
    case TaskStatus::Open:
        return QStringLiteral("Open");
    case TaskStatus::Done:
        return QStringLiteral("Done");
    case TaskStatus::InProgress:
        return QStringLiteral("In Progress");
    case TaskStatus::Cancelled:
        return QStringLiteral("Cancelled");
    case TaskStatus::Forwarded:
        return QStringLiteral("Forwarded");
    case TaskStatus::Scheduled:
        return QStringLiteral("Scheduled");
    case TaskStatus::Question:
        return QStringLiteral("Question");
    case TaskStatus::Important:
        return QStringLiteral("Important");
    case TaskStatus::Custom:
        // A custom status has no name of its own, so its character serves as the label.
        return status.customCharacter();
    }
    return {};
}

// Takes the tags out and tidies the spacing they leave. "Buy milk #home today" loses " #home" for
// one space, giving two spaces before "today", which the next step folds into one. A text of
// nothing but tags ends up empty.
QString TaskEntity::cleanTitle(QStringView text)
{
    QString title = text.toString();
    if (title.contains(u'#'))
        title.replace(tagPattern(), QStringLiteral(" "));
    if (!hasPlainSpacing(title))
        title.replace(whitespaceRun(), QStringLiteral(" "));
    // After the folding at most one space is left at either end, as when a tag opened or closed
    // the text.
    qsizetype begin = 0;
    qsizetype end = title.size();
    while (begin < end && (title[begin] == u' ' || title[begin] == u'\t'))
        ++begin;
    while (end > begin && (title[end - 1] == u' ' || title[end - 1] == u'\t'))
        --end;
    return begin == 0 && end == title.size() ? title : title.sliced(begin, end - begin);
}

QList<QUrl> TaskEntity::detectUrls(QStringView rawText)
{
    QList<QUrl> urls;
    // Two cheap tests come first, so a text with neither kind of link skips the detector and the
    // regular expression.
    const bool mayLink = LinkDetector::mayContainLink(rawText);
    const bool mayMarkdown = rawText.contains(u"](");
    if (!mayLink && !mayMarkdown)
        return urls;
    QSet<QString> taken;
    const auto take = [&](const QUrl& url) {
        // The encoded form is the key, so a link found both by the detector and as a Markdown
        // target is listed once, at its first place. Detected links come before those found only
        // in Markdown.
        const QString key = url.toString(QUrl::FullyEncoded);
        if (taken.contains(key))
            return;
        taken.insert(key);
        urls.append(url);
    };
    if (mayLink) {
        for (const LinkDetector::Link& link : LinkDetector::detect(rawText))
            take(link.url);
    }
    if (mayMarkdown) {
        QRegularExpressionMatchIterator it = markdownLink().globalMatch(rawText);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QUrl url(match.captured(1), QUrl::StrictMode);
            // Validity does not require a scheme: a relative target such as notes/plan.md passes
            // and is kept.
            if (url.isValid())
                take(url);
        }
    }
    return urls;
}

// Fills the entity from one task of a block; the caller adds any subtasks. The list and path are
// passed in because they are the same for the whole note, which lets a loop over its tasks work
// them out once.
std::optional<TaskEntity> TaskEntity::make(const TaskBlock& block, int task, const ListEntity& noteList,
    const QString& noteFilePath, const TaskIdentityStore& identities)
{
    // The id is looked up by file, line and raw text, so the block has to match the state of the
    // note the store knows.
    std::optional<QString> id = identities.stableID(block.url(), block.line(task), block.rawText(task));
    if (!id)
        return std::nullopt;
    TaskEntity entity = empty(*id);
    entity.title = cleanTitle(block.text(task).toString());
    if (const int lines = block.descriptionLineCount(task); lines > 0) {
        QString note;
        for (int i = 0; i < lines; ++i) {
            if (i > 0)
                note += u'\n';
            note += block.descriptionLine(task, i);
        }
        // A single blank description line gives an empty text, and the note then stays unset.
        if (!note.isEmpty())
            entity.note = std::move(note);
    }
    QStringList tags;
    tags.reserve(block.tagCount(task));
    for (int i = 0; i < block.tagCount(task); ++i)
        tags.append(block.tag(task, i).toString());
    entity.tags = uniqueTags(tags);
    entity.urls = detectUrls(block.rawText(task).toString());
    entity.dueDate = block.date(task, TaskBlock::Due);
    entity.completionDate = block.date(task, TaskBlock::Done);
    // Follows whether the task is closed, not whether it has a done date: the two are read
    // separately and one can be present without the other.
    entity.isCompleted = block.isClosed(task);
    const std::optional<Priority> priority = block.priority(task);
    // The flag has no storage of its own; it is the highest priority seen another way. A task
    // without a priority compares unequal and is not flagged.
    entity.isFlagged = priority == Priority::Highest;
    entity.list = noteList;
    if (const auto heading = block.groupHeading(task))
        entity.heading = heading->toString();
    if (const auto recurrence = block.recurrence(task))
        entity.recurrenceText = recurrence->toString();
    if (priority)
        entity.priorityLevel = toAppEnum(*priority);
    entity.statusLabel = statusLabelOf(block.status(task));
    entity.scheduledDate = block.date(task, TaskBlock::Scheduled);
    entity.startDate = block.date(task, TaskBlock::Start);
    entity.filePath = noteFilePath;
    return entity;
}

// Builds the entity of an item and, unless told not to, of its direct subtasks. Those are made
// with leaveOutSubtasks set, so for a task with a child and a grandchild the result holds the
// child alone.
std::optional<TaskEntity> TaskEntity::make(
    const TaskItem& task, const QUrl& vaultRoot, const TaskIdentityStore& identities, bool leaveOutSubtasks)
{
    TaskItem top = task;
    // Without its subtasks the item makes a block of exactly one task, which is why index 0 is
    // used below.
    top.subtasks.clear();
    const TaskBlockPtr block = TaskBlock::fromItems(task.sourceFile, { top });
    const ListEntity list = ListEntity::make(task.sourceFile, vaultRoot);
    // A file with no path relative to the vault is shown by its bare file name.
    const QString filePath
        = TaskIdentityStore::relativePath(task.sourceFile, vaultRoot).value_or(task.sourceFile.fileName());
    std::optional<TaskEntity> entity = make(*block, 0, list, filePath, identities);
    if (!entity || leaveOutSubtasks)
        return entity;
    for (const TaskItem& subtask : task.subtasks) {
        // A subtask without an id is dropped while its parent stays; a parent without one has
        // already ended the call, its subtasks included.
        if (std::optional<TaskEntity> child = make(subtask, vaultRoot, identities, true))
            entity->subtasks.append(std::move(*child));
    }
    return entity;
}

// The first of heading and list that is set wins, and the path is the last resort.
QString TaskEntity::subtitle() const
{
    if (heading)
        return *heading;
    if (list)
        return list->name;
    return filePath;
}

QString TaskEntity::imageName() const
{
    return isCompleted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

// Values that are unset get no key at all, whereas the arrays are written even when empty.
// Subtasks are written by the same method, so nesting is kept to any depth.
QJsonObject TaskEntity::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("title"), title);
    if (note)
        o.insert(QStringLiteral("note"), *note);
    QJsonArray children;
    for (const TaskEntity& subtask : subtasks)
        children.append(subtask.toJson());
    o.insert(QStringLiteral("subtasks"), children);
    o.insert(QStringLiteral("tags"), QJsonArray::fromStringList(tags));
    QJsonArray links;
    for (const QUrl& url : urls)
        links.append(url.toString(QUrl::FullyEncoded));
    o.insert(QStringLiteral("urls"), links);
    // Leaves out the key of an unset day; fromJson reads a missing key as unset again.
    const auto day = [&o](const char* key, const std::optional<QDate>& value) {
        if (value)
            o.insert(QLatin1String(key), isoDay(value));
    };
    day("dueDate", dueDate);
    day("creationDate", creationDate);
    day("completionDate", completionDate);
    o.insert(QStringLiteral("isCompleted"), isCompleted);
    o.insert(QStringLiteral("isFlagged"), isFlagged);
    if (list)
        o.insert(QStringLiteral("list"), list->toJson());
    if (heading)
        o.insert(QStringLiteral("heading"), *heading);
    if (recurrenceText)
        o.insert(QStringLiteral("recurrenceText"), *recurrenceText);
    if (priorityLevel)
        o.insert(QStringLiteral("priorityLevel"), caseName(*priorityLevel));
    o.insert(QStringLiteral("statusLabel"), statusLabel);
    day("scheduledDate", scheduledDate);
    day("startDate", startDate);
    o.insert(QStringLiteral("filePath"), filePath);
    return o;
}

// Accepts incomplete input without failing: a missing or mistyped value becomes an unset optional,
// an empty text, false or an empty list. The caller has to check the id if it needs one.
TaskEntity TaskEntity::fromJson(const QJsonObject& o)
{
    const auto text = [&o](const char* key) -> std::optional<QString> {
        const QJsonValue value = o.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    const auto day = [&text](const char* key) -> std::optional<QDate> {
        const std::optional<QString> value = text(key);
        if (!value)
            return std::nullopt;
        // A text that is no real day, such as "2024-02-30", counts as no date.
        const QDate parsed = QDate::fromString(*value, Qt::ISODate);
        return parsed.isValid() ? std::optional<QDate>(parsed) : std::nullopt;
    };
    TaskEntity entity = empty(o.value(QStringLiteral("id")).toString());
    entity.title = o.value(QStringLiteral("title")).toString();
    entity.note = text("note");
    for (const QJsonValue& subtask : o.value(QStringLiteral("subtasks")).toArray())
        entity.subtasks.append(fromJson(subtask.toObject()));
    for (const QJsonValue& tag : o.value(QStringLiteral("tags")).toArray())
        entity.tags.append(tag.toString());
    for (const QJsonValue& url : o.value(QStringLiteral("urls")).toArray())
        entity.urls.append(QUrl(url.toString(), QUrl::StrictMode));
    entity.dueDate = day("dueDate");
    entity.creationDate = day("creationDate");
    entity.completionDate = day("completionDate");
    entity.isCompleted = o.value(QStringLiteral("isCompleted")).toBool();
    entity.isFlagged = o.value(QStringLiteral("isFlagged")).toBool();
    if (o.value(QStringLiteral("list")).isObject())
        entity.list = ListEntity::fromJson(o.value(QStringLiteral("list")).toObject());
    entity.heading = text("heading");
    entity.recurrenceText = text("recurrenceText");
    // An unknown priority name leaves the level unset.
    if (const std::optional<QString> priority = text("priorityLevel"))
        entity.priorityLevel = taskPriorityFromCaseName(*priority);
    entity.statusLabel = o.value(QStringLiteral("statusLabel")).toString();
    entity.scheduledDate = day("scheduledDate");
    entity.startDate = day("startDate");
    entity.filePath = o.value(QStringLiteral("filePath")).toString();
    return entity;
}

// Compares by content, subtasks included and in order. Two lists match when both are unset or when
// both are set with the same id and name; other parts of the list are not looked at.
bool operator==(const TaskEntity& a, const TaskEntity& b)
{
    return a.id == b.id && a.title == b.title && a.note == b.note && a.subtasks == b.subtasks && a.tags == b.tags
        && a.urls == b.urls && a.dueDate == b.dueDate && a.creationDate == b.creationDate
        && a.completionDate == b.completionDate && a.isCompleted == b.isCompleted && a.isFlagged == b.isFlagged
        && (a.list ? b.list && a.list->id == b.list->id && a.list->name == b.list->name : !b.list)
        && a.heading == b.heading && a.recurrenceText == b.recurrenceText && a.priorityLevel == b.priorityLevel
        && a.statusLabel == b.statusLabel && a.scheduledDate == b.scheduledDate && a.startDate == b.startDate
        && a.filePath == b.filePath;
}

} // namespace zembra
