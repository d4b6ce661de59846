#pragma once

#include "index/TasksByFile.h"
#include "platform/SearchIndex.h"
#include "system/TaskEntity.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace zembra {

class TaskBlock;
class TaskIdentityStore;

// What the desktop search index holds of a task entity: its id, its title, its heading and list name joined by
// " — " as description (none when it has neither), its due date and its tags as keywords.
SearchEntry attributeSet(const TaskEntity& entity);

// The entities one note puts in the search index: its open tasks, subtasks included, depth first, each without
// its subtasks; a task the identity store knows no stable identifier for is left out.
QList<TaskEntity> spotlightEntities(const TaskBlock& tasks, const QUrl& vaultRoot, const TaskIdentityStore& identities);

// Keeps the search index in step with the open tasks of the selected vault, note by note. It remembers which ids
// it indexed for each note (`spotlightIndexedIDs`), so a changed note's old entries are removed by id and never
// by a scan of the index. Not thread-safe: every call comes from the identity reconcile queue.
class SpotlightIndex {
public:
    explicit SpotlightIndex(SearchIndex& index)
        : m_index(index)
    {
    }

    // Replaces the entries of the changed notes and removes those of the removed notes. Asks nothing of the index
    // when there is nothing to remove or add. Blocks until the index holds the result.
    void updateSpotlightIndex(const TasksByFile& changed, const QList<QUrl>& removed, const QUrl& vaultRoot,
        const TaskIdentityStore& identities);
    // Removes every entry and forgets what was indexed.
    void clearSpotlightIndex();

    // The ids this run indexed, by note file URL.
    const QHash<QUrl, QStringList>& spotlightIndexedIDs() const { return m_indexedIDs; }

private:
    SearchIndex& m_index;
    QHash<QUrl, QStringList> m_indexedIDs;
};

} // namespace zembra
