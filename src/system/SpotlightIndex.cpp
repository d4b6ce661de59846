/*
 * Turns the open tasks of changed notes into search entries and sends the index the difference. An
 * update first collects the ids remembered for the changed and removed notes, then builds new
 * entries and remembers their ids, and last passes both lists on in one call. The remembered ids
 * are what later removals rely on, so they must change together with the index.
 */
#include "system/SpotlightIndex.h"

#include "engine/TaskBlock.h"
#include "identity/TaskIdentityStore.h"
#include "system/ListEntity.h"

namespace zembra {

SearchEntry attributeSet(const TaskEntity& entity)
{
    SearchEntry entry;
    entry.id = entity.id;
    entry.title = entity.title;
    QStringList parts;
    if (entity.heading && !entity.heading->isEmpty())
        parts.append(*entity.heading);
    if (entity.list && !entity.list->name.isEmpty())
        parts.append(entity.list->name);
    if (!parts.isEmpty())
        entry.description = parts.join(QStringLiteral(" \u2014 "));
    entry.dueDate = entity.dueDate;
    entry.keywords = entity.tags;
    return entry;
}

QList<TaskEntity> spotlightEntities(const TaskBlock& tasks, const QUrl& vaultRoot, const TaskIdentityStore& identities)
{
    QList<TaskEntity> entities;
    const QUrl file = tasks.url();
    const ListEntity list = ListEntity::make(file, vaultRoot);
    const QString filePath = TaskIdentityStore::relativePath(file, vaultRoot).value_or(file.fileName());
    // A block holds its tasks depth first, each task before its subtasks.
    for (int task = 0; task < tasks.size(); ++task) {
        // Skips this task alone, not what lies below it: an open subtask of a closed task still
        // gets its own entry.
        if (tasks.isClosed(task))
            continue;
        if (std::optional<TaskEntity> entity = TaskEntity::make(tasks, task, list, filePath, identities))
            entities.append(std::move(*entity));
    }
    return entities;
}

void SpotlightIndex::updateSpotlightIndex(
    const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultRoot, const TaskIdentityStore& identities)
{
    QStringList toDelete;
    // Erasing the note's ids as they are taken means a note named in both arguments adds them to
    // the deletions once.
    const auto forget = [&](const QUrl& note) {
        const auto it = m_indexedIDs.constFind(note);
        if (it == m_indexedIDs.cend())
            return;
        toDelete += *it;
        m_indexedIDs.erase(it);
    };
    // The old ids must be taken before the loop below stores new ones. If a note held A and B and
    // now holds A, the deletions are A and B and the additions A, so B disappears.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        forget(it.key());
    for (const QUrl& note : removed)
        forget(note);

    QList<SearchEntry> toIndex;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        QStringList ids;
        if (it.value()) {
            for (const TaskEntity& entity : spotlightEntities(*it.value(), vaultRoot, identities)) {
                ids.append(entity.id);
                toIndex.append(attributeSet(entity));
            }
        }
        // A note with no block or no open tasks is stored with an empty list, which adds nothing
        // to a later deletion.
        m_indexedIDs.insert(it.key(), ids);
    }

    if (toDelete.isEmpty() && toIndex.isEmpty())
        return;
    m_index.update(toDelete, toIndex);
}

void SpotlightIndex::clearSpotlightIndex()
{
    m_indexedIDs.clear();
    m_index.deleteAll();
}

} // namespace zembra
