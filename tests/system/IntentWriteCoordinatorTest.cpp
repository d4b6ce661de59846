/*
 * Checks how a text change reaches a note on disk: the coordinator reads the note, runs a
 * transform on its text and replaces the file, and starts over if the file changed in between. The
 * fixture writes and indexes one note before each test; the tests then compare the file, the
 * returned outcome or error, and the identities. Conflicts are staged through the file writer's
 * BeforeReplace hook, which OtherEditor holds for its lifetime, so only one such object can be in
 * use at a time. The last test sends the same kind of write through perform() on a worker thread
 * while the main thread keeps handling events.
 */
#include "SystemFixture.h"

#include "engine/SafeFileWriter.h"
#include "engine/TaskWriter.h"
#include "identity/IdentityText.h"
#include "system/IntentWriteCoordinator.h"

#include <QTest>
#include <future>
#include <stdexcept>

using namespace zembra;
using namespace zembra::test;
namespace Coordinator = zembra::IntentWriteCoordinator;
using Stage = SafeFileWriter::testing::Stage;

namespace {

// Another editor: saves the note with the given change before the coordinator's replace, `times` times.
class OtherEditor {
public:
    // The hook set here captures `this`, so the object has to outlive each write that may reach
    // the hook.
    OtherEditor(QString path, std::function<QString(const QString&)> change, int times)
        : m_path(std::move(path))
        , m_change(std::move(change))
        , m_left(times)
    {
        // With `times` = 1 the first replace meets a foreign save and the second goes through
        // untouched. With 10 there is a save before each attempt, until the coordinator gives up.
        SafeFileWriter::testing::setHook(Stage::BeforeReplace, [this] {
            if (m_left == 0)
                return;
            --m_left;
            ++m_saves;
            QFile file(m_path);
            // A fatal assertion returns from the enclosing function, so this lambda has to return
            // void. A failure here ends the save, not the test.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // The change is applied to what the file holds now, so repeated saves add up instead
            // of starting from the first text.
            const QString text = m_change(QString::fromUtf8(file.readAll()));
            file.close();
            QFile out(m_path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // `out` is closed by its destructor when the lambda ends, so the new content is in the
            // file before the coordinator's replace goes on.
            out.write(text.toUtf8());
        });
    }
    // An empty function takes the hook away. Left in place, it would reach into a destroyed object
    // at the next write.
    ~OtherEditor() { SafeFileWriter::testing::setHook(Stage::BeforeReplace, {}); }
    int saves() const { return m_saves; }

private:
    QString m_path;
    std::function<QString(const QString&)> m_change;
    // Saves still to be made. Together with m_saves this adds up to the `times` given at the
    // start.
    int m_left;
    int m_saves = 0;
};

// A file that can't be opened reads as an empty string, just like an empty note. A test that has
// to tell the two apart checks for existence itself, as MissingNote does.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class IntentWriteCoordinatorTest : public SystemFixture {
protected:
    IntentWriteCoordinatorTest()
    {
        path = writeNote(
            QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] first\n- [ ] second 📅 2024-05-04\n"));
        indexNotes({ QStringLiteral("Inbox.md") });
    }
    QUrl url() const { return noteUrl(QStringLiteral("Inbox.md")); }
    // Gets from a line number to a stored location in three steps: the indexed block gives the
    // task on that line, its raw text gives the stable ID, and the ID gives the location. It reads
    // the app's table and not the file, so it sees the note as last indexed.
    TaskLocation locationOf(int line)
    {
        const TaskBlockPtr block = app.table.value(url());
        for (int task = 0; task < block->size(); ++task) {
            if (block->line(task) == line) {
                const auto id = identities.stableID(url(), line, block->rawText(task));
                EXPECT_TRUE(id);
                const auto location = identities.location(*id);
                EXPECT_TRUE(location);
                return *location;
            }
        }
        // This records the failure without leaving the test, and the caller goes on with a default
        // location.
        ADD_FAILURE() << "no task at line " << line;
        return {};
    }
    // The returned transform owns a copy of the line, so it can run once per attempt and after the
    // argument is gone. It expects a text that ends in a line feed; otherwise the new line would
    // join the last one.
    static Coordinator::TextTransform appendLine(const QString& line)
    {
        return [line](const QString& text) -> Expected<QString, TransformError> { return text + line + u'\n'; };
    }
    // Runs on the calling thread, unlike perform(), and leaves out the optional last argument
    // through which HandsOutTheNoteAsWritten gets the written note.
    Expected<Coordinator::Outcome, TaskIntentError> write(const Coordinator::TextTransform& transform)
    {
        return Coordinator::write(url(), vault.path, {}, identities, transform);
    }

    QString path;
};

TEST_F(IntentWriteCoordinatorTest, WritesOnlyAChangedTextAndReconcilesItAtOnce)
{
    // The modification time is what shows that no replace took place; equal content alone would
    // also fit a rewrite with the same text.
    const QDateTime before = QFileInfo(path).lastModified();
    int calls = 0;
    const auto same = write([&](const QString& text) -> Expected<QString, TransformError> {
        ++calls;
        return text;
    });
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, Coordinator::Outcome::NoChange);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QFileInfo(path).lastModified(), before);

    const auto added = write(appendLine(QStringLiteral("- [ ] third")));
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, Coordinator::Outcome::Changed);
    EXPECT_TRUE(readText(path).endsWith(QStringLiteral("- [ ] third\n")));
    EXPECT_TRUE(identities.stableID(url(), 3, QStringLiteral("third"))) << "the new task has an identity already";
}

// The two cases sit in their own scopes so that the first editor's destructor has cleared the hook
// before the second one sets it. In the other order the clearing would take away the newer hook.
TEST_F(IntentWriteCoordinatorTest, AnotherEditorBetweenReadAndWrite)
{
    const auto addOther = [](const QString& text) { return text + QStringLiteral("- [ ] from the other editor\n"); };
    {
        // Once: the transform runs again on the other editor's text and both changes stay.
        OtherEditor other(path, addOther, 1);
        int calls = 0;
        const auto result = write([&](const QString& text) -> Expected<QString, TransformError> {
            ++calls;
            return text + QStringLiteral("- [ ] mine\n");
        });
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, Coordinator::Outcome::Changed);
        // The first call saw the text as read, the second the text with the foreign line. In the
        // file below `mine` comes last, so it is the second result that was saved.
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(readText(path),
            QStringLiteral(
                "# Inbox\n- [ ] first\n- [ ] second 📅 2024-05-04\n- [ ] from the other editor\n- [ ] mine\n"));
    }
    {
        // Before each of three writes: the action ends and the note keeps the other editor's content.
        OtherEditor other(path, addOther, 10);
        const auto result = write(appendLine(QStringLiteral("- [ ] lost")));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(),
            QStringLiteral(
                "Zembra could not save the change: The file kept changing while saving. No change was made."));
        // Ten saves were possible but three took place, one before each attempt, so the write
        // stops after the third conflict.
        EXPECT_EQ(other.saves(), 3);
        EXPECT_FALSE(readText(path).contains(QStringLiteral("lost")));
        // One line is left from the first case and three came from this one: 1 + 3 = 4.
        EXPECT_EQ(readText(path).count(QStringLiteral("from the other editor")), 4);
    }
}

// The note handed to the app is the one that was written: after another editor's save it is the second
// attempt's text, with that editor's task in its block; a write that changed nothing hands nothing.
TEST_F(IntentWriteCoordinatorTest, HandsOutTheNoteAsWritten)
{
    // Lists top-level tasks only: subtreeEnd() gives the index after a task and its children, so
    // the loop steps over nested tasks. A note without a block gives an empty list.
    const auto titles = [](const WrittenNote& note) {
        QStringList out;
        if (const TaskBlockPtr& block = note.block()) {
            for (int task = 0; task < block->size(); task = block->subtreeEnd(task))
                out.append(block->text(task).toString());
        }
        return out;
    };
    WrittenNote unchanged;
    const auto same = Coordinator::write(
        url(), vault.path, {}, identities,
        [](const QString& text) -> Expected<QString, TransformError> { return text; }, &unchanged);
    ASSERT_TRUE(same);
    EXPECT_FALSE(unchanged.isValid());

    // Set up after the unchanged write, so that its single save falls into the write below.
    OtherEditor other(path, [](const QString& text) { return text + QStringLiteral("- [ ] theirs\n"); }, 1);
    WrittenNote written;
    const auto result = Coordinator::write(url(), vault.path, {}, identities,
        appendLine(QStringLiteral("- [ ] mine")), &written);
    ASSERT_TRUE(result);
    // Without a save in between there would be one attempt only, and the checks below could not
    // tell the first attempt's text from the second's.
    ASSERT_EQ(other.saves(), 1);
    ASSERT_TRUE(written.isValid());
    EXPECT_TRUE(written.holds(readText(path)));
    // One additional line feed is enough for a mismatch, so the comparison covers the whole text
    // and not just the tasks.
    EXPECT_FALSE(written.holds(readText(path) + u'\n'));
    EXPECT_EQ(titles(written),
        (QStringList { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("theirs"),
            QStringLiteral("mine") }));
}

// The rows fail in different ways and show how each is reported. A line writer's error and the
// text of an exception follow a common prefix, while a TaskIntentError comes out with its own
// message.
TEST_F(IntentWriteCoordinatorTest, TransformErrorsEndTheActionWithoutWriting)
{
    const QString original = readText(path);
    struct Row {
        const char* name;
        Coordinator::TextTransform transform;
        QString message;
    };
    const Row rows[] = {
        { "line writer",
            [](const QString&) -> Expected<QString, TransformError> {
                return unexpected(TransformError(TaskWriter::WriteError::notATaskLine(4)));
            },
            QStringLiteral("Zembra could not save the change: notATaskLine(4)") },
        { "heading",
            [](const QString&) -> Expected<QString, TransformError> {
                return unexpected(TransformError(TaskWriter::WriteError::headingNotFound(QStringLiteral("Later"))));
            },
            QStringLiteral("Zembra could not save the change: headingNotFound(Later)") },
        { "own error",
            [](const QString&) -> Expected<QString, TransformError> {
                return unexpected(TransformError(TaskIntentError::taskNotFound()));
            },
            QStringLiteral("That task no longer exists in your vault.") },
        { "throws", [](const QString&) -> Expected<QString, TransformError> { throw std::runtime_error("bad input"); },
            QStringLiteral("Zembra could not save the change: bad input") },
    };
    // The rows share one note without resetting it. That works because each row has to leave the
    // file as it was.
    for (const Row& row : rows) {
        const auto result = write(row.transform);
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error().message(), row.message) << row.name;
        EXPECT_EQ(readText(path), original) << row.name;
    }
    // A transform that fails on the other editor's text, after the first conflict: nothing of it is written.
    OtherEditor other(
        path, [](const QString& text) { return text + QStringLiteral("- [ ] other\n"); }, 1);
    int calls = 0;
    // The first call succeeds, but its result is dropped because of the foreign save; the second
    // call throws. So `other` is in the file and `mine` is not.
    const auto second = write([&](const QString& text) -> Expected<QString, TransformError> {
        if (++calls == 2)
            throw std::runtime_error("second look");
        return text + QStringLiteral("- [ ] mine\n");
    });
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), QStringLiteral("Zembra could not save the change: second look"));
    EXPECT_EQ(readText(path), original + QStringLiteral("- [ ] other\n"));
}

// The note is removed after it was indexed, so the app still knows it. The write has to report it
// as gone and must not create it again.
TEST_F(IntentWriteCoordinatorTest, MissingNote)
{
    ASSERT_TRUE(QFile::remove(path));
    const auto result = write(appendLine(QStringLiteral("- [ ] x")));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), QStringLiteral("The file \u201CInbox.md\u201D is no longer in your vault."));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(IntentWriteCoordinatorTest, LineWritesProveTheLineFirst)
{
    const TaskLocation second = locationOf(2);
    // The anchor is looked up anew in the text of each attempt, since an anchor from an earlier
    // text could point at another task. A line without a task gives no anchor and ends as
    // notATaskLine.
    const Coordinator::LineTransform complete
        = [this](const QString& text, int line) -> Expected<QString, TransformError> {
        const std::optional<TaskWriter::TaskAnchor> anchor = TaskWriter::TaskAnchor::at(text, line);
        if (!anchor)
            return unexpected(TransformError(TaskWriter::WriteError::notATaskLine(line)));
        auto result = TaskWriter::complete(text, *anchor, clock.today());
        if (!result)
            return unexpected(TransformError(result.error()));
        return std::move(result).value();
    };
    {
        // Moved down by an insertion above it in another editor: the recheck after the conflict finds another line.
        OtherEditor other(
            path,
            [](const QString& text) {
                // replace() changes a string in place, so it works on a copy of the const text.
                return QString(text).replace(QStringLiteral("# Inbox\n"), QStringLiteral("# Inbox\n- [ ] new\n"));
            },
            1);
        const auto result = Coordinator::writeLine(url(), vault.path, second, {}, identities, complete);
        ASSERT_FALSE(result);
        EXPECT_EQ(
            result.error(), TaskIntentError::taskDrifted(second.verificationDigest, QStringLiteral("- [ ] first")));
    }
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] first\n- [ ] second 📅 2024-05-04\n"));
    const auto done = Coordinator::writeLine(url(), vault.path, second, {}, identities, complete);
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, Coordinator::Outcome::Changed);
    EXPECT_TRUE(readText(path).contains(QStringLiteral("- [x] second 📅 2024-05-04 ✅ 2024-05-03")));

    TaskLocation far = second;
    far.lineIndex = 12;
    const auto gone = Coordinator::writeLine(url(), vault.path, far, {}, identities, complete);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().second(), QStringLiteral("<line 12 no longer exists>"));
}

// verifyLine() needs only a text and a location, so this test has no vault. Changes of
// indentation, list marker, checkbox state and runs of whitespace pass; a change in the body does
// not, and an added completion date counts as one.
TEST(IntentWriteCoordinatorLines, VerifyLine)
{
    const QString body = QStringLiteral("Call Ann 📅 2024-05-04");
    TaskLocation location;
    location.lineIndex = 1;
    // The digest is made from the body without list marker and checkbox, which is why those may
    // differ in the rows below.
    location.verificationDigest = IdentityText::digest(body);
    const std::pair<QString, bool> rows[] = {
        { QStringLiteral("- [ ] Call Ann 📅 2024-05-04"), true },
        { QStringLiteral("\t    - [ ] Call Ann 📅 2024-05-04"), true },
        { QStringLiteral("- [x] Call Ann 📅 2024-05-04"), true },
        { QStringLiteral("* [/]   Call  Ann\t📅 2024-05-04  "), true },
        { QStringLiteral("- [ ] Call Ann 📅 2024-05-05"), false },
        { QStringLiteral("- [x] Call Ann 📅 2024-05-04 ✅ 2024-05-03"), false },
        { QStringLiteral("- [ ] Call Bob 📅 2024-05-04"), false },
        { QString(), false },
    };
    for (const auto& [line, passes] : rows) {
        const QString text = QStringLiteral("# Head\n") + line + QStringLiteral("\n- [ ] next\n");
        const auto checked = Coordinator::verifyLine(text, location);
        EXPECT_EQ(checked.hasValue(), passes) << line.toStdString();
        if (!passes) {
            EXPECT_EQ(checked.error(), TaskIntentError::taskDrifted(location.verificationDigest, line));
        }
    }
    // A trailing line feed gives a last, empty line; an index past it no longer exists.
    location.lineIndex = 3;
    EXPECT_EQ(Coordinator::verifyLine(QStringLiteral("a\n- [ ] Call Ann 📅 2024-05-04\nb\n"), location).error(),
        TaskIntentError::taskDrifted(location.verificationDigest, QString()));
    // "a\nb\nc\n" splits into four lines, the last one empty, with indexes 0 to 3. So 4 is the
    // first index without a line.
    location.lineIndex = 4;
    EXPECT_EQ(Coordinator::verifyLine(QStringLiteral("a\nb\nc\n"), location).error().second(),
        QStringLiteral("<line 4 no longer exists>"));
    location.lineIndex = -1;
    EXPECT_FALSE(Coordinator::verifyLine(QStringLiteral("a"), location));
}

TEST_F(IntentWriteCoordinatorTest, PerformRunsInTheVaultAccessAndAsksForAReparse)
{
    const VaultContext context_ { vault.id, vault.name, vault.path };
    // Runs perform() on a worker while the main thread keeps its event loop going for up to ten
    // seconds. A plain get() would block the main thread, and work handed to it in the meantime
    // could not run.
    const auto run = [&](const VaultContext& ctx, const Coordinator::TextTransform& transform) {
        // The lambda captures by reference, which holds because get() below waits for the worker
        // before `run` returns.
        auto future = std::async(
            std::launch::async, [&] { return Coordinator::perform(context, url(), ctx, identities, transform); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        return future.get();
    };
    const auto same = run(context_, [](const QString& text) -> Expected<QString, TransformError> { return text; });
    // Two results are nested here: the outer one tells whether the vault could be reached, the
    // inner one how the write ended.
    ASSERT_TRUE(same);
    ASSERT_TRUE(*same);
    EXPECT_EQ(**same, Coordinator::Outcome::NoChange);
    EXPECT_TRUE(app.reparsed.isEmpty());

    const auto changed = run(context_, appendLine(QStringLiteral("- [ ] more")));
    ASSERT_TRUE(changed && *changed);
    EXPECT_EQ(**changed, Coordinator::Outcome::Changed);
    EXPECT_EQ(app.reparsed, QList<QUrl> { url() });

    // A vault that can no longer be reached: the access error, and nothing written.
    const QString before = readText(path);
    // The folder is one this test does not create, so the access fails before there is a write to
    // judge. That is why the error is found in the outer result.
    const VaultContext lost { QStringLiteral("lost"), QStringLiteral("Lost"), fileUrl(temp.filePath("missing")) };
    const auto denied = run(lost, appendLine(QStringLiteral("- [ ] never")));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind(), SandboxAccessError::Kind::VaultNotFound);
    EXPECT_EQ(readText(path), before);

    // A transform that throws on the queue ends as writeFailed, and the queue goes on.
    const auto thrown = run(context_,
        [](const QString&) -> Expected<QString, TransformError> { throw std::logic_error("broken transform"); });
    // The access itself succeeded, so the exception shows up as an error of the inner result.
    ASSERT_TRUE(thrown);
    ASSERT_FALSE(*thrown);
    EXPECT_EQ(thrown->error(), TaskIntentError::writeFailed(QStringLiteral("broken transform")));
    EXPECT_EQ(readText(path), before);
}

} // namespace
