/*
 * Steps through a history of list ids with an index that marks the current entry, and keeps the
 * selected and open tasks on their lines as notes change. A move updates the history first, then
 * the index and last the shown list, so whoever reacts to the new list finds the other two up to
 * date.
 */
#include "state/Navigation.h"

#include "state/ObservedField.h"

namespace zembra {

Navigation::Navigation(QObject* parent)
    : QObject(parent)
{
}

void Navigation::setActiveListId(std::optional<QString> id)
{
    assignObserved(*this, m_activeListId, std::move(id), &Navigation::activeListIdChanged, sameOptionalText);
}

void Navigation::setNavIndex(int index)
{
    assignObserved(*this, m_navIndex, index, &Navigation::navIndexChanged);
}

void Navigation::setRecentListIds(QStringList ids)
{
    assignObserved(*this, m_recentListIds, std::move(ids), &Navigation::recentListIdsChanged);
}

void Navigation::setShowListSwitcher(bool show)
{
    assignObserved(*this, m_showListSwitcher, show, &Navigation::showListSwitcherChanged);
}

void Navigation::selectList(const QString& listId)
{
    if (m_activeListId && *m_activeListId == listId)
        return;
    QStringList history = m_recentListIds;
    // Drops the entries ahead: in A, B, C at index 0, choosing D leaves A, D. An index of -1 cuts
    // nothing.
    if (m_navIndex >= 0 && m_navIndex < history.size() - 1)
        history.remove(m_navIndex + 1, history.size() - m_navIndex - 1);
    history.append(listId);
    if (history.size() > kHistoryLimit)
        history.remove(0, history.size() - kHistoryLimit);
    setRecentListIds(std::move(history));
    // Taken from the stored size, since trimming shifts entries: a 51st entry pushes out the
    // oldest and the index stays 49.
    setNavIndex(int(m_recentListIds.size()) - 1);
    setActiveListId(listId);
}

void Navigation::goBack()
{
    if (m_navIndex <= 0)
        return;
    setNavIndex(m_navIndex - 1);
    // Not selectList, which would cut the forward entries and append this one again.
    setActiveListId(m_recentListIds.at(m_navIndex));
}

bool Navigation::canGoForward() const
{
    // With three entries, 0 and 1 can go forward, 2 and the initial -1 cannot.
    return m_navIndex >= 0 && m_navIndex < m_recentListIds.size() - 1;
}

void Navigation::goForward()
{
    if (!canGoForward())
        return;
    setNavIndex(m_navIndex + 1);
    setActiveListId(m_recentListIds.at(m_navIndex));
}

namespace {
void setRef(TaskRefState& holder, std::optional<TaskRef> ref)
{
    if (holder.ref() == ref)
        return;
    holder.setRef(std::move(ref));
}
} // namespace

void Navigation::setSelection(std::optional<TaskRef> ref)
{
    setRef(m_selection, std::move(ref));
}

void Navigation::setOpenCard(std::optional<TaskRef> ref)
{
    setRef(m_openCard, std::move(ref));
}

void Navigation::followTasks(const TasksByFile& before, const TasksByFile& after, const TaskTable::Diff& diff)
{
    const auto followed = [&](const std::optional<TaskRef>& ref) -> std::optional<TaskRef> {
        if (!ref || !diff.changed.contains(ref->fileURL))
            return ref;
        const std::optional<int> line
            = TaskTable::followTask(before.value(ref->fileURL), after.value(ref->fileURL), ref->lineIndex);
        if (!line)
            return ref;
        return TaskRef { ref->fileURL, *line };
    };
    // The card first: a selection that moves away from the open card closes it.
    setOpenCard(followed(m_openCard.ref()));
    setSelection(followed(m_selection.ref()));
}

} // namespace zembra
