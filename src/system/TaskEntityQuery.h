#pragma once

#include "index/TasksByFile.h"
#include "platform/Expected.h"
#include "system/IntentContext.h"
#include "system/TaskEntity.h"
#include "system/TaskIntentError.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra {

class TaskIdentityStore;

// One filter of the task property query: a case and the value chosen for it.
struct TaskQueryComparator {
    enum class Kind {
        TitleEquals,
        IsCompleted,
        IsFlagged,
        DueEquals,
        HeadingEquals,
        ListEquals,
        PriorityEquals,
        StatusEquals,
        TitleContains,
        TitleHasPrefix,
        TitleHasSuffix,
        TagsContain,
        HeadingContains,
        DueBefore,
        DueAfter,
        DueBetween,
        PriorityAtLeast,
        PriorityAtMost,
    };

    Kind kind = Kind::TitleEquals;
    QString text;
    std::optional<QString> optionalText;
    bool flag = false;
    std::optional<QDate> day;
    std::optional<QDate> otherDay;
    std::optional<ListEntity> list;
    std::optional<TaskPriorityAppEnum> priority;

    static TaskQueryComparator titleEquals(QString value) { return withText(Kind::TitleEquals, std::move(value)); }
    static TaskQueryComparator isCompletedEquals(bool value) { return withFlag(Kind::IsCompleted, value); }
    static TaskQueryComparator isFlaggedEquals(bool value) { return withFlag(Kind::IsFlagged, value); }
    static TaskQueryComparator dueEquals(std::optional<QDate> value);
    static TaskQueryComparator headingEquals(std::optional<QString> value);
    static TaskQueryComparator listEquals(std::optional<ListEntity> value);
    static TaskQueryComparator priorityEquals(std::optional<TaskPriorityAppEnum> value);
    static TaskQueryComparator statusEquals(QString value) { return withText(Kind::StatusEquals, std::move(value)); }
    static TaskQueryComparator titleContains(QString value) { return withText(Kind::TitleContains, std::move(value)); }
    static TaskQueryComparator titleHasPrefix(QString value)
    {
        return withText(Kind::TitleHasPrefix, std::move(value));
    }
    static TaskQueryComparator titleHasSuffix(QString value)
    {
        return withText(Kind::TitleHasSuffix, std::move(value));
    }
    static TaskQueryComparator tagsContain(QString value) { return withText(Kind::TagsContain, std::move(value)); }
    static TaskQueryComparator headingContains(QString value)
    {
        return withText(Kind::HeadingContains, std::move(value));
    }
    static TaskQueryComparator dueBefore(QDate value);
    static TaskQueryComparator dueAfter(QDate value);
    // Both ends included, in either order.
    static TaskQueryComparator dueBetween(QDate first, QDate second);
    static TaskQueryComparator priorityAtLeast(TaskPriorityAppEnum value);
    static TaskQueryComparator priorityAtMost(TaskPriorityAppEnum value);

    bool matches(const TaskEntity& entity) const;

    friend bool operator==(const TaskQueryComparator& a, const TaskQueryComparator& b)
    {
        return a.kind == b.kind && a.text == b.text && a.optionalText == b.optionalText && a.flag == b.flag
            && a.day == b.day && a.otherDay == b.otherDay && a.list == b.list && a.priority == b.priority;
    }

private:
    static TaskQueryComparator withText(Kind kind, QString value);
    static TaskQueryComparator withFlag(Kind kind, bool value);
};

// One sort criterion of the property query. The properties that sort are "title", "dueDate", "priorityLevel" and
// "completionDate"; any other leaves the order as it is.
struct TaskQuerySort {
    QString property;
    bool ascending = true;
    friend bool operator==(const TaskQuerySort&, const TaskQuerySort&) = default;
};

// Answers every request for task entities from the tasks the app holds in memory (no note is read): by ids, the
// suggestions, a text search and the property query with its filters, sorts and limit. Each request waits for the
// selected vault's first scan, reads the app in one hop to the main thread and builds the entities of the whole
// vault (by ids: of the notes those ids were last seen in) on the calling thread; nothing is cached. Fails with
// noVaultSelected, or indexNotReady when the wait ran out and no entity could be built. Never runs on the main
// thread.
class TaskEntityQuery {
public:
    enum class ComparatorMode { And, Or };

    static constexpr qsizetype kSuggestionLimit = 10;
    static constexpr qsizetype kSearchLimit = 50;

    TaskEntityQuery(IntentContext& context, const TaskIdentityStore& identities)
        : m_context(context)
        , m_identities(identities)
    {
    }

    Expected<QList<TaskEntity>, TaskIntentError> allEntities() const;
    // In the order of the ids; unknown ids are skipped, repeated ones repeat.
    Expected<QList<TaskEntity>, TaskIntentError> entities(const QStringList& ids) const;
    // Open tasks due today or earlier, earliest first, at most 10.
    Expected<QList<TaskEntity>, TaskIntentError> suggestedEntities() const;
    // Open tasks whose title or tags contain the text (trimmed of spaces and tabs; a blank text answers nothing
    // at once), at most 50, in suggestion order.
    Expected<QList<TaskEntity>, TaskIntentError> entities(const QString& matching) const;
    // The property query. No comparators keep every entity; a negative limit is ignored.
    Expected<QList<TaskEntity>, TaskIntentError> entities(const QList<TaskQueryComparator>& comparators,
        ComparatorMode mode, const QList<TaskQuerySort>& sorts, std::optional<int> limit) const;

    // The steps after the app was read, for tests and the benchmark.
    // Every entity of the table: each note's tasks depth first, each with its direct subtasks' entities.
    static QList<TaskEntity> buildEntities(
        const TasksByFile& table, const QUrl& vaultFolder, const TaskIdentityStore& identities);
    static QList<TaskEntity> withIds(const QList<TaskEntity>& entities, const QStringList& ids);
    static QList<TaskEntity> suggestions(const QList<TaskEntity>& entities, const QDate& today);
    static QList<TaskEntity> search(const QList<TaskEntity>& entities, const QString& trimmedText);
    static QList<TaskEntity> query(QList<TaskEntity> entities, const QList<TaskQueryComparator>& comparators,
        ComparatorMode mode, const QList<TaskQuerySort>& sorts, std::optional<int> limit);
    // Earlier due first, undated last, then titles in a case-insensitive, locale-aware order; stable.
    static void sortForSuggestion(QList<TaskEntity>& entities);
    static void applySort(QList<TaskEntity>& entities, const TaskQuerySort& sort);

private:
    IntentContext& m_context;
    const TaskIdentityStore& m_identities;
};

} // namespace zembra
