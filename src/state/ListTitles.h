#pragma once

#include "engine/TaskList.h"

#include <QCollator>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

namespace zembra {

// The title a list is shown under: "Today", "Upcoming", "Inbox", "Waiting on others", "Completed", a smart
// list's name, or a note list's display name.
QString listTitle(const TaskList& list);

// The orders of names shown to the user. Every sort is stable; names compare with the current locale's
// collation ignoring letter case, so names that differ only in case keep their input order.
namespace NameOrder {
// A collator of the current locale that ignores case (one per sort: QCollator is not thread-safe).
QCollator collator();
// Negative, zero or positive as a sorts before, with or after b.
int compare(const QString& a, const QString& b);

void sortListsByTitle(QList<TaskList>& lists);
void sortNames(QStringList& names);
// (tag, count) pairs by count, largest first.
void sortTagCounts(QList<std::pair<QString, int>>& counts);

// (name, anything) pairs by name; the values take no part.
template <typename T> void sortNamedGroups(QList<std::pair<QString, T>>& groups)
{
    const QCollator c = collator();
    std::stable_sort(
        groups.begin(), groups.end(), [&c](const auto& a, const auto& b) { return c.compare(a.first, b.first) < 0; });
}
} // namespace NameOrder

} // namespace zembra
