/*
 * Exercises FileSave on real files in a temporary folder: raw writes to a descriptor, exclusive
 * creation, atomic replacement and the sweep of old temporary files. After a call, the tests read
 * the disk again, for contents, permissions, file type and stray temporary files, and do not rely
 * on the returned result alone. Several of them change state that belongs to the whole process,
 * such as the umask, the SIGALRM handler and timer, and the before-replace hook. That state has to
 * be put back before the next test runs.
 */
#include "platform/FileSave.h"
#include "support/FileFaults.h"
#include "support/TempVault.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace zembra;

namespace {

QByteArray nameOf(const QString& path)
{
    return QFile::encodeName(path);
}

// Uses lstat, so a link counts as existing even when its target does not, and a link is never
// mistaken for what it points at.
bool exists(const QString& path)
{
    struct stat st { };
    return ::lstat(nameOf(path).constData(), &st) == 0;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. If lstat fails,
// the failure is recorded and the zeroed struct gives mode 0.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(nameOf(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// Has to exist although it does nothing: the default action of SIGALRM ends the process, while a
// handler that returns only interrupts the blocked call.
void onAlarm(int)
{
}

} // namespace

// A blocking pipe read slowly while a timer keeps interrupting the writer: write(2) returns short counts and
// EINTR, and every byte still arrives once, in order.
TEST(FileSave, WriteAllGoesOnAfterPartialAndInterruptedWrites)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 4 MiB is far more than a pipe holds by default on Linux (64 KiB), so the writer is sure to
    // block many times.
    QByteArray bytes(4 * 1024 * 1024, Qt::Uninitialized);
    // The second term shifts the pattern by one in each 4096-byte block: byte 0 is 0, byte 4096 is
    // 28673 mod 256 = 1. A lost, repeated or swapped block therefore shows up in the comparison.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);

    QByteArray received;
    // Reading needs its own thread, because writeAll blocks as soon as the pipe is full. The
    // received bytes belong to that thread until the join.
    std::thread reader([&] { received = test::readToEnd(fds[0], 1500); });

    struct sigaction action { };
    action.sa_handler = onAlarm; // no SA_RESTART: a blocked write returns early
    struct sigaction previous { };
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    // Microseconds: the first signal comes after 200 and then one every 200, so many of them land
    // in a blocked write.
    const struct itimerval every {
        { 0, 200 }, { 0, 200 }
    };
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
    // The result is only stored here and checked after the cleanup. A fatal assertion at this
    // point would leave the test with the thread still joinable, which terminates the program.
    const int result = FileSave::writeAll(fds[1], bytes);
    // An all-zero value disarms the timer. This comes before the old handler is restored, since a
    // late SIGALRM under the default action would kill the test run.
    const struct itimerval off {
    };
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(fds[1]);
    // The write end is closed first: the pipe reaches its end only then, and a join before that
    // could wait forever.
    reader.join();
    ::close(fds[0]);

    EXPECT_EQ(result, 0);
    ASSERT_EQ(received.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both 4 MiB arrays.
    EXPECT_TRUE(received == bytes);
}

TEST(FileSave, CreateExclusivelyNeverReplacesOrWritesThroughAnything)
{
    test::TempVault dir;
    dir.write(QStringLiteral("existing.md"), "keep\n");
    const QString outside = dir.write(QStringLiteral("elsewhere/target.md"), "outside\n");
    ASSERT_EQ(::symlink(nameOf(outside).constData(), nameOf(dir.filePath(QStringLiteral("link.md"))).constData()), 0);
    // The target is relative to the link's own folder, and "elsewhere" exists by now. Opening
    // through the link could therefore really create nothing.md, which the check after the loop
    // would notice.
    ASSERT_EQ(::symlink("elsewhere/nothing.md", nameOf(dir.filePath(QStringLiteral("dangling.md"))).constData()), 0);
    dir.mkdir(QStringLiteral("folder.md"));

    struct Row {
        const char* name;
        int code; // 0: created
    };
    // Fixes the mask so the result does not depend on the user's shell. 022 removes write for
    // group and others, and 0640 has neither bit, so the mode stays 0640 whether or not the mask
    // is applied.
    const mode_t mask = ::umask(022);
    // Whatever already holds the name, be it a file, a folder, or a link with or without a target,
    // gives EEXIST. A missing parent folder is not created but reported as ENOENT.
    const Row rows[] = {
        { "new.md", 0 },
        { "existing.md", EEXIST },
        { "link.md", EEXIST },
        { "dangling.md", EEXIST },
        { "folder.md", EEXIST },
        { "no/such/folder.md", ENOENT },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromUtf8(row.name));
        auto result = FileSave::createExclusively(path, "fresh\n", 0640);
        if (row.code == 0) {
            ASSERT_TRUE(result) << result.error().description.toStdString();
            EXPECT_EQ(dir.read(QString::fromUtf8(row.name)), QByteArray("fresh\n"));
            EXPECT_EQ(modeOf(path), 0640u);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, row.code);
            EXPECT_FALSE(result.error().description.isEmpty());
        }
    }
    ::umask(mask);
    // An EEXIST result alone would not show that the contents survived, so both the plain file and
    // the link's target are read again after all the rows.
    EXPECT_EQ(dir.read(QStringLiteral("existing.md")), QByteArray("keep\n"));
    EXPECT_EQ(dir.read(QStringLiteral("elsewhere/target.md")), QByteArray("outside\n"));
    EXPECT_FALSE(exists(dir.filePath(QStringLiteral("elsewhere/nothing.md"))));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).isEmpty())
        << test::temporaryFiles(dir.path()).join(u' ').toStdString();
}

// A write that fails half way leaves nothing: no file at the name, no temporary file, the old file as it was.
TEST(FileSave, FailedWriteLeavesNothingHalfWritten)
{
    test::TempVault dir;
    const QString old = dir.write(QStringLiteral("old.json"), "{\"v\":1}");
    // Four times the 16-byte limit set below, so a single piece already runs into it after some
    // bytes have fitted.
    const QByteArray big(64, 'x');
    struct Row {
        const char* name;
        std::function<Expected<void, FileSave::Error>(const QString&)> save;
    };
    // The first row ignores the path it is given and creates new.md; the other two try to replace
    // old.json.
    const Row rows[] = {
        { "create",
            [&](const QString&) { return FileSave::createExclusively(dir.filePath(QStringLiteral("new.md")), big); } },
        { "replace", [&](const QString& path) { return FileSave::replaceAtomically(path, big); } },
        { "replace streamed",
            [&](const QString& path) {
                // Offers up to 8 × 64 = 512 bytes and stops at the first refusal. Returning false
                // here must not hide the cause: the caller still expects EFBIG from the write.
                return FileSave::replaceAtomically(path, [&](const FileSave::Sink& sink) {
                    for (int i = 0; i < 8; ++i) {
                        if (!sink(big))
                            return false;
                    }
                    return true;
                });
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Expected<void, FileSave::Error> result;
        {
            // The inner scope ends the limit right after the save, so the checks and the test's
            // own output run without it.
            test::FileSizeLimit limit(16);
            result = row.save(old);
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, EFBIG);
        EXPECT_FALSE(exists(dir.filePath(QStringLiteral("new.md"))));
        EXPECT_EQ(dir.read(QStringLiteral("old.json")), QByteArray("{\"v\":1}"));
        EXPECT_TRUE(test::temporaryFiles(dir.path()).isEmpty());
    }

    // A producer that gives up leaves the old file too.
    auto stopped = FileSave::replaceAtomically(old, [](const FileSave::Sink& sink) { return sink("{\"v\"") && false; });
    // The producer got four bytes through the sink and then returned false. Its return value alone
    // has to abandon the replacement, with no failed write behind it.
    ASSERT_FALSE(stopped);
    EXPECT_EQ(dir.read(QStringLiteral("old.json")), QByteArray("{\"v\":1}"));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).isEmpty());
}

TEST(FileSave, ReplaceAtomicallySwapsInANewFileKeepingOrSettingPermissions)
{
    test::TempVault dir;
    const QString path = dir.write(QStringLiteral("prefs.json"), "old");
    // 0640 is neither the usual 0644 nor the 0600 used further down, so kept permissions can be
    // told from default ones.
    ASSERT_EQ(::chmod(nameOf(path).constData(), 0640), 0);
    struct stat before { };
    ASSERT_EQ(::stat(nameOf(path).constData(), &before), 0);

    ASSERT_TRUE(FileSave::replaceAtomically(path, QByteArrayView("new")));
    EXPECT_EQ(dir.read(QStringLiteral("prefs.json")), QByteArray("new"));
    EXPECT_EQ(modeOf(path), 0640u);
    struct stat after { };
    ASSERT_EQ(::stat(nameOf(path).constData(), &after), 0);
    // The old file still holds its inode while the new one is being written, so the numbers cannot
    // match through reuse.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file takes the old one's place";

    // A mode given by the caller wins over the 0640 of the file being replaced.
    ASSERT_TRUE(FileSave::replaceAtomically(path, QByteArrayView("newer"), mode_t(0600)));
    EXPECT_EQ(modeOf(path), 0600u);

    // Streamed in pieces, to a name that did not exist.
    const QString fresh = dir.filePath(QStringLiteral("cache.json"));
    ASSERT_TRUE(FileSave::replaceAtomically(
        fresh, [](const FileSave::Sink& sink) { return sink("[1,") && sink("2,") && sink("3]"); }));
    EXPECT_EQ(dir.read(QStringLiteral("cache.json")), QByteArray("[1,2,3]"));

    // A link at the name is replaced by the file; what it pointed at stays as it was.
    const QString target = dir.write(QStringLiteral("target.json"), "target");
    const QString link = dir.filePath(QStringLiteral("link.json"));
    ASSERT_EQ(::symlink(nameOf(target).constData(), nameOf(link).constData()), 0);
    ASSERT_TRUE(FileSave::replaceAtomically(link, QByteArrayView("replaced")));
    struct stat linkStat { };
    ASSERT_EQ(::lstat(nameOf(link).constData(), &linkStat), 0);
    // lstat reports on the name itself, so a regular file here proves that the link is gone and
    // was not written through.
    EXPECT_TRUE(S_ISREG(linkStat.st_mode));
    EXPECT_EQ(dir.read(QStringLiteral("link.json")), QByteArray("replaced"));
    EXPECT_EQ(dir.read(QStringLiteral("target.json")), QByteArray("target"));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).isEmpty());
}

// New content has no name while it is written where the file system allows that, and gets the temporary name only
// once complete, right before it replaces the target. Where it does not, a named temporary file holds it.
TEST(FileSave, NewContentIsNamedOnlyOnceComplete)
{
    test::TempVault dir;
    const QString target = dir.write(QStringLiteral("cache.json"), "old");
    // Asks the file system of the test folder directly whether it supports files without a name.
    // Such a file vanishes when its descriptor is closed, so the probe leaves nothing behind to be
    // counted.
    const int probe = ::open(nameOf(dir.path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamedFiles = probe >= 0;
    if (probe >= 0)
        ::close(probe);

    QStringList whileWriting;
    QStringList beforeReplace;
    // The hook holds references to locals of this test, so it is cleared before the first
    // assertion that could return early.
    FileSave::testing::setBeforeReplaceHook([&](const QString&) { beforeReplace = test::temporaryFiles(dir.path()); });
    auto saved = FileSave::replaceAtomically(target, [&](const FileSave::Sink& sink) {
        if (!sink("new "))
            return false;
        // Taken between the two pieces, when the content is certainly incomplete.
        whileWriting = test::temporaryFiles(dir.path());
        return sink("content");
    });
    FileSave::testing::setBeforeReplaceHook({});
    ASSERT_TRUE(saved) << saved.error().description.toStdString();
    EXPECT_EQ(whileWriting.size(), unnamedFiles ? 0 : 1);
    // One name in either case: an unnamed file has received its temporary name by now, and a named
    // one has had it all along.
    ASSERT_EQ(beforeReplace.size(), 1);
    EXPECT_TRUE(FileSave::isTemporaryName(beforeReplace.first()));
    EXPECT_EQ(dir.read(QStringLiteral("cache.json")), QByteArray("new content"));
    EXPECT_TRUE(test::temporaryFiles(dir.path()).isEmpty());
}

// The sweep takes only what a killed writer of this app leaves: a regular file of this user, named exactly as a
// temporary file, changed more than an hour ago. Look-alikes of other programs and other users stay.
TEST(FileSave, LeftoverSweepTakesOnlyThisAppsOldTemporaries)
{
    test::TempVault dir;
    const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // The full pattern is a dot, the target's file name, ".zmb-" and an upper-case UUID. The rows
    // that stay each break one part of it or lie where the sweep does not look.
    const QString ours = QStringLiteral(".Inbox.md.zmb-") + uuid;
    struct Row {
        const char* name;
        QString path; // relative
        bool removed;
    };
    std::vector<Row> rows {
        { "a leftover", ours, true },
        { "a leftover in a subfolder", QStringLiteral("Projects/.Home.md.zmb-") + uuid, true },
        { "a leftover of a settings file", QStringLiteral(".preferences.json.zmb-") + uuid, true },
        { "a lower-case UUID", QStringLiteral(".Inbox.md.zmb-") + uuid.toLower(), false },
        { "something after the UUID", ours + QStringLiteral(".bak"), false },
        { "no leading dot", QStringLiteral("Inbox.md.zmb-") + uuid, false },
        { "a short UUID", QStringLiteral(".Inbox.md.zmb-") + uuid.chopped(1), false },
        { "another marker", QStringLiteral(".Inbox.md.tmp-") + uuid, false },
        { "a note", QStringLiteral("Inbox.md"), false },
        { "below a hidden folder", QStringLiteral(".obsidian/.app.json.zmb-") + uuid, false },
    };
    for (const Row& row : rows)
        dir.write(row.path, "x");
    // A folder and a link by that name are never ours.
    ASSERT_EQ(::mkdir(nameOf(dir.filePath(QStringLiteral(".Folder.md.zmb-") + uuid)).constData(), 0700), 0);
    // Inbox.md is an ordinary file, so only a check that does not follow links tells this one from
    // a leftover.
    ASSERT_EQ(::symlink("Inbox.md", nameOf(dir.filePath(QStringLiteral(".Link.md.zmb-") + uuid)).constData()), 0);
    // Added after the loop above, which would otherwise write regular files at these names.
    rows.push_back({ "a folder", QStringLiteral(".Folder.md.zmb-") + uuid, false });
    rows.push_back({ "a link", QStringLiteral(".Link.md.zmb-") + uuid, false });
    // Only root can give a file to another user, so other runs go without this row.
    if (test::isRoot()) {
        const QString theirs = QStringLiteral("Projects/.Other.md.zmb-") + uuid;
        dir.write(theirs, "x");
        ASSERT_EQ(::chown(nameOf(dir.filePath(theirs)).constData(), test::normalUserId(), test::normalGroupId()), 0);
        rows.push_back({ "another user's", theirs, false });
    }

    // The files stay new and the time passed to the sweep moves instead. A minute on either side
    // of the age limit leaves room for a slow run.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Changed within the hour: a writer may still be between naming and placing it.
    EXPECT_EQ(FileSave::removeLeftovers(
                  dir.path(), now.addSecs(FileSave::kLeftoverAgeSeconds - 60), FileSave::Depth::VisibleTree),
        0);
    for (const Row& row : rows)
        EXPECT_TRUE(exists(dir.filePath(row.path))) << row.name;

    // Three is the number of rows marked as removed. The one below .obsidian is old enough too,
    // but VisibleTree does not enter hidden folders.
    EXPECT_EQ(FileSave::removeLeftovers(
                  dir.path(), now.addSecs(FileSave::kLeftoverAgeSeconds + 60), FileSave::Depth::VisibleTree),
        3);
    for (const Row& row : rows)
        EXPECT_EQ(exists(dir.filePath(row.path)), !row.removed) << row.name;

    // The data folder is swept whole, hidden folders included; a single folder only at its own level.
    dir.write(ours, "x");
    // The leftover in .obsidian outlived both sweeps above and is taken once its folder is named
    // directly.
    EXPECT_EQ(FileSave::removeLeftovers(
                  dir.filePath(QStringLiteral(".obsidian")), now.addSecs(7200), FileSave::Depth::Folder),
        1);
    EXPECT_EQ(FileSave::removeLeftovers(dir.path(), now.addSecs(7200), FileSave::Depth::Folder), 1);
}
