/*
 * Checks the titles given to task lists and the orders used for lists, plain names, named groups,
 * tag counts and the folder tree. The lists are built in memory from paths and names, and each
 * sort is judged by comparing its result with a written-out order. The sorting tests set the
 * default locale first and put it back to C as their last step. Because they use EXPECT checks,
 * which don't leave the test on failure, that last step is still reached.
 */
#include "state/ListTitles.h"
#include "state/FolderTree.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// The name serves as both file stem and title: "beta" gives /v/beta.md titled beta. The folder
// must come without a trailing slash, since one is added here.
TaskList note(const QString& name, const QString& folder = QStringLiteral("/v"))
{
    return TaskList::file(QUrl::fromLocalFile(folder + QLatin1Char('/') + name + QStringLiteral(".md")), name);
}

// Keeps the order of the input, so comparing the result with expected titles checks the order of
// the lists.
QStringList titles(const QList<TaskList>& lists)
{
    QStringList out;
    for (const TaskList& list : lists)
        out.append(listTitle(list));
    return out;
}

} // namespace

TEST(ListTitlesTest, EveryCaseHasItsTitle)
{
    SmartListDefinition definition;
    definition.name = QStringLiteral("Errands");
    const QList<std::pair<TaskList, QString>> rows {
        { TaskList::today(), QStringLiteral("Today") },
        { TaskList::upcoming(), QStringLiteral("Upcoming") },
        { TaskList::inbox(), QStringLiteral("Inbox") },
        { TaskList::waiting(), QStringLiteral("Waiting on others") },
        { TaskList::completed(), QStringLiteral("Completed") },
        { TaskList::custom(definition), QStringLiteral("Errands") },
        { note(QStringLiteral("Project plan")), QStringLiteral("Project plan") },
    };
    // The list id in the message tells which row failed.
    for (const auto& [list, title] : rows)
        EXPECT_EQ(listTitle(list), title) << list.id().toStdString();
}

TEST(ListTitlesTest, ListsSortByTitleIgnoringCaseAndStably)
{
    // The default locale otherwise comes from the machine, so it is fixed before any sorting.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Row {
        const char* name;
        QList<TaskList> input;
        QStringList expected;
    };
    // The first two rows hold the same names with Alpha and alpha swapped. A sort that broke ties
    // by case would pass one of them and fail the other.
    const QList<Row> rows {
        { "case ties keep input order (Alpha first)",
            { note(QStringLiteral("beta")), note(QStringLiteral("Alpha")), note(QStringLiteral("alpha")) },
            { QStringLiteral("Alpha"), QStringLiteral("alpha"), QStringLiteral("beta") } },
        { "case ties keep input order (alpha first)",
            { note(QStringLiteral("beta")), note(QStringLiteral("alpha")), note(QStringLiteral("Alpha")) },
            { QStringLiteral("alpha"), QStringLiteral("Alpha"), QStringLiteral("beta") } },
        { "apple, Banana, cherry",
            { note(QStringLiteral("cherry")), note(QStringLiteral("Banana")), note(QStringLiteral("apple")) },
            { QStringLiteral("apple"), QStringLiteral("Banana"), QStringLiteral("cherry") } },
        { "accents follow the locale",
            { note(QStringLiteral("Zoo")), note(QStringLiteral("Éclair")), note(QStringLiteral("apple")) },
            { QStringLiteral("apple"), QStringLiteral("Éclair"), QStringLiteral("Zoo") } },
        { "empty", {}, {} },
        { "one", { note(QStringLiteral("x")) }, { QStringLiteral("x") } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sorting works in place and the row is const, so it gets a copy.
        QList<TaskList> lists = row.input;
        NameOrder::sortListsByTitle(lists);
        EXPECT_EQ(titles(lists), row.expected);
    }

    // Notes of the same name in different folders are ties: input order.
    QList<TaskList> same { note(QStringLiteral("todo"), QStringLiteral("/v/b")),
        note(QStringLiteral("todo"), QStringLiteral("/v/a")) };
    const QList<TaskList> before = same;
    NameOrder::sortListsByTitle(same);
    EXPECT_EQ(same, before);
    // The default locale is shared by the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(QLocale::c());
}

TEST(ListTitlesTest, NamesGroupsAndTagCounts)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // By code point B (66) would come before a (97). Here case is ignored, and b stays ahead of B
    // because it came first.
    QStringList names { QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a") };
    NameOrder::sortNames(names);
    EXPECT_EQ(names, (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B") }));

    // The numbers show which of the two tied names is which, and that they play no part in the
    // order: zed has the smallest and still ends up last.
    QList<std::pair<QString, int>> groups { { QStringLiteral("zed"), 1 }, { QStringLiteral("Ann"), 2 },
        { QStringLiteral("ann"), 3 } };
    NameOrder::sortNamedGroups(groups);
    EXPECT_EQ(groups,
        (QList<std::pair<QString, int>> {
            { QStringLiteral("Ann"), 2 }, { QStringLiteral("ann"), 3 }, { QStringLiteral("zed"), 1 } }));

    // Larger counts come first, so y with 5 moves ahead of x and z, which share 2 and stay in that
    // order.
    QList<std::pair<QString, int>> tags { { QStringLiteral("x"), 2 }, { QStringLiteral("y"), 5 },
        { QStringLiteral("z"), 2 } };
    NameOrder::sortTagCounts(tags);
    EXPECT_EQ(tags,
        (QList<std::pair<QString, int>> {
            { QStringLiteral("y"), 5 }, { QStringLiteral("x"), 2 }, { QStringLiteral("z"), 2 } }));
    QLocale::setDefault(QLocale::c());
}

// The sidebar's folders and notes sort as every other list does, also where the locale itself collates by code
// point (a process started under LC_ALL=C or LANG=C.UTF-8).
TEST(ListTitlesTest, TheFolderTreeSortsByTheSameNameOrderInEveryLocale)
{
    const Vault vault { QStringLiteral("v"), QStringLiteral("v"), QUrl::fromLocalFile(QStringLiteral("/v")) };
    QList<TaskList> lists;
    // Each name is used for a folder holding one note and for a note directly in the vault, so one
    // input checks both orders.
    for (const char* folder : { "Zeta", "Éclair", "Apple" }) {
        const QString path = QStringLiteral("/v/") + QString::fromUtf8(folder);
        lists.append(note(QStringLiteral("inside"), path));
        lists.append(note(QString::fromUtf8(folder), QStringLiteral("/v")));
    }
    // By code point É (U+00C9) follows Z (U+005A), which would give Apple, Zeta, Éclair.
    const QStringList expected { QStringLiteral("Apple"), QStringLiteral("Éclair"), QStringLiteral("Zeta") };
    const QList<std::pair<const char*, QLocale>> locales {
        { "C", QLocale::c() },
        { "C.UTF-8", QLocale(QStringLiteral("C.UTF-8")) },
        { "en_US", QLocale(QLocale::English, QLocale::UnitedStates) },
        { "fr_FR", QLocale(QLocale::French, QLocale::France) },
        { "de_DE", QLocale(QLocale::German, QLocale::Germany) },
    };
    for (const auto& [name, locale] : locales) {
        SCOPED_TRACE(name);
        // Must be set before the tree is built, as the order is settled while building.
        QLocale::setDefault(locale);
        const FolderNode root = buildFolderTree(lists, vault);
        QStringList folders;
        for (const FolderNode& child : root.children)
            folders.append(child.displayName);
        EXPECT_EQ(folders, expected);
        // The root holds just the three notes directly in /v; the ones titled inside belong to the
        // child folders.
        EXPECT_EQ(titles(root.lists), expected);
    }
    QLocale::setDefault(QLocale::c());
}
