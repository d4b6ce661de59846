// Records matched in a note's block keep no identity text: they make it from the block when matching, inspecting
// or saving needs it. These tests hold that this changes nothing a user or the identity file could see.

#include "IdentityTestSupport.h"

#include "identity/IdentityRecords.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace zembra;
using namespace zembra::test;
using Store = TaskIdentityStore;

namespace {

// One reconciliation: the note's new text, or none when the note is deleted.
struct Step {
    QString path;
    std::optional<QString> text;
};

QString joined(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* line : lines)
        out.append(QString::fromUtf8(line));
    return out.join(QLatin1Char('\n'));
}

QString filler(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(QStringLiteral("plain line %1").arg(i));
    return out.join(QLatin1Char('\n'));
}

// Edits of every kind the matcher tells apart: moves, ticks, small edits on the same line and nearby, ambiguous
// duplicates, subtasks, a removed task and a deleted note.
std::vector<Step> editHistory()
{
    const QString plan = QStringLiteral("Notes/plan.md");
    const QString other = QStringLiteral("b.md");
    return {
        { plan,
            joined({ "# Plan", "- [ ] Call the plumber 📅 2024-05-01", "- [ ] Write the quarterly report",
                "    - [ ] Draft the intro", "- [ ] Same", "- [ ] Same", "- [x] Café crème ✅ 2024-05-02" }) },
        { other, joined({ "- [ ] Other note task", "- [ ] Soon deleted" }) },
        { plan,
            joined({ "intro", "# Plan", "- [ ] Write the quarterly reports", "    - [ ] Draft the intro 🔼",
                "- [ ] Same", "- [x] Café crème ✅ 2024-05-02", "- [ ] New one" }) },
        { plan,
            joined({ "intro", "# Plan", "    - [ ] Draft the intro 🔼", "- [ ] Same", "- [x] Café crème ✅ 2024-05-02",
                "- [ ] New one" })
                + QLatin1Char('\n') + filler(20) + QStringLiteral("\n- [ ] Write the quarterly reports!") },
        { other, std::nullopt },
        { QStringLiteral("c.md"), joined({ "- [ ] Twin", "- [ ] Twin", "\t- [/] Half done" }) },
        // Twins matched again are an ambiguous pair: fuzzy from now on.
        { QStringLiteral("c.md"), joined({ "- [ ] Twin", "- [ ] Twin", "\t- [/] Half done" }) },
    };
}

QMap<int, QString> apply(StoreFixture& f, const Step& step)
{
    if (step.text)
        return f.reconcile(step.path, *step.text);
    return f.store->reconcileFile(f.vault.url(step.path), ParseOutcome::deleted());
}

// Records by path, line and id (the store lists them in slot order).
QList<Store::Record> sorted(QList<Store::Record> records)
{
    std::sort(records.begin(), records.end(), [](const Store::Record& a, const Store::Record& b) {
        return std::tie(a.relativePath, a.lineIndex, a.id) < std::tie(b.relativePath, b.lineIndex, b.id);
    });
    return records;
}

QByteArray savedFile(StoreFixture& f)
{
    f.store->scheduleFlush();
    f.store->flush();
    QFile file(f.identityFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every record (by path and line) and the saved file, ids renamed by their first appearance (ids are random).
struct Outcome {
    QList<Store::Record> records;
    QByteArray file;
};

Outcome runHistory(bool feedBlocks)
{
    StoreFixture f;
    f.feedBlocks = feedBlocks;
    QStringList seen;
    for (const Step& step : editHistory()) {
        for (const QString& id : apply(f, step)) {
            if (!seen.contains(id))
                seen.append(id);
        }
        f.clock.advance(90);
    }
    Outcome outcome;
    outcome.file = savedFile(f);
    outcome.records = f.store->records();
    for (Store::Record& record : outcome.records)
        record.id = QStringLiteral("id-%1").arg(seen.indexOf(record.id));
    outcome.records = sorted(outcome.records);
    for (qsizetype i = 0; i < seen.size(); ++i)
        outcome.file.replace(seen[i].toUtf8(), QStringLiteral("id-%1").arg(i).toUtf8());
    return outcome;
}

TaskBlockPtr blockOf(const QString& note)
{
    return TaskParser::parseBlock(note, QUrl::fromLocalFile(QStringLiteral("/vault/a.md")));
}

std::string textOf(const IdentityRecords& records, quint32 slot)
{
    std::string scratch;
    return std::string(records.data().identityText(records.record(slot), scratch));
}

} // namespace

TEST(BlockTextsTest, RecordsMatchedInBlocksEndAsRecordsWithTheirOwnTextsAndSaveTheSameFile)
{
    const Outcome items = runHistory(false);
    const Outcome blocks = runHistory(true);
    ASSERT_EQ(items.records.size(), 12);
    EXPECT_EQ(blocks.records, items.records);
    EXPECT_EQ(blocks.file, items.file);

    // The comparison covers what matters: the removed and the deleted tasks kept their texts and miss fields, the
    // far move was matched by similarity, and no id was left unnamed.
    const auto find = [&](const QString& text) {
        const auto it = std::find_if(blocks.records.cbegin(), blocks.records.cend(),
            [&](const Store::Record& record) { return record.identityNormalizedText == text; });
        return it == blocks.records.cend() ? std::optional<Store::Record>() : std::optional<Store::Record>(*it);
    };
    ASSERT_TRUE(find(QStringLiteral("call the plumber")));
    EXPECT_EQ(find(QStringLiteral("call the plumber"))->missCount, 2) << "missed by two edits of its note";
    ASSERT_TRUE(find(QStringLiteral("soon deleted")));
    EXPECT_EQ(find(QStringLiteral("soon deleted"))->missCount, 1);
    ASSERT_TRUE(find(QStringLiteral("write the quarterly reports!")));
    EXPECT_EQ(find(QStringLiteral("write the quarterly reports!"))->lineIndex, 26);
    EXPECT_EQ(find(QStringLiteral("write the quarterly reports!"))->provenance, IdentityProvenance::Fuzzy);
    EXPECT_TRUE(std::none_of(blocks.records.cbegin(), blocks.records.cend(),
        [](const Store::Record& record) { return record.id == QStringLiteral("id--1"); }));
    EXPECT_TRUE(blocks.file.contains("\"identityNormalizedText\":\"café crème\""));
}

TEST(BlockTextsTest, ReadRecordsMatchedInTheSameBlocksChangeNothingAndSaveTheSameBytes)
{
    StoreFixture f;
    f.feedBlocks = true;
    for (const Step& step : editHistory())
        apply(f, step);
    const QByteArray before = savedFile(f);
    const QList<Store::Record> records = sorted(f.store->records());
    ASSERT_FALSE(before.isEmpty());

    // A new launch reads the records with their texts; matching the unchanged notes' blocks derives them again.
    // (plan.md holds a removed task: reconciling it again would count a miss.)
    f.relaunch(QStringLiteral("LAUNCH-1"));
    const QString note = *editHistory().back().text;
    f.store->reconcileFile(f.vault.url(QStringLiteral("c.md")), f.outcomeOf(note, f.vault.url(QStringLiteral("c.md"))));
    EXPECT_FALSE(f.store->isDirty()) << "the same texts are no change";
    EXPECT_EQ(sorted(f.store->records()), records);
    EXPECT_EQ(savedFile(f), before);
}

TEST(BlockTextsTest, AMissedRecordKeepsItsTextWhenItsBlockIsReplaced)
{
    IdentityRecords records;
    const quint32 note = records.noteOf(QStringLiteral("a.md"));
    quint32 slots[3];
    records.addNewRecords(note, slots);
    TaskBlockPtr first = blockOf(QStringLiteral("- [ ] Alpha task 📅 2024-05-01\n- [ ] Beta task\n- [ ] Gamma"));
    for (quint32 task = 0; task < 3; ++task)
        records.setDerived(slots[task], task);
    records.setNoteBlock(note, first);
    EXPECT_EQ(textOf(records, slots[0]), "alpha task");
    EXPECT_EQ(textOf(records, slots[1]), "beta task");
    EXPECT_TRUE(records.data().texts.empty()) << "derived records store no text";

    // The note changes: Beta moves to the first task, Gamma takes its own text, Alpha is gone from the note.
    TaskBlockPtr second = blockOf(QStringLiteral("- [ ] Beta task edited\n- [ ] Delta"));
    records.setDerived(slots[1], 0);
    EXPECT_TRUE(records.setIdentityText(slots[2], "gamma changed"));
    records.keepText(slots[0]);
    records.missOf(slots[0]).missCount = 1;
    records.setNoteBlock(note, second);
    first.reset(); // the store holds the only reference to the old block no more

    EXPECT_EQ(textOf(records, slots[0]), "alpha task");
    EXPECT_EQ(textOf(records, slots[1]), "beta task edited");
    EXPECT_EQ(textOf(records, slots[2]), "gamma changed");
    ASSERT_NE(records.data().missOf(records.record(slots[0])), nullptr);
    EXPECT_EQ(records.data().missOf(records.record(slots[0]))->missCount, 1);
    EXPECT_EQ(records.data().missOf(records.record(slots[1])), nullptr);

    // Matched in a block again, a stored record drops its text and miss fields.
    records.setDerived(slots[0], 1);
    EXPECT_EQ(textOf(records, slots[0]), "delta");
    EXPECT_EQ(records.data().missOf(records.record(slots[0])), nullptr);
    EXPECT_FALSE(records.setIdentityText(slots[2], "gamma changed")) << "the same text again is no change";
}

TEST(BlockTextsTest, CompactingKeepsEveryStoredTextAndMissOfAManyTimesRederivedNote)
{
    IdentityRecords records;
    const quint32 note = records.noteOf(QStringLiteral("a.md"));
    const quint32 kept = records.addNewRecord(note);
    const std::string keptText(300, 'k');
    records.setIdentityText(kept, keptText);
    records.missOf(kept).missCount = 2;
    std::vector<quint32> slots(200);
    records.addNewRecords(note, slots);
    // Each round stores a text for every record and then derives them all: the stored texts and entries left
    // behind outgrow the live ones many times over and are compacted away.
    for (int round = 0; round < 60; ++round) {
        for (quint32 slot : slots)
            records.setIdentityText(slot, std::string(40, char('a' + round % 26)));
        TaskBlockPtr block = blockOf(QStringLiteral("- [ ] Round %1").arg(round));
        for (quint32 slot : slots)
            records.setDerived(slot, 0);
        records.setNoteBlock(note, block);
        records.compactTexts();
    }
    EXPECT_LT(records.data().texts.size(), size_t(1 << 17));
    EXPECT_LT(records.data().stored.size(), size_t(2 * 4096));
    EXPECT_EQ(textOf(records, kept), keptText);
    EXPECT_EQ(records.data().missOf(records.record(kept))->missCount, 2);
    EXPECT_EQ(textOf(records, slots.front()), "round 59");
}
