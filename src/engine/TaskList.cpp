#include "engine/TaskList.h"

#include <QHashFunctions>

namespace zembra {

TaskList TaskList::custom(SmartListDefinition definition)
{
    TaskList list(Custom);
    list.m_definition = std::make_shared<const SmartListDefinition>(std::move(definition));
    return list;
}

TaskList TaskList::file(QUrl fileURL, QString displayName)
{
    TaskList list(File);
    list.m_fileURL = std::move(fileURL);
    list.m_displayName = std::move(displayName);
    list.m_fileId = QByteArrayLiteral("file:") + list.m_fileURL.toEncoded(QUrl::FullyEncoded);
    return list;
}

QString TaskList::id() const
{
    switch (m_kind) {
    case Today:
        return QStringLiteral("smart.today");
    case Upcoming:
        return QStringLiteral("smart.upcoming");
    case Inbox:
        return QStringLiteral("smart.inbox");
    case Waiting:
        return QStringLiteral("smart.waiting");
    case Completed:
        return QStringLiteral("smart.completed");
    case Custom:
        return QStringLiteral("custom.") + m_definition->idString();
    case File:
        return QString::fromLatin1(m_fileId);
    }
    return {};
}

size_t qHash(const TaskList& list, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(list.kind()));
    if (list.kind() == TaskList::Custom)
        seed = combine(seed, *list.definition());
    else if (list.kind() == TaskList::File) {
        seed = combine(seed, list.fileURL());
        seed = combine(seed, list.displayName());
    }
    return seed;
}

} // namespace zembra
