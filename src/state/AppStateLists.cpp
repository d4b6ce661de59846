// The sidebar's lists and the selected vault's smart lists.
#include "state/AppState.h"

#include "index/SmartLists.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "state/ListTitles.h"

#include <QFileInfo>

namespace zembra {

namespace {
QString noteDisplayName(const QUrl& file)
{
    return QFileInfo(file.path()).completeBaseName();
}
} // namespace

void AppState::buildLists()
{
    bool notesRebuilt = false;
    if (m_noteListsStale) {
        QList<TaskList> notes;
        notes.reserve(m_tasksByFile.size());
        for (auto it = m_tasksByFile.cbegin(); it != m_tasksByFile.cend(); ++it) {
            if (it.value() && !it.value()->isEmpty())
                notes.append(TaskList::file(it.key(), noteDisplayName(it.key())));
        }
        NameOrder::sortListsByTitle(notes);
        m_noteLists = std::move(notes);
        m_noteListsStale = false;
        notesRebuilt = true;
    }

    QList<TaskList> lists { TaskList::today(), TaskList::upcoming(), TaskList::inbox() };
    if (m_waitingSettings.tagEnabled || m_waitingSettings.mentionsEnabled || m_waitingSettings.linksEnabled)
        lists.append(TaskList::waiting());
    lists.append(TaskList::completed());
    for (const SmartListDefinition& definition : std::as_const(m_smartLists))
        lists.append(TaskList::custom(definition));
    m_builtInAndSmartCount = lists.size();

    // A note list changes only with the set of notes: when it was not rebuilt, only the head is compared.
    const bool headSame = m_lists.size() == lists.size() + m_noteLists.size()
        && std::equal(lists.cbegin(), lists.cend(), m_lists.cbegin());
    if (notesRebuilt || !headSame) {
        lists.reserve(lists.size() + m_noteLists.size());
        lists.append(m_noteLists);
        setLists(std::move(lists));
    }

    if (!m_activeListId || !listWithId(*m_activeListId))
        setActiveListId(QStringLiteral("smart.today"));
}

std::optional<TaskList> AppState::listWithId(const QString& id) const
{
    const qsizetype head = std::min(m_builtInAndSmartCount, m_lists.size());
    if (id.startsWith(QLatin1String("file:"))) {
        // Straight to the note: its list exists exactly when the note holds tasks.
        const QUrl url(id.sliced(5));
        const auto found = m_tasksByFile.constFind(url);
        if (found == m_tasksByFile.cend() || !found.value() || found.value()->isEmpty())
            return std::nullopt;
        TaskList list = TaskList::file(url, noteDisplayName(url));
        if (list.id() == id)
            return list;
        for (qsizetype i = head; i < m_lists.size(); ++i) {
            if (m_lists[i].id() == id)
                return m_lists[i];
        }
        return std::nullopt;
    }
    for (qsizetype i = 0; i < head; ++i) {
        if (m_lists[i].id() == id)
            return m_lists[i];
    }
    return std::nullopt;
}

void AppState::persistSmartLists()
{
    if (m_selectedVault) {
        const QString& vaultId = m_selectedVault->id;
        bool mayWrite = true;
        if (m_smartListsUnreadable) {
            // Keep the unreadable value under a key of its own before the first save replaces it.
            const QString key = SmartLists::preferenceKey(vaultId);
            const QVariant stored = m_deps.preferences.value(key);
            QString aside = key + QStringLiteral(".unreadable");
            for (int n = 2; m_deps.preferences.contains(aside) && m_deps.preferences.value(aside) != stored; ++n)
                aside = key + QStringLiteral(".unreadable.") + QString::number(n);
            mayWrite = !stored.isValid() || m_deps.preferences.set(aside, stored);
            if (mayWrite) {
                qCWarning(lcAppStateEditing).noquote()
                    << QStringLiteral("Smart lists of vault %1 could not be read; kept them under %2")
                           .arg(log::priv(vaultId), aside);
                m_smartListsUnreadable = false;
            } else {
                qCWarning(lcAppStateEditing).noquote()
                    << QStringLiteral("Smart lists of vault %1 could not be read nor kept aside; not saving over them")
                           .arg(log::priv(vaultId));
            }
        }
        if (mayWrite)
            SmartLists::saveAll(m_smartLists, vaultId, m_deps.preferences);
    }
    buildLists();
}

void AppState::saveSmartList(const SmartListDefinition& definition)
{
    QList<SmartListDefinition> lists = m_smartLists;
    for (SmartListDefinition& existing : lists) {
        if (existing.id == definition.id) {
            existing = definition;
            assignSmartLists(std::move(lists));
            persistSmartLists();
            return;
        }
    }
    lists.append(definition);
    assignSmartLists(std::move(lists));
    persistSmartLists();
    selectList(TaskList::custom(definition).id());
}

void AppState::deleteSmartList(const QUuid& id)
{
    QList<SmartListDefinition> lists = m_smartLists;
    lists.removeIf([&id](const SmartListDefinition& d) { return d.id == id; });
    assignSmartLists(std::move(lists));
    persistSmartLists();
}

std::optional<TaskList> AppState::currentList() const
{
    if (!m_activeListId)
        return std::nullopt;
    return listWithId(*m_activeListId);
}

std::optional<TaskItem> AppState::selectedTask() const
{
    const auto& ref = m_selection->ref();
    if (!ref)
        return std::nullopt;
    const auto found = m_tasksByFile.constFind(ref->fileURL);
    if (found == m_tasksByFile.cend() || !found.value())
        return std::nullopt;
    // The first task on that line, parents before their subtasks.
    const TaskBlock& block = *found.value();
    for (int task = 0; task < block.size(); ++task) {
        if (block.line(task) == ref->lineIndex)
            return block.item(task);
    }
    return std::nullopt;
}

} // namespace zembra
