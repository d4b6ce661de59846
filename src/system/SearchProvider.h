#pragma once

#include "platform/AppBus.h"
#include "platform/SqliteSearchIndex.h"

#include <QString>
#include <functional>

namespace zembra {

// The desktop shell's search provider (org.gnome.Shell.SearchProvider2) over the search index file, apart from
// the bus: the shell's overview search finds open tasks without starting the window app. Answers only callers of
// the user it runs as. Results follow the index file; with search indexing off there are none.
class SearchProvider {
public:
    static constexpr const char* kServiceName = "com.quarnel.Zembra.SearchProvider";
    static constexpr const char* kObjectPath = "/com/quarnel/Zembra/SearchProvider";
    static constexpr const char* kInterface = "org.gnome.Shell.SearchProvider2";
    // At most this many results go back for one search; the shell shows only the first few.
    static constexpr int kMaxResults = 100;

    struct Handlers {
        // Whether search indexing is on (read at each new search).
        std::function<bool()> indexingOn;
        // Shows the task with this id (the `zembra open` path). Only ids the index holds get here.
        std::function<void(const QString& id)> openTask;
        // Opens the window app.
        std::function<void()> openApp;
        // Called on every call, served or refused (the idle timer starts again).
        std::function<void()> activity;
    };

    SearchProvider(uint ownUid, const QString& indexPath, Handlers handlers);

    BusObject object();
    BusReply handle(const BusCall& call);
    static QString introspection();

private:
    // What the index finds for `terms`, and the entries with these ids; nothing while indexing is off or when the
    // index cannot be read (logged).
    QList<SearchEntry> find(const QStringList& terms);
    QList<SearchEntry> entries(const QStringList& ids);
    QList<SearchEntry> answer(const Expected<QList<SearchEntry>, QString>& read) const;
    QStringList resultIds(const QList<SearchEntry>& found) const;

    uint m_ownUid;
    SearchIndexReader m_reader;
    Handlers m_handlers;
};

} // namespace zembra
