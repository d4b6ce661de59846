/*
 * Gives each task list the title the user sees, and puts lists, names and tag counts in display
 * order. Text orders take their rules from the one collator function, so a single comparison and a
 * full sort agree. Lists are sorted by keys made from their titles in parallel, after which the
 * lists themselves are moved just once into their new places.
 */
#include "state/ListTitles.h"

#include "platform/Concurrency.h"

#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

namespace zembra {

QString listTitle(const TaskList& list)
{
    switch (list.kind()) {
    case TaskList::Today:
        return QStringLiteral("Today");
    case TaskList::Upcoming:
        return QStringLiteral("Upcoming");
    case TaskList::Inbox:
        return QStringLiteral("Inbox");
    case TaskList::Waiting:
        return QStringLiteral("Waiting on others");
    case TaskList::Completed:
        return QStringLiteral("Completed");
    case TaskList::Custom:
        // A custom list without a definition gets an empty title.
        return list.definition() ? list.definition()->name : QString();
    case TaskList::File:
        return list.displayName();
    }
    return {};
}

namespace NameOrder {

QCollator collator()
{
    // The C locale collates by code point, letter case included: use the root alphabet order instead.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator c { locale };
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

int compare(const QString& a, const QString& b)
{
    // Builds a collator on each call, which suits a single comparison; a sort should make one and
    // reuse it, as sortNames does.
    return collator().compare(a, b);
}

void sortListsByTitle(QList<TaskList>& lists)
{
    if (lists.size() < 2)
        return;
    // A sidebar may list thousands of notes: compare precomputed collation keys, once per title, made on
    // every core (a collator of its own for each run of titles).
    constexpr qsizetype kTitlesPerRun = 512;
    // Rounds up so that a short last run is counted: 1000 lists give 1511 / 512 = 2 runs, the
    // second covering 512 to 999.
    const qsizetype runs = (lists.size() + kTitlesPerRun - 1) / kTitlesPerRun;
    // One slot per run, made beforehand: each run fills only its own, so the threads need no lock.
    std::vector<std::vector<QCollatorSortKey>> runKeys(static_cast<size_t>(runs));
    parallelFor(runs, [&](qsizetype run) {
        const QCollator c = collator();
        const qsizetype end = std::min(lists.size(), (run + 1) * kTitlesPerRun);
        std::vector<QCollatorSortKey>& out = runKeys[size_t(run)];
        out.reserve(size_t(end - run * kTitlesPerRun));
        for (qsizetype i = run * kTitlesPerRun; i < end; ++i)
            out.push_back(c.sortKey(listTitle(lists.at(i))));
    });
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(lists.size()));
    // Joined in run order, so that keys[i] belongs to lists[i]; the sort below relies on it.
    for (std::vector<QCollatorSortKey>& run : runKeys)
        std::move(run.begin(), run.end(), std::back_inserter(keys));
    // Indexes are sorted instead of lists: titles "b", "A", "c" give the order 1, 0, 2.
    std::vector<qsizetype> order(size_t(lists.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    QList<TaskList> sorted;
    sorted.reserve(lists.size());
    // Each index occurs once in the order, so no list is moved from twice.
    for (qsizetype i : order)
        sorted.append(std::move(lists[i]));
    lists = std::move(sorted);
}

void sortNames(QStringList& names)
{
    const QCollator c = collator();
    std::stable_sort(
        names.begin(), names.end(), [&c](const QString& a, const QString& b) { return c.compare(a, b) < 0; });
}

void sortTagCounts(QList<std::pair<QString, int>>& counts)
{
    // Equal counts keep their input order: (a, 2), (b, 5), (c, 2) becomes b, a, c.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

} // namespace NameOrder

} // namespace zembra
