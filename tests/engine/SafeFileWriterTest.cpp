#include "engine/SafeFileWriter.h"
#include "support/TempVault.h"
#include "telemetry/VotTelemetry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembra;
namespace sfw = zembra::SafeFileWriter;

namespace {

QByteArray nameOf(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(nameOf(path).constData(), &st), 0);
    return st;
}

// Sets the file's modification time to exactly `when` (seconds and nanoseconds).
void setMtime(const QString& path, const struct timespec& when)
{
    const struct timespec times[2] = { { 0, UTIME_OMIT }, when };
    ASSERT_EQ(::utimensat(AT_FDCWD, nameOf(path).constData(), times, 0), 0);
}

// Another editor saving in place: truncate the same inode and write the new bytes.
void saveInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Another editor saving through a new file renamed over the note.
void saveByRename(const QString& path, const QByteArray& bytes)
{
    const QString other = path + QStringLiteral(".other");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::rename(nameOf(other).constData(), nameOf(path).constData()), 0);
}

QStringList temporaryFiles(const test::TempVault& vault)
{
    QStringList found;
    const auto entries = QDir(vault.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        if (name.contains(QStringLiteral(".zmb-")))
            found << name;
    }
    return found;
}

class SafeFileWriterTest : public ::testing::Test {
protected:
    void TearDown() override { sfw::testing::setBeforeReplaceHook({}); }

    test::TempVault vault;
    const QString note = QStringLiteral("Inbox.md");
};

} // namespace

TEST_F(SafeFileWriterTest, ReadReturnsTextDateAndDigestAndWriteReplacesTheNote)
{
    const QString path = vault.write(note, "- [ ] a\n- [x] b\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot) << snapshot.error().description().toStdString();
    EXPECT_EQ(snapshot->content, QStringLiteral("- [ ] a\n- [x] b\n"));
    EXPECT_EQ(snapshot->digest, sfw::digestOf("- [ ] a\n- [x] b\n"));
    const struct stat st = statOf(path);
    EXPECT_EQ(snapshot->mtime.toMSecsSinceEpoch(), qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
    EXPECT_EQ(snapshot->mtime.timeSpec(), Qt::UTC);

    auto written = sfw::write(QStringLiteral("- [x] a 🎉\n- [x] b\n"), vault.url(note), *snapshot);
    ASSERT_TRUE(written) << written.error().description().toStdString();
    EXPECT_EQ(vault.read(note), QByteArray("- [x] a \xF0\x9F\x8E\x89\n- [x] b\n"));
    EXPECT_NE(statOf(path).st_ino, st.st_ino) << "the note is replaced by a new file, not rewritten in place";
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

TEST_F(SafeFileWriterTest, ReadFailuresAreIoErrors)
{
    vault.write(QStringLiteral("latin1.md"), "caf\xE9\n");
    vault.mkdir(QStringLiteral("folder.md"));
    struct Row {
        QString name;
        int code;
    };
    const Row rows[] = {
        { QStringLiteral("missing.md"), ENOENT },
        { QStringLiteral("latin1.md"), EILSEQ },
        { QStringLiteral("folder.md"), EINVAL },
    };
    for (const Row& row : rows) {
        auto result = sfw::read(vault.url(row.name));
        ASSERT_FALSE(result) << row.name.toStdString();
        ASSERT_TRUE(result.error().isIo()) << row.name.toStdString();
        EXPECT_EQ(result.error().io().code, row.code) << row.name.toStdString();
    }
}

TEST_F(SafeFileWriterTest, ExpectedDateWithinOneMillisecondGoesAheadFurtherOffIsAConflict)
{
    struct Row {
        long offsetNs;
        bool conflict;
    };
    const Row rows[]
        = { { 0, false }, { 900'000, false }, { -900'000, false }, { 2'000'000, true }, { -2'000'000, true } };
    for (const Row& row : rows) {
        const QString path = vault.write(note, "- [ ] one\n");
        setMtime(path, { 1'700'000'000, 500'000'000 });
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        setMtime(path, { 1'700'000'000, 500'000'000 + row.offsetNs });

        auto result = sfw::write(QStringLiteral("- [x] one\n"), vault.url(note), snapshot->mtime);
        SCOPED_TRACE(row.offsetNs);
        if (row.conflict) {
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().isConflict());
            EXPECT_EQ(result.error().conflict().currentContent, QStringLiteral("- [ ] one\n"));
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

    saveInPlace(path, "- [ ] buy eggs\n");
    setMtime(path, before.st_mtim);
    const struct stat after = statOf(path);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_size, before.st_size);

    auto result = sfw::write(QStringLiteral("- [x] buy milk\n"), vault.url(note), *snapshot);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().isConflict());
    const sfw::Conflict& conflict = result.error().conflict();
    EXPECT_EQ(conflict.currentContent, QStringLiteral("- [ ] buy eggs\n"));
    EXPECT_EQ(conflict.digest, sfw::digestOf("- [ ] buy eggs\n"));
    EXPECT_EQ(vault.read(note), QByteArray("- [ ] buy eggs\n"));

    // The conflict is a complete read: redoing the edit on it succeeds.
    auto retry = sfw::write(QStringLiteral("- [x] buy eggs\n"), vault.url(note), conflict.snapshot());
    ASSERT_TRUE(retry) << retry.error().description().toStdString();
    EXPECT_EQ(vault.read(note), QByteArray("- [x] buy eggs\n"));
}

// Another editor saves between the last check and the exchange: the exchange is undone and the other
// editor's text stays in the note.
TEST_F(SafeFileWriterTest, SaveInTheReplaceWindowIsExchangedBackAsAConflict)
{
    const std::function<void(const QString&, const QByteArray&)> editors[] = { saveInPlace, saveByRename };
    for (const auto& otherEditor : editors) {
        const QString path = vault.write(note, "- [ ] a\n");
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        int calls = 0;
        sfw::testing::setBeforeReplaceHook([&] {
            ++calls;
            otherEditor(path, "- [ ] a\n- [ ] from the other editor\n");
        });
        auto result = sfw::write(QStringLiteral("- [x] a\n"), vault.url(note), *snapshot);
        sfw::testing::setBeforeReplaceHook({});
        EXPECT_EQ(calls, 1);
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().isConflict());
        EXPECT_EQ(result.error().conflict().currentContent, QStringLiteral("- [ ] a\n- [ ] from the other editor\n"));
        EXPECT_EQ(vault.read(note), QByteArray("- [ ] a\n- [ ] from the other editor\n"));
        EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
    }
}

TEST_F(SafeFileWriterTest, WithoutExpectationsNoConflictIsChecked)
{
    vault.write(note, "old\n");
    ASSERT_TRUE(sfw::write(QStringLiteral("new\n"), vault.url(note)));
    EXPECT_EQ(vault.read(note), QByteArray("new\n"));
}

TEST_F(SafeFileWriterTest, MissingNoteIsCreatedUnlessSomeoneCreatesItFirst)
{
    const QDateTime someDate = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL, Qt::UTC);
    ASSERT_TRUE(sfw::write(QStringLiteral("fresh\n"), vault.url(QStringLiteral("new.md")), someDate));
    EXPECT_EQ(vault.read(QStringLiteral("new.md")), QByteArray("fresh\n"));

    sfw::testing::setBeforeReplaceHook([&] { vault.write(QStringLiteral("late.md"), "created elsewhere\n"); });
    auto result = sfw::write(QStringLiteral("mine\n"), vault.url(QStringLiteral("late.md")), someDate);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().isConflict());
    EXPECT_EQ(result.error().conflict().currentContent, QStringLiteral("created elsewhere\n"));
    EXPECT_EQ(vault.read(QStringLiteral("late.md")), QByteArray("created elsewhere\n"));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

TEST_F(SafeFileWriterTest, TemporaryFileIsHiddenBesideTheNoteWithItsPermissions)
{
    const QString path = vault.write(note, "- [ ] a\n");
    ASSERT_EQ(::chmod(nameOf(path).constData(), 0640), 0);
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    QStringList seen;
    mode_t seenMode = 0;
    sfw::testing::setBeforeReplaceHook([&] {
        seen = temporaryFiles(vault);
        if (seen.size() == 1)
            seenMode = statOf(vault.filePath(seen.first())).st_mode & 07777;
    });
    ASSERT_TRUE(sfw::write(QStringLiteral("- [x] a\n"), vault.url(note), *snapshot));
    ASSERT_EQ(seen.size(), 1);
    static const QRegularExpression pattern(
        QStringLiteral("^\\.Inbox\\.md\\.zmb-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(pattern.match(seen.first()).hasMatch()) << seen.first().toStdString();
    EXPECT_EQ(seenMode, 0640u);
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

TEST_F(SafeFileWriterTest, PermissionsAreKept)
{
    for (const mode_t mode : { mode_t(0600), mode_t(0644), mode_t(0755), mode_t(0444) }) {
        const QString path = vault.write(note, "x\n");
        ASSERT_EQ(::chmod(nameOf(path).constData(), mode), 0);
        auto snapshot = sfw::read(vault.url(note));
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(sfw::write(QStringLiteral("y\n"), vault.url(note), *snapshot));
        EXPECT_EQ(statOf(path).st_mode & 07777, mode);
        ::chmod(nameOf(path).constData(), 0644);
    }
}

TEST_F(SafeFileWriterTest, SymbolicLinkIsWrittenThroughAndKept)
{
    vault.mkdir(QStringLiteral("real"));
    const QString target = vault.write(QStringLiteral("real/Today.md"), "- [ ] a\n");
    const QString link = vault.filePath(QStringLiteral("Today.md"));
    ASSERT_EQ(::symlink("real/Today.md", nameOf(link).constData()), 0);

    auto snapshot = sfw::read(vault.url(QStringLiteral("Today.md")));
    ASSERT_TRUE(snapshot);
    ASSERT_TRUE(sfw::write(QStringLiteral("- [x] a\n"), vault.url(QStringLiteral("Today.md")), *snapshot));

    struct stat st { };
    ASSERT_EQ(::lstat(nameOf(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(QFile::symLinkTarget(link), target);
    EXPECT_EQ(vault.read(QStringLiteral("real/Today.md")), QByteArray("- [x] a\n"));
    EXPECT_TRUE(QDir(vault.filePath(QStringLiteral("real")))
                    .entryList(QDir::Hidden | QDir::Files)
                    .filter(QStringLiteral(".zmb-"))
                    .isEmpty());
}

TEST_F(SafeFileWriterTest, ByteOrderMarkIsStrippedOnReadAndPutBackOnWrite)
{
    vault.write(note, "\xEF\xBB\xBF- [ ] a\r\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->hadByteOrderMark);
    EXPECT_EQ(snapshot->content, QStringLiteral("- [ ] a\r\n"));
    EXPECT_EQ(snapshot->digest, sfw::digestOf("\xEF\xBB\xBF- [ ] a\r\n"));
    ASSERT_TRUE(sfw::write(QStringLiteral("- [x] a\r\n"), vault.url(note), *snapshot));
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
    const QString broken = QStringLiteral("- [x] a ") + QChar(0xD800) + QStringLiteral("\n");
    auto result = sfw::write(broken, vault.url(note), *snapshot);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isIo());
    EXPECT_EQ(vault.read(note), QByteArray("- [ ] a\n"));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty());
}

namespace {
QStringList g_messages;
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    g_messages << QString::fromLatin1(context.category) + QLatin1Char(' ') + message;
}
} // namespace

// A failed write leaves the note as it was and no temporary file; it is logged, and under the test suite no
// issue report is made.
TEST_F(SafeFileWriterTest, FailedWriteLeavesNoteAndNoTemporaryFileAndIsLogged)
{
    const QString path = vault.write(note, "- [ ] a\n");
    auto snapshot = sfw::read(vault.url(note));
    ASSERT_TRUE(snapshot);
    const int reportsBefore = VotTelemetry::shared().reportedIssueCount();
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    // The temporary file cannot grow past 4 bytes: its write fails.
    struct rlimit saved { };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = sfw::write(QStringLiteral("- [x] a with a longer line\n"), vault.url(note), *snapshot);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // A note in a folder that does not exist: no temporary file can be created.
    auto noFolder = sfw::write(QStringLiteral("x\n"), vault.url(QStringLiteral("no/such/folder/note.md")));
    qInstallMessageHandler(previous);

    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().isIo());
    EXPECT_EQ(result.error().io().code, EFBIG);
    ASSERT_FALSE(noFolder);
    EXPECT_EQ(noFolder.error().io().code, ENOENT);
    EXPECT_EQ(vault.read(note), QByteArray("- [ ] a\n"));
    EXPECT_TRUE(temporaryFiles(vault).isEmpty()) << temporaryFiles(vault).join(u' ').toStdString();
    EXPECT_EQ(statOf(path).st_size, 8);
    EXPECT_EQ(g_messages.filter(QStringLiteral("zembra.SafeFileWriter Atomic write failed for")).size(), 2)
        << g_messages.join(u'\n').toStdString();
    EXPECT_EQ(VotTelemetry::shared().reportedIssueCount(), reportsBefore);
}
