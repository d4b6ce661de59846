/*
 * Checks how tasks keep their ids while a note is edited. A test reconciles a note, changes the
 * text, reconciles again and compares the line-to-id maps and the stored records, so each call
 * builds on the records the one before it left. The parameter repeats these tests with task items
 * and with blocks. Saves wait in the fixture's scheduler until a test runs them, which makes the
 * dirty flag predictable. The last test calls the pairing by nearest line directly, without a
 * store.
 */
#include "IdentityTestSupport.h"

#include "identity/IdentityMatcher.h"

#include <gtest/gtest.h>

using namespace zembra;
using namespace zembra::test;
using Store = TaskIdentityStore;

namespace {

// The position in the list is the zero-based line number used as key in the id maps.
QString lines(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* line : list)
        out.append(QString::fromUtf8(line));
    return out.join(QLatin1Char('\n'));
}

QString filler(int count, const char* stem = "plain text line")
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("%1 %2").arg(QString::fromUtf8(stem)).arg(i));
    return out.join(QLatin1Char('\n'));
}

// Run with task items and with blocks: records matched in a block keep no text and make it from the block.
class ReconcileCoreTest : public ::testing::TestWithParam<bool> {
protected:
    // Has to be set before the first reconcile, since the fixture reads the flag each time it
    // builds an outcome.
    ReconcileCoreTest() { f.feedBlocks = GetParam(); }

    StoreFixture f;
    const QString note = QStringLiteral("Notes/plan.md");

    // value_or gives an unknown id a default record, so a check never reads an empty optional.
    Store::Record recordOf(const QString& id) { return f.store->record(id).value_or(Store::Record {}); }
};

} // namespace

TEST_P(ReconcileCoreTest, InsertingLinesAboveKeepsTheIdAndFollowsTheLine)
{
    const QMap<int, QString> first = f.reconcile(note, lines({ "# Plan", "- [ ] Call Bob", "- [ ] Write report" }));
    ASSERT_EQ(first.size(), 2);
    const QMap<int, QString> second
        = f.reconcile(note, lines({ "# Plan", "intro", "more intro", "", "- [ ] Call Bob", "- [ ] Write report" }));
    EXPECT_EQ(second.value(4), first.value(1));
    EXPECT_EQ(second.value(5), first.value(2));
    EXPECT_EQ(recordOf(first.value(1)).lineIndex, 4);
    EXPECT_EQ(recordOf(first.value(1)).provenance, IdentityProvenance::Exact);
    EXPECT_EQ(recordOf(first.value(1)).relativePath, note);
}

// Ticking adds a done date, which the identity text leaves out, so the match stays exact. The
// verification digest does change and must be stored anew.
TEST_P(ReconcileCoreTest, TickingKeepsTheIdAndTheProvenance)
{
    const QString id = f.reconcile(note, lines({ "- [ ] Call Bob 📅 2024-05-01" })).value(0);
    const QMap<int, QString> ticked = f.reconcile(note, lines({ "- [x] Call Bob 📅 2024-05-01 ✅ 2024-05-03" }));
    EXPECT_EQ(ticked.value(0), id);
    const Store::Record record = recordOf(id);
    EXPECT_EQ(record.provenance, IdentityProvenance::Exact);
    EXPECT_EQ(record.verificationDigest, IdentityText::digest(QStringLiteral("Call Bob 📅 2024-05-01 ✅ 2024-05-03")));
}

TEST_P(ReconcileCoreTest, EditsAreMatchedOnTheSameLineNearbyOrNotAtAll)
{
    // A small edit on the same line: same id, now fuzzy.
    const QString id = f.reconcile(note, lines({ "- [ ] Write the quarterly report" })).value(0);
    // The added letter changes the identity digest, so only similarity can link the two: 25 of the
    // pairs are shared, giving 50 / 51.
    EXPECT_EQ(f.reconcile(note, lines({ "- [ ] Write the quarterly reports" })).value(0), id);
    EXPECT_EQ(recordOf(id).provenance, IdentityProvenance::Fuzzy);

    // Edited and moved 50 lines down: found within reach.
    const QString moved = filler(50) + QStringLiteral("\n- [ ] Write the quarterly report!");
    EXPECT_EQ(f.reconcile(note, moved).value(50), id);

    // Edited and moved 51 lines further away: a new id, the old record missed.
    const QString far = filler(101) + QStringLiteral("\n- [ ] Write the quarterly report!!");
    const QString fresh = f.reconcile(note, far).value(101);
    EXPECT_NE(fresh, id);
    EXPECT_EQ(recordOf(id).missCount, 0) << "claimed count 0: the miss is not counted";
    // The unmatched record is kept and listed after the fresh one, although its line is the
    // smaller.
    EXPECT_EQ(f.store->idsForPath(note), QStringList({ fresh, id }));

    // A rewrite beyond recognition on the same line: new id.
    const QString other = f.reconcile(note, filler(101) + QStringLiteral("\n- [ ] Feed the cat")).value(101);
    EXPECT_NE(other, fresh);
}

// Each text occurs once, so its digest names one record wherever the line went: Gamma goes from 3
// to 0, Alpha from 0 to 1, Beta from 1 to 3.
TEST_P(ReconcileCoreTest, AMoveToAnotherLineIsMatchedByDigest)
{
    const QMap<int, QString> first
        = f.reconcile(note, lines({ "- [ ] Alpha task", "- [ ] Beta task", "text", "- [ ] Gamma task" }));
    const QMap<int, QString> moved
        = f.reconcile(note, lines({ "- [ ] Gamma task", "- [ ] Alpha task", "text", "- [ ] Beta task" }));
    EXPECT_EQ(moved.value(0), first.value(3));
    EXPECT_EQ(moved.value(1), first.value(0));
    EXPECT_EQ(moved.value(3), first.value(1));
    for (const QString& id : moved)
        EXPECT_EQ(recordOf(id).provenance, IdentityProvenance::Exact);
}

TEST_P(ReconcileCoreTest, DuplicatedLinesKeepTheirIdsByNearestLine)
{
    const QString three = lines({ "- [ ] Same", "a", "- [ ] Same", "b", "c", "- [ ] Same" });
    const QMap<int, QString> first = f.reconcile(note, three);
    // Identical texts must still get three different ids; the set would shrink if two were shared.
    ASSERT_EQ(QSet<QString>(first.begin(), first.end()).size(), 3);

    // Unchanged: each keeps its own id, and all are fuzzy because the digest group is ambiguous.
    const QMap<int, QString> again = f.reconcile(note, three);
    EXPECT_EQ(again, first);
    for (const QString& id : again)
        EXPECT_EQ(recordOf(id).provenance, IdentityProvenance::Fuzzy);

    // The middle one deleted: the others take the records nearest their lines, the middle record is missed.
    const QMap<int, QString> after = f.reconcile(note, lines({ "- [ ] Same", "a", "b", "c", "- [ ] Same" }));
    EXPECT_EQ(after.value(0), first.value(0));
    EXPECT_EQ(after.value(4), first.value(5));
    // Other records of the note were claimed in this run, so this miss does count.
    EXPECT_EQ(recordOf(first.value(2)).missCount, 1);
    EXPECT_EQ(f.store->idsForPath(note).last(), first.value(2));
}

TEST_P(ReconcileCoreTest, EqualCandidatesPreferTheRecordOnTheSmallerLine)
{
    // Two records equally similar and equally far from the edited task: the upper one wins.
    const QMap<int, QString> first
        = f.reconcile(note, lines({ "- [ ] Buy fresh bread today", "x", "- [ ] Buy fresh bread today" }));
    const QMap<int, QString> edited = f.reconcile(note, lines({ "x", "- [ ] Buy fresh bread today!", "x" }));
    EXPECT_EQ(edited.value(1), first.value(0));
    EXPECT_EQ(recordOf(first.value(2)).missCount, 1);
}

// A subtask has an entry and an id of its own, so swapping two children, even with one ticked,
// moves their ids along and leaves the parent alone.
TEST_P(ReconcileCoreTest, SubtasksAreMatchedByTheirOwnLines)
{
    const QMap<int, QString> first
        = f.reconcile(note, lines({ "- [ ] Parent", "  - [ ] Child one", "  - [ ] Child two" }));
    ASSERT_EQ(first.size(), 3);
    const QMap<int, QString> swapped
        = f.reconcile(note, lines({ "- [ ] Parent", "  - [ ] Child two", "  - [x] Child one ✅ 2024-05-03" }));
    EXPECT_EQ(swapped.value(0), first.value(0));
    EXPECT_EQ(swapped.value(1), first.value(2));
    EXPECT_EQ(swapped.value(2), first.value(1));
}

TEST_P(ReconcileCoreTest, MoreThanTwoHundredOpenTasksSkipTheNearbySearch)
{
    // Every task is edited so that neither digest matches, and moves down one line onto a neighbour whose text
    // is unlike its own, so only the nearby search can find it.
    const auto note = [](int count, const char* suffix, bool shifted) {
        QStringList out;
        if (shifted)
            out.append(QStringLiteral("header"));
        // Digests of the counter serve as task texts because neighbours then share hardly any
        // pairs, while a text and its own version with "!" share 15 pairs, or 30 / 31.
        for (int i = 0; i < count; ++i)
            out.append(
                QStringLiteral("- [ ] %1%2").arg(IdentityText::digest(QString::number(i)), QString::fromUtf8(suffix)));
        return out.join(QLatin1Char('\n'));
    };
    for (int count : { 200, 201 }) {
        // A new fixture for each count, so the records of the first round cannot take part in the
        // second.
        StoreFixture fixture;
        fixture.feedBlocks = GetParam();
        const QString path = QStringLiteral("book.md");
        const QMap<int, QString> first = fixture.reconcile(path, note(count, "", false));
        const QMap<int, QString> edited = fixture.reconcile(path, note(count, "!", true));
        int kept = 0;
        // The header pushes each task down by one line, hence i + 1.
        for (int i = 0; i < count; ++i)
            kept += edited.value(i + 1) == first.value(i) ? 1 : 0;
        // The limit includes 200. Above it the search is skipped for the whole note, not just for
        // the tasks beyond the limit, so no id survives.
        EXPECT_EQ(kept, count == 200 ? 200 : 0) << count;
    }
}

// An unavailable note says nothing about its tasks, so its records stay untouched. A deleted one
// counts a miss for each record, even though nothing was claimed.
TEST_P(ReconcileCoreTest, UnavailableChangesNothingAndDeletedReportsEveryId)
{
    const QMap<int, QString> first = f.reconcile(note, lines({ "- [ ] One", "- [ ] Two" }));
    // Runs the save left by the first reconcile. Without a clean start the dirty checks below
    // could not tell what caused a change.
    f.scheduler.runPending();
    ASSERT_FALSE(f.store->isDirty());

    EXPECT_TRUE(f.store->reconcileFile(f.vault.url(note), ParseOutcome::unavailable()).isEmpty());
    EXPECT_FALSE(f.store->isDirty());
    EXPECT_EQ(recordOf(first.value(0)).missCount, 0);

    EXPECT_TRUE(f.store->reconcileFile(f.vault.url(note), ParseOutcome::deleted()).isEmpty());
    EXPECT_EQ(recordOf(first.value(0)).missCount, 1);
    EXPECT_EQ(recordOf(first.value(1)).missCount, 1);
    EXPECT_TRUE(f.store->isDirty());

    // A note that parses to no task at all claims nothing, so its misses are not counted.
    const QString other = QStringLiteral("other.md");
    const QString id = f.reconcile(other, lines({ "- [ ] Keep me" })).value(0);
    EXPECT_TRUE(f.reconcile(other, QStringLiteral("all text now")).isEmpty());
    EXPECT_EQ(recordOf(id).missCount, 0);
    EXPECT_EQ(f.store->idsForPath(other), QStringList { id });
}

// Reconciling the same text must settle: fuzzy, then exact, then no change. Otherwise each pass
// over unchanged notes would cause another save.
TEST_P(ReconcileCoreTest, ASecondRunMakesFuzzyMatchesExactAndThenChangesNothing)
{
    const QString id = f.reconcile(note, lines({ "- [ ] Write the quarterly report" })).value(0);
    const QString edited = lines({ "- [ ] Write the quarterly reports" });
    f.reconcile(note, edited);
    ASSERT_EQ(recordOf(id).provenance, IdentityProvenance::Fuzzy);
    f.scheduler.runPending();
    ASSERT_FALSE(f.store->isDirty());

    // The fuzzy match must have stored the edited wording, or this run would again compare with
    // the old text and stay fuzzy.
    EXPECT_EQ(f.reconcile(note, edited).value(0), id);
    EXPECT_EQ(recordOf(id).provenance, IdentityProvenance::Exact);
    EXPECT_TRUE(f.store->isDirty()) << "the provenance change is a change";
    f.scheduler.runPending();

    EXPECT_EQ(f.reconcile(note, edited).value(0), id);
    EXPECT_FALSE(f.store->isDirty()) << "nothing changed, nothing to save";
}

// Names the two runs after what is fed in, so a failure shows whether blocks or items caused it.
INSTANTIATE_TEST_SUITE_P(Feeds, ReconcileCoreTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Blocks" : "Items"; });

TEST(PairByNearestLineTest, GreedyNearestWithTiesToLowerPositions)
{
    using Pairs = std::vector<std::pair<int, int>>;
    const auto pair = [](std::vector<int> candidates, std::vector<int> records, std::vector<int> candidateLines,
                          std::vector<int> recordLines) {
        // Candidates and records are given as positions in the two line lists, and the result
        // pairs those positions, not line numbers.
        return IdentityMatcher::pairByNearestLine(candidates, records, candidateLines, recordLines);
    };
    const std::vector<int> recordLines { 0, 10, 20 };
    const std::vector<int> candidateLines { 11, 1, 100 };
    EXPECT_EQ(pair({ 0, 1, 2 }, { 0, 1, 2 }, candidateLines, recordLines), Pairs({ { 0, 1 }, { 1, 0 }, { 2, 2 } }));
    // One of each pairs without looking at the lines.
    EXPECT_EQ(pair({ 2 }, { 0 }, candidateLines, recordLines), Pairs({ { 2, 0 } }));
    // A tie in distance goes to the lower candidate, then to the lower record.
    const std::vector<int> tiedLines { 5, 5 };
    // Both candidates are five lines from both records, so the tie rule alone decides.
    EXPECT_EQ(pair({ 0, 1 }, { 0, 1 }, tiedLines, { 0, 10 }), Pairs({ { 0, 0 }, { 1, 1 } }));
    // With more candidates than records, the one left over is absent from the result.
    EXPECT_EQ(pair({ 0, 1 }, { 0 }, tiedLines, { 5 }), Pairs({ { 0, 0 } }));
}
