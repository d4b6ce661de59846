#include "views/TaskListModel.h"

#include "engine/TaskDragPayload.h"

#include "platform/FileUrl.h"

#include <QHash>
#include <QMimeData>

#include <algorithm>
#include <vector>

namespace zembra {

TaskListModel::TaskListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

namespace {

// The positions of the longest strictly increasing run (not necessarily contiguous) of `values`, ignoring
// negative entries: the old rows that can stay in place while the others are removed and inserted.
std::vector<qsizetype> longestIncreasing(const std::vector<qsizetype>& values)
{
    std::vector<qsizetype> tails; // positions in `values` ending the best run of each length
    std::vector<qsizetype> previous(values.size(), -1);
    for (qsizetype i = 0; i < qsizetype(values.size()); ++i) {
        if (values[size_t(i)] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[size_t(i)],
            [&](qsizetype position, qsizetype value) { return values[size_t(position)] < value; });
        if (at != tails.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<qsizetype> run(tails.size());
    for (qsizetype i = tails.empty() ? -1 : tails.back(), n = qsizetype(tails.size()) - 1; i >= 0;
         i = previous[size_t(i)], --n)
        run[size_t(n)] = i;
    return run;
}

} // namespace

void TaskListModel::setContext(
    const TaskList& list, const QDate& today, const std::optional<Vault>& vault, const QLocale& locale)
{
    if (list.id() != m_list.id() && !m_rows.isEmpty()) {
        beginResetModel();
        m_rows.clear();
        m_sections.clear();
        m_list = list;
        endResetModel();
    }
    const bool relabel = today != m_today || vault != m_vault || locale != m_locale;
    m_list = list;
    m_today = today;
    m_vault = vault;
    m_locale = locale;
    if (relabel && !m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

bool TaskListModel::sameLook(
    const ListRow& a, const QList<ListSection>& aSections, const ListRow& b, const QList<ListSection>& bSections)
{
    if (a.id != b.id || a.kind != b.kind || a.depth != b.depth || a.firstSection != b.firstSection
        || a.sourceLabel != b.sourceLabel)
        return false;
    if (!a.isTask()) {
        const ListSection& first = aSections[a.section];
        const ListSection& second = bSections[b.section];
        return first.heading == second.heading && first.tasks.isEmpty() == second.tasks.isEmpty();
    }
    return a.block->rawText(a.task) == b.block->rawText(b.task)
        && a.block->descriptionLineCount(a.task) == b.block->descriptionLineCount(b.task)
        && a.block->hasCheckbox(a.task) == b.block->hasCheckbox(b.task);
}

QString TaskListModel::matchKey(const ListRow& row) const
{
    if (m_pinned && row.isTask() && row.block->line(row.task) == m_pinned->lineIndex
        && row.block->url() == m_pinned->fileURL)
        return QStringLiteral("\x01pinned");
    return row.id;
}

void TaskListModel::setSections(QList<ListSection> sections, NoteLabels& labels)
{
    QList<ListRow> rows = flattenSections(sections, labels);
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();

    // Which old row stays as which new row: the unchanged ends, then in between the longest run of rows found
    // in both in the same order (matched by id, first occurrence).
    std::vector<qsizetype> keptAs(size_t(oldCount), -1); // old row -> new row
    qsizetype head = 0;
    while (head < oldCount && head < newCount && matchKey(m_rows[head]) == matchKey(rows[head])) {
        keptAs[size_t(head)] = head;
        ++head;
    }
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head
        && matchKey(m_rows[oldCount - 1 - tail]) == matchKey(rows[newCount - 1 - tail])) {
        keptAs[size_t(oldCount - 1 - tail)] = newCount - 1 - tail;
        ++tail;
    }
    if (head + tail < oldCount && head + tail < newCount) {
        QHash<QString, qsizetype> newAt;
        newAt.reserve(newCount - head - tail);
        for (qsizetype j = newCount - tail - 1; j >= head; --j)
            newAt.insert(matchKey(rows[j]), j);
        std::vector<qsizetype> candidates;
        candidates.reserve(size_t(oldCount - head - tail));
        for (qsizetype i = head; i < oldCount - tail; ++i) {
            const auto found = newAt.find(matchKey(m_rows[i]));
            if (found == newAt.end()) {
                candidates.push_back(-1);
            } else {
                candidates.push_back(found.value());
                newAt.erase(found); // a repeated id matches once
            }
        }
        for (const qsizetype position : longestIncreasing(candidates))
            keptAs[size_t(head + position)] = candidates[size_t(position)];
    }
    std::vector<bool> newIsKept(size_t(newCount), false);
    std::vector<bool> changed(size_t(newCount), false);
    for (qsizetype i = 0; i < oldCount; ++i) {
        if (const qsizetype j = keptAs[size_t(i)]; j >= 0)
            newIsKept[size_t(j)] = true;
    }

    // Rows point into their sections' blocks and name their section by position, so the model never shows
    // old rows with new sections: the rows that go are removed while the old sections still stand (last run
    // first, so earlier positions hold); then the sections and the kept rows change together, without a
    // signal between; then the new rows come in, first run first.
    for (qsizetype end = oldCount; end > 0;) {
        if (keptAs[size_t(end - 1)] >= 0) {
            --end;
            continue;
        }
        qsizetype begin = end - 1;
        while (begin > 0 && keptAs[size_t(begin - 1)] < 0)
            --begin;
        beginRemoveRows({}, int(begin), int(end - 1));
        m_rows.remove(begin, end - begin);
        endRemoveRows();
        end = begin;
    }
    const QList<ListSection> previous = std::exchange(m_sections, std::move(sections));
    {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < oldCount; ++i) {
            const qsizetype j = keptAs[size_t(i)];
            if (j < 0)
                continue;
            changed[size_t(j)] = !sameLook(m_rows[kept], previous, rows[j], m_sections);
            m_rows[kept++] = rows[j];
        }
    }
    for (qsizetype begin = 0; begin < newCount;) {
        if (newIsKept[size_t(begin)]) {
            ++begin;
            continue;
        }
        qsizetype end = begin + 1;
        while (end < newCount && !newIsKept[size_t(end)])
            ++end;
        beginInsertRows({}, int(begin), int(end - 1));
        m_rows.insert(begin, end - begin, ListRow {});
        for (qsizetype j = begin; j < end; ++j)
            m_rows[j] = rows[j];
        endInsertRows();
        begin = end;
    }
    for (qsizetype begin = 0; begin < newCount;) {
        if (!changed[size_t(begin)]) {
            ++begin;
            continue;
        }
        qsizetype end = begin + 1;
        while (end < newCount && changed[size_t(end)])
            ++end;
        Q_EMIT dataChanged(index(int(begin)), index(int(end - 1)));
        begin = end;
    }
}

TaskItem TaskListModel::item(int row) const
{
    const ListRow& line = m_rows[row];
    if (!line.isTask())
        return {};
    if (line.depth == 0)
        return m_sections[line.section].tasks.item(line.sectionRow);
    return line.block->item(line.task, m_sections[line.section].tasks.excludedUnder(line.sectionRow));
}

TaskRef TaskListModel::ref(int row) const
{
    const ListRow& line = m_rows[row];
    if (!line.isTask())
        return {};
    return TaskRef { line.block->url(), line.block->line(line.task) };
}

int TaskListModel::rowOf(const TaskRef& ref) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        const ListRow& line = m_rows[row];
        if (line.isTask() && line.block->url() == ref.fileURL && line.block->line(line.task) == ref.lineIndex)
            return row;
    }
    return -1;
}

QStringList TaskListModel::rowIds() const
{
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const ListRow& line : m_rows)
        ids.append(line.isTask() ? line.id : QString());
    return ids;
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString TaskListModel::accessibleText(int row) const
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

QVariant TaskListModel::data(const QModelIndex& index, int role) const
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

Qt::ItemFlags TaskListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!m_rows[index.row()].isTask())
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList TaskListModel::mimeTypes() const
{
    return { TaskDragPayload::mimeType() };
}

QMimeData* TaskListModel::mimeData(const QModelIndexList& indexes) const
{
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
