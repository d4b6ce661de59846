#pragma once

#include "platform/Expected.h"
#include "platform/SearchIndex.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>

namespace zembra {

// The search index as one JSON file (AppPaths::searchIndexFile()), readable by the user alone (0600), replaced
// atomically on every change:
//   {"version":1,"entries":{"<id>":{"title":"…","description":"…","dueDate":"yyyy-MM-dd","keywords":["…"]}}}
// The writer keeps the entries in memory and writes them all on each change; it reads the file only when a change
// comes before any clear. A file it cannot read is replaced by what it holds, so a damaged file is rebuilt by the
// next clear and full pass. The readers (`zembra search --index`, the desktop search provider) read it with
// `read` and never write it.
class FileSearchIndex final : public SearchIndex {
public:
    explicit FileSearchIndex(QString path);

    void indexEntries(const QList<SearchEntry>& entries) override;
    void deleteEntries(const QStringList& ids) override;
    void deleteAll() override;
    void update(const QStringList& ids, const QList<SearchEntry>& entries) override;

    QString path() const { return m_path; }

    // The entries of the file at `path`: none when it does not exist, one sentence when it cannot be read or is
    // not an index.
    static Expected<QList<SearchEntry>, QString> read(const QString& path);
    // The file's content for `entries` (what the writer puts on disk).
    static QByteArray encode(const QList<SearchEntry>& entries);

private:
    void loadOnce();
    void apply(const QStringList& ids, const QList<SearchEntry>& entries);
    void write();

    QString m_path;
    QMutex m_mutex;
    bool m_loaded = false;
    // Each entry's member of the "entries" object, already encoded.
    QHash<QString, QByteArray> m_encoded;
    QByteArray m_buffer;
};

// The entries a search for `terms` finds: those in which every term (blanks trimmed, case ignored) occurs in the
// title, the description or a keyword; a term starting with "#" also matches a keyword by the rest. No terms, no
// entries. Sorted by title, then id.
QList<SearchEntry> findSearchEntries(const QList<SearchEntry>& entries, const QStringList& terms);

// Re-reads the index file only when it changed (size, modification time or inode): for a reader that answers
// many searches, such as the desktop search provider.
class SearchIndexReader {
public:
    explicit SearchIndexReader(QString path);
    Expected<QList<SearchEntry>, QString> entries();

private:
    struct Stamp {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    QString m_path;
    Stamp m_stamp;
    std::optional<Expected<QList<SearchEntry>, QString>> m_cached;
};

} // namespace zembra
