/*
 * Checks the search index that is kept as one JSON file, from writing and reading it to searching
 * its entries. Most tests change the index through a FileSearchIndex and then load the file
 * afresh, so they see what a later run would find and not what the writer holds in memory. The
 * search itself runs on a plain list and needs no file. Damaged and missing files are covered as
 * well, for the reader and for the writer that has to carry on after them.
 */
#include "platform/FileSearchIndex.h"
#include "platform/FileSave.h"
#include "support/TempVault.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zembra;
using zembra::test::TempVault;

namespace {

// A failed lstat is recorded and gives 0, which none of the tests expects as a mode.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// Sets the umask of the whole process and restores the old one in the destructor, so a fatal
// assertion that leaves the test early cannot pass the mask on to later tests.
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

// SearchEntry takes the due date before the keywords, the reverse of the parameters here. A
// description left out is absent, which is not the same as an empty string.
SearchEntry entry(const QString& id, const QString& title, std::optional<QString> description = std::nullopt,
    QStringList keywords = {}, std::optional<QDate> due = std::nullopt)
{
    return SearchEntry { id, title, std::move(description), due, std::move(keywords) };
}

// Makes comparisons independent of the order in the file. The keys come out sorted by id, and of
// two entries with the same id the later one would win.
QMap<QString, SearchEntry> byId(const QList<SearchEntry>& entries)
{
    QMap<QString, SearchEntry> map;
    for (const SearchEntry& e : entries)
        map.insert(e.id, e);
    return map;
}

// Reads the file anew on each call. After a failed read it returns an empty map and does not touch
// the missing value; the recorded failure still fails a test that expects an empty index.
QMap<QString, SearchEntry> onDisk(const QString& path)
{
    const auto entries = FileSearchIndex::read(path);
    EXPECT_TRUE(entries.hasValue()) << (entries ? std::string() : entries.error().toStdString());
    return entries ? byId(*entries) : QMap<QString, SearchEntry> {};
}

TEST(FileSearchIndex, KeepsEveryCharacterOfTheEntries)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("data/SearchIndex.json"));
    // Covers what JSON must escape (quote, backslash, tab, bell), a leading byte order mark, and
    // an emoji that takes two UTF-16 units. C3 has a description that is present but empty, while
    // B2 has none.
    const QList<SearchEntry> entries {
        entry(QStringLiteral("A1"), QStringLiteral("Quote \" and back\\slash"), QStringLiteral("Plans \u2014 Work"),
            { QStringLiteral("work"), QStringLiteral("home/errands") }, QDate(2024, 5, 6)),
        entry(QStringLiteral("B2"), QStringLiteral("\uFEFFmark, tab\there, bell\x07, \U0001F600 emoji")),
        entry(QStringLiteral("C3"), QString(), QString()),
    };
    FileSearchIndex index(path);
    index.indexEntries(entries);
    EXPECT_EQ(onDisk(path), byId(entries));
}

TEST(FileSearchIndex, ChangesReplaceDeleteAndEmpty)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.json"));
    FileSearchIndex index(path);
    index.indexEntries(
        { entry(QStringLiteral("a"), QStringLiteral("One")), entry(QStringLiteral("b"), QStringLiteral("Two")) });
    // The first list deletes and the second adds or replaces. From a and b, a goes, the id
    // "unknown" is ignored, b gets its new title and c is added, which leaves b and c.
    index.update({ QStringLiteral("a"), QStringLiteral("unknown") },
        { entry(QStringLiteral("b"), QStringLiteral("Two again")),
            entry(QStringLiteral("c"), QStringLiteral("Three")) });
    EXPECT_EQ(onDisk(path).keys(), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
    EXPECT_EQ(onDisk(path).value(QStringLiteral("b")).title, QStringLiteral("Two again"));
    index.deleteEntries({ QStringLiteral("c") });
    EXPECT_EQ(onDisk(path).keys(), QStringList { QStringLiteral("b") });
    index.deleteAll();
    // Deleting everything leaves a readable index without entries, not a missing file.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(onDisk(path).isEmpty());

    // A second writer (the next run) starts from what the file holds.
    index.indexEntries({ entry(QStringLiteral("d"), QStringLiteral("Four")) });
    // A writer that began empty would save only e and lose d.
    FileSearchIndex next(path);
    next.indexEntries({ entry(QStringLiteral("e"), QStringLiteral("Five")) });
    EXPECT_EQ(onDisk(path).keys(), (QStringList { QStringLiteral("d"), QStringLiteral("e") }));
}

TEST(FileSearchIndex, FileAndTemporaryFileAreTheUsersAloneEvenWithoutUmask)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("data/SearchIndex.json"));
    // With a mask of 0 nothing is stripped from a new file's mode, so the 0600 must come from the
    // writer itself.
    const UmaskScope open(0);
    QList<mode_t> temporaryModes;
    // Looks at the temporary file just before it takes the final name, a moment the finished file
    // cannot tell anything about.
    FileSave::testing::setBeforeReplaceHook([&](const QString& tmp) { temporaryModes.append(modeOf(tmp)); });
    FileSearchIndex index(path);
    index.indexEntries(
        { entry(QStringLiteral("a"), QStringLiteral("Secret title"), std::nullopt, { QStringLiteral("private") }) });
    EXPECT_EQ(modeOf(path), mode_t(0600));
    // An existing file with wider bits is replaced by one without them.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Saves again over the file that is now 0644. Keeping the old file's permissions, as a
    // replacement without an explicit mode does, would fail the next check.
    index.deleteAll();
    FileSave::testing::setBeforeReplaceHook({});
    EXPECT_EQ(modeOf(path), mode_t(0600));
    // Two saves, by indexEntries and deleteAll, so two temporary files.
    EXPECT_EQ(temporaryModes, (QList<mode_t> { 0600, 0600 }));
}

TEST(FileSearchIndex, UnusableFilesAreOneSentenceAndTheWriterRebuildsThem)
{
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // The rows go from broken JSON through wrong outer shapes to a single bad entry, which spoils
    // the whole file. The binary row passes its length because a plain C string would end at the
    // zero byte, after two bytes.
    const Row rows[] = {
        { "not JSON", QByteArrayLiteral("{\"version\":1,\"entries\":{\"a\":") },
        { "an array", QByteArrayLiteral("[]") },
        { "another version", QByteArrayLiteral("{\"version\":2,\"entries\":{}}") },
        { "entries not an object", QByteArrayLiteral("{\"version\":1,\"entries\":[]}") },
        { "entry without title", QByteArrayLiteral("{\"version\":1,\"entries\":{\"a\":{}}}") },
        { "bad due date",
            QByteArrayLiteral("{\"version\":1,\"entries\":{\"a\":{\"title\":\"x\",\"dueDate\":\"soon\"}}}") },
        { "keyword not a string",
            QByteArrayLiteral("{\"version\":1,\"entries\":{\"a\":{\"title\":\"x\",\"keywords\":[1]}}}") },
        { "binary", QByteArray("\xff\xfe\x00\x01", 4) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempVault temp;
        const QString path = temp.write(QStringLiteral("SearchIndex.json"), row.bytes);
        const auto read = FileSearchIndex::read(path);
        ASSERT_FALSE(read.hasValue());
        EXPECT_EQ(read.error(),
            QStringLiteral("The search index is damaged; Zembra rebuilds it the next time it indexes the vault."));
        // Writing over a damaged file does not fail. The writer starts from nothing, so n is the
        // only entry afterwards.
        FileSearchIndex index(path);
        index.indexEntries({ entry(QStringLiteral("n"), QStringLiteral("New")) });
        EXPECT_EQ(onDisk(path).keys(), QStringList { QStringLiteral("n") });
    }

    TempVault temp;
    // A file that does not exist yet is an empty index, not an error.
    EXPECT_TRUE(FileSearchIndex::read(temp.filePath(QStringLiteral("missing.json"))).value().isEmpty());
    temp.mkdir(QStringLiteral("folder.json"));
    // A folder exists but cannot be read as a file, so it gets a different sentence from damaged
    // contents. Only the start is compared, not the detail in the brackets.
    const auto folder = FileSearchIndex::read(temp.filePath(QStringLiteral("folder.json")));
    ASSERT_FALSE(folder.hasValue());
    EXPECT_TRUE(folder.error().startsWith(QStringLiteral("The search index cannot be read (")));
}

TEST(FileSearchIndex, FindMatchesTitleDescriptionAndKeywordsIgnoringCase)
{
    const QList<SearchEntry> entries {
        entry(QStringLiteral("1"), QStringLiteral("Call Ann"), QStringLiteral("Calls \u2014 Work"),
            { QStringLiteral("phone") }),
        entry(QStringLiteral("2"), QStringLiteral("buy milk"), std::nullopt, { QStringLiteral("errands/shop") }),
        entry(QStringLiteral("3"), QStringLiteral("Alpha report"), QStringLiteral("Reports")),
        entry(QStringLiteral("4"), QStringLiteral("alpha draft"), std::nullopt, { QStringLiteral("Work") }),
        entry(QStringLiteral("5"), QStringLiteral("\u00c9t\u00e9 plans")),
    };
    struct Row {
        QStringList terms;
        QStringList ids;
    };
    // "WORK" finds 4 by its keyword and 1 by its description, while "#work" looks at keywords only
    // and finds just 4. Several terms must all match: "alpha" gives 4 and 3, and adding "work"
    // leaves 4. Results are ordered by title without regard to case, so "alpha draft" precedes
    // "Call Ann". Blank terms, no terms and a bare "#" find nothing, not everything.
    const Row rows[] = {
        { { QStringLiteral("ann") }, { QStringLiteral("1") } },
        { { QStringLiteral("WORK") }, { QStringLiteral("4"), QStringLiteral("1") } },
        { { QStringLiteral("#work") }, { QStringLiteral("4") } },
        { { QStringLiteral("shop") }, { QStringLiteral("2") } },
        { { QStringLiteral("#errands/shop") }, { QStringLiteral("2") } },
        { { QStringLiteral("reports") }, { QStringLiteral("3") } },
        { { QStringLiteral("alpha") }, { QStringLiteral("4"), QStringLiteral("3") } },
        { { QStringLiteral("alpha"), QStringLiteral("work") }, { QStringLiteral("4") } },
        { { QStringLiteral("  milk  ") }, { QStringLiteral("2") } },
        { { QStringLiteral("\u00e9t\u00e9") }, { QStringLiteral("5") } },
        { { QStringLiteral("nothing") }, {} },
        { { QStringLiteral("  "), QString() }, {} },
        { {}, {} },
        { { QStringLiteral("#") }, {} },
    };
    for (const Row& row : rows) {
        QStringList ids;
        for (const SearchEntry& found : findSearchEntries(entries, row.terms))
            ids.append(found.id);
        // Compares lists and not sets, so the order of the results is checked too.
        EXPECT_EQ(ids, row.ids) << row.terms.join(u'|').toStdString();
    }
}

TEST(FileSearchIndex, ReaderFollowsTheFile)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.json"));
    // Created before the file exists and kept throughout, so each later check shows whether this
    // same reader notices a change.
    SearchIndexReader reader(path);
    EXPECT_TRUE(reader.entries().value().isEmpty());
    FileSearchIndex index(path);
    index.indexEntries({ entry(QStringLiteral("a"), QStringLiteral("One")) });
    EXPECT_EQ(reader.entries().value().size(), 1);
    // The saves can fall within the same second, so a file time in whole seconds would not be
    // enough to notice this one.
    index.indexEntries({ entry(QStringLiteral("b"), QStringLiteral("Two")) });
    EXPECT_EQ(reader.entries().value().size(), 2);
    temp.write(QStringLiteral("SearchIndex.json"), QByteArrayLiteral("garbage"));
    // Once the file is damaged the reader reports that, and does not go on returning the two
    // entries it read before.
    EXPECT_FALSE(reader.entries().hasValue());
}

} // namespace
