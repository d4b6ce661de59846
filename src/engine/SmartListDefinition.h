#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace zembra {

// A list the user defines by a name and filters. A plain value: equality covers every field, so an edited
// definition differs from the old one.
struct SmartListDefinition {
    enum class StatusFilter { Open, Done, Any };
    enum class DateFilter { Any, Overdue, TodayAndOverdue, Next7Days, NoDate, HasDate };
    enum class WaitingFilter { Any, Waiting, NotWaiting };

    QUuid id = QUuid::createUuid();
    QString name;
    QStringList folders; // vault-relative folder paths, as the user gave them
    QStringList tags;
    QStringList excludedTags;
    StatusFilter status = StatusFilter::Open;
    DateFilter date = DateFilter::Any;
    WaitingFilter waiting = WaitingFilter::Any;

    // The UUID as 36 characters, upper-case hexadecimal with hyphens.
    QString idString() const;

    // Keys "id", "name", "folders", "tags", "excludedTags", "status", "date", "waiting".
    QJsonObject toJson() const;
    // Every key is required with its type and every filter must be one of its raw values; other keys are
    // ignored.
    static std::optional<SmartListDefinition> fromJson(const QJsonObject& object);

    // Typed tag text -> tag entries: split at "," and " ", trim "#", "/" and " " at both ends, drop empty
    // parts; order and duplicates are kept.
    static QStringList parseTagText(const QString& text);
    // Entries as the editor shows them: joined by ", ".
    static QString tagText(const QStringList& tags);

    friend bool operator==(const SmartListDefinition&, const SmartListDefinition&) = default;
};

// Raw values (the case names) and all cases in declared order.
QString rawValue(SmartListDefinition::StatusFilter filter);
QString rawValue(SmartListDefinition::DateFilter filter);
QString rawValue(SmartListDefinition::WaitingFilter filter);
std::optional<SmartListDefinition::StatusFilter> statusFilterFromRaw(const QString& raw);
std::optional<SmartListDefinition::DateFilter> dateFilterFromRaw(const QString& raw);
std::optional<SmartListDefinition::WaitingFilter> waitingFilterFromRaw(const QString& raw);
const QList<SmartListDefinition::StatusFilter>& allStatusFilters();
const QList<SmartListDefinition::DateFilter>& allDateFilters();
const QList<SmartListDefinition::WaitingFilter>& allWaitingFilters();

// Combines, in field order: the UUID, the name, each array's count then its elements, then the three raw values.
size_t qHash(const SmartListDefinition& definition, size_t seed = 0) noexcept;

} // namespace zembra
