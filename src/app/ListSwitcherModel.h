#pragma once

#include "engine/TaskList.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace zembra {

// The query as the switcher matches it: horizontal white space trimmed from both ends, lowercased (Unicode, no
// locale).
QString normalizedSwitcherQuery(const QString& query);
// The lists whose titles contain the query (normalized), in the lists' order; every list for a blank query.
// `lowerTitles` are the lists' titles lowercased the same way, index for index.
std::vector<int> switcherMatches(const QList<QString>& lowerTitles, const QString& query);

// The list switcher's state: the lists offered, the typed query, the shown lists and the highlighted position
// among them. The shown lists follow every change of the lists or the query; the highlight goes back to the
// first row when the query changes and stays where it is when the lists change (so it can point past the end).
class ListSwitcherModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsNoteRole = Qt::UserRole + 1, IsHighlightedRole, ListIdRole };

    explicit ListSwitcherModel(QObject* parent = nullptr);

    void setLists(const QList<TaskList>& lists);
    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    // Query empty, highlight on the first row.
    void reset();

    qsizetype shownCount() const { return qsizetype(m_shown.size()); }
    const TaskList& shownList(qsizetype row) const { return m_lists[m_shown[size_t(row)]]; }
    QList<TaskList> shownLists() const;

    int highlightedIndex() const { return m_highlight; }
    void setHighlightedIndex(int index);
    // Down: one further, never past the last shown row (-1 with none shown). Up: one back, never before 0.
    void moveDown();
    void moveUp();
    // The highlighted list; none while the highlight is not on a shown row.
    std::optional<TaskList> highlightedList() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

Q_SIGNALS:
    void highlightChanged(int index);

private:
    void refilter();

    QList<TaskList> m_lists;
    QList<QString> m_lowerTitles;
    QString m_query;
    std::vector<int> m_shown;
    int m_highlight = 0;
};

} // namespace zembra
