/*
 * Checks how task text and parsed tasks are turned into entities. The first tests call plain
 * functions for title cleaning, link detection and priority conversion, with no notes involved.
 * The later ones write a note, index it, take the parsed tasks from the app's table and build
 * entities from them, then look at the fields and the JSON form. Indexing has to come first,
 * because an entity's id comes from the identity store and a task unknown there yields no entity.
 */
#include "SystemFixture.h"

#include "system/LinkDetector.h"
#include "system/TaskEntity.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zembra;
using namespace zembra::test;

namespace {

// A tag is a # at the start of a word with text right after it, so invoice#12 and the lone # in
// "Issue # 5" stay. Blanks left by removed tags collapse to one, ends are trimmed, and a no-break
// space becomes an ordinary one. A text made only of tags cleans to an empty title.
TEST(TaskEntityText, TitleCleaning)
{
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("Buy milk #shopping  #home/errands"), QStringLiteral("Buy milk") },
        { QStringLiteral("#urgent Call the plumber"), QStringLiteral("Call the plumber") },
        { QStringLiteral("Pay invoice#12 #later"), QStringLiteral("Pay invoice#12") },
        { QStringLiteral("#a #b-c #d/e"), QString() },
        { QStringLiteral("Tab\t\trun and  double"), QStringLiteral("Tab run and double") },
        { QStringLiteral("  padded\t"), QStringLiteral("padded") },
        { QStringLiteral("Caf\u00e9 #\u00e9t\u00e9 mit \u00fcbel"), QStringLiteral("Caf\u00e9 mit \u00fcbel") },
        { QStringLiteral("no\u00a0break #x"), QStringLiteral("no break") },
        { QStringLiteral("Plain words"), QStringLiteral("Plain words") },
        { QStringLiteral("Issue # 5"), QStringLiteral("Issue # 5") },
    };
    for (const auto& [text, title] : rows)
        EXPECT_EQ(TaskEntity::cleanTitle(text), title) << text.toStdString();
}

TEST(TaskEntityText, LinksFromTheDetectorThenMarkdownTargets)
{
    struct Row {
        QString raw;
        QStringList urls;
    };
    // Closing punctuation is cut from a link, but a bracket that has its partner inside the link
    // stays. A bare www host gets the http scheme and a mail address gets mailto. A link found
    // both as text and as a Markdown target is listed once. Detector links come before
    // Markdown-only targets whatever their place in the text, so notes/plan.md is last although it
    // is written first. A target with a blank in it gives nothing, and neither does a scheme
    // without a host.
    const Row rows[] = {
        { QStringLiteral("See https://example.com/a?b=1."), { QStringLiteral("https://example.com/a?b=1") } },
        { QStringLiteral("(https://example.com/x)"), { QStringLiteral("https://example.com/x") } },
        { QStringLiteral("Wiki https://en.wikipedia.org/wiki/Foo_(bar), ok"),
            { QStringLiteral("https://en.wikipedia.org/wiki/Foo_(bar)") } },
        { QStringLiteral("go to www.example.org!"), { QStringLiteral("http://www.example.org") } },
        { QStringLiteral("mail ann.lee+x@mail.example.com, then"),
            { QStringLiteral("mailto:ann.lee+x@mail.example.com") } },
        { QStringLiteral("both https://a.example and [a](https://a.example)"),
            { QStringLiteral("https://a.example") } },
        { QStringLiteral("[plan](notes/plan.md) and [x](http://b.example)"),
            { QStringLiteral("http://b.example"), QStringLiteral("notes/plan.md") } },
        { QStringLiteral("[spaced](my plan.md)"), {} },
        { QStringLiteral("ftp://files.example/f.txt; obsidian://open?vault=A"),
            { QStringLiteral("ftp://files.example/f.txt"), QStringLiteral("obsidian://open?vault=A") } },
        { QStringLiteral("@mention and a#b and https:// alone"), {} },
        { QStringLiteral("no links here"), {} },
    };
    for (const Row& row : rows) {
        QStringList got;
        for (const QUrl& url : TaskEntity::detectUrls(row.raw))
            got.append(url.toString());
        EXPECT_EQ(got, row.urls) << row.raw.toStdString();
    }
    // A target inside the vault is kept as written and not resolved against a folder, so whoever
    // opens it needs a base to resolve it with.
    const QList<QUrl> relative = TaskEntity::detectUrls(QStringLiteral("[p](notes/plan.md)"));
    ASSERT_EQ(relative.size(), 1);
    EXPECT_TRUE(relative.constFirst().isRelative());
}

TEST(TaskEntityText, PriorityEnumMirrorsThePriorities)
{
    // Five levels exist; the values just outside, 0 and 6, give no priority instead of being
    // clamped to the nearest one.
    EXPECT_FALSE(taskPriorityFromRaw(0));
    EXPECT_FALSE(taskPriorityFromRaw(6));
    EXPECT_EQ(taskPriorityFromRaw(4), TaskPriorityAppEnum::High);
    EXPECT_GE(rawValue(TaskPriorityAppEnum::High), rawValue(TaskPriorityAppEnum::Medium));
    EXPECT_EQ(allTaskPriorities().constFirst(), TaskPriorityAppEnum::Lowest);
    EXPECT_EQ(allTaskPriorities().size(), 5);
    // Goes through every priority in both directions, by value and by case name, so a level added
    // to one enum without its counterpart in the conversions is caught here.
    for (const Priority p : allPriorities()) {
        EXPECT_EQ(toPriority(toAppEnum(p)), p);
        EXPECT_EQ(taskPriorityFromCaseName(caseName(toAppEnum(p))), toAppEnum(p));
    }
    EXPECT_EQ(displayName(TaskPriorityAppEnum::Medium), QStringLiteral("Medium"));
}

class TaskEntityTest : public SystemFixture { };

// The note packs one task with each kind of marker, three levels of nesting and two unusual status
// characters, so that one parse feeds all the field checks.
TEST_F(TaskEntityTest, EntitiesFromParsedTasks)
{
    writeNote(QStringLiteral("Projects/Home.md"),
        QStringLiteral(
            "- [ ] Paint the fence #home #diy #home 🔺 🔁 every week ⏳ 2024-05-01 🛫 2024-04-30 📅 "
            "2024-05-04\n"
            "  first\n"
            "  second\n"
            "    - [x] Buy paint ➕ 2024-04-01 ✅ 2024-05-02\n"
            "        - [ ] Pick colour\n"
            "## Errands\n"
            "- [~] Odd status\n"
            "- [>] Moved on\n"));
    indexNotes({ QStringLiteral("Projects/Home.md") });
    const QList<TaskItem> tasks = app.table.value(noteUrl(QStringLiteral("Projects/Home.md")))->items();
    // Only top-level tasks are counted: the fence, the odd status and the one moved on. The two
    // nested tasks hang below the first. The check also guards the indexing that follows.
    ASSERT_EQ(tasks.size(), 3);

    const auto paint = TaskEntity::make(tasks[0], vault.path, identities, false);
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->id, identities.stableID(tasks[0]));
    EXPECT_EQ(paint->title, QStringLiteral("Paint the fence"));
    // The indented lines below the task become its note, with the indentation removed and the line
    // break kept.
    EXPECT_EQ(paint->note, QStringLiteral("first\nsecond"));
    // The line names home twice; tags are listed once, in order of first appearance.
    EXPECT_EQ(paint->tags, (QStringList { QStringLiteral("home"), QStringLiteral("diy") }));
    EXPECT_EQ(paint->dueDate, QDate(2024, 5, 4));
    EXPECT_EQ(paint->scheduledDate, QDate(2024, 5, 1));
    EXPECT_EQ(paint->startDate, QDate(2024, 4, 30));
    EXPECT_FALSE(paint->completionDate);
    EXPECT_FALSE(paint->isCompleted);
    // Follows from the highest priority marker; the task has no flag of its own.
    EXPECT_TRUE(paint->isFlagged);
    EXPECT_EQ(paint->priorityLevel, TaskPriorityAppEnum::Highest);
    EXPECT_EQ(paint->recurrenceText, QStringLiteral("every week"));
    EXPECT_EQ(paint->statusLabel, QStringLiteral("Open"));
    EXPECT_EQ(paint->filePath, QStringLiteral("Projects/Home.md"));
    ASSERT_TRUE(paint->list);
    EXPECT_EQ(paint->list->id, QStringLiteral("Projects/Home.md"));
    // The task stands above the first heading, so the subtitle falls back to the name of its list.
    // The tasks under Errands show the heading instead.
    EXPECT_FALSE(paint->heading);
    EXPECT_EQ(paint->subtitle(), QStringLiteral("Home"));
    EXPECT_EQ(paint->imageName(), QStringLiteral("circle"));
    // One level deep: the subtask's own subtask is not listed under it.
    ASSERT_EQ(paint->subtasks.size(), 1);
    // Refers into the paint entity, so it is valid only as long as that entity lives and its
    // subtasks are left alone.
    const TaskEntity& buy = paint->subtasks.constFirst();
    EXPECT_EQ(buy.title, QStringLiteral("Buy paint"));
    EXPECT_TRUE(buy.isCompleted);
    EXPECT_EQ(buy.completionDate, QDate(2024, 5, 2));
    // The line does carry a created date, 2024-04-01, so an empty value here is a rule and not a
    // lack of input.
    EXPECT_FALSE(buy.creationDate) << "the created date is never shown";
    EXPECT_TRUE(buy.subtasks.isEmpty());
    EXPECT_EQ(buy.imageName(), QStringLiteral("checkmark.circle.fill"));

    const auto odd = TaskEntity::make(tasks[1], vault.path, identities, false);
    ASSERT_TRUE(odd);
    // A status character without a known name serves as its own label and counts as open.
    EXPECT_EQ(odd->statusLabel, QStringLiteral("~"));
    EXPECT_FALSE(odd->isCompleted);
    EXPECT_EQ(odd->heading, QStringLiteral("Errands"));
    EXPECT_EQ(odd->subtitle(), QStringLiteral("Errands"));
    EXPECT_FALSE(odd->note);
    EXPECT_FALSE(odd->priorityLevel);
    EXPECT_FALSE(odd->isFlagged);
    const auto moved = TaskEntity::make(tasks[2], vault.path, identities, false);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->statusLabel, QStringLiteral("Forwarded"));
    // Forwarded counts as completed although the task has no completion date.
    EXPECT_TRUE(moved->isCompleted);

    // A task the identity store does not know has no entity; a parent keeps its entity without such a subtask.
    TaskItem stranger = tasks[0];
    // Changing the text of a copy is enough to lose the identity. The subtasks are dropped so that
    // the result depends on this task alone.
    stranger.rawText = QStringLiteral("never reconciled");
    stranger.subtasks.clear();
    EXPECT_FALSE(TaskEntity::make(stranger, vault.path, identities, false));
    TaskItem parent = tasks[0];
    // Here only the child becomes unknown. The parent must still be built, just without it.
    parent.subtasks[0].rawText = QStringLiteral("changed since");
    const auto withoutChild = TaskEntity::make(parent, vault.path, identities, false);
    ASSERT_TRUE(withoutChild);
    EXPECT_TRUE(withoutChild->subtasks.isEmpty());

    // Outside the vault folder the file path is the file's name.
    const QUrl elsewhere = fileUrl(temp.filePath(QStringLiteral("other/Loose.md")));
    // The name is the file name without its ending, while the id keeps the ending.
    const ListEntity loose = ListEntity::make(elsewhere, vault.path);
    EXPECT_EQ(loose.id, QStringLiteral("Loose.md"));
    EXPECT_EQ(loose.name, QStringLiteral("Loose"));
}

// Optional values that are missing leave out their key instead of writing null. Lists and flags
// are written even when they are empty or false.
TEST_F(TaskEntityTest, JsonFormLeavesAbsentValuesOut)
{
    writeNote(QStringLiteral("Inbox.md"),
        QStringLiteral("- [ ] Call https://a.example ⏫ 📅 2024-05-04\n    - [ ] Sub\n- [x] Bare\n"));
    indexNotes({ QStringLiteral("Inbox.md") });
    const QList<TaskItem> tasks = app.table.value(noteUrl(QStringLiteral("Inbox.md")))->items();
    const QJsonObject call = TaskEntity::make(tasks[0], vault.path, identities, false)->toJson();
    // Title cleaning removes tags but not links, so the address appears both in the title and
    // among the urls.
    EXPECT_EQ(call.value(QStringLiteral("title")).toString(), QStringLiteral("Call https://a.example"));
    EXPECT_EQ(call.value(QStringLiteral("dueDate")).toString(), QStringLiteral("2024-05-04"));
    EXPECT_EQ(call.value(QStringLiteral("priorityLevel")).toString(), QStringLiteral("high"));
    EXPECT_EQ(call.value(QStringLiteral("urls")).toArray(), QJsonArray { QStringLiteral("https://a.example") });
    EXPECT_EQ(call.value(QStringLiteral("list")).toObject().value(QStringLiteral("id")).toString(),
        QStringLiteral("Inbox.md"));
    EXPECT_EQ(call.value(QStringLiteral("subtasks")).toArray().size(), 1);
    // High priority alone does not flag a task. toBool() also gives false for a missing key; that
    // the key is really written is shown by the key list further down.
    EXPECT_FALSE(call.value(QStringLiteral("isFlagged")).toBool());

    // The second top-level task, since Sub is nested in the first. It is done but has no dates,
    // note, heading or priority, so what remains is the smallest set of keys.
    const QJsonObject bare = TaskEntity::make(tasks[1], vault.path, identities, false)->toJson();
    QStringList keys = bare.keys();
    keys.sort();
    QStringList expected { QStringLiteral("filePath"), QStringLiteral("id"), QStringLiteral("isCompleted"),
        QStringLiteral("isFlagged"), QStringLiteral("list"), QStringLiteral("statusLabel"), QStringLiteral("subtasks"),
        QStringLiteral("tags"), QStringLiteral("title"), QStringLiteral("urls") };
    // Sorting both lists makes the comparison about which keys exist, not about their order. A new
    // field that is always written must be added to the expected list.
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(bare.value(QStringLiteral("isCompleted")).toBool());
}

} // namespace
