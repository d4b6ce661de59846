#pragma once

#include "platform/Expected.h"
#include "platform/SearchIndex.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace zembra {

// The search index as an SQLite database (AppPaths::searchIndexFile()), readable by the user alone (0600, and its
// -wal and -shm files with it). One row per task, keyed by the task's id, beside an FTS5 trigram table over the
// case-folded title, description and keywords. Each update is one transaction that writes only the rows whose
// content changed; an update that changes nothing writes nothing. Clearing deletes the database and its -wal and
// -shm files; the next update creates it again. A database SQLite finds damaged is deleted and started afresh by
// the writer, and the next clear and full pass rebuild it. The readers (`zembra search --index`, the desktop
// search provider) use SearchIndexReader and never change a row.
class SqliteSearchIndex final : public SearchIndex {
public:
    // `obsoleteFile`, when set, is an earlier store of the index, deleted by the first clear or update.
    explicit SqliteSearchIndex(QString path, QString obsoleteFile = {});
    ~SqliteSearchIndex() override;
    SqliteSearchIndex(const SqliteSearchIndex&) = delete;
    SqliteSearchIndex& operator=(const SqliteSearchIndex&) = delete;

    void indexEntries(const QList<SearchEntry>& entries) override;
    void deleteEntries(const QStringList& ids) override;
    void deleteAll() override;
    void update(const QStringList& ids, const QList<SearchEntry>& entries) override;

    QString path() const { return m_path; }

    // Every entry of the index at `path`, in no particular order: none when it does not exist, one sentence when
    // it cannot be read or is damaged.
    static Expected<QList<SearchEntry>, QString> read(const QString& path);

private:
    bool open();
    void dropObsoleteFile();
    void close();
    void removeFiles();
    int apply(const QStringList& ids, const QList<SearchEntry>& entries);

    QString m_path;
    QString m_obsoleteFile;
    QMutex m_mutex;
    sqlite3* m_db = nullptr;
};

// Answers searches from the index file. Keeps its connection while the file stays the same (same inode) and
// opens the new file after a clear or rebuild; a missing file is an empty index.
class SearchIndexReader {
public:
    explicit SearchIndexReader(QString path);
    ~SearchIndexReader();
    SearchIndexReader(const SearchIndexReader&) = delete;
    SearchIndexReader& operator=(const SearchIndexReader&) = delete;

    // What findSearchEntries finds for `terms` among all the entries of the index, in its order. The database
    // narrows the rows (trigram index for terms of three characters or more, a scan for shorter ones) and
    // findSearchEntries decides on those rows.
    Expected<QList<SearchEntry>, QString> find(const QStringList& terms);
    // The entries with these ids, in the order of `ids`; ids the index does not hold are left out.
    Expected<QList<SearchEntry>, QString> entries(const QStringList& ids);
    // Every entry, in no particular order.
    Expected<QList<SearchEntry>, QString> all();

private:
    Expected<sqlite3*, QString> connection();
    // The open database when its tables are there to read; null when there is no file or the writer has not made
    // them yet; an error for a damaged file or another schema.
    Expected<sqlite3*, QString> readableTables();
    QString failure(int code);
    void close();

    QString m_path;
    sqlite3* m_db = nullptr;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};

// The entries a search for `terms` finds: those in which every term (blanks trimmed, case ignored) occurs in the
// title, the description or a keyword; a term starting with "#" also matches a keyword by the rest. No terms, no
// entries. Sorted by title, then id.
QList<SearchEntry> findSearchEntries(const QList<SearchEntry>& entries, const QStringList& terms);

// `text` with every character case-folded on its own (simple case folding, as Qt compares text ignoring case):
// "a" occurs in "b" ignoring case where searchFolded("a") occurs in searchFolded("b").
QString searchFolded(QStringView text);

} // namespace zembra
