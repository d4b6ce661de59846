/*
 * Checks how NoteReader turns files on disk into text or bytes, and which error it gives when it
 * refuses. The cases put real files, links and pipes into a temporary folder and read them whole,
 * by their leading part, or into memory the caller supplies. To change a file in the middle of a
 * read, a case fills g_growBy or g_truncateTo and installs a hook through a static call. That hook
 * outlives the case, so it is set before the read and cleared straight after.
 */
#include "platform/NoteReader.h"
#include "support/TempVault.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembra;

TEST(NoteReader, ReadsUtf8AndStripsExactlyOneByteOrderMark)
{
    test::TempVault vault;
    vault.write(QStringLiteral("plain.md"), "- [ ] a\n");
    vault.write(QStringLiteral("bom.md"), "\xEF\xBB\xBF- [ ] b\n");
    // Only the first mark is taken as a signature; the second is content and stays in the text as
    // U+FEFF.
    vault.write(QStringLiteral("twobom.md"), "\xEF\xBB\xBF\xEF\xBB\xBFx");

    auto plain = NoteReader::read(vault.filePath(QStringLiteral("plain.md")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, QStringLiteral("- [ ] a\n"));
    EXPECT_FALSE(plain->hadByteOrderMark);
    EXPECT_EQ(plain->size, 8);

    auto bom = NoteReader::read(vault.filePath(QStringLiteral("bom.md")));
    ASSERT_TRUE(bom);
    EXPECT_EQ(bom->text, QStringLiteral("- [ ] b\n"));
    EXPECT_TRUE(bom->hadByteOrderMark);

    auto two = NoteReader::read(vault.filePath(QStringLiteral("twobom.md")));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->text, QStringLiteral("\uFEFFx"));
}

TEST(NoteReader, RejectsInvalidUtf8)
{
    test::TempVault vault;
    // 0xE9 opens a three-byte sequence in UTF-8, but a newline follows instead of a continuation
    // byte. The read fails as a whole and puts no replacement character in the text.
    vault.write(QStringLiteral("latin1.md"), "caf\xE9\n");
    auto result = NoteReader::read(vault.filePath(QStringLiteral("latin1.md")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), NoteReadError::InvalidUtf8);
}

TEST(NoteReader, ReadsOnlyRegularFiles)
{
    test::TempVault vault;
    // Reading /dev/zero never ends, and opening a pipe for reading normally blocks until a writer
    // comes, so a reader that did not check the kind of file could hang here.
    const QString zeroLink = vault.filePath(QStringLiteral("zero.md"));
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zeroLink).constData()), 0);
    const QString fifo = vault.filePath(QStringLiteral("pipe.md"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    vault.mkdir(QStringLiteral("folder.md"));

    for (const QString& path : { zeroLink, fifo, vault.filePath(QStringLiteral("folder.md")) }) {
        auto result = NoteReader::read(path);
        ASSERT_FALSE(result) << path.toStdString();
        EXPECT_EQ(result.error(), NoteReadError::NotRegularFile) << path.toStdString();
    }
    auto missing = NoteReader::read(vault.filePath(QStringLiteral("nope.md")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), NoteReadError::NotFound);
}

TEST(NoteReader, FollowsLinksToRegularNotes)
{
    test::TempVault vault;
    vault.write(QStringLiteral("real.md"), "hello");
    const QString link = vault.filePath(QStringLiteral("link.md"));
    // A link is judged by its target: the one to /dev/zero above is refused, this one is read.
    ASSERT_EQ(::symlink(QFile::encodeName(vault.filePath(QStringLiteral("real.md"))).constData(),
                  QFile::encodeName(link).constData()),
        0);
    auto result = NoteReader::read(link);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, QStringLiteral("hello"));
}

TEST(NoteReader, ReadsTheLeadingPartOfALargeFileOnly)
{
    test::TempVault vault;
    QByteArray big = "head\n\n";
    big.append(QByteArray(4 * 1024 * 1024, 'x'));
    vault.write(QStringLiteral("big.eml"), big);
    const QString path = vault.filePath(QStringLiteral("big.eml"));

    // Stops at the first chunk in which the caller finds what it needs.
    qsizetype calls = 0;
    // Returning true from the callback ends the read. The blank line lies within the first 6
    // bytes, so one call is enough and the result stays below the 1 MiB cap.
    auto head = NoteReader::readLeading(path, 1024 * 1024, [&](QByteArrayView start) {
        ++calls;
        return start.contains("\n\n");
    });
    ASSERT_TRUE(head);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(head->startsWith("head\n\n"));
    EXPECT_LT(head->size(), 1024 * 1024);

    // Never more than the cap, and all of a short file.
    auto capped = NoteReader::readLeading(path, 100000, [](QByteArrayView) { return false; });
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 100000);
    vault.write(QStringLiteral("small.eml"), "abc");
    // An empty callback is accepted; the read then runs to the end of the file or to the cap.
    auto small = NoteReader::readLeading(vault.filePath(QStringLiteral("small.eml")), 100000, {});
    ASSERT_TRUE(small);
    EXPECT_EQ(*small, QByteArray("abc"));

    // The same file checks as every other read.
    const QString fifo = vault.filePath(QStringLiteral("pipe.eml"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto pipe = NoteReader::readLeading(fifo, 100000, {});
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), NoteReadError::NotRegularFile);
}

namespace {
// What appendWhileReading adds to the file. The hook is given the path and nothing else, so this
// has to be set before the read starts.
QByteArray g_growBy;
void appendWhileReading(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(g_growBy);
}
} // namespace

// A file that grows between the size check and the read: the bytes found past the first size are kept, up to
// the cap, and a file that passes the cap that way is refused rather than cut.
TEST(NoteReader, KeepsWhatAFileGrewByWhileReadUpToTheCap)
{
    struct Row {
        const char* name;
        qsizetype start;
        qsizetype growth;
        qint64 cap;
        bool refused;
    };
    // Sizes are in bytes, and the cap applies to the final length: 10 + 990 = 1000 fits a cap of
    // 1000, while 10 + 991 = 1001 is refused.
    const Row rows[] = {
        { "no growth", 10, 0, 1000, false },
        { "a few bytes", 10, 5, 1000, false },
        { "more than one probe", 100, 200000, 1000000, false },
        { "up to the cap exactly", 10, 990, 1000, false },
        { "one past the cap", 10, 991, 1000, true },
        { "an empty file that grows", 0, 7, 1000, false },
    };
    for (const Row& row : rows) {
        test::TempVault vault;
        QByteArray start(row.start, 'a');
        vault.write(QStringLiteral("grow.md"), start);
        g_growBy = QByteArray(row.growth, 'b');
        NoteReader::setBeforeReadHookForTesting(appendWhileReading);
        const auto bytes = NoteReader::readBytes(vault.filePath(QStringLiteral("grow.md")), nullptr,
            ReadLimits { .maxBytes = row.cap, .spareCapacity = 0 });
        // Cleared before the assertions, because a failed ASSERT returns from the test at once and
        // would leave the hook active for later cases.
        NoteReader::setBeforeReadHookForTesting(nullptr);
        if (row.refused) {
            ASSERT_FALSE(bytes) << row.name;
            EXPECT_EQ(bytes.error(), NoteReadError::TooLarge) << row.name;
        } else {
            ASSERT_TRUE(bytes) << row.name;
            EXPECT_EQ(*bytes, start + g_growBy) << row.name;
        }
    }
}

namespace {
// Length the hook cuts the file to. Zero is a real length that empties the file, so -1 stands for
// no cut.
qint64 g_truncateTo = -1;
// Cuts or grows the file, never both: a length to cut to wins over g_growBy. A failed ASSERT
// leaves only this function, though the running test is still marked as failed.
void resizeWhileReading(const QString& path)
{
    if (g_truncateTo >= 0) {
        ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), g_truncateTo), 0);
        return;
    }
    appendWhileReading(path);
}

// Makes content in which a piece put at the wrong offset shows up. Letters step by 7 (a, h, o, v,
// c), and the pattern shifts by one more letter every 4093 bytes: byte 4093 gives (28651 + 1) % 26
// = 0, an 'a', where the plain step would give 'z'.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + (i * 7 + i / 4093) % 26);
    return bytes;
}
} // namespace

// Reading into the caller's memory: the file as it is when read, whether small or large enough to be read by
// several threads, and whether it grew or shrank after its size was taken; past the cap it is refused.
TEST(NoteReader, ReadsIntoTheCallersMemoryWhatTheFileHoldsWhenRead)
{
    struct Row {
        const char* name;
        qsizetype start;
        qsizetype growth; // bytes appended after the size check
        qint64 truncateTo; // or -1
        qint64 cap;
        bool refused;
    };
    constexpr qsizetype kLarge = 40 << 20;
    const Row rows[] = {
        { "small", 10, 0, -1, 1000, false },
        { "small grown past the probe", 100, 200000, -1, 1000000, false },
        { "small shrunk", 5000, 0, 17, 1000000, false },
        { "small one past the cap", 10, 991, -1, 1000, true },
        { "large", kLarge + 3, 0, -1, 1LL << 30, false },
        { "large grown", kLarge, 300000, -1, 1LL << 30, false },
        { "large shrunk within its first stretch", kLarge, 0, 1000, 1LL << 30, false },
        { "large shrunk within a later stretch", kLarge, 0, (20 << 20) + 5, 1LL << 30, false },
        { "large emptied", kLarge, 0, 0, 1LL << 30, false },
        { "large grown past the cap", kLarge, 10, -1, kLarge + 9, true },
    };
    for (const Row& row : rows) {
        test::TempVault vault;
        const QByteArray start = patterned(row.start);
        vault.write(QStringLiteral("cache.json"), start);
        g_growBy = patterned(row.growth);
        g_truncateTo = row.truncateTo;
        std::vector<char> memory;
        int asked = 0;
        NoteReader::setBeforeReadHookForTesting(resizeWhileReading);
        const auto read = NoteReader::readInto(
            vault.filePath(QStringLiteral("cache.json")),
            [&](qsizetype bytes) {
                // Can run again when the file turns out longer than its first size. resize keeps
                // the bytes already there but may move them, so only the pointer from the latest
                // call is valid.
                ++asked;
                memory.resize(size_t(bytes));
                return memory.data();
            },
            row.cap);
        NoteReader::setBeforeReadHookForTesting(nullptr);
        g_truncateTo = -1;
        if (row.refused) {
            ASSERT_FALSE(read) << row.name;
            EXPECT_EQ(read.error(), NoteReadError::TooLarge) << row.name;
            continue;
        }
        ASSERT_TRUE(read) << row.name;
        // A cut file has to come back at its new length: the row that goes from 5000 to 17 bytes
        // must return 17.
        const QByteArray expected = row.truncateTo >= 0 ? start.first(row.truncateTo) : start + g_growBy;
        ASSERT_EQ(*read, expected.size()) << row.name;
        // The vector may be longer than what was read, so the comparison stops at the returned
        // count.
        EXPECT_TRUE(QByteArrayView(memory.data(), *read) == expected) << row.name;
        // Growth is what forces a second request for memory; a file that kept its size or shrank
        // needs no more than one.
        EXPECT_EQ(asked > 1, row.growth > 0) << row.name;
    }
}
