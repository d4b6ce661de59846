#include "platform/SqliteSearchIndex.h"

#include "platform/Json.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembra {

namespace {

Q_LOGGING_CATEGORY(lcSearchIndex, "zembra.SearchIndex")

constexpr int kSchemaVersion = 2;
// The database holds task titles and tags: the user's alone, from the moment it exists. SQLite gives its -wal and
// -shm files the database's mode.
constexpr mode_t kFileMode = 0600;
constexpr int kBusyTimeoutMs = 5000;
// The writer's page cache, in KiB (a negative cache_size): a full pass touches every page of the trigram index,
// which spills SQLite's default 2 MB cache many times over.
constexpr int kWriterCacheKiB = 65536;
// Fewer characters than this make no trigram, so the trigram index cannot find them.
constexpr int kTrigram = 3;
const QString kDamaged
    = QStringLiteral("The search index is damaged; Zembra rebuilds it the next time it indexes the vault.");

// The folded columns are the ones searched. The FTS5 table indexes them (external content: it keeps no copy) and
// holds only which rows have which trigrams (detail=none): a search narrows by trigrams and the matcher decides on
// the rows. The writer keeps the table in step itself, one statement a row: a trigger would make every statement
// a savepoint, and FTS5 writes its pending terms to disk at each savepoint. The trigram tokenizer leaves case alone
// because the columns are folded already.
constexpr const char* kSchema = R"sql(
CREATE TABLE entries(
    rowid INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    description TEXT,
    due TEXT,
    keywords TEXT NOT NULL,
    ftitle TEXT NOT NULL,
    fdescription TEXT NOT NULL,
    fkeywords TEXT NOT NULL);
CREATE VIRTUAL TABLE entries_fts USING fts5(ftitle, fdescription, fkeywords, content='entries',
    content_rowid='rowid', tokenize='trigram case_sensitive 1', detail=none);
PRAGMA user_version = 2;
)sql";

constexpr const char* kColumns = "SELECT id, title, description, due, keywords FROM entries";

bool isDamage(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// A prepared statement, finalized when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_code == SQLITE_OK; }
    int code() const { return m_code; }
    sqlite3_stmt* get() const { return m_statement; }

    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // UTF-8 text as it is.
    void bind(int index, const QByteArray& utf8)
    {
        sqlite3_bind_text(
            m_statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const std::optional<QString>& text)
    {
        if (text)
            bind(index, *text);
        else
            sqlite3_bind_null(m_statement, index);
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        m_code = sqlite3_step(m_statement);
        return m_code;
    }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

private:
    sqlite3_stmt* m_statement = nullptr;
    int m_code = SQLITE_OK;
};

QString columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // A leading U+FEFF is part of a title, not a byte order mark.
    return json::fromUtf8(QByteArrayView(text, sqlite3_column_bytes(statement, column)));
}

std::optional<QString> columnOptionalText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return columnText(statement, column);
}

// The keywords as stored: each one followed by a line break, a backslash or line break in it escaped.
QString encodeKeywords(const QStringList& keywords)
{
    QString text;
    for (const QString& keyword : keywords) {
        for (const QChar c : keyword) {
            if (c == u'\\')
                text += QStringLiteral("\\\\");
            else if (c == u'\n')
                text += QStringLiteral("\\n");
            else
                text += c;
        }
        text += u'\n';
    }
    return text;
}

QStringList decodeKeywords(QStringView text)
{
    QStringList keywords;
    QString keyword;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            keywords.append(keyword);
            keyword.clear();
        } else if (c == u'\\' && i + 1 < text.size()) {
            keyword += text[++i] == u'n' ? QChar(u'\n') : text[i];
        } else {
            keyword += c;
        }
    }
    return keywords;
}

std::optional<QString> dueText(const SearchEntry& entry)
{
    if (!entry.dueDate)
        return std::nullopt;
    return entry.dueDate->toString(QStringLiteral("yyyy-MM-dd"));
}

// A day written yyyy-MM-dd by dueText.
std::optional<QDate> dueDay(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text || sqlite3_column_bytes(statement, column) != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int parts[3] = {};
    int part = 0;
    for (int i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            ++part;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        parts[part] = parts[part] * 10 + (text[i] - '0');
    }
    const QDate day(parts[0], parts[1], parts[2]);
    return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

// One row of kColumns.
SearchEntry rowEntry(sqlite3_stmt* statement)
{
    SearchEntry entry;
    entry.id = columnText(statement, 0);
    entry.title = columnText(statement, 1);
    entry.description = columnOptionalText(statement, 2);
    entry.dueDate = dueDay(statement, 3);
    if (sqlite3_column_bytes(statement, 4) > 0)
        entry.keywords = decodeKeywords(columnText(statement, 4));
    return entry;
}

// The keywords as one searched column; a line break stands between them.
QString foldedKeywords(const QStringList& keywords)
{
    QString folded;
    for (const QString& keyword : keywords) {
        if (!folded.isEmpty())
            folded += u'\n';
        folded += searchFolded(keyword);
    }
    return folded;
}

// The code points of `text`, each as its one or two UTF-16 units.
QList<QStringView> codePoints(QStringView text)
{
    QList<QStringView> points;
    points.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length
            = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        points.append(text.sliced(i, length));
        i += length - 1;
    }
    return points;
}

// An FTS5 string: in double quotes, a quote doubled.
QString ftsString(QStringView text)
{
    QString quoted = text.toString();
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// An FTS5 query for the rows that hold every trigram of `folded` (three code points or more), in any column:
// every row where `folded` occurs, and maybe a few where its trigrams are apart.
QString trigramQuery(QStringView folded)
{
    const QList<QStringView> points = codePoints(folded);
    QStringList trigrams;
    for (qsizetype i = 0; i + kTrigram <= points.size(); ++i) {
        const QStringView first = points[i];
        const QStringView last = points[i + kTrigram - 1];
        const QString trigram = ftsString(QStringView(first.data(), last.data() + last.size()));
        if (!trigrams.contains(trigram))
            trigrams.append(trigram);
    }
    return trigrams.join(QStringLiteral(" AND "));
}

// The candidate rows for `terms`: every row that findSearchEntries could find, and maybe a few more (a term across
// two keywords, or its trigrams apart). The statement's text depends only on the number and length of the terms;
// each term is a bound parameter.
struct CandidateQuery {
    QByteArray sql;
    QStringList parameters;
};

CandidateQuery candidateQuery(const QStringList& terms)
{
    CandidateQuery query;
    query.sql = kColumns;
    const auto parameter = [&](const QString& value) {
        query.parameters.append(value);
        return QByteArray("?") + QByteArray::number(query.parameters.size());
    };
    // `folded` occurs in one of the columns (all of them, or the keywords alone). The trigram index knows rows,
    // not columns: what it finds for the keywords alone is found in every column.
    const auto occurs = [&](const QString& folded, bool keywordsOnly) -> QByteArray {
        if (codePoints(folded).size() >= kTrigram)
            return "rowid IN (SELECT rowid FROM entries_fts WHERE entries_fts MATCH " + parameter(trigramQuery(folded))
                + ')';
        const QByteArray p = parameter(folded);
        if (keywordsOnly)
            return "instr(fkeywords, " + p + ") > 0";
        return "(instr(ftitle, " + p + ") > 0 OR instr(fdescription, " + p + ") > 0 OR instr(fkeywords, " + p
            + ") > 0)";
    };
    bool first = true;
    for (const QString& term : terms) {
        const QString trimmed = term.trimmed();
        if (trimmed.isEmpty())
            continue;
        QByteArray condition = occurs(searchFolded(trimmed), false);
        if (trimmed.startsWith(u'#') && trimmed.size() > 1)
            condition = '(' + condition + " OR " + occurs(searchFolded(QStringView(trimmed).mid(1)), true) + ')';
        query.sql += first ? " WHERE " : " AND ";
        query.sql += condition;
        first = false;
    }
    return query;
}

QList<SearchEntry> keepMatches(QList<SearchEntry> entries, const QStringList& terms);

bool containsTerm(const SearchEntry& entry, const QString& term)
{
    if (entry.title.contains(term, Qt::CaseInsensitive))
        return true;
    if (entry.description && entry.description->contains(term, Qt::CaseInsensitive))
        return true;
    const QStringView bare = term.startsWith(u'#') ? QStringView(term).mid(1) : QStringView(term);
    for (const QString& keyword : entry.keywords) {
        if (keyword.contains(term, Qt::CaseInsensitive)
            || (!bare.isEmpty() && keyword.contains(bare, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

bool createPrivateFile(const QString& path)
{
    const QByteArray native = nativePath(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0) {
        qCWarning(lcSearchIndex) << "Could not create the search index:" << ::strerror(errno);
        return false;
    }
    // The umask may have taken bits away, and an existing file may have more.
    const bool ok = ::fchmod(fd, kFileMode) == 0;
    ::close(fd);
    return ok;
}

} // namespace

SqliteSearchIndex::SqliteSearchIndex(QString path, QString obsoleteFile)
    : m_path(std::move(path))
    , m_obsoleteFile(std::move(obsoleteFile))
{
}

SqliteSearchIndex::~SqliteSearchIndex()
{
    close();
}

void SqliteSearchIndex::indexEntries(const QList<SearchEntry>& entries)
{
    update({}, entries);
}

void SqliteSearchIndex::deleteEntries(const QStringList& ids)
{
    update(ids, {});
}

void SqliteSearchIndex::deleteAll()
{
    QMutexLocker lock(&m_mutex);
    dropObsoleteFile();
    close();
    removeFiles();
}

void SqliteSearchIndex::update(const QStringList& ids, const QList<SearchEntry>& entries)
{
    QMutexLocker lock(&m_mutex);
    if (!open())
        return;
    int code = apply(ids, entries);
    if (isDamage(code)) {
        qCWarning(lcSearchIndex) << "Starting the search index afresh:" << sqlite3_errstr(code);
        close();
        removeFiles();
        if (!open())
            return;
        code = apply(ids, entries);
    }
    if (code != SQLITE_OK)
        qCWarning(lcSearchIndex) << "Could not update the search index:" << sqlite3_errstr(code);
}

Expected<QList<SearchEntry>, QString> SqliteSearchIndex::read(const QString& path)
{
    return SearchIndexReader(path).all();
}

bool SqliteSearchIndex::open()
{
    if (m_db)
        return true;
    dropObsoleteFile();
    // Two tries: a file that is damaged or of another version is deleted and made again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        if (!createPrivateFile(m_path))
            return false;
        int code = sqlite3_open_v2(nativePath(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        if (code == SQLITE_OK) {
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
            const QByteArray pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-"
                + QByteArray::number(kWriterCacheKiB) + ';';
            code = sqlite3_exec(m_db, pragmas.constData(), nullptr, nullptr, nullptr);
        }
        int version = -1;
        if (code == SQLITE_OK) {
            Statement statement(m_db, "PRAGMA user_version");
            code = statement.code();
            if (statement.ok() && statement.step() == SQLITE_ROW)
                version = sqlite3_column_int(statement.get(), 0);
            else if (statement.ok())
                code = statement.code();
        }
        if (code == SQLITE_OK && version == 0)
            code = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr);
        if (code == SQLITE_OK && (version == 0 || version == kSchemaVersion))
            return true;
        qCWarning(lcSearchIndex) << "Starting the search index afresh:"
                                 << (code == SQLITE_OK ? "another version" : sqlite3_errstr(code));
        close();
        removeFiles();
    }
    return false;
}

void SqliteSearchIndex::dropObsoleteFile()
{
    if (m_obsoleteFile.isEmpty())
        return;
    QFile::remove(m_obsoleteFile);
    m_obsoleteFile.clear();
}

void SqliteSearchIndex::close()
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteSearchIndex::removeFiles()
{
    for (const char* suffix : { "", "-wal", "-shm" })
        QFile::remove(m_path + QLatin1String(suffix));
}

int SqliteSearchIndex::apply(const QStringList& ids, const QList<SearchEntry>& entries)
{
    // The entries by id, the last of an id winning, as when they are added one by one.
    QHash<QString, const SearchEntry*> added;
    added.reserve(entries.size());
    for (const SearchEntry& entry : entries)
        added.insert(entry.id, &entry);

    int code = sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return code;
    const auto fail = [this](int failed) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed;
    };

    // Reads first: what is stored for each id, so an unchanged row is not written again. A row's searched text
    // is kept as stored: taking it out of the trigram index needs exactly the text that went in.
    struct Stored {
        sqlite3_int64 rowid = 0;
        QByteArray ftitle, fdescription, fkeywords;
    };
    const auto stored = [](sqlite3_stmt* statement) {
        const auto bytes = [&](int column) {
            return QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(statement, column)),
                sqlite3_column_bytes(statement, column));
        };
        return Stored { sqlite3_column_int64(statement, 5), bytes(6), bytes(7), bytes(8) };
    };
    struct Change {
        const SearchEntry* entry;
        std::optional<Stored> old;
    };
    QList<Change> changed;
    QList<Stored> removed;
    Statement any(m_db, "SELECT 1 FROM entries LIMIT 1");
    if (!any.ok())
        return fail(any.code());
    const int first = any.step();
    any.reset();
    if (first != SQLITE_ROW && first != SQLITE_DONE)
        return fail(first);
    if (first == SQLITE_DONE) {
        // An empty table, as in the pass after a clear: every entry is new, and there is nothing to remove.
        changed.reserve(added.size());
        for (const SearchEntry* entry : std::as_const(added))
            changed.append({ entry, std::nullopt });
    } else {
        Statement select(m_db,
            "SELECT id, title, description, due, keywords, rowid, ftitle, fdescription, fkeywords FROM entries "
            "WHERE id = ?1");
        if (!select.ok())
            return fail(select.code());
        for (auto it = added.cbegin(); it != added.cend(); ++it) {
            select.bind(1, it.key());
            const int step = select.step();
            if (step == SQLITE_DONE)
                changed.append({ *it, std::nullopt });
            else if (step != SQLITE_ROW)
                return fail(step);
            else if (rowEntry(select.get()) != **it)
                changed.append({ *it, stored(select.get()) });
            select.reset();
        }
        QSet<QString> seen;
        for (const QString& id : ids) {
            if (added.contains(id) || seen.contains(id))
                continue;
            seen.insert(id);
            select.bind(1, id);
            const int step = select.step();
            if (step == SQLITE_ROW)
                removed.append(stored(select.get()));
            else if (step != SQLITE_DONE)
                return fail(step);
            select.reset();
        }
    }
    if (changed.isEmpty() && removed.isEmpty()) {
        sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        return SQLITE_OK;
    }

    Statement unindex(m_db,
        "INSERT INTO entries_fts(entries_fts, rowid, ftitle, fdescription, fkeywords) VALUES ('delete', ?1, ?2, ?3, "
        "?4)");
    Statement index(m_db, "INSERT INTO entries_fts(rowid, ftitle, fdescription, fkeywords) VALUES (?1, ?2, ?3, ?4)");
    Statement remove(m_db, "DELETE FROM entries WHERE rowid = ?1");
    Statement insert(m_db,
        "INSERT INTO entries(title, description, due, keywords, ftitle, fdescription, fkeywords, id) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Statement replace(m_db,
        "UPDATE entries SET title = ?1, description = ?2, due = ?3, keywords = ?4, ftitle = ?5, fdescription = ?6, "
        "fkeywords = ?7 WHERE rowid = ?8");
    for (const Statement* statement : { &unindex, &index, &remove, &insert, &replace }) {
        if (!statement->ok())
            return fail(statement->code());
    }
    const auto run = [](Statement& statement) {
        const int step = statement.step();
        statement.reset();
        return step == SQLITE_DONE ? SQLITE_OK : step;
    };
    const auto takeOut = [&](const Stored& old) {
        sqlite3_bind_int64(unindex.get(), 1, old.rowid);
        unindex.bind(2, old.ftitle);
        unindex.bind(3, old.fdescription);
        unindex.bind(4, old.fkeywords);
        return run(unindex);
    };
    for (const Stored& old : removed) {
        if ((code = takeOut(old)) != SQLITE_OK)
            return fail(code);
        sqlite3_bind_int64(remove.get(), 1, old.rowid);
        if ((code = run(remove)) != SQLITE_OK)
            return fail(code);
    }
    for (const Change& change : changed) {
        const SearchEntry& entry = *change.entry;
        const QByteArray ftitle = searchFolded(entry.title).toUtf8();
        const QByteArray fdescription = entry.description ? searchFolded(*entry.description).toUtf8() : QByteArray();
        const QByteArray fkeywords = foldedKeywords(entry.keywords).toUtf8();
        const bool searchedAlike = change.old && change.old->ftitle == ftitle
            && change.old->fdescription == fdescription && change.old->fkeywords == fkeywords;
        if (change.old && !searchedAlike && (code = takeOut(*change.old)) != SQLITE_OK)
            return fail(code);
        Statement& write = change.old ? replace : insert;
        write.bind(1, entry.title);
        write.bind(2, entry.description);
        write.bind(3, dueText(entry));
        write.bind(4, encodeKeywords(entry.keywords));
        write.bind(5, ftitle);
        write.bind(6, fdescription);
        write.bind(7, fkeywords);
        if (change.old)
            sqlite3_bind_int64(write.get(), 8, change.old->rowid);
        else
            write.bind(8, entry.id);
        if ((code = run(write)) != SQLITE_OK)
            return fail(code);
        if (searchedAlike)
            continue;
        sqlite3_bind_int64(index.get(), 1, change.old ? change.old->rowid : sqlite3_last_insert_rowid(m_db));
        index.bind(2, ftitle);
        index.bind(3, fdescription);
        index.bind(4, fkeywords);
        if ((code = run(index)) != SQLITE_OK)
            return fail(code);
    }
    code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    return code == SQLITE_OK ? code : fail(code);
}

SearchIndexReader::SearchIndexReader(QString path)
    : m_path(std::move(path))
{
}

SearchIndexReader::~SearchIndexReader()
{
    close();
}

void SearchIndexReader::close()
{
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QString SearchIndexReader::failure(int code)
{
    // The next search opens the file again: the writer may have replaced it by then.
    close();
    if (isDamage(code))
        return kDamaged;
    return QStringLiteral("The search index cannot be read (%1); Zembra rebuilds it the next time it indexes the "
                          "vault.")
        .arg(QString::fromUtf8(sqlite3_errstr(code)));
}

Expected<sqlite3*, QString> SearchIndexReader::connection()
{
    struct stat st { };
    if (::stat(nativePath(m_path).constData(), &st) != 0) {
        close();
        return static_cast<sqlite3*>(nullptr);
    }
    if (m_db && quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode)
        return m_db;
    close();
    if (!S_ISREG(st.st_mode))
        return unexpected(failure(SQLITE_CANTOPEN));
    // Read and write, never create: a reader of a WAL database may have to make its -shm file. query_only keeps
    // it from changing a row.
    int code = sqlite3_open_v2(nativePath(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        code = sqlite3_exec(m_db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    }
    if (code != SQLITE_OK)
        return unexpected(failure(code));
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    return m_db;
}

namespace {

// Runs `statement` (parameters bound) to its end, appending its rows.
int collect(Statement& statement, QList<SearchEntry>& out)
{
    for (;;) {
        const int step = statement.step();
        if (step == SQLITE_DONE)
            return SQLITE_OK;
        if (step != SQLITE_ROW)
            return step;
        out.append(rowEntry(statement.get()));
    }
}

// The schema version of the open database: 0 while the writer has not made its tables yet.
int schemaVersion(sqlite3* db, int& code)
{
    Statement statement(db, "PRAGMA user_version");
    code = statement.code();
    if (!statement.ok())
        return -1;
    if (statement.step() != SQLITE_ROW) {
        code = statement.code();
        return -1;
    }
    return sqlite3_column_int(statement.get(), 0);
}

} // namespace

Expected<sqlite3*, QString> SearchIndexReader::readableTables()
{
    const auto db = connection();
    if (!db || !*db)
        return db;
    int code = SQLITE_OK;
    const int version = schemaVersion(*db, code);
    if (code != SQLITE_OK)
        return unexpected(failure(code));
    if (version == 0)
        return static_cast<sqlite3*>(nullptr);
    if (version != kSchemaVersion)
        return unexpected(failure(SQLITE_NOTADB));
    return db;
}

Expected<QList<SearchEntry>, QString> SearchIndexReader::find(const QStringList& terms)
{
    const CandidateQuery query = candidateQuery(terms);
    if (query.parameters.isEmpty())
        return QList<SearchEntry> {};
    const auto db = readableTables();
    if (!db)
        return unexpected(db.error());
    if (!*db)
        return QList<SearchEntry> {};
    Statement statement(*db, query.sql.constData());
    if (!statement.ok())
        return unexpected(failure(statement.code()));
    for (qsizetype i = 0; i < query.parameters.size(); ++i)
        statement.bind(int(i + 1), query.parameters[i]);
    QList<SearchEntry> candidates;
    const int code = collect(statement, candidates);
    if (code != SQLITE_OK)
        return unexpected(failure(code));
    return keepMatches(std::move(candidates), terms);
}

Expected<QList<SearchEntry>, QString> SearchIndexReader::entries(const QStringList& ids)
{
    if (ids.isEmpty())
        return QList<SearchEntry> {};
    const auto db = readableTables();
    if (!db)
        return unexpected(db.error());
    if (!*db)
        return QList<SearchEntry> {};
    int code = SQLITE_OK;
    Statement statement(*db, "SELECT id, title, description, due, keywords FROM entries WHERE id = ?1");
    if (!statement.ok())
        return unexpected(failure(statement.code()));
    QList<SearchEntry> found;
    sqlite3_exec(*db, "BEGIN", nullptr, nullptr, nullptr);
    for (const QString& id : ids) {
        statement.bind(1, id);
        code = collect(statement, found);
        statement.reset();
        if (code != SQLITE_OK) {
            sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
            return unexpected(failure(code));
        }
    }
    sqlite3_exec(*db, "COMMIT", nullptr, nullptr, nullptr);
    return found;
}

Expected<QList<SearchEntry>, QString> SearchIndexReader::all()
{
    const auto db = readableTables();
    if (!db)
        return unexpected(db.error());
    if (!*db)
        return QList<SearchEntry> {};
    int code = SQLITE_OK;
    Statement statement(*db, kColumns);
    if (!statement.ok())
        return unexpected(failure(statement.code()));
    QList<SearchEntry> found;
    code = collect(statement, found);
    if (code != SQLITE_OK)
        return unexpected(failure(code));
    return found;
}

QString searchFolded(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            folded += QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, text[++i].unicode());
        const char32_t lower = QChar::toCaseFolded(code);
        if (QChar::requiresSurrogates(lower)) {
            folded += QChar(QChar::highSurrogate(lower));
            folded += QChar(QChar::lowSurrogate(lower));
        } else {
            folded += QChar(char16_t(lower));
        }
    }
    return folded;
}

namespace {

// The terms with their blanks trimmed, blank ones left out.
QStringList trimmedTerms(const QStringList& terms)
{
    QStringList wanted;
    for (const QString& term : terms) {
        const QString trimmed = term.trimmed();
        if (!trimmed.isEmpty())
            wanted.append(trimmed);
    }
    return wanted;
}

// `entries` without those missing a term, sorted by title, then id.
QList<SearchEntry> keepMatches(QList<SearchEntry> entries, const QStringList& terms)
{
    const QStringList wanted = trimmedTerms(terms);
    if (wanted.isEmpty())
        return {};
    entries.removeIf([&](const SearchEntry& entry) {
        return !std::all_of(
            wanted.cbegin(), wanted.cend(), [&](const QString& term) { return containsTerm(entry, term); });
    });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    // One sort key per title, case folded (not every collation backend ignores case in its keys): a search may
    // find thousands.
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.emplace_back(collator.sortKey(entries[i].title.toCaseFolded()), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : entries[a.second].id < entries[b.second].id;
    });
    QList<SearchEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.append(std::move(entries[key.second]));
    return sorted;
}

} // namespace

QList<SearchEntry> findSearchEntries(const QList<SearchEntry>& entries, const QStringList& terms)
{
    return keepMatches(entries, terms);
}

} // namespace zembra
