/*
 * Exercises reading, replacing and creating notes through `zembra::SafeFileWriter` against real
 * files in a temporary vault. A typical test writes a note, takes a snapshot with `sfw::read`,
 * changes the file or its surroundings, and hands that snapshot to `sfw::write`, which must either
 * replace the note or return a conflict or I/O error. Other programs are played by hooks that run
 * at named stages inside the write, so a race happens at the same point on every run. After a
 * refused or failed write the tests check the bytes on disk and look for leftover temporary files
 * as well as the returned error. Hooks and the failure reporter are set through free functions and
 * outlive a call, so they have to be cleared once the locals they capture go away.
 */
#include "engine/SafeFileWriter.h"
#include "support/FileFaults.h"
#include "support/Scopes.h"
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>

#include <QFileInfo>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembra;
namespace sfw = zembra::SafeFileWriter;

namespace {

// Path in the byte encoding that the POSIX calls take. Callers use `constData()` of the returned
// temporary inside one full expression; storing that pointer would leave it dangling.
QByteArray nameOf(const QString& path)
{
    return QFile::encodeName(path);
}

// Follows symbolic links, so for a link this describes the target; tests that need the link itself
// call `lstat`. A failed `stat` marks the test as failed but still returns the zeroed struct, and
// the caller carries on with it.
struct stat statOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(nameOf(path).constData(), &st), 0);
    return st;
}

// Sets the file's modification time to exactly `when` (seconds and nanoseconds).
void setMtime(const QString& path, const struct timespec& when)
{
    // The first entry is the access time, which `UTIME_OMIT` leaves alone; the second is the
    // modification time.
    const struct timespec times[2] = { { 0, UTIME_OMIT }, when };
    // An ASSERT in a helper returns from the helper only. The test that called it is marked as
    // failed but goes on running.
    ASSERT_EQ(::utimensat(AT_FDCWD, nameOf(path).constData(), times, 0), 0);
}

// Another editor saving in place: truncate the same inode and write the new bytes.
void saveInPlace(const QString& path, const QByteArray& bytes)
{
    // The file is closed by the destructor, so the bytes have left Qt's buffer by the time the
    // helper returns.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Another editor saving through a new file renamed over the note.
void saveByRename(const QString& path, const QByteArray& bytes)
{
    // The new file sits in the note's own folder, because `rename` cannot move a file across file
    // systems.
    const QString other = path + QStringLiteral(".other");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Closing flushes the buffered bytes. Renaming first could put a file over the note that is
    // still empty.
    file.close();
    ASSERT_EQ(::rename(nameOf(other).constData(), nameOf(path).constData()), 0);
}

QStringList temporaryFiles(const test::TempVault& vault)
{
    return test::temporaryFiles(vault.path());
}

// Gives each test its own vault, since GoogleTest builds a new fixture object per test. Tests that
// loop over rows share one vault across their rows and must reset the note themselves.
class SafeFileWriterTest : public ::testing::Test {
protected:
    // An empty function removes a hook. The hooks capture test locals by reference, so one left
    // behind by an ASSERT that returned early would touch dead variables in a later test. A test
    // that sets new hooks for each row also calls this directly.
    void TearDown() override
    {
        for (const auto stage : { sfw::testing::Stage::BeforeReplace, sfw::testing::Stage::BeforeRestoreLook,
                 sfw::testing::Stage::BeforeRestoreExchange })
            sfw::testing::setHook(stage, {});
    }

    // Reads the note and writes `text` on that read.
    Expected<void, sfw::Error> edit(const QString& relative, const QString& text) const
    {
        // A failed read is returned as this function's own error, so a caller sees one result
        // whether the read or the write refused.
        auto snapshot = sfw::read(vault.url(relative));
        if (!snapshot)
            return unexpected(snapshot.error());
        return sfw::write(text, vault.url(relative), *snapshot, root());
    }

    // The vault folder that is passed to `write` as the boundary: a note that resolves to a file
    // outside it is refused.
    QUrl root() const { return QUrl::fromLocalFile(vault.path()); }

    test::TempVault vault;
    // Name relative to the vault; `vault.url()` and `vault.filePath()` turn it into what the
    // writer and the POSIX calls need.
    const QString note = QStringLiteral("Inbox.md");
};

} // namespace

// The plain round trip: what a snapshot holds after a read, and what is on disk after writing on
// it.
TEST_F(SafeFileWriterTest, ReadReturnsTextDateAndDigestAndWriteReplacesTheNote)
{
    const QString path = vault.write(note, "- [ ] a\n- [x] b\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot) << snapshot.error().description().toStdString();
    EXPECT_EQ(snapshot->content, QStringLiteral("- [ ] a\n- [x] b\n"));
    EXPECT_EQ(snapshot->digest, sfw::digestOf("- [ ] a\n- [x] b\n"));
    const struct stat st = statOf(path);
    // Nanoseconds are cut, not rounded, to milliseconds: 999,999,999 ns gives 999 ms. The cast
    // comes before the multiplication so that the product is computed in 64 bits.
    EXPECT_EQ(snapshot->mtime.toMSecsSinceEpoch(), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    EXPECT_EQ(snapshot->mtime.timeSpec(), Qt::UTC);

    auto written = sfw::write(QStringLiteral("- [x] a 🎉\n- [x] b\n"), vault.url(note), *snapshot, root());
    ASSERT_TRUE(written) << written.error().description().toStdString();
    // The emoji is a surrogate pair in the QString and must arrive as one four-byte UTF-8
    // sequence, not as two separately encoded halves.
    EXPECT_EQ(vault.read(note), QByteArray("- [x] a \xF0\x9F\x8E\x89\n- [x] b\n"));
    // `st` was taken before the write, so this compares the inode of the old file with that of the
    // file now at the same path.
    EXPECT_NE(statOf(path).st_ino, st.st_ino) << "the note is replaced by a new file, not rewritten in place";
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

// Each way a read can fail here has its own errno-style code, including the two cases where the
// file system itself would report no such error.
TEST_F(SafeFileWriterTest, ReadFailuresAreIoErrors)
{
    // 0xE9 opens a three-byte sequence in UTF-8, but a newline follows instead of a continuation
    // byte, so the content is invalid.
    vault.write(QStringLiteral("latin1.md"), "caf\xE9\n");
    vault.mkdir(QStringLiteral("folder.md"));
    struct Row {
        QString name;
        int code;
    };
    // A folder that carries a note's name is expected as EINVAL, and bytes that are not UTF-8 as
    // EILSEQ.
    const Row rows[] = {
        { QStringLiteral("missing.md"), ENOENT },
        { QStringLiteral("latin1.md"), EILSEQ },
        { QStringLiteral("folder.md"), EINVAL },
    };
    for (const Row& row : rows) {
        auto result = sfw::read(vault.url(row.name));
        ASSERT_FALSE(result) << row.name.toStdString();
        // The kind is asserted before `io()` is called, so the code is read from an I/O error
        // only.
        ASSERT_TRUE(result.error().isIo()) << row.name.toStdString();
        EXPECT_EQ(result.error().io().code, row.code) << row.name.toStdString();
    }
}

// The content stays the same throughout, so the file date alone decides between success and
// conflict.
TEST_F(SafeFileWriterTest, ExpectedDateWithinOneMillisecondGoesAheadFurtherOffIsAConflict)
{
    struct Row {
        long offsetNs;
        bool conflict;
    };
    // Offsets of 0.9 ms lie inside the tolerance and 2 ms outside it, in both directions. No row
    // sits on the boundary of exactly one millisecond.
    const Row rows[]
        = { { 0, false }, { 900'000, false }, { -900'000, false }, { 2'000'000, true }, { -2'000'000, true } };
    for (const Row& row : rows) {
        // Resets the text too, since a row that went ahead has left the ticked version in the
        // note.
        const QString path = vault.write(note, "- [ ] one\n");
        // Half a second leaves room on both sides: 500,000,000 minus 2,000,000 is 498,000,000,
        // still a valid nanosecond field without borrowing from the seconds.
        setMtime(path, { 1'700'000'000, 500'000'000 });
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        setMtime(path, { 1'700'000'000, 500'000'000 + row.offsetNs });

        auto result = sfw::write(QStringLiteral("- [x] one\n"), vault.url(note), *snapshot, root());
        // Added after the write, so a failed check below names the offset of its row.
        SCOPED_TRACE(row.offsetNs);
        if (row.conflict) {
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().isConflict());
            EXPECT_EQ(result.error().conflict().currentContent, QStringLiteral("- [ ] one\n"));
            // The conflict carries the date now on disk, not the one in the snapshot. For
            // +2,000,000 ns the millisecond part is 502, for -2,000,000 ns it is 498.
            EXPECT_EQ(result.error().conflict().mtime,
                QDateTime::fromMSecsSinceEpoch(
                    1'700'000'000'000LL + (500'000'000 + row.offsetNs) / 1'000'000, Qt::UTC));
            EXPECT_EQ(vault.read(note), QByteArray("- [ ] one\n"));
        } else {
            ASSERT_TRUE(result) << result.error().description().toStdString();
            EXPECT_EQ(vault.read(note), QByteArray("- [x] one\n"));
        }
    }
}

// Coarse file times cannot tell two saves in the same instant apart: the digest of the content read can.
TEST_F(SafeFileWriterTest, SameInstantInPlaceSaveWithEqualSizeIsAConflict)
{
    const QString path = vault.write(note, "- [ ] buy milk\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    const struct stat before = statOf(path);

    // Both texts are 15 bytes long, so the size gives nothing away.
    saveInPlace(path, "- [ ] buy eggs\n");
    // Puts the date from the read back, to the nanosecond, which takes away the date as a sign of
    // the change.
    setMtime(path, before.st_mtim);
    const struct stat after = statOf(path);
    // Preconditions of the test: with inode and size unchanged and the date restored, the content
    // is what is left to tell the two saves apart.
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    auto result = sfw::write(QStringLiteral("- [x] buy milk\n"), vault.url(note), *snapshot, root());
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().isConflict());
    const sfw::Conflict& conflict = result.error().conflict();
    EXPECT_EQ(conflict.currentContent, QStringLiteral("- [ ] buy eggs\n"));
    // The digest belongs to the text found on disk; the retry below depends on it, since the stale
    // one would conflict again.
    EXPECT_EQ(conflict.digest, sfw::digestOf("- [ ] buy eggs\n"));
    EXPECT_EQ(vault.read(note), QByteArray("- [ ] buy eggs\n"));

    // The conflict is a complete read: redoing the edit on it succeeds.
    auto retry = sfw::write(QStringLiteral("- [x] buy eggs\n"), vault.url(note), conflict.snapshot(), root());
    ASSERT_TRUE(retry) << retry.error().description().toStdString();
    EXPECT_EQ(vault.read(note), QByteArray("- [x] buy eggs\n"));
}

// Another editor saves between the last check and the exchange: the exchange is undone and the other
// editor's text stays in the note.
TEST_F(SafeFileWriterTest, SaveInTheReplaceWindowIsExchangedBackAsAConflict)
{
    // The two ways of saving differ for the writer: in place, the note keeps its inode and gets
    // new bytes; by rename, the path suddenly leads to a different file.
    const std::function<void(const QString&, const QByteArray&)> editors[] = { saveInPlace, saveByRename };
    for (const auto& otherEditor : editors) {
        const QString path = vault.write(note, "- [ ] a\n");
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        // Counts how often the hook ran. Without it, a hook that was never reached would not be
        // told apart from a conflict found for another reason.
        int calls = 0;
        sfw::testing::setHook(sfw::testing::Stage::BeforeReplace, [&] {
            ++calls;
            otherEditor(path, "- [ ] a\n- [ ] from the other editor\n");
        });
        auto result = sfw::write(QStringLiteral("- [x] a\n"), vault.url(note), *snapshot, root());
        // Cleared before the ASSERTs below, which may leave the function while the hook still
        // refers to `calls` and `path`.
        sfw::testing::setHook(sfw::testing::Stage::BeforeReplace, {});
        // Exactly one replace attempt: after the conflict the writer must not try the same edit a
        // second time.
        EXPECT_EQ(calls, 1);
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().isConflict());
        EXPECT_EQ(result.error().conflict().currentContent, QStringLiteral("- [ ] a\n- [ ] from the other editor\n"));
        EXPECT_EQ(vault.read(note), QByteArray("- [ ] a\n- [ ] from the other editor\n"));
        EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
    }
}

// A note deleted since it was read is written anew, unless another program creates it first.
TEST_F(SafeFileWriterTest, NoteGoneSinceTheReadIsCreatedUnlessSomeoneCreatesItFirst)
{
    vault.write(QStringLiteral("gone.md"), "old\n");
    auto snapshot = sfw::read(vault.url(QStringLiteral("gone.md")));
    ASSERT_TRUE(snapshot);
    // The file goes after the snapshot was taken, so there is no current content that the write
    // could contradict.
    ASSERT_TRUE(QFile::remove(vault.filePath(QStringLiteral("gone.md"))));
    ASSERT_TRUE(sfw::write(QStringLiteral("fresh\n"), vault.url(QStringLiteral("gone.md")), *snapshot, root()));
    EXPECT_EQ(vault.read(QStringLiteral("gone.md")), QByteArray("fresh\n"));

    // Removed again so that the next write also starts without a note. The snapshot still
    // describes the first text, "old".
    ASSERT_TRUE(QFile::remove(vault.filePath(QStringLiteral("gone.md"))));
    // The name is free when the write begins and taken just before the new file is put in place. A
    // plain rename would silently overwrite the other program's note here.
    sfw::testing::setHook(
        sfw::testing::Stage::BeforeReplace, [&] { vault.write(QStringLiteral("gone.md"), "created elsewhere\n"); });
    auto result = sfw::write(QStringLiteral("mine\n"), vault.url(QStringLiteral("gone.md")), *snapshot, root());
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().isConflict());
    EXPECT_EQ(result.error().conflict().currentContent, QStringLiteral("created elsewhere\n"));
    EXPECT_EQ(vault.read(QStringLiteral("gone.md")), QByteArray("created elsewhere\n"));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

// Creating a note never replaces or writes through what is at its name, and a failed create leaves nothing.
TEST_F(SafeFileWriterTest, CreateMakesOnlyNewNotes)
{
    vault.write(QStringLiteral("existing.md"), "- [ ] keep\n");
    const QString outside = vault.write(QStringLiteral("other/target.md"), "other\n");
    // The target does not exist. A relative target is resolved from the folder that holds the
    // link, here the vault itself.
    ASSERT_EQ(::symlink("other/missing.md", nameOf(vault.filePath(QStringLiteral("dangling.md"))).constData()), 0);
    ASSERT_EQ(::symlink(nameOf(outside).constData(), nameOf(vault.filePath(QStringLiteral("link.md"))).constData()), 0);
    enum class Outcome { Created, Conflict, Io };
    // `code` counts for the `Io` outcome alone; the other rows leave it at 0.
    struct Row {
        const char* name;
        Outcome outcome;
        int code;
        // Largest size in bytes a file may grow to during the create; `RLIM_INFINITY` means that
        // no limit is set up.
        rlim_t sizeLimit;
    };
    // A taken name is a conflict when there is content to show, which for a link is that of its
    // target. The dangling link takes the name too but has nothing to read, so it gives EEXIST as
    // an I/O error. In the last row the text has 15 bytes and the limit is 4.
    const Row rows[] = {
        { "new.md", Outcome::Created, 0, RLIM_INFINITY },
        { "existing.md", Outcome::Conflict, 0, RLIM_INFINITY },
        { "link.md", Outcome::Conflict, 0, RLIM_INFINITY },
        { "dangling.md", Outcome::Io, EEXIST, RLIM_INFINITY },
        { "no/such/folder.md", Outcome::Io, ENOENT, RLIM_INFINITY },
        { "too-big.md", Outcome::Io, EFBIG, 4 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromUtf8(row.name);
        // Declared outside the block so that the result outlives the size limit, which must end
        // before the checks run.
        Expected<void, sfw::Error> result;
        {
            // Empty in the rows without a limit; otherwise the limit lasts until the closing
            // brace.
            std::optional<test::FileSizeLimit> limit;
            if (row.sizeLimit != RLIM_INFINITY)
                limit.emplace(row.sizeLimit);
            result = sfw::create(QStringLiteral("- [ ] new task\n"), vault.url(name));
        }
        switch (row.outcome) {
        case Outcome::Created:
            ASSERT_TRUE(result) << result.error().description().toStdString();
            EXPECT_EQ(vault.read(name), QByteArray("- [ ] new task\n"));
            break;
        case Outcome::Conflict:
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().isConflict());
            // The conflict has to show what was already there, not the text that was refused.
            EXPECT_NE(result.error().conflict().currentContent, QStringLiteral("- [ ] new task\n"));
            break;
        case Outcome::Io:
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().isIo());
            EXPECT_EQ(result.error().io().code, row.code);
            // `exists` follows links, so for the dangling link this says that no target was
            // created; the link itself is still there.
            EXPECT_FALSE(QFileInfo::exists(vault.filePath(name)));
            break;
        }
    }
    // Checked after all rows, because a create that wrote through one of the links would show up
    // in a different file from the one named in its row.
    EXPECT_EQ(vault.read(QStringLiteral("existing.md")), QByteArray("- [ ] keep\n"));
    EXPECT_EQ(vault.read(QStringLiteral("other/target.md")), QByteArray("other\n"));
    EXPECT_FALSE(QFileInfo::exists(vault.filePath(QStringLiteral("other/missing.md"))));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
}

TEST_F(SafeFileWriterTest, TemporaryFileIsHiddenBesideTheNoteWithItsPermissions)
{
    const QString path = vault.write(note, "- [ ] a\n");
    // A mode that a newly created file would hardly have by chance, so finding it on the temporary
    // file means that it was copied.
    ASSERT_EQ(::chmod(nameOf(path).constData(), 0640), 0);
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    QStringList seen;
    mode_t seenMode = 0;
    // The temporary file exists only while the write runs, so its name and mode are recorded from
    // inside and checked afterwards.
    sfw::testing::setHook(sfw::testing::Stage::BeforeReplace, [&] {
        seen = temporaryFiles(vault);
        // `first()` needs a non-empty list, and an ASSERT in here would leave only the hook. The
        // size is asserted once the write has returned.
        if (seen.size() == 1)
            seenMode = statOf(vault.filePath(seen.first())).st_mode & 07777;
    });
    ASSERT_TRUE(sfw::write(QStringLiteral("- [x] a\n"), vault.url(note), *snapshot, root()));
    ASSERT_EQ(seen.size(), 1);
    // A leading dot, the note's full name, ".zmb-" and an upper-case UUID without braces. The
    // anchors reject anything before or after it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\.Inbox\\.md\\.zmb-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(pattern.match(seen.first()).hasMatch()) << seen.first().toStdString();
    EXPECT_EQ(seenMode, 0640u);
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

// The note becomes a new file on each write, so its mode survives only if the writer carries it
// over.
TEST_F(SafeFileWriterTest, PermissionsAreKept)
{
    // Each mode here has the owner's write bit; notes without it are refused, which
    // `NotesThatAReplaceWouldChangeAreRefused` covers.
    for (const mode_t mode : { mode_t(0600), mode_t(0644), mode_t(0755), mode_t(0640) }) {
        const QString path = vault.write(note, "x\n");
        ASSERT_EQ(::chmod(nameOf(path).constData(), mode), 0);
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(sfw::write(QStringLiteral("y\n"), vault.url(note), *snapshot, root()));
        // The mask keeps the set-user-ID, set-group-ID and sticky bits next to the nine permission
        // bits, so a stray one would fail the comparison too.
        EXPECT_EQ(statOf(path).st_mode & 07777, mode);
        ::chmod(nameOf(path).constData(), 0644);
    }
}

// Replacing the path as given would put a regular file where the link was and leave the real note
// with its old text. Both halves are checked.
TEST_F(SafeFileWriterTest, SymbolicLinkIsWrittenThroughAndKept)
{
    vault.mkdir(QStringLiteral("real"));
    const QString target = vault.write(QStringLiteral("real/Today.md"), "- [ ] a\n");
    const QString link = vault.filePath(QStringLiteral("Today.md"));
    ASSERT_EQ(::symlink("real/Today.md", nameOf(link).constData()), 0);

    auto snapshot = sfw::read(vault.url(QStringLiteral("Today.md")));
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(sfw::write(QStringLiteral("- [x] a\n"), vault.url(QStringLiteral("Today.md")), *snapshot, root()));

    struct stat st { };
    // `lstat` describes the link itself; `statOf` would follow it and report a regular file either
    // way.
    ASSERT_EQ(::lstat(nameOf(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // `symLinkTarget` returns an absolute path, so it can be compared with `target` although the
    // link was made with a relative one.
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    EXPECT_EQ(vault.read(QStringLiteral("real/Today.md")), QByteArray("- [x] a\n"));
    // Looks in the target's own folder. `QDir::Hidden` is needed because names with a leading dot
    // are otherwise left out of the listing.
    EXPECT_TRUE(QDir(vault.filePath(QStringLiteral("real")))
                    .entryList(QDir::Hidden | QDir::Files)
                    .filter(QStringLiteral(".zmb-"))
                    .isEmpty());
}

// The mark is kept out of the text but not forgotten: the snapshot remembers it, and the write
// restores it from there. The CRLF line end passes through unchanged.
TEST_F(SafeFileWriterTest, ByteOrderMarkIsStrippedOnReadAndPutBackOnWrite)
{
    vault.write(note, "\xEF\xBB\xBF- [ ] a\r\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->hadByteOrderMark);
    EXPECT_EQ(snapshot->content, QStringLiteral("- [ ] a\r\n"));
    // The digest covers the raw bytes of the file, mark included, so it differs from a digest of
    // `content`.
    EXPECT_EQ(snapshot->digest, sfw::digestOf("\xEF\xBB\xBF- [ ] a\r\n"));
    ASSERT_TRUE(sfw::write(QStringLiteral("- [x] a\r\n"), vault.url(note), *snapshot, root()));
    EXPECT_EQ(vault.read(note), QByteArray("\xEF\xBB\xBF- [x] a\r\n"));
}

TEST_F(SafeFileWriterTest, TextThatIsNotUtf8IsNeverWritten)
{
    // A note that is not UTF-8 cannot be read, so there is nothing to edit and write back.
    vault.write(QStringLiteral("latin1.md"), "- [ ] caf\xE9\n");
    EXPECT_FALSE(sfw::read(vault.url(QStringLiteral("latin1.md"))));

    // Text with a lone surrogate has no UTF-8 form: refused, the note untouched.
    vault.write(note, "- [ ] a\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    // 0xD800 is the first half of a surrogate pair, and the newline after it cannot be the second
    // half.
    const QString broken = QStringLiteral("- [x] a ") + QChar(0xD800) + QStringLiteral("\n");
    auto result = sfw::write(broken, vault.url(note), *snapshot, root());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isIo());
    // Substituting a replacement character would have changed the user's text without a word, so
    // the old bytes must still be there.
    EXPECT_EQ(vault.read(note), QByteArray("- [ ] a\n"));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

namespace {
// Global because a Qt message handler is a plain function and cannot capture a test's locals. It
// keeps its content between tests, so a test clears it before use.
QStringList g_messages;
// Puts the category in front of the message, separated by a space, so that one search string can
// match both.
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    g_messages << QString::fromLatin1(context.category) + QLatin1Char(' ') + message;
}
} // namespace

// A failed write leaves the note as it was and no temporary file; it is logged and handed to the installed
// failure reporter, once per failure, with its errno.
TEST_F(SafeFileWriterTest, FailedWriteLeavesNoteAndNoTemporaryFileAndIsLogged)
{
    const QString path = vault.write(note, "- [ ] a\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    QList<int> reported;
    // Guards `reported`, so the list stays consistent whichever thread the reporter is called on.
    QMutex reportedMutex;
    // Captures locals by reference and is not covered by `TearDown`, so the test itself has to
    // remove it.
    sfw::setWriteFailureReporter([&](const sfw::IoError& error) {
        QMutexLocker lock(&reportedMutex);
        reported.append(error.code);
    });
    g_messages.clear();
    test::MessageHandlerScope capture(captureMessage);

    // The temporary file cannot grow past 4 bytes: its write fails.
    Expected<void, sfw::Error> result;
    {
        // The limit covers the write alone. The text has 27 bytes, so it cannot fit.
        test::FileSizeLimit limit(4);
        result = sfw::write(QStringLiteral("- [x] a with a longer line\n"), vault.url(note), *snapshot, root());
    }

    // A note in a folder that does not exist: no temporary file can be created.
    auto noFolder = sfw::create(QStringLiteral("x\n"), vault.url(QStringLiteral("no/such/folder/note.md")));
    capture.restore();
    // Both the message handler and the reporter are taken down before the first ASSERT on the
    // results, since an early return would leave the reporter pointing at dead locals.
    sfw::setWriteFailureReporter({});

    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().isIo());
    EXPECT_EQ(result.error().io().code, EFBIG);
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().io().code, ENOENT);
    EXPECT_EQ(vault.read(note), QByteArray("- [ ] a\n"));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
    // "- [ ] a" and its newline are 8 bytes; a note cut to the 4-byte limit would show here.
    EXPECT_EQ(statOf(path).st_size, 8);
    // `filter` matches substrings, so the paths that follow do not matter. Two lines mean one per
    // failure, with none logged twice.
    EXPECT_EQ(g_messages.filter(QStringLiteral("zembra.SafeFileWriter Atomic write failed for")).size(), 2)
        << g_messages.join(u'\n').toStdString();
    // Compares order as well as content: the write that hit the limit comes first, then the create
    // without a folder.
    EXPECT_EQ(reported, (QList<int> { EFBIG, ENOENT }));
}

namespace {

// User and group of a file, recorded before and after an attempt.
struct Ownership {
    uid_t uid;
    gid_t gid;
};

// Goes through `statOf`, so for a link it gives the owner of the target.
Ownership ownershipOf(const QString& path)
{
    const struct stat st = statOf(path);
    return { st.st_uid, st.st_gid };
}

} // namespace

// Notes the writer must not replace. Each stays byte for byte as it was, with its owner, and no temporary file is
// left. Rows that play a normal user run in a child that drops to nobody; their setup needs root to give files away.
TEST_F(SafeFileWriterTest, NotesThatAReplaceWouldChangeAreRefused)
{
    const uid_t nobody = test::normalUserId();
    // A second temporary folder that is not under the vault root, to hold the target of the link
    // that leads out.
    test::TempVault outside;
    // The vault is open to the normal user.
    ASSERT_EQ(::chmod(nameOf(vault.path()).constData(), 0777), 0);
    enum class As { ThisProcess, NormalUser };
    struct Row {
        const char* name;
        As as;
        bool needsRoot; // to give the note to another user
        mode_t mode;
        std::function<void(const QString& path)> setUp; // beyond the mode
        const char* refusal; // the sentence, or a part of it
    };
    // With rename, the folder's permissions decide and not the note's, so the refusals must come
    // from the writer's own checks. In the normal-user rows the note starts out owned by root:
    // 0644 gives that user no write bit, so it is read-only; 0666 does, so the foreign owner is
    // the reason. With 0664 and the owner changed to nobody, only group 0 is foreign.
    const Row rows[] = {
        { "no write bit, for anyone", As::ThisProcess, false, 0444, {}, "The note is read-only." },
        { "no write bit, owner only", As::ThisProcess, false, 0400, {}, "The note is read-only." },
        { "writable by its owner only, written by another user", As::NormalUser, true, 0644, {},
            "The note is read-only." },
        { "several hard links", As::ThisProcess, false, 0644,
            [&](const QString& path) {
                // Two names for one inode. A replace would give the new text to one name and leave
                // the other with the old file.
                const QString second = vault.filePath(QStringLiteral("second.md"));
                ASSERT_EQ(::link(nameOf(path).constData(), nameOf(second).constData()), 0);
            },
            "several hard links" },
        { "owned by another user", As::NormalUser, true, 0666, {}, "The note belongs to another user." },
        { "in a group the writer is not in", As::NormalUser, true, 0664,
            [&](const QString& path) { ASSERT_EQ(::chown(nameOf(path).constData(), nobody, 0), 0); },
            "The note belongs to another user." },
        { "link to a file outside the vault", As::ThisProcess, false, 0644,
            [&](const QString& path) {
                const QString target = outside.write(QStringLiteral("Elsewhere.md"), "- [ ] a\n");
                // `symlink` fails if the name is taken, so the regular note has to go first.
                ASSERT_TRUE(QFile::remove(path));
                ASSERT_EQ(::symlink(nameOf(target).constData(), nameOf(path).constData()), 0);
            },
            "“Inbox.md” is a link to a file outside the vault and is not changed." },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Giving a file to another user and dropping to one both need root; without it these rows
        // are passed over and the rest still run.
        if (row.needsRoot && !test::isRoot())
            continue;
        // Removed rather than overwritten: the previous row may have left a read-only file, a
        // second hard link or a link that leads out of the vault, and writing to any of those
        // would carry its state into this row.
        QFile::remove(vault.filePath(QStringLiteral("second.md")));
        QFile::remove(vault.filePath(note));
        const QString path = vault.write(note, "- [ ] a\n");
        ASSERT_EQ(::chmod(nameOf(path).constData(), row.mode), 0);
        // An empty `std::function` throws when called, so rows without extra setup are skipped
        // here. The mode is already set at this point.
        if (row.setUp)
            row.setUp(path);
        // Taken after the setup, so the changes made by the row count as the starting state.
        const Ownership before = ownershipOf(path);
        const QByteArray bytesBefore = vault.read(note);

        // Returns bytes instead of checking anything itself, because it may run in a child
        // process, where a failed expectation would not reach this one. A write that wrongly
        // succeeds gives "written", which contains none of the refusals.
        const auto attempt = [&]() -> QByteArray {
            auto result = edit(note, QStringLiteral("- [x] a\n"));
            if (result)
                return "written";
            return result.error().description().toUtf8();
        };
        const QByteArray outcome = row.as == As::NormalUser ? test::runAsNormalUser(attempt) : attempt();

        EXPECT_TRUE(outcome.contains(row.refusal)) << outcome.toStdString();
        EXPECT_EQ(vault.read(note), bytesBefore);
        const Ownership after = ownershipOf(path);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
        EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
        // True for the hard-link row alone, as the file is removed at the top of each round. Equal
        // inodes show that both names still lead to one file.
        if (QFileInfo::exists(vault.filePath(QStringLiteral("second.md")))) {
            EXPECT_EQ(statOf(path).st_ino, statOf(vault.filePath(QStringLiteral("second.md"))).st_ino);
        }
    }
}

// What stays writable: a note of the writer's own reached through links inside the vault, and a vault folder that
// is itself reached through a link.
TEST_F(SafeFileWriterTest, LinksInsideTheVaultAreWrittenThrough)
{
    vault.write(QStringLiteral("real/Today.md"), "- [ ] a\n");
    ASSERT_EQ(::symlink("real/Today.md", nameOf(vault.filePath(QStringLiteral("Today.md"))).constData()), 0);
    vault.mkdir(QStringLiteral("sub"));
    // The target is resolved from `sub`, where the link lies, hence the step up.
    ASSERT_EQ(::symlink("../real/Today.md", nameOf(vault.filePath(QStringLiteral("sub/Link.md"))).constData()), 0);
    test::TempVault elsewhere;
    // This link lies in another temporary folder and leads to the vault, so the same notes can be
    // reached by a path that shares no prefix with the real one.
    const QString vaultLink = elsewhere.filePath(QStringLiteral("vault-link"));
    ASSERT_EQ(::symlink(nameOf(vault.path()).constData(), nameOf(vaultLink).constData()), 0);

    struct Row {
        QUrl note;
        QUrl root;
    };
    // In the last row the note is given by its real path and the root through the link. Comparing
    // the two as text would place the note outside the vault, so both have to be resolved first.
    const Row rows[] = {
        { vault.url(QStringLiteral("Today.md")), root() },
        { vault.url(QStringLiteral("sub/Link.md")), root() },
        { QUrl::fromLocalFile(vaultLink + QStringLiteral("/Today.md")), QUrl::fromLocalFile(vaultLink) },
        { vault.url(QStringLiteral("real/Today.md")), QUrl::fromLocalFile(vaultLink) },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.note.toLocalFile().toStdString());
        auto snapshot = sfw::read(row.note);
        ASSERT_TRUE(snapshot);
        // The running number makes each text new, and each row builds on the previous one: the
        // second writes "- [ ] a", "- [ ] 1", "- [ ] 2". `arg` binds to the literal alone, so a
        // percent sign in the content would not be replaced.
        const QString text = snapshot->content + QStringLiteral("- [ ] %1\n").arg(++n);
        auto result = sfw::write(text, row.note, *snapshot, row.root);
        ASSERT_TRUE(result) << result.error().description().toStdString();
        // Read by the real path, whichever link the row used.
        EXPECT_EQ(QString::fromUtf8(vault.read(QStringLiteral("real/Today.md"))), text);
    }
    struct stat st { };
    ASSERT_EQ(::lstat(nameOf(vault.filePath(QStringLiteral("Today.md"))).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Another program saves while our replace runs. Whatever happens while its save is put back, the note ends up
// holding that program's newest save, our edit is a conflict, and no save stays in a hidden temporary file.
TEST_F(SafeFileWriterTest, OtherProgramsNewestSaveEndsUpInTheNote)
{
    using Stage = sfw::testing::Stage;
    // One step of the other program, tied to the moment inside the write at which it happens.
    struct Action {
        Stage stage;
        int call; // the how-manieth time that stage is reached
        std::function<void(const QString& path)> act;
    };
    // The bytes are captured by value because the returned function runs long after the argument
    // is gone.
    const auto byRename
        = [](const QByteArray& bytes) { return [bytes](const QString& path) { saveByRename(path, bytes); }; };
    const auto inPlace
        = [](const QByteArray& bytes) { return [bytes](const QString& path) { saveInPlace(path, bytes); }; };
    const auto remove = [](const QString& path) { ASSERT_EQ(::unlink(nameOf(path).constData()), 0); };
    struct Row {
        const char* name;
        std::vector<Action> actions;
        QByteArray expected;
    };
    // Each save contains the one before it, as from an editor that keeps saving, and no two are
    // equal, so the final text shows which save won.
    const QByteArray first = "- [ ] a\n- [ ] first\n";
    const QByteArray second = "- [ ] a\n- [ ] first\n- [ ] second\n";
    const QByteArray third = "- [ ] a\n- [ ] first\n- [ ] second\n- [ ] third\n";
    // Actions are picked by stage and call number, not by their place in the list. In "two saves
    // while the first is put back", `first` lands before the replace, `second` at the first
    // restore exchange and `third` at the second one, so the row passes only if the writer goes
    // round again after finding `second`.
    const Row rows[] = {
        { "one save before the replace", { { Stage::BeforeReplace, 1, byRename(first) } }, first },
        { "a save reaches the note before the look",
            { { Stage::BeforeReplace, 1, byRename(first) }, { Stage::BeforeRestoreExchange, 1, byRename(second) },
                { Stage::BeforeRestoreLook, 1, byRename(third) } },
            third },
        { "a save reaches the note between the look and the exchange back",
            { { Stage::BeforeReplace, 1, byRename(first) }, { Stage::BeforeRestoreExchange, 1, byRename(second) } },
            second },
        { "a save goes into our file in place before the exchange back",
            { { Stage::BeforeReplace, 1, inPlace(first) }, { Stage::BeforeRestoreExchange, 1, inPlace(second) } },
            second },
        { "two saves while the first is put back",
            { { Stage::BeforeReplace, 1, byRename(first) }, { Stage::BeforeRestoreExchange, 1, byRename(second) },
                { Stage::BeforeRestoreExchange, 2, byRename(third) } },
            third },
        { "the note is deleted before the exchange back",
            { { Stage::BeforeReplace, 1, byRename(first) }, { Stage::BeforeRestoreExchange, 1, remove } }, first },
        { "the note is deleted and saved again",
            { { Stage::BeforeReplace, 1, byRename(first) }, { Stage::BeforeRestoreExchange, 1, remove },
                { Stage::BeforeRestoreLook, 1, byRename(second) } },
            second },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = vault.write(note, "- [ ] a\n");
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        // A missing key starts at 0, so the first time a stage is reached gives call 1, matching
        // the numbers in the table.
        std::map<Stage, int> calls;
        for (const auto stage : { Stage::BeforeReplace, Stage::BeforeRestoreLook, Stage::BeforeRestoreExchange }) {
            // `stage` is copied because the loop variable changes and ends before the hook runs;
            // the rest is captured by reference and lives until the hooks are removed below.
            sfw::testing::setHook(stage, [&, stage] {
                const int call = ++calls[stage];
                for (const Action& action : row.actions) {
                    if (action.stage == stage && action.call == call)
                        action.act(path);
                }
            });
        }
        auto result = sfw::write(QStringLiteral("- [x] a\n"), vault.url(note), *snapshot, root());
        // Drops the hooks while `path`, `calls` and `snapshot` still exist, and before an ASSERT
        // can leave the function. GoogleTest calls it once more after the test.
        TearDown();

        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().isConflict()) << result.error().description().toStdString();
        // The conflict must show the text the note ends up with, not an earlier save seen along
        // the way; otherwise a redo based on it would conflict again.
        EXPECT_EQ(result.error().conflict().currentContent, QString::fromUtf8(row.expected));
        EXPECT_EQ(vault.read(note), row.expected);
        // A leftover file here could hold a save of the other program that its user would never
        // find.
        EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
    }
}
