#include "views/ListRows.h"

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

} // namespace

QList<ListRow> flattenSections(const QList<ListSection>& sections, NoteLabels& labels)
{
    QList<ListRow> rows;
    for (int s = 0; s < sections.size(); ++s) {
        const ListSection& section = sections[s];
        ListRow heading;
        heading.kind = ListRow::Kind::Heading;
        heading.section = s;
        heading.firstSection = s == 0;
        heading.id = QStringLiteral("section:") + section.id;
        rows.append(heading);
        for (qsizetype r = 0; r < section.tasks.size(); ++r) {
            ListRow row;
            row.kind = ListRow::Kind::Task;
            row.section = s;
            row.block = &section.tasks.block(r);
            row.task = section.tasks.task(r);
            row.sectionRow = r;
            if (section.namesNote)
                row.sourceLabel = labels.label(row.block->url());
            row.id = taskItemId(row.block->url(), row.block->line(row.task), row.block->rawText(row.task));
            rows.append(row);
            const std::vector<int> excluded = section.tasks.excludedUnder(r);
            appendSubtasks(rows, row, excluded);
        }
    }
    return rows;
}

} // namespace zembra
