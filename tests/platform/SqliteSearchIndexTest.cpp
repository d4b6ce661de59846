/*
 * Tests the SQLite search index through its writer, its reader and its static read, mostly against
 * real files in a temporary vault. Entries go in through indexEntries or update, and are then
 * compared with what read finds on disk or with what a SearchIndexReader returns. Searches are
 * also held against findSearchEntries, which works on plain lists and so serves as the reference
 * for the database's answers. Further tests cover file permissions, skipped writes, damaged files
 * and a reader that outlives the file it opened.
 */
#include "platform/SqliteSearchIndex.h"
#include "support/TempVault.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace zembra;
using zembra::test::TempVault;

namespace {

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask 07777
// drops the file type but keeps the setuid, setgid and sticky bits, so comparing with 0600 rules
// those out too. A missing file fails the expectation and yields 0.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// What a write to a file changes: its inode, size and modification time.
struct Stamp {
    quint64 inode = 0;
    // -1 marks a file that could not be read by stat; 0 would be mistaken for an existing empty
    // file.
    qint64 size = -1;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
};

// A file that is absent gives the default Stamp, so two absent files compare equal. A test that
// wants to prove "not written" must therefore first check that the file exists.
Stamp stampOf(const QString& path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return Stamp { quint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec) };
}

// Sets the umask for a scope and puts the old one back in the destructor, which also runs when an
// ASSERT leaves the test early. The umask belongs to the whole process, so a forgotten one would
// change the files of later tests.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask)
        : m_old(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_old); }

private:
    mode_t m_old;
};

// The parameters are ordered by how often tests need them, not as SearchEntry has them: keywords
// come before due here, but due before keywords in the initializer. A description of nullopt means
// none, while QString() gives one that is present and empty.
SearchEntry entry(const QString& id, const QString& title, std::optional<QString> description = std::nullopt,
    QStringList keywords = {}, std::optional<QDate> due = std::nullopt)
{
    return SearchEntry { id, title, std::move(description), due, std::move(keywords) };
}

// Makes comparisons independent of list order. If an id occurs twice the later entry wins, and
// keys() comes out sorted by id, which the tests rely on when they compare it with a literal list.
QMap<QString, SearchEntry> byId(const QList<SearchEntry>& entries)
{
    QMap<QString, SearchEntry> map;
    for (const SearchEntry& e : entries)
        map.insert(e.id, e);
    return map;
}

// Reads the file apart from the writer under test, so it shows what was really stored. A read
// error fails the expectation and gives an empty map, which lets the calling test carry on; a
// missing file is no error and is empty as well.
QMap<QString, SearchEntry> onDisk(const QString& path)
{
    const auto entries = SqliteSearchIndex::read(path);
    EXPECT_TRUE(entries.hasValue()) << (entries ? std::string() : entries.error().toStdString());
    return entries ? byId(*entries) : QMap<QString, SearchEntry> {};
}

QStringList idsOf(const QList<SearchEntry>& entries)
{
    QStringList ids;
    for (const SearchEntry& e : entries)
        ids.append(e.id);
    return ids;
}

// The order matters: ANoteUpdateWritesOnlyWhatChanged takes position 1 as the -wal file. SQLite
// keeps recent writes there until a checkpoint, so stamping the main file alone could miss a
// change.
QStringList indexFiles(const QString& path)
{
    return { path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm") };
}

const QString kDamaged
    = QStringLiteral("The search index is damaged; Zembra rebuilds it the next time it indexes the vault.");

TEST(SqliteSearchIndex, KeepsEveryCharacterOfTheEntries)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("data/SearchIndex.sqlite"));
    // Picks values that a careless encoding would merge or cut. B2 has no description while C3 has
    // an empty one; E5 has one empty keyword, which differs from having none. D4 holds a real line
    // break in one keyword and a backslash followed by n in another, so escaping has to tell them
    // apart, and its commas and brackets must not split the list. The U+FEFF marks must not be
    // dropped as byte order marks.
    const QList<SearchEntry> entries {
        entry(QStringLiteral("A1"), QStringLiteral("Quote \" and back\\slash, 'single' %_*"),
            QStringLiteral("Plans \u2014 Work"), { QStringLiteral("work"), QStringLiteral("home/errands") },
            QDate(2024, 5, 6)),
        entry(QStringLiteral("B2"), QStringLiteral("\uFEFFmark, tab\there, bell\x07, \U0001F600 emoji")),
        entry(QStringLiteral("C3"), QString(), QString()),
        entry(QStringLiteral("D4"), QStringLiteral("Keywords with commas"), std::nullopt,
            { QStringLiteral("a,b"), QStringLiteral("[\"x\"]"), QString(), QStringLiteral("\uFEFFmarked"),
                QStringLiteral("back\\slash\nbreak"), QStringLiteral("\\n"), QStringLiteral("\\") }),
        entry(QStringLiteral("E5"), QStringLiteral("One empty keyword"), std::nullopt, { QString() }),
    };
    SqliteSearchIndex index(path);
    index.indexEntries(entries);
    EXPECT_EQ(onDisk(path), byId(entries));
}

TEST(SqliteSearchIndex, ChangesReplaceDeleteAndClearDeletesTheFiles)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    SqliteSearchIndex index(path);
    index.indexEntries(
        { entry(QStringLiteral("a"), QStringLiteral("One")), entry(QStringLiteral("b"), QStringLiteral("Two")) });
    // Removal comes before insertion: b is in both lists and survives with its new title, a is
    // only removed, and the id that was never stored is ignored. The result is b and c.
    index.update({ QStringLiteral("a"), QStringLiteral("unknown"), QStringLiteral("b") },
        { entry(QStringLiteral("b"), QStringLiteral("Two again")),
            entry(QStringLiteral("c"), QStringLiteral("Three")) });
    EXPECT_EQ(onDisk(path).keys(), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(onDisk(path).value(QStringLiteral("b")).title, QStringLiteral("Two again"));
    // The trigram index follows the replaced row.
    SearchIndexReader reader(path);
    // Asks the reader, not the rows, because a stale trigram index would still pass the
    // comparisons made by onDisk.
    EXPECT_EQ(idsOf(reader.find({ QStringLiteral("again") }).value()), QStringList { QStringLiteral("b") });
    index.deleteEntries({ QStringLiteral("c") });
    EXPECT_EQ(onDisk(path).keys(), QStringList { QStringLiteral("b") });
    EXPECT_TRUE(reader.find({ QStringLiteral("three") }).value().isEmpty());

    // The reader has the database open at this point. It must notice that the files are gone and
    // answer with nothing instead of serving the deleted rows through its old handle.
    index.deleteAll();
    for (const QString& file : indexFiles(path))
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(onDisk(path).isEmpty());
    EXPECT_TRUE(reader.find({ QStringLiteral("two") }).value().isEmpty());

    // The next change makes the file again; a second writer (the next run) starts from what it holds.
    index.indexEntries({ entry(QStringLiteral("d"), QStringLiteral("Four")) });
    EXPECT_EQ(idsOf(reader.find({ QStringLiteral("four") }).value()), QStringList { QStringLiteral("d") });
    // Opened while the first writer still exists. It must add e to the stored d; a writer that
    // began with an empty file would leave only e.
    SqliteSearchIndex next(path);
    next.indexEntries({ entry(QStringLiteral("e"), QStringLiteral("Five")) });
    EXPECT_EQ(onDisk(path).keys(), (QStringList { QStringLiteral("d"), QStringLiteral("e") }));
}

// Compares file stamps around an update to show that unchanged entries cause no write at all, then
// makes small changes and checks that these do get written.
TEST(SqliteSearchIndex, ANoteUpdateWritesOnlyWhatChanged)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    SqliteSearchIndex index(path);
    // Two notes: n1 with tasks 1a and 1b, n2 with task 2a.
    const QList<SearchEntry> first { entry(QStringLiteral("1a"), QStringLiteral("Call Ann"), QStringLiteral("Calls"),
                                         { QStringLiteral("phone") }, QDate(2024, 5, 6)),
        entry(QStringLiteral("1b"), QStringLiteral("Email Bob"), QStringLiteral("Calls")) };
    const QList<SearchEntry> second { entry(QStringLiteral("2a"), QStringLiteral("Buy milk")) };
    index.indexEntries(first + second);
    const QStringList n1 { QStringLiteral("1a"), QStringLiteral("1b") };

    // The pass after an edit of n1 that changed none of its tasks: its ids out, the same entries in.
    QList<Stamp> before;
    for (const QString& file : indexFiles(path))
        before.append(stampOf(file));
    // Without this, a missing -wal file would give the same default stamp before and after, and
    // the comparison below would prove nothing.
    ASSERT_NE(before[1].size, -1) << "the writer keeps its -wal file while open";
    // The ids are listed as removed and come back with equal entries. Deleting and inserting them
    // blindly would append to the -wal file and change its stamp, so the writer has to compare
    // with the stored rows first.
    index.update(n1, first);
    QList<Stamp> after;
    for (const QString& file : indexFiles(path))
        after.append(stampOf(file));
    EXPECT_EQ(after, before);

    // One task of n1 renamed and one closed: n2 stays as it was.
    index.update(n1,
        { entry(QStringLiteral("1a"), QStringLiteral("Call Ann back"), QStringLiteral("Calls"),
            { QStringLiteral("phone") }, QDate(2024, 5, 6)) });
    const QMap<QString, SearchEntry> stored = onDisk(path);
    // 1b was listed in n1 but did not come back, so it is gone; 1a came back renamed; 2a was not
    // listed at all and stays.
    EXPECT_EQ(stored.keys(), (QStringList { QStringLiteral("1a"), QStringLiteral("2a") }));
    EXPECT_EQ(stored.value(QStringLiteral("1a")).title, QStringLiteral("Call Ann back"));
    EXPECT_EQ(stored.value(QStringLiteral("2a")), second[0]);
    // The counterpart of the equality above: a real change does show up in the stamp, so the
    // earlier match was not a blind spot of the method.
    EXPECT_NE(stampOf(path + QStringLiteral("-wal")), after[1]);

    // A due date alone changed is a change too.
    index.update(n1,
        { entry(QStringLiteral("1a"), QStringLiteral("Call Ann back"), QStringLiteral("Calls"),
            { QStringLiteral("phone") }, QDate(2024, 5, 7)) });
    // The title, description and keywords are those already stored, so a comparison limited to
    // searchable text would wrongly skip this write.
    EXPECT_EQ(onDisk(path).value(QStringLiteral("1a")).dueDate, QDate(2024, 5, 7));
}

// The database's own check of its trigram index against the rows: SQLITE_OK when they agree.
int trigramIndexCheck(const QString& path)
{
    sqlite3* db = nullptr;
    // FTS5 takes its commands as INSERT statements, so the check needs a read-write connection
    // even though it stores no entry. Without the create flag a missing file gives an error code
    // instead of a new empty database.
    int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (code == SQLITE_OK) {
        // The rank of 1 makes FTS5 compare the index with the content table as well; otherwise,
        // for an external content table, it would only check the index's own structure.
        code = sqlite3_exec(
            db, "INSERT INTO entries_fts(entries_fts, rank) VALUES ('integrity-check', 1)", nullptr, nullptr, nullptr);
    }
    // SQLite usually hands out a handle even when opening fails, so it is closed on both paths;
    // closing a null handle does nothing.
    sqlite3_close_v2(db);
    return code;
}

// Plays a series of updates against both the database and a plain map, and compares the two after
// each round. The rounds build on each other, so their order matters: the stored ids go from a, b,
// c to a, b, c, d, stay so in the third round, shrink to b, d and end as a, b, d.
TEST(SqliteSearchIndex, TheTrigramIndexFollowsEveryChange)
{
    struct Round {
        const char* name;
        QStringList removed;
        QList<SearchEntry> added;
    };
    const Round rounds[] = {
        { "first pass", {},
            { entry(QStringLiteral("a"), QStringLiteral("Alpha plans"), QStringLiteral("Work"),
                  { QStringLiteral("tea") }),
                entry(QStringLiteral("b"), QStringLiteral("Beta plans")),
                entry(QStringLiteral("c"), QStringLiteral("Gamma"), std::nullopt, { QStringLiteral("plans") }) } },
        { "a title and a keyword changed, a task added", { QStringLiteral("a"), QStringLiteral("b") },
            { entry(QStringLiteral("a"), QStringLiteral("Alpha done"), QStringLiteral("Work"),
                  { QStringLiteral("coffee") }),
                entry(QStringLiteral("b"), QStringLiteral("Beta plans")),
                entry(QStringLiteral("d"), QStringLiteral("Delta plans"), QStringLiteral("Home")) } },
        { "only the case and the due date changed", { QStringLiteral("b"), QStringLiteral("d") },
            { entry(QStringLiteral("b"), QStringLiteral("BETA PLANS")),
                entry(QStringLiteral("d"), QStringLiteral("Delta plans"), QStringLiteral("Home"), {},
                    QDate(2025, 1, 2)) } },
        { "tasks closed, one moved to another note", { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") },
            { entry(QStringLiteral("b"), QStringLiteral("Beta plans"), QStringLiteral("Elsewhere")) } },
        { "a closed task opened again", {}, { entry(QStringLiteral("a"), QStringLiteral("Alpha plans again")) } },
    };
    // Chosen so that hits come and go between rounds. "tea" is found only in the first, because
    // a's keyword then becomes "coffee"; "where" appears in the fourth, inside "Elsewhere";
    // "gamma" disappears there together with c.
    const QStringList words { QStringLiteral("plans"), QStringLiteral("alpha"), QStringLiteral("tea"),
        QStringLiteral("coffee"), QStringLiteral("home"), QStringLiteral("where"), QStringLiteral("gamma") };
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    SqliteSearchIndex index(path);
    // Created before the file exists and kept for all rounds, so it also has to pick up each
    // update made by the writer.
    SearchIndexReader reader(path);
    QMap<QString, SearchEntry> model;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        index.update(round.removed, round.added);
        // Mirrors update: removals first, then insertions. The other way round would lose entries
        // that are in both lists.
        for (const QString& id : round.removed)
            model.remove(id);
        for (const SearchEntry& e : round.added)
            model.insert(e.id, e);
        EXPECT_EQ(onDisk(path), model);
        // Catches index rows left behind or missing even when none of the searched words would
        // reveal them.
        EXPECT_EQ(trigramIndexCheck(path), SQLITE_OK);
        for (const QString& word : words) {
            SCOPED_TRACE(word.toStdString());
            // Compares whole lists, so the order of the hits has to agree with the matcher as well
            // as their content.
            EXPECT_EQ(reader.find({ word }).value(), findSearchEntries(model.values(), { word }));
        }
    }
}

TEST(SqliteSearchIndex, FilesAreTheUsersAloneEvenWithoutUmask)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("data/SearchIndex.sqlite"));
    // With a umask of 0 nothing is masked off, so a mode of 0600 can only come from the code that
    // makes the files. Declared before the index so that it covers every file created here.
    const UmaskScope open(0);
    SqliteSearchIndex index(path);
    index.indexEntries(
        { entry(QStringLiteral("a"), QStringLiteral("Secret title"), std::nullopt, { QStringLiteral("private") }) });
    // A reader of its own makes no file wider either.
    SearchIndexReader reader(path);
    EXPECT_EQ(reader.find({ QStringLiteral("secret") }).value().size(), 1);
    // The writer and reader are still open, which keeps the -wal and -shm files in place; modeOf
    // fails if one of the three is missing.
    for (const QString& file : indexFiles(path))
        EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();

    // A file another program left with wider bits is narrowed when the next writer opens it.
    SqliteSearchIndex other(temp.filePath(QStringLiteral("other.sqlite")));
    other.indexEntries({ entry(QStringLiteral("b"), QStringLiteral("Other")) });
    // 0644 lets the group and others read. The first writer is still open, and the mode is checked
    // only after the second one has written.
    ASSERT_EQ(::chmod(QFile::encodeName(temp.filePath(QStringLiteral("other.sqlite"))).constData(), 0644), 0);
    SqliteSearchIndex reopened(temp.filePath(QStringLiteral("other.sqlite")));
    reopened.indexEntries({ entry(QStringLiteral("c"), QStringLiteral("More")) });
    EXPECT_EQ(modeOf(temp.filePath(QStringLiteral("other.sqlite"))), mode_t(0600));
}

TEST(SqliteSearchIndex, TheOldJsonIndexIsDeletedByTheFirstClearOrUpdate)
{
    TempVault temp;
    const QString json = temp.write(QStringLiteral("SearchIndex.json"), QByteArrayLiteral("{\"version\":1}"));
    SqliteSearchIndex updated(temp.filePath(QStringLiteral("SearchIndex.sqlite")), json);
    // Creating the writer must not touch the old file; only the first change or clear may.
    EXPECT_TRUE(QFile::exists(json));
    updated.indexEntries({ entry(QStringLiteral("a"), QStringLiteral("One")) });
    EXPECT_FALSE(QFile::exists(json));

    // With indexing off the app only ever clears.
    temp.write(QStringLiteral("SearchIndex.json"), QByteArrayLiteral("{\"version\":1}"));
    // A second writer is needed because the first has already dealt with the old file, and this
    // one has to meet it through deleteAll alone.
    SqliteSearchIndex cleared(temp.filePath(QStringLiteral("SearchIndex.sqlite")), json);
    cleared.deleteAll();
    EXPECT_FALSE(QFile::exists(json));
}

// Feeds damaged files to the reader and the writer. Reading must report the fixed sentence
// kDamaged and leave the damage alone, while the writer replaces the file on its next change,
// after which the same reader works again.
TEST(SqliteSearchIndex, ADamagedFileIsOneSentenceAndTheWriterRebuildsIt)
{
    // The explicit length of 16 keeps the terminating zero, which is part of SQLite's file
    // signature. With 4080 more bytes the file is 4096 long: it passes for a database at first
    // sight and fails only when the rest is read.
    QByteArray corrupt("SQLite format 3", 16);
    corrupt += QByteArray(4080, '\xA5');
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // The binary row also gives its length, since a zero byte in the middle would otherwise end
    // the array after two bytes.
    const Row rows[] = {
        { "text", QByteArrayLiteral("{\"version\":1,\"entries\":{\"a\":") },
        { "binary", QByteArray("\xff\xfe\x00\x01", 4) },
        { "an SQLite header over garbage", corrupt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempVault temp;
        const QString path = temp.write(QStringLiteral("SearchIndex.sqlite"), row.bytes);
        SearchIndexReader reader(path);
        const auto found = reader.find({ QStringLiteral("new") });
        // An ASSERT, because the next line takes the error, which exists only if there is no
        // value.
        ASSERT_FALSE(found.hasValue());
        EXPECT_EQ(found.error(), kDamaged);
        EXPECT_EQ(reader.entries({ QStringLiteral("n") }).error(), kDamaged);
        EXPECT_EQ(SqliteSearchIndex::read(path).error(), kDamaged);

        // An incremental update starts afresh; the full pass that follows a clear has it all again.
        SqliteSearchIndex index(path);
        index.indexEntries({ entry(QStringLiteral("n"), QStringLiteral("New")) });
        // This reader reported the damage a moment ago; it must not hold on to that failure or to
        // the old file.
        EXPECT_EQ(idsOf(reader.find({ QStringLiteral("new") }).value()), QStringList { QStringLiteral("n") });
        index.deleteAll();
        index.indexEntries(
            { entry(QStringLiteral("n"), QStringLiteral("New")), entry(QStringLiteral("o"), QStringLiteral("Newer")) });
        EXPECT_EQ(idsOf(reader.find({ QStringLiteral("new") }).value()),
            (QStringList { QStringLiteral("n"), QStringLiteral("o") }));
    }

    // Damaged under an open writer: its next update notices and starts afresh.
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    SqliteSearchIndex index(path);
    index.indexEntries({ entry(QStringLiteral("a"), QStringLiteral("One")) });
    // Clearing first lets the garbage be written as a new file while the writer object lives on,
    // so whatever it remembers of the old database no longer fits what is at the path.
    index.deleteAll();
    temp.write(QStringLiteral("SearchIndex.sqlite"), corrupt);
    index.indexEntries({ entry(QStringLiteral("b"), QStringLiteral("Two")) });
    EXPECT_EQ(onDisk(path).keys(), QStringList { QStringLiteral("b") });

    // A missing index counts as empty, not as damaged. A folder at the path is a third case: it
    // exists but cannot be opened, and gets a sentence of its own whose part in brackets may vary,
    // hence the comparison of the start only.
    EXPECT_TRUE(SqliteSearchIndex::read(temp.filePath(QStringLiteral("missing.sqlite"))).value().isEmpty());
    temp.mkdir(QStringLiteral("folder.sqlite"));
    const auto folder = SqliteSearchIndex::read(temp.filePath(QStringLiteral("folder.sqlite")));
    ASSERT_FALSE(folder.hasValue());
    EXPECT_TRUE(folder.error().startsWith(QStringLiteral("The search index cannot be read (")));
}

// The entries the matcher table searches.
QList<SearchEntry> matcherEntries()
{
    // The entries overlap on purpose. "Work" is in the description of 1 but a keyword of 4, which
    // separates a plain term from one with #. "milk" is a word in 2 and 10 but only part of one in
    // 6. The keywords of 11 are split so that a term spanning both can be tried.
    return {
        entry(QStringLiteral("1"), QStringLiteral("Call Ann"), QStringLiteral("Calls \u2014 Work"),
            { QStringLiteral("phone") }),
        entry(QStringLiteral("2"), QStringLiteral("buy milk"), std::nullopt, { QStringLiteral("errands/shop") }),
        entry(QStringLiteral("3"), QStringLiteral("Alpha report"), QStringLiteral("Reports")),
        entry(QStringLiteral("4"), QStringLiteral("alpha draft"), std::nullopt, { QStringLiteral("Work") }),
        entry(QStringLiteral("5"), QStringLiteral("\u00c9t\u00e9 plans")),
        entry(QStringLiteral("6"), QStringLiteral("Bake with BUTTERMILK"), QStringLiteral("Kitchen")),
        entry(QStringLiteral("7"),
            QStringLiteral("\u041a\u0443\u043f\u0438\u0442\u044c \u041c\u041e\u041b\u041e\u041a\u041e"),
            QStringLiteral("\u041f\u043e\u043a\u0443\u043f\u043a\u0438")), // Купить МОЛОКО, Покупки
        entry(QStringLiteral("8"),
            QStringLiteral("\u03a3\u039f\u03a6\u039f\u03a3 \u03bb\u03cc\u03b3\u03bf\u03c2")), // ΣΟΦΟΣ λόγος
        entry(QStringLiteral("9"), QStringLiteral("\u725b\u4e73\u3092\u8cb7\u3046"), std::nullopt,
            { QStringLiteral("\u8cb7\u3044\u7269") }), // 牛乳を買う, #買い物
        entry(QStringLiteral("10"), QStringLiteral("Milk \U0001F95B run \U0001F6D2"), std::nullopt,
            { QStringLiteral("\U0001F600happy") }),
        entry(QStringLiteral("11"), QStringLiteral("Quotes \"x\" 'y' 100% a_b *"), std::nullopt,
            { QStringLiteral("ab"), QStringLiteral("cd") }),
        entry(QStringLiteral("12"), QStringLiteral("Stra\u00dfe \u0130stanbul \U00010428ord")), // Straße İstanbul 𐐨ord
    };
}

// Runs one table of terms through the matcher and the database. Every term of a row has to match,
// in the title, description or keywords, or in the keywords alone if it begins with #.
TEST(SqliteSearchIndex, FindsWhatTheMatcherFinds)
{
    struct Row {
        QStringList terms;
        // In the order expected, which follows the title without regard to case: "milk" gives 6
        // (Bake), 2 (buy), 10 (Milk).
        QStringList ids;
    };
    // Entry 12 has the lower case form. Each form takes two UTF-16 units, so folding unit by unit
    // would not bring them together; the whole character has to be folded.
    const QString deseret = QStringLiteral("\U00010400ORD"); // 𐐀ORD: a letter outside the BMP, upper case
    // Terms shorter than three characters have rows of their own because a trigram index holds
    // nothing that short, so they need another way to the same answer. "al" with "report" mixes
    // both kinds. Terms made only of blanks, a lone # and an empty list find nothing rather than
    // everything. "b\ncd" would match if keywords were joined by line breaks and searched as one
    // text.
    const Row rows[] = {
        { { QStringLiteral("ann") }, { QStringLiteral("1") } },
        { { QStringLiteral("WORK") }, { QStringLiteral("4"), QStringLiteral("1") } },
        { { QStringLiteral("#work") }, { QStringLiteral("4") } },
        { { QStringLiteral("shop") }, { QStringLiteral("2") } },
        { { QStringLiteral("#errands/shop") }, { QStringLiteral("2") } },
        { { QStringLiteral("reports") }, { QStringLiteral("3") } },
        { { QStringLiteral("alpha") }, { QStringLiteral("4"), QStringLiteral("3") } },
        { { QStringLiteral("alpha"), QStringLiteral("work") }, { QStringLiteral("4") } },
        { { QStringLiteral("  milk  ") }, { QStringLiteral("6"), QStringLiteral("2"), QStringLiteral("10") } },
        { { QStringLiteral("buy milk") }, { QStringLiteral("2") } },
        { { QStringLiteral("Milk"), QStringLiteral("butter") }, { QStringLiteral("6") } },
        { { QStringLiteral("\u00e9t\u00e9") }, { QStringLiteral("5") } },
        { { QStringLiteral("\u00c9T\u00c9") }, { QStringLiteral("5") } },
        // Cyrillic, Greek (final sigma and capital sigma fold alike), Japanese.
        { { QStringLiteral("\u043c\u043e\u043b\u043e\u043a\u043e") }, { QStringLiteral("7") } }, // молоко
        { { QStringLiteral("\u041f\u041e\u041a\u0423\u041f") }, { QStringLiteral("7") } }, // ПОКУП
        { { QStringLiteral("\u03c3\u03bf\u03c6\u03bf\u03c2") }, { QStringLiteral("8") } }, // σοφος
        { { QStringLiteral("\u039b\u038c\u0393\u039f\u03a3") }, { QStringLiteral("8") } }, // ΛΌΓΟΣ
        { { QStringLiteral("\u725b\u4e73\u3092") }, { QStringLiteral("9") } }, // 牛乳を
        { { QStringLiteral("\u8cb7") }, { QStringLiteral("9") } }, // 買
        { { QStringLiteral("#\u8cb7\u3044") }, { QStringLiteral("9") } }, // #買い
        // Emoji: one or two characters, each two UTF-16 units; next to words.
        { { QStringLiteral("\U0001F95B") }, { QStringLiteral("10") } },
        { { QStringLiteral("run \U0001F6D2") }, { QStringLiteral("10") } },
        { { QStringLiteral("\U0001F600H") }, { QStringLiteral("10") } },
        { { QStringLiteral("#\U0001F600") }, { QStringLiteral("10") } },
        // Terms of one and two characters.
        { { QStringLiteral("k") },
            { QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("2"), QStringLiteral("1"),
                QStringLiteral("10") } },
        { { QStringLiteral("AL") }, { QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("1") } },
        { { QStringLiteral("\u00e9") }, { QStringLiteral("5") } },
        { { QStringLiteral("\u041a") }, { QStringLiteral("7") } },
        { { QStringLiteral("al"), QStringLiteral("report") }, { QStringLiteral("3") } },
        { { QStringLiteral("#a") }, { QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("11") } },
        { { QStringLiteral("#ab") }, { QStringLiteral("11") } },
        // Letters whose case folds outside the simple rules, or outside the BMP.
        { { QStringLiteral("STRASSE") }, {} },
        { { QStringLiteral("stra\u00dfe") }, { QStringLiteral("12") } },
        { { deseret }, { QStringLiteral("12") } },
        // Query syntax of the database is text like any other.
        { { QStringLiteral("\"x\"") }, { QStringLiteral("11") } },
        { { QStringLiteral("'y'") }, { QStringLiteral("11") } },
        { { QStringLiteral("100%") }, { QStringLiteral("11") } },
        { { QStringLiteral("a_b") }, { QStringLiteral("11") } },
        { { QStringLiteral("%") }, { QStringLiteral("11") } },
        { { QStringLiteral("_") }, { QStringLiteral("11") } },
        { { QStringLiteral("*") }, { QStringLiteral("11") } },
        { { QStringLiteral("a*") }, {} },
        { { QStringLiteral("ann OR milk") }, {} },
        { { QStringLiteral("NEAR(call ann)") }, {} },
        { { QStringLiteral("phone:call") }, {} },
        { { QStringLiteral("\"") }, { QStringLiteral("11") } },
        // Nothing across two keywords.
        { { QStringLiteral("b\ncd") }, {} },
        { { QStringLiteral("nothing") }, {} },
        { { QStringLiteral("  "), QString() }, {} },
        { {}, {} },
        { { QStringLiteral("#") }, {} },
    };
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    const QList<SearchEntry> entries = matcherEntries();
    // The writer is a temporary and closes at the end of the statement, so the reader works on a
    // file that no writer holds open.
    SqliteSearchIndex(path).indexEntries(entries);
    SearchIndexReader reader(path);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.terms.join(u'|').toStdString());
        const QList<SearchEntry> expected = findSearchEntries(entries, row.terms);
        // Checks the table against the matcher first and the database against the matcher after,
        // so a failure shows which of the two is off.
        EXPECT_EQ(idsOf(expected), row.ids);
        const auto found = reader.find(row.terms);
        ASSERT_TRUE(found.hasValue()) << found.error().toStdString();
        EXPECT_EQ(*found, expected);
    }
}

// Follows one reader through the whole life of the file: not there yet, created, extended,
// cleared, damaged and made anew. An absent file gives an empty value, a damaged one an error.
TEST(SqliteSearchIndex, ReaderGivesEntriesByIdAndFollowsTheFile)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    SearchIndexReader reader(path);
    EXPECT_TRUE(reader.all().value().isEmpty());
    EXPECT_TRUE(reader.find({ QStringLiteral("one") }).value().isEmpty());
    SqliteSearchIndex index(path);
    index.indexEntries({ entry(QStringLiteral("a"), QStringLiteral("One")),
        entry(QStringLiteral("b"), QStringLiteral("Two"), QStringLiteral("Second")) });
    // The answer keeps the order of the ids asked for, not the stored order, and leaves out
    // unknown ones: b, gone, a gives b, a.
    EXPECT_EQ(idsOf(reader.entries({ QStringLiteral("b"), QStringLiteral("gone"), QStringLiteral("a") }).value()),
        (QStringList { QStringLiteral("b"), QStringLiteral("a") }));
    EXPECT_EQ(reader.entries({ QStringLiteral("b") }).value().constFirst().description, QStringLiteral("Second"));
    index.indexEntries({ entry(QStringLiteral("c"), QStringLiteral("Three")) });
    // indexEntries adds to what is stored, so a and b are still there beside c.
    EXPECT_EQ(reader.all().value().size(), 3);

    // Cleared, damaged, then made again: the reader opens each new file.
    index.deleteAll();
    EXPECT_TRUE(reader.all().value().isEmpty());
    temp.write(QStringLiteral("SearchIndex.sqlite"), QByteArrayLiteral("garbage"));
    EXPECT_FALSE(reader.all().hasValue());
    // Here the clear removes the garbage file, so the following change starts from nothing and the
    // reader has to open yet another file.
    index.deleteAll();
    index.indexEntries({ entry(QStringLiteral("d"), QStringLiteral("Four")) });
    EXPECT_EQ(idsOf(reader.find({ QStringLiteral("four") }).value()), QStringList { QStringLiteral("d") });
}

} // namespace
