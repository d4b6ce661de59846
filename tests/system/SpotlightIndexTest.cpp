/*
 * Checks how tasks become search entries and which requests a pass sends to the index. Notes are
 * written to a temporary vault, then parsed and given identifiers by indexNotes, and notes() picks
 * those that a pass should treat as changed. The fake index keeps both the resulting entries and a
 * log of the calls, so tests can check the outcome and also that no needless request was made. A
 * note must go through indexNotes before a pass can find identifiers for its tasks.
 */
#include "SystemFixture.h"

#include "platform/fake/FakeSearchIndex.h"
#include "system/SpotlightIndex.h"

using namespace zembra;
using namespace zembra::test;

namespace {

TEST(SpotlightAttributes, DescriptionJoinsHeadingAndListName)
{
    struct Row {
        std::optional<QString> heading;
        std::optional<QString> listName;
        std::optional<QString> description;
    };
    // The four combinations of heading and list name. The dash appears only between two parts, and
    // with neither there is no description at all, rather than an empty one.
    const Row rows[] = {
        { QStringLiteral("Errands"), QStringLiteral("Home"), QStringLiteral("Errands \u2014 Home") },
        { QStringLiteral("Errands"), std::nullopt, QStringLiteral("Errands") },
        { std::nullopt, QStringLiteral("Home"), QStringLiteral("Home") },
        { std::nullopt, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        TaskEntity entity = TaskEntity::empty(QStringLiteral("ID-1"));
        entity.title = QStringLiteral("Paint the fence");
        entity.heading = row.heading;
        // The list is set only for rows that name one; otherwise the entity keeps the list state
        // that empty() gave it.
        if (row.listName)
            entity.list = ListEntity { QStringLiteral("Home.md"), *row.listName, QStringLiteral("/v/Home.md") };
        entity.tags = { QStringLiteral("home"), QStringLiteral("diy") };
        entity.dueDate = QDate(2024, 5, 4);
        const SearchEntry entry = attributeSet(entity);
        EXPECT_EQ(entry.description, row.description);
        EXPECT_EQ(entry.id, QStringLiteral("ID-1"));
        EXPECT_EQ(entry.title, QStringLiteral("Paint the fence"));
        EXPECT_EQ(entry.keywords, entity.tags);
        EXPECT_EQ(entry.dueDate, QDate(2024, 5, 4));
    }
    TaskEntity bare = TaskEntity::empty(QStringLiteral("ID-2"));
    // Without a date or tags the entry has no due date and an empty keyword list.
    EXPECT_FALSE(attributeSet(bare).dueDate);
    EXPECT_TRUE(attributeSet(bare).keywords.isEmpty());
}

class SpotlightIndexTest : public SystemFixture {
protected:
    QUrl rootUrl() const { return fileUrl(root()); }
    // Builds a pass's table of changed notes from the parsed ones. The notes must have been
    // indexed, as value() gives a default pointer for an unknown URL.
    TasksByFile notes(const QStringList& relatives) const
    {
        TasksByFile table;
        for (const QString& relative : relatives)
            table.insert(noteUrl(relative), app.table.value(noteUrl(relative)));
        return table;
    }
    // Lines count from 0. The lookup needs the raw text as well as the line, so call this after
    // indexNotes and before the note is parsed again with other text. The note must be in the
    // table; a line without a task gives an empty id.
    QString idOf(const QString& relative, int line) const
    {
        const TaskBlockPtr block = app.table.value(noteUrl(relative));
        for (int task = 0; task < block->size(); ++task) {
            if (block->line(task) == line)
                return identities.stableID(block->url(), line, block->rawText(task)).value_or(QString());
        }
        return {};
    }
    QStringList titles() const
    {
        QStringList out;
        for (const SearchEntry& e : fake.entries())
            out.append(e.title);
        // Sorted so that the checks don't depend on the order in which the fake holds its entries.
        out.sort();
        return out;
    }

    // Declared before spotlight, which is built on it.
    FakeSearchIndex fake;
    SpotlightIndex spotlight { fake };
};

TEST_F(SpotlightIndexTest, OpenTasksDepthFirstEachOnItsOwn)
{
    // Of these seven tasks four are expected. "Buy paint" is done, but its open subtask "Pick
    // colour" still counts. Dropped and moved tasks are left out, while half done and unknown
    // markers count as open.
    writeNote(QStringLiteral("Home.md"),
        QStringLiteral("- [ ] Paint #home 📅 2024-05-04\n"
                       "    - [x] Buy paint\n"
                       "        - [ ] Pick colour\n"
                       "## Errands\n"
                       "- [/] Half done\n"
                       "- [-] Dropped\n"
                       "- [>] Moved\n"
                       "- [?] Custom marker\n"));
    indexNotes({ QStringLiteral("Home.md") });
    const QList<TaskEntity> entities
        = spotlightEntities(*app.table.value(noteUrl(QStringLiteral("Home.md"))), rootUrl(), identities);
    QStringList got;
    for (const TaskEntity& entity : entities) {
        got.append(entity.title);
        // A subtask gets an entity of its own, so its parent must not carry it as well.
        EXPECT_TRUE(entity.subtasks.isEmpty());
        EXPECT_FALSE(entity.id.isEmpty());
    }
    EXPECT_EQ(got,
        (QStringList { QStringLiteral("Paint"), QStringLiteral("Pick colour"), QStringLiteral("Half done"),
            QStringLiteral("Custom marker") }));
    // Entity 2 is "Half done": its heading is "Errands" and its list name "Home" comes from
    // Home.md. The tag #home becomes the keyword without its sign.
    EXPECT_EQ(attributeSet(entities[2]).description, QStringLiteral("Errands \u2014 Home"));
    EXPECT_EQ(attributeSet(entities[0]).keywords, QStringList { QStringLiteral("home") });
}

TEST_F(SpotlightIndexTest, PassesReplaceOnlyTheNotesThatChanged)
{
    writeNote(QStringLiteral("A.md"), QStringLiteral("- [ ] Call Ann #work\n- [ ] Write report\n"));
    writeNote(QStringLiteral("B.md"), QStringLiteral("- [ ] Buy milk\n"));
    writeNote(QStringLiteral("Done.md"), QStringLiteral("- [x] Finished\n"));
    indexNotes({ QStringLiteral("A.md"), QStringLiteral("B.md"), QStringLiteral("Done.md") });
    // The ids are taken now, while both tasks are open, to compare with the requests of later
    // passes.
    const QString ann = idOf(QStringLiteral("A.md"), 0);
    const QString report = idOf(QStringLiteral("A.md"), 1);
    const QString milk = idOf(QStringLiteral("B.md"), 0);

    spotlight.updateSpotlightIndex(notes({ QStringLiteral("A.md"), QStringLiteral("B.md"), QStringLiteral("Done.md") }),
        {}, rootUrl(), identities);
    EXPECT_EQ(titles(),
        (QStringList { QStringLiteral("Buy milk"), QStringLiteral("Call Ann"), QStringLiteral("Write report") }));
    // One request covers all three notes, and no delete comes before it because nothing was
    // indexed yet. Only the start of the call is compared, which leaves the order of ids across
    // notes open.
    ASSERT_EQ(fake.calls().size(), 1);
    EXPECT_TRUE(fake.calls().constFirst().startsWith(QStringLiteral("index ")));
    // A note whose tasks are all closed keeps an empty entry.
    EXPECT_EQ(spotlight.spotlightIndexedIDs().value(noteUrl(QStringLiteral("Done.md"))), QStringList {});
    // Needed besides the check above, because value() also gives an empty list for a note that has
    // no entry.
    EXPECT_TRUE(spotlight.spotlightIndexedIDs().contains(noteUrl(QStringLiteral("Done.md"))));

    // Closing a task: its note's ids are deleted, and the open ones indexed again.
    fake.clearCalls();
    writeNote(QStringLiteral("A.md"), QStringLiteral("- [x] Call Ann #work\n- [ ] Write report\n"));
    indexNotes({ QStringLiteral("A.md") });
    spotlight.updateSpotlightIndex(notes({ QStringLiteral("A.md") }), {}, rootUrl(), identities);
    // The order matters: report is in both requests, so indexing before deleting would lose it.
    // The delete names ann too, which shows that it uses the ids of the earlier pass and not just
    // the tasks open now. B.md is not part of this pass and keeps its entry.
    EXPECT_EQ(fake.calls(),
        (QStringList {
            QStringLiteral("delete ") + QStringList { ann, report }.join(u','), QStringLiteral("index ") + report }));
    EXPECT_FALSE(fake.entries().contains(ann));
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("Buy milk"), QStringLiteral("Write report") }));

    // A deleted note takes all its entries along; one never indexed asks nothing.
    fake.clearCalls();
    spotlight.updateSpotlightIndex(
        {}, { noteUrl(QStringLiteral("B.md")), noteUrl(QStringLiteral("Never.md")) }, rootUrl(), identities);
    EXPECT_EQ(fake.calls(), QStringList { QStringLiteral("delete ") + milk });
    EXPECT_FALSE(spotlight.spotlightIndexedIDs().contains(noteUrl(QStringLiteral("B.md"))));

    // Nothing to delete or add: the index is not asked.
    fake.clearCalls();
    // Done.md has no ids before or after, and B.md was already forgotten by the previous pass.
    spotlight.updateSpotlightIndex(
        notes({ QStringLiteral("Done.md") }), { noteUrl(QStringLiteral("B.md")) }, rootUrl(), identities);
    spotlight.updateSpotlightIndex({}, {}, rootUrl(), identities);
    EXPECT_TRUE(fake.calls().isEmpty());

    spotlight.clearSpotlightIndex();
    EXPECT_EQ(fake.calls(), QStringList { QStringLiteral("deleteAll") });
    EXPECT_TRUE(fake.entries().isEmpty());
    // The remembered ids go together with the entries, so the next pass starts as the first one
    // did.
    EXPECT_TRUE(spotlight.spotlightIndexedIDs().isEmpty());
}

TEST_F(SpotlightIndexTest, TasksWithoutStableIdentifierAreLeftOut)
{
    writeNote(QStringLiteral("Known.md"), QStringLiteral("- [ ] Known task\n"));
    indexNotes({ QStringLiteral("Known.md") });
    // Parsed, but never reconciled: the store knows no identifier for its task.
    const QUrl unknown = noteUrl(QStringLiteral("Unknown.md"));
    TasksByFile changed = notes({ QStringLiteral("Known.md") });
    // Put into the pass directly, bypassing indexNotes, which would have given the task an
    // identifier.
    changed.insert(unknown, TaskParser::parseBlock(QStringLiteral("- [ ] Stranger\n"), unknown));
    spotlight.updateSpotlightIndex(changed, {}, rootUrl(), identities);
    EXPECT_EQ(titles(), QStringList { QStringLiteral("Known task") });
    // No id is recorded for the note, so a later pass has nothing to delete for it.
    EXPECT_EQ(spotlight.spotlightIndexedIDs().value(unknown), QStringList {});
}

} // namespace
