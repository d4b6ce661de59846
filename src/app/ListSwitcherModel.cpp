/*
 * Filters the lists by title through m_shown, which maps each shown row to an index in m_lists.
 * m_lowerTitles runs parallel to m_lists and is built once per change of the lists, so typing
 * lowercases only the query. The highlight is a plain row number kept apart from the filtering, so
 * its readers check it against the shown rows.
 */
#include "app/ListSwitcherModel.h"

#include "state/ListTitles.h"

namespace zembra {

namespace {

bool isHorizontalSpace(QChar c)
{
    // A tab is a control character outside the Separator_Space category, so it is tested by
    // itself. Line breaks are not trimmed.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString normalizedSwitcherQuery(const QString& query)
{
    // For two spaces, "Work" and a tab, start stops at 2 and end at 6, giving "work". A blank
    // query ends with start equal to end and gives an empty string.
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && isHorizontalSpace(query.at(start)))
        ++start;
    while (end > start && isHorizontalSpace(query.at(end - 1)))
        --end;
    return query.mid(start, end - start).toLower();
}

std::vector<int> switcherMatches(const QList<QString>& lowerTitles, const QString& query)
{
    // With the titles "today", "work" and "homework", the query "Work" gives 1 and 2.
    const QString needle = normalizedSwitcherQuery(query);
    std::vector<int> out;
    out.reserve(size_t(lowerTitles.size()));
    for (qsizetype i = 0; i < lowerTitles.size(); ++i) {
        if (needle.isEmpty() || lowerTitles.at(i).contains(needle))
            out.push_back(int(i));
    }
    return out;
}

ListSwitcherModel::ListSwitcherModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ListSwitcherModel::setLists(const QList<TaskList>& lists)
{
    if (lists == m_lists)
        return;
    m_lists = lists;
    m_lowerTitles.clear();
    m_lowerTitles.reserve(lists.size());
    for (const TaskList& list : lists)
        m_lowerTitles.append(listTitle(list).toLower());
    refilter();
}

void ListSwitcherModel::setQuery(const QString& query)
{
    m_query = query;
    refilter();
    // Comes after the refilter, so the range checks use the new rows. reset() relies on this
    // happening for an unchanged query too.
    setHighlightedIndex(0);
}

void ListSwitcherModel::reset()
{
    setQuery(QString());
}

QList<TaskList> ListSwitcherModel::shownLists() const
{
    QList<TaskList> out;
    out.reserve(qsizetype(m_shown.size()));
    for (int i : m_shown)
        out.append(m_lists.at(i));
    return out;
}

void ListSwitcherModel::setHighlightedIndex(int index)
{
    if (index == m_highlight)
        return;
    const int old = m_highlight;
    m_highlight = index;
    // Both the row losing the highlight and the one gaining it need repainting, but either may lie
    // outside the shown rows.
    for (int row : { old, index }) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(this->index(row), this->index(row), { IsHighlightedRole });
    }
    Q_EMIT highlightChanged(index);
}

void ListSwitcherModel::moveDown()
{
    // With three rows, 2 stays at 2, and a highlight left at 7 by a longer list comes back to 2.
    setHighlightedIndex(std::min(int(m_shown.size()) - 1, m_highlight + 1));
}

void ListSwitcherModel::moveUp()
{
    setHighlightedIndex(std::max(0, m_highlight - 1));
}

std::optional<TaskList> ListSwitcherModel::highlightedList() const
{
    if (m_highlight < 0 || m_highlight >= int(m_shown.size()))
        return std::nullopt;
    return shownList(m_highlight);
}

int ListSwitcherModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ListSwitcherModel::data(const QModelIndex& index, int role) const
{
    // shownList() doesn't check its row, so the range is tested here.
    if (!index.isValid() || index.row() >= int(m_shown.size()))
        return {};
    const TaskList& list = shownList(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return listTitle(list);
    case IsNoteRole:
        return list.kind() == TaskList::File;
    case IsHighlightedRole:
        return index.row() == m_highlight;
    case ListIdRole:
        return list.id();
    default:
        return {};
    }
}

void ListSwitcherModel::refilter()
{
    // A new filter can change every row at once, so the model is reset rather than reporting
    // single insertions and removals.
    beginResetModel();
    m_shown = switcherMatches(m_lowerTitles, m_query);
    endResetModel();
}

} // namespace zembra
