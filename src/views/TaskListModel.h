#pragma once

#include "engine/TaskList.h"
#include "views/ListRows.h"
#include "views/TaskRowLogic.h"

#include <QAbstractListModel>
#include <QDate>
#include <QLocale>

namespace zembra {

// The lines of one list for a view: headings and task rows, read from the sections' shared blocks (no task is
// copied per row). A new set of sections of the same list is applied as a difference by row id: the rows that
// went are removed, the new ones inserted, and only kept rows whose drawn value changed are announced as
// changed, so every other row keeps its place, selection and scroll position. Another list resets the model.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // ListRow::Kind as int
        IdRole, // QString
        DepthRole, // int
    };

    explicit TaskListModel(QObject* parent = nullptr);

    // The list shown and the day its labels are for. Another list empties the model with a reset; another day,
    // vault or locale marks every row changed; the same values change nothing.
    void setContext(
        const TaskList& list, const QDate& today, const std::optional<Vault>& vault, const QLocale& locale = QLocale());
    void setSections(QList<ListSection> sections, NoteLabels& labels);
    // The task line that keeps its row when its text changes (the open card's): a new set of sections matches
    // it by its place (note and line) rather than by its id, so its row and any widget on it stay.
    void setPinned(std::optional<TaskRef> ref) { m_pinned = std::move(ref); }
    const std::optional<TaskRef>& pinned() const { return m_pinned; }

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

    // The text a screen reader reads for a line: for a task, its title and then its badges.
    QString accessibleText(int row) const;
    // What a task's row shows beside its title, in order: tags, "Repeats", "Has notes", its note, its due label.
    QStringList badgeTexts(int row) const;

    // Whether two lines draw the same (same id, place in the outline, label and what the row shows beyond its
    // line's text); each is read with its own sections.
    static bool sameLook(
        const ListRow& a, const QList<ListSection>& aSections, const ListRow& b, const QList<ListSection>& bSections);

private:
    // The key rows are matched by in a difference: the id, or one fixed key for the pinned line.
    QString matchKey(const ListRow& row) const;

    TaskList m_list = TaskList::today();
    QDate m_today;
    QLocale m_locale;
    std::optional<Vault> m_vault;
    QList<ListSection> m_sections;
    QList<ListRow> m_rows;
    std::optional<TaskRef> m_pinned;
    quint64 m_labelsSerial = 0; // the labels the shown lines were made with
};

} // namespace zembra
