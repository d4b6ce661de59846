#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace zembra {

class Clock;

// The character between a checkbox's brackets.
class TaskStatus {
public:
    enum Kind { Open, Done, InProgress, Cancelled, Forwarded, Scheduled, Question, Important, Custom };

    TaskStatus() = default;
    static TaskStatus open() { return TaskStatus(Open); }
    static TaskStatus done() { return TaskStatus(Done); }
    static TaskStatus inProgress() { return TaskStatus(InProgress); }
    static TaskStatus cancelled() { return TaskStatus(Cancelled); }
    static TaskStatus forwarded() { return TaskStatus(Forwarded); }
    static TaskStatus scheduled() { return TaskStatus(Scheduled); }
    static TaskStatus question() { return TaskStatus(Question); }
    static TaskStatus important() { return TaskStatus(Important); }
    static TaskStatus custom(const QString& character) { return TaskStatus(Custom, character); }

    // One character (a grapheme cluster) as read between the brackets.
    static TaskStatus fromMarker(const QString& character);
    // The character written for this status ("x" for done).
    QString marker() const;
    bool isClosed() const { return m_kind == Done || m_kind == Cancelled || m_kind == Forwarded; }
    Kind kind() const { return m_kind; }
    const QString& customCharacter() const { return m_custom; }

    friend bool operator==(const TaskStatus& a, const TaskStatus& b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Custom || a.m_custom == b.m_custom);
    }

private:
    explicit TaskStatus(Kind kind, QString custom = {})
        : m_kind(kind)
        , m_custom(std::move(custom))
    {
    }
    Kind m_kind = Open;
    QString m_custom;
};

size_t qHash(const TaskStatus& status, size_t seed = 0) noexcept;

enum class Priority : int { Lowest = 1, Low = 2, Medium = 3, High = 4, Highest = 5 };

std::optional<Priority> priorityFromRaw(int raw);
inline int rawValue(Priority p)
{
    return int(p);
}
// ⏬ 🔽 🔼 ⏫ 🔺
QString priorityEmoji(Priority p);
inline const QList<Priority>& allPriorities()
{
    static const QList<Priority> all { Priority::Lowest, Priority::Low, Priority::Medium, Priority::High,
        Priority::Highest };
    return all;
}

// The order of every priority menu: highest, high, medium, low, lowest.
QList<Priority> priorityMenuOrder();
// The name a menu or chip shows: "Highest", "High", "Medium", "Low", "Lowest".
QString priorityName(Priority p);

// The rule text that followed 🔁 (trimmed), otherwise untouched. Next-occurrence computation lives in
// RecurrenceRule.h.
struct RecurrenceRule {
    QString raw;
    friend bool operator==(const RecurrenceRule&, const RecurrenceRule&) = default;
};

struct TaskRef {
    QUrl fileURL;
    int lineIndex = 0;
    friend bool operator==(const TaskRef&, const TaskRef&) = default;
};
size_t qHash(const TaskRef& ref, size_t seed = 0) noexcept;

struct ParserSettings {
    bool allowAlternateBullets = false;
    bool includeTodoTaggedLines = false;
    std::optional<QString> globalFilterTag;
    friend bool operator==(const ParserSettings&, const ParserSettings&) = default;
};

// One task parsed from a note, with its subtree. Task dates are calendar days.
struct TaskItem {
    QUrl sourceFile;
    int lineIndex = 0;
    int lineCount = 1;
    int indentLevel = 0;
    TaskStatus status;
    QString text;
    QString rawText;
    QStringList descriptionLines;
    QList<TaskItem> subtasks;
    std::optional<QDate> due;
    std::optional<QDate> scheduled;
    std::optional<QDate> start;
    std::optional<QDate> done;
    std::optional<Priority> priority;
    std::optional<RecurrenceRule> recurrence;
    QStringList tags;
    std::optional<QString> groupHeading;
    bool hasCheckbox = true;

    // Identifier valid within this run only: file URL string + "#" + line index + "#" + a per-process-seeded
    // 64-bit hash of rawText. Built on demand from the parts above.
    QString id() const;

    // All fields, subtasks recursively. (Written out: a defaulted == cannot see through QList<TaskItem>.)
    friend bool operator==(const TaskItem& a, const TaskItem& b);

    // JSON form (element of the task cache). Days are written as local midnight with its zone offset
    // ("2024-05-03T00:00:00+02:00") and read back as the calendar date in the written offset.
    QJsonObject toJson() const;
    // Fails (nullopt) when a required key is missing or has the wrong type, or a priority is outside 1..5.
    static std::optional<TaskItem> fromJson(const QJsonObject& object);
};

size_t qHash(const TaskItem& task, size_t seed = 0) noexcept;

// TaskItem::id of the task on `lineIndex` of `file` whose rawText is `rawText`, without making the item.
QString taskItemId(const QUrl& file, int lineIndex, QAnyStringView rawText);

// One Markdown file read from a vault.
struct Note {
    QString id; // the file URL's string
    QString title;
    QString content;
    QUrl path;
    QDateTime modifiedDate;
    QMap<QString, QString> frontmatter;

    // Fills every field from the text and the URL; the modification date comes from the file system, or is the
    // clock's now() when it cannot be read.
    Note(const QString& text, const QUrl& url, const Clock& clock);
    Note() = default;
    friend bool operator==(const Note&, const Note&) = default;
};

QMap<QString, QString> parseFrontmatter(const QString& text);

// Day <-> JSON instant helpers shared by every JSON form that carries task days.
QString dayToIsoInstant(const QDate& day);
std::optional<QDate> dayFromIsoInstant(const QString& text);

} // namespace zembra
