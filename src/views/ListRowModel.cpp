/*
 * Serves one flat list of headings and tasks to Qt's views and turns each new set of sections into
 * the row signals a view needs. The rows hold raw pointers into task blocks that m_sections keeps
 * alive, so setSections has to replace rows and sections in step. Texts are not stored: data,
 * accessibleText, item and mimeData work them out through those pointers when asked. Due labels
 * also depend on the list, day and locale given to setContext. Methods that take a plain row
 * number expect it to be in range.
 */
#include "views/ListRowModel.h"

#include "engine/TaskDragPayload.h"

#include "platform/FileUrl.h"

#include <QMimeData>

namespace zembra {

ListRowModel::ListRowModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ListRowModel::setContext(
    const TaskList& list, const QDate& today, const std::optional<Vault>& vault, const QLocale& locale)
{
    m_list = list;
    m_today = today;
    m_vault = vault;
    m_locale = locale;
    // The rows stay the same but their labels may read differently, so all are announced as
    // changed. An empty list is skipped because it has no valid first or last index.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

void ListRowModel::setSections(QList<ListSection> sections, NoteLabels& labels)
{
    // Must run before the sections are moved into m_sections below, since it reads them.
    QList<ListRow> rows = flattenSections(sections, labels);
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_rows[head].id == rows[head].id)
        ++head;
    // The tail is counted only over what the head left, so no row is matched twice. Old ids A, A
    // against new A give head 1 and tail 0, and row 1 is removed.
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head
        && m_rows[oldCount - 1 - tail].id == rows[newCount - 1 - tail].id)
        ++tail;
    // For example, old A, B, C, D and new A, X, D give head 1 and tail 1: rows 1 to 2 are removed,
    // then row 1 is inserted.
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    // Rows point into their sections' blocks and name their section by position, so the model never shows
    // old rows with new sections: the rows that go are removed while the old sections still stand; then the
    // sections and the kept rows change together, without a signal between; then the new rows come in.
    if (oldMiddle > 0) {
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        m_rows.remove(head, oldMiddle);
        endRemoveRows();
    }
    // Holding the old sections until the function returns keeps their blocks alive while the kept
    // rows still point into them.
    const QList<ListSection> previous = std::exchange(m_sections, std::move(sections));
    for (qsizetype i = 0; i < head; ++i)
        m_rows[i] = rows[i];
    // Only head + tail rows are left here, so the tail starts at head in m_rows but at newCount -
    // tail in the new rows.
    for (qsizetype i = 0; i < tail; ++i)
        m_rows[head + i] = rows[newCount - tail + i];
    if (newMiddle > 0) {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        for (qsizetype i = 0; i < newMiddle; ++i)
            m_rows.insert(head + i, rows[head + i]);
        endInsertRows();
    }
    // An equal id doesn't mean equal content: a kept row can have a new label, count or section
    // index, so views must redraw it.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// Builds the item with the same subtasks left out as in the list. A subtask row carries the
// sectionRow of its top-level row, which is where its exclusions are looked up. A heading gives a
// default item.
TaskItem ListRowModel::item(int row) const
{
    const ListRow& line = m_rows[row];
    if (!line.isTask())
        return {};
    if (line.depth == 0)
        return m_sections[line.section].tasks.item(line.sectionRow);
    return line.block->item(line.task, m_sections[line.section].tasks.excludedUnder(line.sectionRow));
}

TaskRef ListRowModel::ref(int row) const
{
    const ListRow& line = m_rows[row];
    if (!line.isTask())
        return {};
    return TaskRef { line.block->url(), line.block->line(line.task) };
}

// Scans from the top and needs both the note's URL and the line index to match; headings are
// passed over.
int ListRowModel::rowOf(const TaskRef& ref) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        const ListRow& line = m_rows[row];
        if (line.isTask() && line.block->url() == ref.fileURL && line.block->line(line.task) == ref.lineIndex)
            return row;
    }
    return -1;
}

// Headings get a null string instead of being dropped, so a position in the result is also the row
// number.
QStringList ListRowModel::rowIds() const
{
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const ListRow& line : m_rows)
        ids.append(line.isTask() ? line.id : QString());
    return ids;
}

int ListRowModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString ListRowModel::accessibleText(int row) const
{
    const ListRow& line = m_rows[row];
    const ListSection& section = m_sections[line.section];
    if (!line.isTask()) {
        switch (section.heading.kind) {
        case ListSection::Heading::Kind::None:
            return {};
        case ListSection::Heading::Kind::Overdue:
            // A button: the group shows its rows exactly while it is expanded.
            return (section.tasks.isEmpty() ? QStringLiteral("Show ") : QStringLiteral("Hide "))
                + QString::number(section.heading.count) + QStringLiteral(" overdue tasks");
        case ListSection::Heading::Kind::Title:
            return section.heading.detail ? section.heading.title + QStringLiteral(", ") + *section.heading.detail
                                          : section.heading.title;
        }
        return {};
    }
    // Parts are joined in a fixed order, and absent ones leave no gap, as in "Buy milk, #home,
    // Repeats, Has notes".
    QStringList parts;
    parts.append(titleText(line.block->text(line.task), chipTags(*line.block, line.task)).text);
    for (const QString& tag : chipTags(*line.block, line.task))
        parts.append(u'#' + tag);
    if (line.block->recurrence(line.task))
        parts.append(QStringLiteral("Repeats"));
    if (line.block->descriptionLineCount(line.task) > 0)
        parts.append(QStringLiteral("Has notes"));
    if (line.sourceLabel)
        parts.append(*line.sourceLabel);
    if (m_list.kind() != TaskList::Upcoming) {
        if (const auto due = rowDueLabel(*line.block, line.task, m_list.kind() == TaskList::Today, m_today, m_locale))
            parts.append(due->text);
    }
    return parts.join(QStringLiteral(", "));
}

QVariant ListRowModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ListRow& line = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        if (line.isTask())
            return titleText(line.block->text(line.task), chipTags(*line.block, line.task)).text;
        return m_sections[line.section].heading.title;
    case Qt::AccessibleTextRole:
        return accessibleText(index.row());
    case KindRole:
        return int(line.kind);
    case IdRole:
        return line.id;
    case DepthRole:
        return line.depth;
    default:
        return {};
    }
}

Qt::ItemFlags ListRowModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Headings can't be selected, dragged or dropped on.
    if (!m_rows[index.row()].isTask())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList ListRowModel::mimeTypes() const
{
    return { TaskDragPayload::mimeType() };
}

QMimeData* ListRowModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first task among the indexes is packed and headings are skipped. The caller owns
    // the returned object; with no task the result is null, and Qt's views then start no drag.
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || !m_rows[index.row()].isTask())
            continue;
        const ListRow& line = m_rows[index.row()];
        // One payload per drag: the task's line as it was read.
        auto* mime = new QMimeData;
        TaskDragPayload { fileUrlString(line.block->url()), line.block->line(line.task),
            line.block->rawText(line.task).toString() }
            .writeTo(*mime);
        return mime;
    }
    return nullptr;
}

} // namespace zembra
