#include "views/ListRows.h"

#include <QHash>

#include <algorithm>

namespace zembra {

namespace {

void appendSubtasks(QList<ListRow>& rows, const ListRow& parent, std::span<const int> excluded)
{
    const TaskBlock& block = *parent.block;
    const int end = block.subtreeEnd(parent.task);
    for (int child = parent.task + 1; child < end; child = block.subtreeEnd(child)) {
        if (std::binary_search(excluded.begin(), excluded.end(), child))
            continue;
        ListRow row = parent;
        row.task = child;
        row.depth = parent.depth + 1;
        row.sourceLabel.reset();
        row.id = taskItemId(block.url(), block.line(child), block.rawText(child));
        rows.append(row);
        appendSubtasks(rows, row, excluded);
    }
}

ListRow headingLine(int s)
{
    ListRow heading;
    heading.kind = ListRow::Kind::Heading;
    heading.section = s;
    heading.firstSection = s == 0;
    return heading;
}

ListRow taskLine(const ListSection& section, int s, qsizetype r, NoteLabels& labels)
{
    ListRow row;
    row.kind = ListRow::Kind::Task;
    row.section = s;
    row.block = &section.tasks.block(r);
    row.task = section.tasks.task(r);
    row.sectionRow = r;
    if (section.namesNote)
        row.sourceLabel = labels.label(row.block->url());
    row.id = taskItemId(row.block->url(), row.block->line(row.task), row.block->rawText(row.task));
    return row;
}

// The line after the unit starting at `at`: a heading alone, or a top-level row with the subtasks under it.
qsizetype unitEnd(const QList<ListRow>& rows, qsizetype at)
{
    ++at;
    while (at < rows.size() && rows[at].isTask() && rows[at].depth > 0)
        ++at;
    return at;
}

} // namespace

ListRow ListLinePlan::line(qsizetype at, const QList<ListRow>& previous) const
{
    const Line& line = lines[size_t(at)];
    if (line.fresh >= 0)
        return fresh[line.fresh];
    ListRow row = previous[line.from];
    row.section = line.section;
    row.sectionRow = line.sectionRow;
    return row;
}

ListLinePlan planLines(const QList<ListSection>& sections, NoteLabels& labels, const QList<ListRow>& previous,
    const QList<ListSection>& previousSections)
{
    // How many units (headings and top-level rows) past the last match a line is looked for first. Rows not
    // found there, and not of the note read again there, are looked up in an index of the previous rows made
    // once that many were missed (a big change); before that, they are worked out anew (the model still matches
    // them by id).
    constexpr int kLookAhead = 32;
    constexpr int kMissesBeforeIndex = 64;
    ListLinePlan plan;
    plan.lines.reserve(size_t(previous.size() + 8));
    QList<ListRow>& fresh = plan.fresh;
    // Appends the lines worked out since `first` of `fresh`.
    const auto addFresh = [&](qsizetype first, qsizetype from) {
        for (qsizetype at = first; at < fresh.size(); ++at, from = -1)
            plan.lines.push_back(ListLinePlan::Line { from, at });
    };
    qsizetype cursor = 0; // the start of the first unit of `previous` not passed yet
    const auto lookAhead = [&](const auto& isIt) -> qsizetype {
        qsizetype at = cursor;
        for (int n = 0; n < kLookAhead && at < previous.size(); ++n, at = unitEnd(previous, at)) {
            if (isIt(previous[at]))
                return at;
        }
        return -1;
    };
    int misses = 0;
    std::optional<QHash<std::pair<const TaskBlock*, int>, qsizetype>> index; // top-level task line -> its place
    // The previous top-level line of the section's row `r`: the same task of the same reading of its note with
    // the same tasks left out under it, under a section that names notes alike.
    const auto findRow = [&](const ListSection& section, qsizetype r) -> qsizetype {
        const auto isIt = [&](qsizetype at) {
            const ListRow& line = previous[at];
            if (!line.isTask())
                return false;
            const ListSection& before = previousSections[line.section];
            return before.namesNote == section.namesNote && section.tasks.sameRowAs(r, before.tasks, line.sectionRow);
        };
        const qsizetype found = lookAhead([&](const ListRow& line) { return isIt(&line - previous.constData()); });
        if (found >= 0)
            return found;
        const TaskBlock* block = &section.tasks.block(r);
        // The row of a note read again: the next previous row of the same note is its earlier reading, passed.
        if (cursor < previous.size() && previous[cursor].isTask() && previous[cursor].block->url() == block->url())
            cursor = unitEnd(previous, cursor);
        else if (!index && ++misses > kMissesBeforeIndex) {
            index.emplace();
            index->reserve(previous.size());
            for (qsizetype line = previous.size() - 1; line >= 0; --line) { // backwards: the first one stays
                if (previous[line].isTask() && previous[line].depth == 0)
                    index->insert({ previous[line].block, previous[line].task }, line);
            }
        }
        if (!index)
            return -1;
        const qsizetype at = index->value({ block, section.tasks.task(r) }, -1);
        return at >= 0 && isIt(at) ? at : -1;
    };
    for (int s = 0; s < sections.size(); ++s) {
        const ListSection& section = sections[s];
        ListRow heading = headingLine(s);
        const qsizetype was = lookAhead([&](const ListRow& line) {
            return !line.isTask() && previousSections[line.section].id == section.id;
        });
        if (was >= 0) {
            heading.id = previous[was].id;
            cursor = was + 1;
        } else {
            heading.id = QStringLiteral("section:") + section.id;
        }
        fresh.append(std::move(heading));
        addFresh(fresh.size() - 1, was);
        for (qsizetype r = 0; r < section.tasks.size(); ++r) {
            if (const qsizetype from = findRow(section, r); from >= 0) {
                const qsizetype end = unitEnd(previous, from);
                for (qsizetype line = from; line < end; ++line)
                    plan.lines.push_back(ListLinePlan::Line { line, -1, s, r });
                cursor = end;
                continue;
            }
            const qsizetype first = fresh.size();
            const ListRow row = taskLine(section, s, r, labels);
            fresh.append(row);
            const std::vector<int> excluded = section.tasks.excludedUnder(r);
            appendSubtasks(fresh, row, excluded);
            addFresh(first, -1);
        }
    }
    return plan;
}

QList<ListRow> flattenSections(const QList<ListSection>& sections, NoteLabels& labels)
{
    QList<ListRow> rows;
    for (int s = 0; s < sections.size(); ++s) {
        const ListSection& section = sections[s];
        ListRow heading = headingLine(s);
        heading.id = QStringLiteral("section:") + section.id;
        rows.append(heading);
        for (qsizetype r = 0; r < section.tasks.size(); ++r) {
            const ListRow row = taskLine(section, s, r, labels);
            rows.append(row);
            const std::vector<int> excluded = section.tasks.excludedUnder(r);
            appendSubtasks(rows, row, excluded);
        }
    }
    return rows;
}

} // namespace zembra
