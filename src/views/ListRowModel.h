#pragma once

#include "engine/TaskList.h"
#include "views/ListRows.h"
#include "views/TaskRowLogic.h"

#include <QAbstractListModel>
#include <QDate>
#include <QLocale>

namespace zembra {

// The lines of one list for a view: headings and task rows, read from the sections' shared blocks (no task is
// copied per row). A new set of sections is applied as a change of the rows between the unchanged start and
// end (matched by id), so rows outside it keep their place, selection and scroll position.
class ListRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // ListRow::Kind as int
        IdRole, // QString
        DepthRole, // int
    };

    explicit ListRowModel(QObject* parent = nullptr);

    // The list shown and the day its labels are for.
    void setContext(
        const TaskList& list, const QDate& today, const std::optional<Vault>& vault, const QLocale& locale = QLocale());
    void setSections(QList<ListSection> sections, NoteLabels& labels);

    const TaskList& list() const { return m_list; }
    const QDate& today() const { return m_today; }
    const QLocale& locale() const { return m_locale; }
    // A note's path as the list shows it: vault-relative, else its file name.
    QString notePath(const QUrl& note) const { return ListSections::notePath(note, m_vault); }
    const QList<ListSection>& sections() const { return m_sections; }
    const ListRow& row(int row) const { return m_rows[row]; }
    const ListSection& section(int row) const { return m_sections[m_rows[row].section]; }
    // The row's task as an item (for an edit or a callback), with the subtasks the list shows under it.
    TaskItem item(int row) const;
    TaskRef ref(int row) const;
    // The line of the task with this reference, or -1.
    int rowOf(const TaskRef& ref) const;
    QStringList rowIds() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    // The text a screen reader reads for a line.
    QString accessibleText(int row) const;

private:
    TaskList m_list = TaskList::today();
    QDate m_today;
    QLocale m_locale;
    std::optional<Vault> m_vault;
    QList<ListSection> m_sections;
    QList<ListRow> m_rows;
};

} // namespace zembra
