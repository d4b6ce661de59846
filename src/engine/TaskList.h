#pragma once

#include "engine/SmartListDefinition.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace zembra {

// Which list the app shows: a built-in list, a smart list, or the tasks of one note. The identifier names the
// list; equality is stricter and also covers the smart list's definition or the note's display name.
class TaskList {
public:
    // In declaration order; the position takes part in the hash.
    enum Kind { Today, Upcoming, Inbox, Waiting, Completed, Custom, File };

    static TaskList today() { return TaskList(Today); }
    static TaskList upcoming() { return TaskList(Upcoming); }
    static TaskList inbox() { return TaskList(Inbox); }
    static TaskList waiting() { return TaskList(Waiting); }
    static TaskList completed() { return TaskList(Completed); }
    static TaskList custom(SmartListDefinition definition);
    static TaskList file(QUrl fileURL, QString displayName);

    Kind kind() const { return m_kind; }
    // "smart.today" ... "smart.completed", "custom." + the upper-case UUID, "file:" + the file URL's string.
    QString id() const;

    // Set only for Custom (null otherwise).
    const SmartListDefinition* definition() const { return m_definition.get(); }
    // Set only for File.
    const QUrl& fileURL() const { return m_fileURL; }
    const QString& displayName() const { return m_displayName; }

    friend bool operator==(const TaskList& a, const TaskList& b)
    {
        return a.m_kind == b.m_kind
            && (a.m_definition == b.m_definition
                || (a.m_definition && b.m_definition && *a.m_definition == *b.m_definition))
            && a.m_fileURL == b.m_fileURL && a.m_displayName == b.m_displayName && a.m_fileId == b.m_fileId;
    }

private:
    explicit TaskList(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
    // Shared, never changed: a vault's sidebar holds thousands of lists, and the definition is the largest part.
    std::shared_ptr<const SmartListDefinition> m_definition;
    QUrl m_fileURL;
    QString m_displayName;
    // File: the identifier, when it cannot be spelled again from the URL's path alone (see id()). Empty for
    // the usual note URL, a local path: a vault holds a list per note, and the string would double each one's
    // share of the sidebar. A fully encoded URL is ASCII: kept a byte per character.
    QByteArray m_fileId;
};

// The case's position, then the definition's hash (Custom) or the URL and display name (File).
size_t qHash(const TaskList& list, size_t seed = 0) noexcept;

} // namespace zembra
