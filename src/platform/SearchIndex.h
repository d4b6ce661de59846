#pragma once

#include "platform/PreferenceKey.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra {

// The user's switch for the desktop search index (General settings): off while never written. The app indexes
// open tasks only while it is on, and searches answer only while it is on.
inline const PreferenceKey<bool> kSpotlightIndexingEnabled { "spotlightIndexingEnabled", false };

// One entry of the desktop search index: what a search shows of an open task and what it matches against.
struct SearchEntry {
    QString id; // the task's stable identifier
    QString title;
    std::optional<QString> description;
    std::optional<QDate> dueDate;
    QStringList keywords; // the task's tags, without "#"

    friend bool operator==(const SearchEntry&, const SearchEntry&) = default;
};

// The index of open tasks that desktop searches read. Every operation blocks until the index holds its result.
// Failures are logged by the implementation and otherwise ignored: the next clear and rebuild corrects them.
// Called from one thread at a time (the identity reconcile queue).
class SearchIndex {
public:
    virtual ~SearchIndex() = default;
    // Adds the entries, replacing those with the same ids.
    virtual void indexEntries(const QList<SearchEntry>& entries) = 0;
    // Removes the entries with these ids; unknown ids are ignored.
    virtual void deleteEntries(const QStringList& ids) = 0;
    // Removes every entry.
    virtual void deleteAll() = 0;
    // Removes `ids`, then adds `entries`, as one change where the index can do that.
    virtual void update(const QStringList& ids, const QList<SearchEntry>& entries)
    {
        if (!ids.isEmpty())
            deleteEntries(ids);
        if (!entries.isEmpty())
            indexEntries(entries);
    }
};

} // namespace zembra
