#include "identity/IdentityRecords.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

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
