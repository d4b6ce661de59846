#include "index/TasksByFile.h"

namespace zembra {

TasksByFile tasksByFileFromItems(const QHash<QUrl, QList<TaskItem>>& items)
{
    TasksByFile table;
    table.reserve(items.size());
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        table.insert(it.key(), TaskBlock::fromItems(it.key(), it.value()));
    return table;
}

QHash<QUrl, QList<TaskItem>> itemsOfTasksByFile(const TasksByFile& table)
{
    QHash<QUrl, QList<TaskItem>> items;
    items.reserve(table.size());
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        items.insert(it.key(), it.value() ? it.value()->items() : QList<TaskItem>());
    return items;
}

} // namespace zembra
