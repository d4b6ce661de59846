/*
 * Checks which notes are offered as lists and how they are named, ordered and searched.
 * isValidListPath() decides whether a path relative to the vault may be a list, and
 * ListEntityQuery builds the sorted offer from the app's task table, with the inbox and today's
 * note included. The query tests fill that table directly instead of indexing files. The path test
 * works with real files and symbolic links, because there the answer depends on where a link
 * leads.
 */
#include "SystemFixture.h"

#include "index/DailyNoteResolver.h"
#include "system/ListEntity.h"

#include <QTest>
#include <future>

using namespace zembra;
using namespace zembra::test;

namespace {

// Keeps order and duplicates, so a comparison of the result checks the sorting too.
QStringList idsOf(const QList<ListEntity>& lists)
{
    QStringList ids;
    for (const ListEntity& list : lists)
        ids.append(list.id);
    return ids;
}

class ListEntityTest : public SystemFixture { };

// A valid path need not exist yet, and its suffix may be in upper case. Links are followed for the
// decision: one that stays in the vault passes, one that leads out of it fails, whether the link
// is the note or a folder above it.
TEST_F(ListEntityTest, ListPathRule)
{
    temp.mkdir(QStringLiteral("outside"));
    temp.writeText(QStringLiteral("outside/secret.md"), QStringLiteral("x"));
    writeNote(QStringLiteral("Projects/Plan.md"), QStringLiteral("x"));
    writeNote(QStringLiteral("Projects/data.txt"), QStringLiteral("x"));
    const auto link = [&](const QString& target, const QString& name) {
        // A failed assertion leaves only this lambda; the test itself goes on.
        ASSERT_TRUE(QFile::link(target, notePath(name))) << name.toStdString();
    };
    link(temp.filePath(QStringLiteral("outside/secret.md")), QStringLiteral("Secret.md"));
    // The target does not exist, so this link has to be refused for where it points, not for a
    // file found there.
    link(temp.filePath(QStringLiteral("outside/new.md")), QStringLiteral("NotYet.md"));
    // The link's own name ends in .md but its target is a text file, so the target's suffix counts
    // as well.
    link(notePath(QStringLiteral("Projects/data.txt")), QStringLiteral("Data.md"));
    link(notePath(QStringLiteral("Projects/Plan.md")), QStringLiteral("Alias.md"));
    link(temp.filePath(QStringLiteral("outside")), QStringLiteral("OutFolder"));
    link(notePath(QStringLiteral("Projects")), QStringLiteral("ProjectsLink"));

    const std::pair<QString, bool> rows[] = {
        { QStringLiteral("Projects/Plan.md"), true },
        { QStringLiteral("Projects/Missing.md"), true },
        { QStringLiteral("New/Folder/Note.MD"), true },
        { QStringLiteral("Alias.md"), true },
        { QStringLiteral("ProjectsLink/Plan.md"), true },
        { QStringLiteral("ProjectsLink/Later.md"), true },
        { QString(), false },
        { QStringLiteral("/Plan.md"), false },
        { QStringLiteral("Projects/"), false },
        { QStringLiteral("Projects//Plan.md"), false },
        { QStringLiteral("../outside/secret.md"), false },
        { QStringLiteral("Projects/../Plan.md"), false },
        { QStringLiteral(".trash/Old.md"), false },
        { QStringLiteral("Projects/.hidden.md"), false },
        { QStringLiteral("Projects/data.txt"), false },
        { QStringLiteral("Projects/Plan"), false },
        { QStringLiteral("Secret.md"), false },
        { QStringLiteral("NotYet.md"), false },
        { QStringLiteral("Data.md"), false },
        { QStringLiteral("OutFolder/secret.md"), false },
        { QStringLiteral("OutFolder/new.md"), false },
        { QStringLiteral("Pro") + QChar(0) + QStringLiteral("jects.md"), false },
    };
    for (const auto& [path, valid] : rows) {
        const auto url = isValidListPath(vault.path, path);
        EXPECT_EQ(url.has_value(), valid) << path.toStdString();
        if (url && valid) {
            EXPECT_EQ(url->toLocalFile(), notePath(path)) << "the unresolved note below the vault folder";
        }
    }
}

// The id is the path relative to the vault, and the subtitle is the folder part, empty for a note
// at the root. Equality goes by the identity and not by the name: the renamed copy still equals
// the original.
TEST_F(ListEntityTest, EntityNameSubtitleAndEquality)
{
    const ListEntity work = ListEntity::make(noteUrl(QStringLiteral("Projects/Work.md")), vault.path);
    EXPECT_EQ(work.id, QStringLiteral("Projects/Work.md"));
    EXPECT_EQ(work.path, work.id);
    EXPECT_EQ(work.name, QStringLiteral("Work"));
    EXPECT_EQ(work.subtitle(), QStringLiteral("Projects"));
    const ListEntity inbox = ListEntity::make(noteUrl(QStringLiteral("Inbox.md")), vault.path);
    EXPECT_EQ(inbox.name, QStringLiteral("Inbox"));
    EXPECT_TRUE(inbox.subtitle().isEmpty());
    ListEntity renamed = work;
    renamed.name = QStringLiteral("Other");
    EXPECT_EQ(renamed, work);
    EXPECT_NE(inbox, work);
}

TEST_F(ListEntityTest, AllListsOfTheSelectedVault)
{
    // The daily note is named by the local date, not the UTC one. The check further down ties it
    // to 2024-05-03, the date the expected list is written for.
    const QString today = clock.now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) + ".md";
    // Notes that hold tasks, given as the index keys them (one of them is also today's daily note).
    for (const QString& note : { QStringLiteral("Projects/Note 10.md"), QStringLiteral("Projects/Note 2.md"),
             QStringLiteral("Daily/2024-05-02.md"), QStringLiteral("zeta.md"), today, QStringLiteral(".trash/Old.md"),
             QStringLiteral("Projects/readme.txt") })
        app.table.insert(noteUrl(note), TaskParser::parseBlock(u"- [ ] t\n", noteUrl(note)));

    const ListEntityQuery query(context);
    // Seven notes are in the table. The hidden one and the text file drop out, which leaves five,
    // and the inbox makes six.
    const QList<ListEntity> all = query.allLists();
    // Inbox.md is offered though it does not exist; today's note (a daily note of the fallback source at the
    // root) once; hidden and non-Markdown notes never; digits sort by value.
    EXPECT_EQ(idsOf(all),
        (QStringList { QStringLiteral("2024-05-03.md"), QStringLiteral("Daily/2024-05-02.md"),
            QStringLiteral("Inbox.md"), QStringLiteral("Projects/Note 2.md"), QStringLiteral("Projects/Note 10.md"),
            QStringLiteral("zeta.md") }));
    EXPECT_EQ(today, QStringLiteral("2024-05-03.md"));

    // The search ignores case and looks at the path as well: `daily/` contains a slash, which the
    // name of that note does not.
    EXPECT_EQ(idsOf(query.entities(QStringLiteral("note"))),
        (QStringList { QStringLiteral("Projects/Note 2.md"), QStringLiteral("Projects/Note 10.md") }));
    EXPECT_EQ(idsOf(query.entities(QStringLiteral("daily/"))), (QStringList { QStringLiteral("Daily/2024-05-02.md") }));
    EXPECT_EQ(idsOf(query.entities(QString())), idsOf(all));
    EXPECT_TRUE(query.entities(QStringLiteral(" zeta")).isEmpty()) << "the text is not trimmed";
    // A lookup by id answers in the order asked. A repeated id comes twice, and an unknown one is
    // left out without an error.
    EXPECT_EQ(idsOf(query.entities(QStringList { QStringLiteral("zeta.md"), QStringLiteral("Inbox.md"),
                  QStringLiteral("missing.md"), QStringLiteral("zeta.md") })),
        (QStringList { QStringLiteral("zeta.md"), QStringLiteral("Inbox.md"), QStringLiteral("zeta.md") }));

    // Read from a worker, as actions do: the same answer through the hop to the main thread.
    auto fromWorker = std::async(std::launch::async, [&] { return query.allLists(); });
    // The main thread has to handle events while it waits, or the worker's hop to it would never
    // be answered.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fromWorker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    EXPECT_EQ(idsOf(fromWorker.get()), idsOf(all));

    // The table still holds the notes; without a selected vault the answer is empty all the same.
    app.vault = std::nullopt;
    EXPECT_TRUE(query.allLists().isEmpty());
}

TEST_F(ListEntityTest, SuggestionsAreTheFirstTenAndMatchingKeepsTheirOrder)
{
    QList<QUrl> candidates;
    // Added from 25 down to 1, so the order checked below has to come from sorting. Sorted as
    // plain text, `List 10` would come before `List 2`.
    for (int i = 25; i >= 1; --i)
        candidates.append(noteUrl(QStringLiteral("List %1.md").arg(i)));
    const QList<ListEntity> lists = ListEntityQuery::listsOf(candidates, vault.path);
    ASSERT_EQ(lists.size(), 25);
    EXPECT_EQ(lists.constFirst().id, QStringLiteral("List 1.md"));
    EXPECT_EQ(lists.constLast().id, QStringLiteral("List 25.md"));

    for (const ListEntity& list : lists)
        app.table.insert(noteUrl(list.id), TaskParser::parseBlock(u"- [ ] t\n", noteUrl(list.id)));
    const ListEntityQuery query(context);
    const QList<ListEntity> suggested = query.suggestedEntities();
    ASSERT_EQ(suggested.size(), 10);
    // Entities compare without their names, so this checks which lists are suggested and in what
    // order, not how they are labelled.
    EXPECT_EQ(suggested, query.allLists().mid(0, 10));
    // `List 2` and `List 20` to `List 25` match, seven in all; the first three are enough to show
    // that the order is kept.
    EXPECT_EQ(idsOf(ListEntityQuery::matching(lists, QStringLiteral("list 2"))).mid(0, 3),
        (QStringList { QStringLiteral("List 2.md"), QStringLiteral("List 20.md"), QStringLiteral("List 21.md") }));
}

} // namespace
