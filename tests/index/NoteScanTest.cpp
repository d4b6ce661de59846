// The initial scan's use of the stamps an earlier read left: which notes it reads again and which it trusts.
#include "index/NoteScan.h"

#include "support/TempVault.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using namespace zembra;

namespace {

constexpr qint64 kSecond = 1'000'000'000;
// 2020-01-01: a modification time well before any read in these tests.
constexpr qint64 kOldTime = 1'577'836'800LL * kSecond;

// Gives the path as the bytes the file system uses. The same bytes key the stamp table and go to
// the POSIX calls, so both name the same file.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Sets only the modification time; UTIME_OMIT leaves the access time alone. The value must not be
// negative, as the remainder would then be an invalid nanosecond part. A failed assertion returns
// from this helper only, and the calling test goes on.
void setModified(const QString& path, qint64 ns)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, { time_t(ns / kSecond), long(ns % kSecond) } };
    ASSERT_EQ(::utimensat(AT_FDCWD, encoded(path).constData(), times, 0), 0);
}

// Reads size, modification time and inode straight from the file system, so expected stamps do not
// come from the code under test. The check is non-fatal because a fatal one cannot be used in a
// function that returns a value; if stat fails, the zeroed struct gives a stamp of zeros.
NoteScan::NoteStamp stampOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(encoded(path).constData(), &st), 0);
    // Nanoseconds since 1970 fit in 64 bits: kOldTime is about 1.58e18, and the limit is about
    // 9.22e18.
    return { qint64(st.st_size), qint64(st.st_mtim.tv_sec) * kSecond + st.st_mtim.tv_nsec, quint64(st.st_ino) };
}

struct Row {
    const char* name;
    // Changes the note (or what is known of it) after the earlier read.
    std::function<void(const test::TempVault&, NoteScan::KnownNotes&)> change;
    bool readAgain;
    QString title; // the first task's text when read again
};

class NoteScanStamps : public ::testing::TestWithParam<Row> { };

// Plays an earlier read, lets the row change the file or the knowledge of it, then scans once. A
// note has to turn up either among the unchanged ones or among the notes read, not in both.
TEST_P(NoteScanStamps, ReadsAgainOnlyWhatMayHaveChanged)
{
    const Row& row = GetParam();
    test::TempVault vault;
    const QString path = vault.writeText(QStringLiteral("Projects/a.md"), QStringLiteral("- [ ] alpha\n"));
    setModified(path, kOldTime);
    const ParserSettings settings;
    // This baseline lets the note go unread: its stamp is current, the read began an hour after
    // the modification, and the parser digest matches. Each row but the first upsets one of these
    // conditions. The stamp has to be taken after the time is set and before the row's change
    // runs.
    NoteScan::KnownNotes known { { { encoded(path), stampOf(path) } }, kOldTime + 3600 * kSecond,
        NoteScan::parserDigest(settings) };
    row.change(vault, known);

    const std::atomic<bool> alive { true };
    const NoteScan::Result result = NoteScan::scan(vault.path(), settings, 2, alive, &known);
    EXPECT_EQ(result.noteCount, 1) << row.name;
    const bool leftUnread
        = std::find(result.unchanged.begin(), result.unchanged.end(), encoded(path)) != result.unchanged.end();
    EXPECT_EQ(leftUnread, !row.readAgain) << row.name;
    EXPECT_EQ(result.notes.size(), row.readAgain ? 1u : 0u) << row.name;
    // The size is tested again because the check above does not stop the test, and front() on an
    // empty container is undefined.
    if (row.readAgain && result.notes.size() == 1) {
        EXPECT_EQ(result.notes.front().first, vault.url(QStringLiteral("Projects/a.md"))) << row.name;
        EXPECT_EQ(result.notes.front().second->items().value(0).text, row.title) << row.name;
    }
    // Either way the note's stamp is the one its file shows now, for the next read.
    EXPECT_EQ(result.stamps.value(encoded(path)), stampOf(path)) << row.name;
    // The result can be turned into the knowledge for a following scan, which must carry the
    // digest of the settings it was parsed with.
    EXPECT_EQ(result.known(settings).parserDigest, NoteScan::parserDigest(settings));
}

// The same path the test body writes, so a row's rewrite lands on the known note.
const QString kNote = QStringLiteral("Projects/a.md");

// Row names become part of the test names, so they must be unique and made of letters and digits,
// without spaces.
INSTANTIATE_TEST_SUITE_P(Rows, NoteScanStamps,
    ::testing::Values(Row { "Unchanged", [](const test::TempVault&, NoteScan::KnownNotes&) {}, false, {} },
        Row { "ModifiedWithinTwoSecondsOfTheRead",
            [](const test::TempVault&, NoteScan::KnownNotes& known) { known.readStartNs = kOldTime + kSecond; }, true,
            QStringLiteral("alpha") },
        // Rewritten with the same size in the clock tick of the read: size, time and inode all as known.
        Row { "SameSizeSameTickAsTheRead",
            [](const test::TempVault& vault, NoteScan::KnownNotes& known) {
                // With no time between modification and read, a matching stamp proves nothing.
                // Both texts make 12 bytes, so only the title shows that the new content was read.
                known.readStartNs = kOldTime;
                const QString path = vault.writeText(kNote, QStringLiteral("- [ ] gamma\n"));
                setModified(path, kOldTime);
            },
            true, QStringLiteral("gamma") },
        Row { "Resized",
            [](const test::TempVault& vault, NoteScan::KnownNotes&) {
                // The file grows from 12 to 15 bytes, and the old time is put back so that a newer
                // time cannot be what triggers the read.
                setModified(vault.writeText(kNote, QStringLiteral("- [ ] alphabet\n")), kOldTime);
            },
            true, QStringLiteral("alphabet") },
        Row { "ReplacedBySameSizeAndTime",
            [](const test::TempVault& vault, NoteScan::KnownNotes&) {
                // Both files exist at once, so they have different inodes. After the rename, size
                // and time match the known stamp and only the inode differs; b.tmp is gone, which
                // keeps the note count at 1.
                const QString other = vault.writeText(QStringLiteral("b.tmp"), QStringLiteral("- [ ] gamma\n"));
                setModified(other, kOldTime);
                ASSERT_EQ(::rename(encoded(other).constData(), encoded(vault.filePath(kNote)).constData()), 0);
            },
            true, QStringLiteral("gamma") },
        Row { "OtherParserSettings",
            [](const test::TempVault&, NoteScan::KnownNotes& known) {
                // The file is untouched here, but what was parsed under other settings cannot be
                // reused.
                ParserSettings other;
                other.includeTodoTaggedLines = true;
                known.parserDigest = NoteScan::parserDigest(other);
            },
            true, QStringLiteral("alpha") },
        Row { "NotKnown", [](const test::TempVault&, NoteScan::KnownNotes& known) { known.stamps.clear(); }, true,
            QStringLiteral("alpha") }),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST(NoteScanDigest, EverySettingCounts)
{
    const ParserSettings plain;
    ParserSettings bullets;
    bullets.allowAlternateBullets = true;
    ParserSettings todo;
    todo.includeTodoTaggedLines = true;
    ParserSettings filtered;
    filtered.globalFilterTag = QStringLiteral("task");
    ParserSettings emptyFilter;
    // Assigning even an empty filter must give a different digest from leaving the member at its
    // default, as plain does.
    emptyFilter.globalFilterTag = QString();
    const QList<QByteArray> digests { NoteScan::parserDigest(plain), NoteScan::parserDigest(bullets),
        NoteScan::parserDigest(todo), NoteScan::parserDigest(filtered), NoteScan::parserDigest(emptyFilter) };
    // Compares each pair once, ten pairs for the five digests, so two settings that share a digest
    // are named by index.
    for (qsizetype i = 0; i < digests.size(); ++i) {
        for (qsizetype j = i + 1; j < digests.size(); ++j)
            EXPECT_NE(digests[i], digests[j]) << i << " and " << j;
    }
    // The digest depends on the values alone: settings built separately but equal must agree, or
    // notes would be read again for no reason.
    EXPECT_EQ(NoteScan::parserDigest(filtered),
        NoteScan::parserDigest(ParserSettings { false, false, QStringLiteral("task") }));
}

} // namespace
