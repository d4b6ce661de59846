#include "identity/IdentityRecords.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <span>
#include <vector>

using namespace zembra;

TEST(NotePathsTest, EveryPathKeepsItsNumberAndIsFoundAfterTheTableGrows)
{
    // Prefixes of each other, a composed and a decomposed name (different code units), characters above U+FFFF
    // and an empty path, among enough others to grow the table several times.
    QStringList paths { QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("a/b"), QStringLiteral("A"),
        QStringLiteral("Notes/Caf\u00e9.md"), QStringLiteral("Notes/Cafe\u0301.md"),
        QStringLiteral("Emoji/\U0001F600 plan.md"), QString() };
    for (int i = 0; i < 300; ++i)
        paths.append(QStringLiteral("Daily/2024-%1.md").arg(i));

    NotePaths table;
    for (qsizetype i = 0; i < paths.size(); ++i)
        ASSERT_EQ(table.add(paths[i]), quint32(i)) << qPrintable(paths[i]);
    EXPECT_EQ(table.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(table.find(paths[i]), std::optional<quint32>(quint32(i))) << qPrintable(paths[i]);
        EXPECT_EQ(table.at(quint32(i)), paths[i]);
        EXPECT_EQ(table.add(paths[i]), quint32(i)) << "a known path is not added again";
    }
    EXPECT_EQ(table.size(), paths.size());
    for (const QString& unknown : { QStringLiteral("b"), QStringLiteral("a/"), QStringLiteral("Daily/2024-300.md"),
             QStringLiteral("notes/caf\u00e9.md") })
        EXPECT_FALSE(table.find(unknown).has_value()) << qPrintable(unknown);

    // A copy (as a save takes) answers the same; reserving room keeps every number.
    NotePaths copy = table;
    copy.reserve(5000, 100000);
    for (qsizetype i = 0; i < paths.size(); ++i)
        EXPECT_EQ(copy.find(paths[i]), std::optional<quint32>(quint32(i)));
}

TEST(IdentityRecordsTest, NoteListsStayWholeWhileOneNoteGrowsAndRecordsAreErased)
{
    IdentityRecords records;
    const quint32 busy = records.noteOf(QStringLiteral("busy.md"));
    const quint32 quiet = records.noteOf(QStringLiteral("quiet.md"));
    std::vector<quint32> quietSlots(5);
    records.addNewRecords(quiet, quietSlots);
    records.setSlotsOfNote(quiet, quietSlots);

    // The busy note gains one task at a time: its list outgrows its place again and again, and the places left
    // behind are reclaimed on the way (far more of them than the lists hold).
    std::vector<quint32> busySlots;
    for (int round = 0; round < 150; ++round) {
        busySlots.push_back(records.addNewRecord(busy));
        std::vector<quint32> order(busySlots.rbegin(), busySlots.rend()); // newest first
        records.setSlotsOfNote(busy, order);
        ASSERT_EQ(records.slotsOfNote(busy).size(), busySlots.size()) << round;
        ASSERT_EQ(records.slotsOfNote(busy).front(), busySlots.back()) << round;
    }
    const std::span<const quint32> quietNow = records.slotsOfNote(quiet);
    EXPECT_EQ(std::vector<quint32>(quietNow.begin(), quietNow.end()), quietSlots);

    // Erasing takes a record out of its own note's list only, keeping the others in order.
    records.erase(quietSlots[2]);
    records.erase(busySlots[0]);
    const std::span<const quint32> quietAfter = records.slotsOfNote(quiet);
    EXPECT_EQ(std::vector<quint32>(quietAfter.begin(), quietAfter.end()),
        (std::vector<quint32> { quietSlots[0], quietSlots[1], quietSlots[3], quietSlots[4] }));
    const std::span<const quint32> busyAfter = records.slotsOfNote(busy);
    EXPECT_EQ(busyAfter.size(), busySlots.size() - 1);
    EXPECT_EQ(busyAfter.back(), busySlots[1]);
    EXPECT_EQ(records.size(), qsizetype(5 + 150 - 2));

    // A shorter list stays in place; a freed slot is reused by the next record.
    records.setSlotsOfNote(busy, std::vector<quint32> { busySlots[5] });
    EXPECT_EQ(records.slotsOfNote(busy).size(), 1u);
    const quint32 reused = records.addNewRecord(quiet);
    EXPECT_TRUE(reused == quietSlots[2] || reused == busySlots[0]);
}
