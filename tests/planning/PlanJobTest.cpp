/*
 * Runs planning jobs on real notes in a temporary vault and checks both the returned result and
 * the text left on disk. A task is parsed first, its note may then be changed behind the job's
 * back, and the job has to find the line again in what the note now holds. An in-place job writes
 * one note; a forward writes the daily note first and the task's note second, so a failure between
 * the two must be taken back or reported. The writer's hook is shared by the whole process, which
 * is why the fixture clears it after each test.
 */
#include "planning/PlanJob.h"

#include "engine/SafeFileWriter.h"
#include "engine/TaskParser.h"
#include "platform/fake/FakeClock.h"
#include "support/TempVault.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace zembra::test {
namespace {

const QDate kToday(2024, 5, 8);
// The day that both kinds of job move a task to: rescheduling writes it into the line, forwarding
// writes it into the copy.
const QDate kTomorrow(2024, 5, 9);

// Jobs against real notes in a temp folder. Another editor is played through the writer's hook: the n-th
// write of the job runs the n-th step given, just before it replaces its note.
class PlanJobTest : public ::testing::Test {
protected:
    // The installed steps capture locals of the test by reference. Left in place, the hook would
    // call them after those locals are gone.
    ~PlanJobTest() override { SafeFileWriter::testing::setHook(SafeFileWriter::testing::Stage::BeforeReplace, {}); }

    QUrl url(const QString& file) const { return QUrl::fromLocalFile(vault.filePath(file)); }
    void write(const QString& file, const QString& text) const { vault.writeText(file, text); }
    QString read(const QString& file) const { return QString::fromUtf8(vault.read(file)); }
    void setReadOnly(const QString& file) const { ::chmod(QFile::encodeName(vault.filePath(file)).constData(), 0444); }

    // Parses the note as it is at the moment of the call, with zero-based line numbers. The
    // returned item is a snapshot: a later write() to the note leaves it stale, which is what the
    // moved, changed and conflict tests rely on. If no task is on that line the test is marked
    // failed but carries on with an empty item.
    TaskItem task(const QString& file, int line) const
    {
        for (const TaskItem& item : TaskParser::parse(read(file), url(file))) {
            if (item.lineIndex == line)
                return item;
        }
        ADD_FAILURE() << "no task on line " << line;
        return {};
    }

    // The list sits behind a shared pointer so that copies of the hook use up the same steps. Each
    // write takes one step off the front before running it; an empty function uses up its turn
    // without doing anything, and once the list is empty further writes go through undisturbed.
    void onWrites(QList<std::function<void()>> steps)
    {
        auto pending = std::make_shared<QList<std::function<void()>>>(std::move(steps));
        SafeFileWriter::testing::setHook(SafeFileWriter::testing::Stage::BeforeReplace, [pending] {
            if (!pending->isEmpty()) {
                if (auto step = pending->takeFirst())
                    step();
            }
        });
    }

    // The source path is fixed to Work/Plan.md, so the task handed to the job should come from
    // that note. The insertion settings keep their defaults unless a test replaces them.
    PlanForward forwardTo(const QString& daily, bool linkBack = true) const
    {
        PlanForward forward;
        forward.target = url(daily);
        forward.day = kTomorrow;
        forward.sourceNotePath = QStringLiteral("Work/Plan.md");
        forward.linkBack = linkBack;
        forward.vaultRoot = QUrl::fromLocalFile(vault.path());
        return forward;
    }

    // The job carries a function of text and line instead of finished text, so the same change can
    // be applied again to newly read text at a different line.
    static PlanJob reschedule()
    {
        return PlanInPlace(
            [](const QString& text, int line) { return PlanToday::rescheduleLine(text, line, kTomorrow, kToday); });
    }

    // The cache is the fixture's, so several runs within one test share its listings.
    Expected<PlanJobResult, PlanJobError> run(const PlanJob& job, const TaskItem& item)
    {
        return runPlanJob(job, item, kToday, cache, QUrl::fromLocalFile(vault.path()));
    }

    TempVault vault;
    FakeClock clock;
    // Built from the clock, so it must stay declared after it: members are initialised in
    // declaration order.
    NotePathCache cache { clock };
    const QString plan = QStringLiteral("Work/Plan.md");
    const QString daily = QStringLiteral("2024-05-09.md");
};

TEST_F(PlanJobTest, InPlaceChangeFindsTheTaskWhereItMovedAndRecordsTheSnapshot)
{
    write(plan, QStringLiteral("- [ ] A 📅 2024-05-01\n- [ ] B 📅 2024-05-02\n"));
    const TaskItem b = task(plan, 1);
    write(plan, QStringLiteral("# added above\n- [ ] A 📅 2024-05-01\n- [ ] B 📅 2024-05-02\n"));

    const auto result = run(reschedule(), b);
    ASSERT_TRUE(result.hasValue());
    const QString expected = QStringLiteral("# added above\n- [ ] A 📅 2024-05-01\n- [ ] B 📅 2024-05-09\n");
    EXPECT_EQ(read(plan), expected);
    ASSERT_EQ(result->snapshots.size(), 1);
    // The snapshot holds the text just before the job's write and the text just after it, not the
    // text the task was first parsed from.
    EXPECT_EQ(result->snapshots[0],
        (EditSnapshot {
            url(plan), QStringLiteral("# added above\n- [ ] A 📅 2024-05-01\n- [ ] B 📅 2024-05-02\n"), expected }));
}

// The three later texts are a renamed task, two identical lines where the right one cannot be
// told, and a task completed in the meantime. In each the job must stop before writing, so the
// note has to equal the later text exactly.
TEST_F(PlanJobTest, ChangedOrDuplicatedLineIsMissingAndNothingIsWritten)
{
    const QList<QString> laterTexts {
        QStringLiteral("- [ ] B renamed 📅 2024-05-02\n"),
        QStringLiteral("x\n- [ ] B 📅 2024-05-02\n- [ ] B 📅 2024-05-02\n"),
        QStringLiteral("- [x] B 📅 2024-05-02 ✅ 2024-05-08\n"),
    };
    for (const QString& later : laterTexts) {
        write(plan, QStringLiteral("- [ ] B 📅 2024-05-02\n"));
        const TaskItem b = task(plan, 0);
        write(plan, later);
        const auto result = run(reschedule(), b);
        ASSERT_FALSE(result.hasValue());
        EXPECT_TRUE(std::holds_alternative<PlanTaskMissing>(result.error()));
        EXPECT_EQ(read(plan), later);
    }
}

// The hook saves other text just before the first replace, so that attempt ends in a conflict. The
// second attempt has no step left and succeeds on the new text.
TEST_F(PlanJobTest, OneConflictIsRetriedOnTheFreshText)
{
    write(plan, QStringLiteral("- [ ] B 📅 2024-05-02\n"));
    const TaskItem b = task(plan, 0);
    const QString other = QStringLiteral("saved elsewhere\n- [ ] B 📅 2024-05-02\n");
    onWrites({ [&] { write(plan, other); } });

    const auto result = run(reschedule(), b);
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(read(plan), QStringLiteral("saved elsewhere\n- [ ] B 📅 2024-05-09\n"));
    ASSERT_EQ(result->snapshots.size(), 1);
    // The undo text must be what the other editor saved; the older text would erase that edit on
    // undo.
    EXPECT_EQ(result->snapshots[0].content, other);
}

// The second attempt is disturbed as well, and the job gives up there. The note keeps "two", the
// last text from the other editor, and the error is still recognisable as a conflict.
TEST_F(PlanJobTest, TwoConflictsFailAndKeepTheOtherEditorsText)
{
    write(plan, QStringLiteral("- [ ] B 📅 2024-05-02\n"));
    const TaskItem b = task(plan, 0);
    onWrites({ [&] { write(plan, QStringLiteral("one\n- [ ] B 📅 2024-05-02\n")); },
        [&] { write(plan, QStringLiteral("two\n- [ ] B 📅 2024-05-02\n")); } });

    const auto result = run(reschedule(), b);
    ASSERT_FALSE(result.hasValue());
    const auto* error = std::get_if<SafeFileWriter::Error>(&result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isConflict());
    EXPECT_EQ(read(plan), QStringLiteral("two\n- [ ] B 📅 2024-05-02\n"));
}

// The subtask moves along with its parent: it leaves the source note and appears under the copy,
// which carries the new date and a link back. The source line keeps its old date and gets the
// forwarded mark.
TEST_F(PlanJobTest, ForwardWritesTheDailyNoteThenMarksTheTask)
{
    write(plan, QStringLiteral("- [ ] B 📅 2024-05-02\n  - [ ] sub\n"));
    write(daily, QStringLiteral("# Thursday\n"));
    const auto result = run(forwardTo(daily), task(plan, 0));
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(read(plan), QStringLiteral("- [>] B 📅 2024-05-02\n"));
    EXPECT_EQ(read(daily), QStringLiteral("# Thursday\n- [ ] B [[Plan]] 📅 2024-05-09\n  - [ ] sub\n"));
    ASSERT_EQ(result->snapshots.size(), 2);
    // Snapshots list the task's note first, although the daily note is the one written first.
    EXPECT_EQ(result->snapshots[0].url, url(plan));
    EXPECT_EQ(result->snapshots[0].expectedContent, read(plan));
    EXPECT_EQ(result->snapshots[1], (EditSnapshot { url(daily), QStringLiteral("# Thursday\n"), read(daily) }));
    EXPECT_FALSE(result->missingHeading.has_value());
    EXPECT_FALSE(result->notice.has_value());
}

// A heading that does not exist is no failure: the forward goes through and hands the heading's
// name back for the caller to report.
TEST_F(PlanJobTest, ForwardReportsAMissingHeading)
{
    write(plan, QStringLiteral("- [ ] B 📅 2024-05-02\n"));
    write(daily, QStringLiteral("# Thursday\n"));
    PlanForward forward = forwardTo(daily);
    forward.insertion = TaskInsertionSettings { QStringLiteral("Tasks"), TaskWriter::InsertPosition::Bottom };
    const auto result = run(forward, task(plan, 0));
    ASSERT_TRUE(result.hasValue());
    EXPECT_EQ(result->missingHeading, QStringLiteral("Tasks"));
}

// The daily note is written before the read-only note is reached, so the copy already exists when
// the second write fails. The job restores the daily note to its earlier text and returns the I/O
// error, leaving no duplicate task behind.
TEST_F(PlanJobTest, ReadOnlyTaskNoteTakesTheCopyBack)
{
    const QString before = QStringLiteral("# Thursday\n");
    write(plan, QStringLiteral("- [ ] B 📅 2024-05-02\n"));
    write(daily, before);
    setReadOnly(plan);
    const auto result = run(forwardTo(daily), task(plan, 0));
    ASSERT_FALSE(result.hasValue());
    const auto* error = std::get_if<SafeFileWriter::Error>(&result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isIo());
    EXPECT_EQ(read(daily), before);
    EXPECT_EQ(read(plan), QStringLiteral("- [ ] B 📅 2024-05-02\n"));
}

// The task's note is saved elsewhere while the job writes it (a conflict); what the re-read shows decides.
struct SecondWriteCase {
    const char* name;
    QString otherSource; // what the other editor saves into the task's note during the job's second write
    bool alsoChangeDaily; // the other editor also edits the daily note
    // Retried: the copy was removed and the forward repeated. Stranded: the copy stays and the
    // original is known to be unmarked. StrandedUnknown: the copy stays and the original's state
    // cannot be told. LandedUndoable: the note already holds exactly the wanted text.
    // LandedWithNotice: the mark is there among other changes, so no undo is offered.
    enum { Retried, Stranded, StrandedUnknown, LandedUndoable, LandedWithNotice } expected;
};

class ForwardSecondWriteTest : public PlanJobTest, public ::testing::WithParamInterface<SecondWriteCase> { };

TEST_P(ForwardSecondWriteTest, ReportsWhatTheNotesHold)
{
    const SecondWriteCase& c = GetParam();
    const QString source = QStringLiteral("- [ ] B 📅 2024-05-02\n");
    const QString dailyBefore = QStringLiteral("# Thursday\n");
    write(plan, source);
    write(daily, dailyBefore);
    const TaskItem b = task(plan, 0);
    const QString dailyChanged = QStringLiteral("# Thursday edited\n- [ ] B [[Plan]] 📅 2024-05-09\n");
    // The first write is the daily note and gets an empty step; the second is the task's note,
    // where the other editor steps in.
    onWrites({ {}, [&] {
                  // An empty text stands for bytes that are not UTF-8: the note cannot be read again.
                  vault.write(plan, c.otherSource.isEmpty() ? QByteArray("\xc3\x28 bad") : c.otherSource.toUtf8());
                  // With this edit the daily note no longer equals what the job wrote, so
                  // restoring its earlier text would lose the heading change.
                  if (c.alsoChangeDaily)
                      write(daily, dailyChanged);
              } });

    const auto result = run(forwardTo(daily), b);
    const QString copied = QStringLiteral("# Thursday\n- [ ] B [[Plan]] 📅 2024-05-09\n");
    switch (c.expected) {
    case SecondWriteCase::Retried:
        // The copy was taken back, then the whole forward done again on the other editor's text.
        ASSERT_TRUE(result.hasValue());
        EXPECT_EQ(read(daily), copied);
        EXPECT_EQ(read(plan), QStringLiteral("x\n- [>] B 📅 2024-05-02\n"));
        EXPECT_EQ(result->snapshots.size(), 2);
        break;
    case SecondWriteCase::Stranded:
    case SecondWriteCase::StrandedUnknown: {
        ASSERT_FALSE(result.hasValue());
        const auto* stranded = std::get_if<PlanForwardStranded>(&result.error());
        ASSERT_NE(stranded, nullptr);
        EXPECT_EQ(stranded->dailyNote, daily);
        EXPECT_EQ(stranded->note, QStringLiteral("Plan.md"));
        // Both stranded cases share these checks and differ in this flag, true only where the
        // task's line was read again and found unmarked.
        EXPECT_EQ(stranded->originalUnchanged, c.expected == SecondWriteCase::Stranded);
        EXPECT_TRUE(read(daily).contains(QStringLiteral("- [ ] B [[Plan]] 📅 2024-05-09")));
        break;
    }
    case SecondWriteCase::LandedUndoable:
        ASSERT_TRUE(result.hasValue());
        // Disk holds what the job meant to write, so the conflict makes no difference and both
        // snapshots are valid for undo.
        EXPECT_EQ(result->snapshots.size(), 2);
        EXPECT_FALSE(result->notice.has_value());
        EXPECT_EQ(read(daily), copied);
        break;
    case SecondWriteCase::LandedWithNotice:
        ASSERT_TRUE(result.hasValue());
        // Undoing from the job's own texts would drop the added "more" line, so no snapshots are
        // returned and a notice explains it.
        EXPECT_TRUE(result->snapshots.isEmpty());
        ASSERT_TRUE(result->notice.has_value());
        EXPECT_TRUE(result->notice->contains(QStringLiteral("Plan.md")));
        EXPECT_EQ(read(daily), copied);
        break;
    }
}

// In the first two rows the task's note gets the same text, and the extra edit to the daily note
// alone turns a retry into a stranded copy.
INSTANTIATE_TEST_SUITE_P(Forward, ForwardSecondWriteTest,
    ::testing::Values(SecondWriteCase { "LineUnmarkedCopyTakenBackAndRetried", "x\n- [ ] B 📅 2024-05-02\n", false,
                          SecondWriteCase::Retried },
        SecondWriteCase {
            "DailyChangedBetweenTheWrites", "x\n- [ ] B 📅 2024-05-02\n", true, SecondWriteCase::Stranded },
        SecondWriteCase { "LineGoneAndDailyChanged", "x\n", true, SecondWriteCase::StrandedUnknown },
        SecondWriteCase { "TaskNoteUnreadable", "", false, SecondWriteCase::StrandedUnknown },
        SecondWriteCase { "SameMarkLandedAnyway", "- [>] B 📅 2024-05-02\n", false, SecondWriteCase::LandedUndoable },
        SecondWriteCase {
            "MarkedWithOtherChanges", "- [>] B 📅 2024-05-02\nmore\n", false, SecondWriteCase::LandedWithNotice }),
    [](const auto& row) { return std::string(row.param.name); });

// Listing the vault is needed for a back link, where the note's name must be told apart from
// others. The listing count shows when the cache answered from memory.
TEST_F(PlanJobTest, NotePathsAreListedOncePerTenMinutesAndOnlyForBackLinks)
{
    write(plan, QStringLiteral("- [ ] A 📅 2024-05-01\n- [ ] B 📅 2024-05-02\n- [ ] C 📅 2024-05-03\n"));
    // The same name in another folder, apart from case, makes a plain [[Plan]] ambiguous. The link
    // below therefore becomes [[Work/Plan]].
    write(QStringLiteral("Home/plan.md"), QStringLiteral("x"));
    write(daily, QString());

    ASSERT_TRUE(run(forwardTo(daily, false), task(plan, 0)).hasValue());
    EXPECT_EQ(cache.listings(), 0);
    EXPECT_EQ(read(daily), QStringLiteral("- [ ] A 📅 2024-05-09"));

    ASSERT_TRUE(run(forwardTo(daily), task(plan, 1)).hasValue());
    EXPECT_EQ(cache.listings(), 1);
    EXPECT_TRUE(read(daily).contains(QStringLiteral("- [ ] B [[Work/Plan]] 📅 2024-05-09")));

    // One second short of the maximum age still reuses the list. The 2 seconds added further down
    // bring it to one second past the limit, and the next request lists again.
    clock.advance(NotePathCache::kMaxAgeSeconds - 1);
    ASSERT_TRUE(run(forwardTo(daily), task(plan, 2)).hasValue());
    EXPECT_EQ(cache.listings(), 1);

    clock.advance(2);
    cache.cachedNotePaths(QUrl::fromLocalFile(vault.path()));
    EXPECT_EQ(cache.listings(), 2);
    // The list belongs to one root: asking for another folder lists again even though no time has
    // passed.
    cache.cachedNotePaths(QUrl::fromLocalFile(vault.filePath(QStringLiteral("Work"))));
    EXPECT_EQ(cache.listings(), 3);
}

} // namespace
} // namespace zembra::test
