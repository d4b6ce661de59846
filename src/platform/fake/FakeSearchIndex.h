#pragma once

#include "platform/SearchIndex.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace zembra {

// The index as a map, and a log of every call it received ("index a,b", "delete a", "deleteAll"), so a test can
// check both what a search would find and that nothing was asked when nothing changed.
class FakeSearchIndex final : public SearchIndex {
public:
    void indexEntries(const QList<SearchEntry>& entries) override
    {
        QStringList ids;
        for (const SearchEntry& entry : entries) {
            m_entries.insert(entry.id, entry);
            ids.append(entry.id);
        }
        m_calls.append(QStringLiteral("index ") + ids.join(u','));
    }
    void deleteEntries(const QStringList& ids) override
    {
        for (const QString& id : ids)
            m_entries.remove(id);
        m_calls.append(QStringLiteral("delete ") + ids.join(u','));
    }
    void deleteAll() override
    {
        m_entries.clear();
        m_calls.append(QStringLiteral("deleteAll"));
    }

    const QMap<QString, SearchEntry>& entries() const { return m_entries; }
    const QStringList& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

private:
    QMap<QString, SearchEntry> m_entries;
    QStringList m_calls;
};

} // namespace zembra
