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
    return a.block->rawText(a.task) == b.block->rawText(b.task) && a.block->status(a.task) == b.block->status(b.task)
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
    // The new lines against the shown ones: copied where their rows did not change (copied lines carry their
    // notes' labels, so only while the same labels are in use), else worked out.
    ListLinePlan plan;
    if (!m_rows.isEmpty() && labels.serial() == m_labelsSerial) {
        plan = planLines(sections, labels, m_rows, m_sections);
    } else {
        plan.fresh = flattenSections(sections, labels);
        plan.lines.resize(size_t(plan.fresh.size()));
        for (qsizetype j = 0; j < plan.fresh.size(); ++j)
            plan.lines[size_t(j)].fresh = j;
    }
    m_labelsSerial = labels.serial();
    std::vector<ListLinePlan::Line>& lines = plan.lines;
    QList<ListRow>& fresh = plan.fresh;
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = plan.size();

    // Which old row stays as which new row: the lines the plan matched, then the others by id (the pinned line
    // by its place), first occurrence; of these, the longest run found in both in the same order.
    std::vector<qsizetype> keptAs(size_t(oldCount), -1); // old row -> new row
    for (qsizetype j = 0; j < newCount; ++j) {
        if (const qsizetype i = lines[size_t(j)].from; i >= 0)
            keptAs[size_t(i)] = j; // a line copied twice stays once, as its last copy
    }
    if (std::find(keptAs.begin(), keptAs.end(), -1) != keptAs.end()) {
        QHash<QString, qsizetype> newAt;
        for (qsizetype j = newCount - 1; j >= 0; --j) {
            if (lines[size_t(j)].from < 0)
                newAt.insert(matchKey(fresh[lines[size_t(j)].fresh]), j);
        }
        for (qsizetype i = 0; i < oldCount && !newAt.isEmpty(); ++i) {
            if (keptAs[size_t(i)] >= 0)
                continue;
            const auto found = newAt.find(matchKey(m_rows[i]));
            if (found != newAt.end()) {
                keptAs[size_t(i)] = found.value();
                newAt.erase(found); // a repeated id matches once
            }
        }
    }
    bool inOrder = true;
    for (qsizetype i = 0, last = -1; i < oldCount && inOrder; ++i) {
        if (const qsizetype j = keptAs[size_t(i)]; j >= 0) {
            inOrder = j > last;
            last = j;
        }
    }
    if (!inOrder) {
        std::vector<qsizetype> candidates = std::move(keptAs);
        keptAs.assign(size_t(oldCount), -1);
        for (const qsizetype position : longestIncreasing(candidates))
            keptAs[size_t(position)] = candidates[size_t(position)];
    }
    std::vector<bool> newIsKept(size_t(newCount), false);
    for (qsizetype i = 0; i < oldCount; ++i) {
        if (const qsizetype j = keptAs[size_t(i)]; j >= 0)
            newIsKept[size_t(j)] = true;
    }
    // A copied line that does not keep the row it was copied from comes in as a new row: copy it now, before
    // that row goes.
    for (qsizetype j = 0; j < newCount; ++j) {
        ListLinePlan::Line& line = lines[size_t(j)];
        if (line.fresh < 0 && keptAs[size_t(line.from)] != j) {
            fresh.append(plan.line(j, m_rows));
            line.fresh = fresh.size() - 1;
        }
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
    std::vector<bool> changed(size_t(newCount), false);
    const QList<ListSection> previous = std::exchange(m_sections, std::move(sections));
    {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < oldCount; ++i) {
            const qsizetype j = keptAs[size_t(i)];
            if (j < 0)
                continue;
            ListRow& row = m_rows[kept++];
            const ListLinePlan::Line& line = lines[size_t(j)];
            if (line.fresh < 0) {
                // Copied from this very row: it draws the same, in its new place in the sections.
                row.section = line.section;
                row.sectionRow = line.sectionRow;
                continue;
            }
            changed[size_t(j)] = !sameLook(row, previous, fresh[line.fresh], m_sections);
            row = std::move(fresh[line.fresh]);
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
            m_rows[j] = std::move(fresh[lines[size_t(j)].fresh]);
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
    QStringList parts = badgeTexts(row);
    parts.prepend(titleText(line.block->text(line.task).toString(), chipTags(*line.block, line.task)).text);
    return parts.join(QStringLiteral(", "));
}

QStringList TaskListModel::badgeTexts(int row) const
{
    const ListRow& line = m_rows[row];
    if (!line.isTask())
        return {};
    QStringList parts;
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
    return parts;
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ListRow& line = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        if (line.isTask())
            return titleText(line.block->text(line.task).toString(), chipTags(*line.block, line.task)).text;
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
