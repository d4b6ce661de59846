/*
 * Checks the spoken answers and cards that task queries give, the wording helpers behind them, the
 * opening of a task by its identifier, and the shortcut phrases. Most tests write Markdown notes
 * into the fixture's vault, index them, call an intent with the shared context and identities, and
 * inspect the outcome together with what the app double recorded. Writing alone changes only the
 * file, so a test that needs current tasks and identifiers must index after each write, and some
 * tests skip that step on purpose to get stale or missing identifiers. Dates in the notes are
 * fixed around a today of 2024-05-03.
 */
#include "SystemFixture.h"

#include "platform/DateFormat.h"
#include "system/OpenTaskIntent.h"
#include "system/QueryIntents.h"
#include "system/SmartListReader.h"
#include "system/TasksShortcuts.h"

using namespace zembra;
using namespace zembra::test;

namespace {

enum class Query { Today, Overdue, Search };

// One table row, filled by position. A row that needs a late field must therefore pass {} for the
// ones before it, as the search rows do for subtaskTitles before searchText.
struct QueryRow {
    // Becomes the suffix of the generated test name, so it has to be unique and made of characters
    // GoogleTest accepts there.
    const char* name;
    Query query;
    QString note; // Inbox.md
    QString answer;
    QStringList titles; // of the entities, in order
    // Empty means the subtasks are not checked, not that none are expected.
    QStringList subtaskTitles = {}; // of the first entity
    QString searchText = {};
    // When empty, no daily note is written at all.
    QString daily = {}; // today's daily note, 2024-05-03.md
};

class QueryIntentsTest : public SystemFixture {
protected:
    // The text matters only to Search; the two date queries drop it.
    IntentOutcome run(Query query, const QString& text = {})
    {
        switch (query) {
        case Query::Today:
            return QueryIntents::tasksDueToday(context, identities);
        case Query::Overdue:
            return QueryIntents::overdueTasks(context, identities);
        case Query::Search:
            return QueryIntents::searchTasks(context, identities, text);
        }
        // Reached only by a value outside the enum, since each enumerator returns above.
        return {};
    }
    // Reads one level only. Subtasks are compared by a second call on the first entity's own list.
    static QStringList titlesOf(const QList<TaskEntity>& entities)
    {
        QStringList titles;
        for (const TaskEntity& e : entities)
            titles.append(e.title);
        return titles;
    }
};

// Adds the row parameter on top of the plain fixture, so that run() and titlesOf() also serve the
// TEST_F cases below.
class QueryRows : public QueryIntentsTest, public ::testing::WithParamInterface<QueryRow> { };

TEST_P(QueryRows, ChoosesAndSpeaks)
{
    const QueryRow& row = GetParam();
    writeNote(QStringLiteral("Inbox.md"), row.note);
    QStringList notes { QStringLiteral("Inbox.md") };
    if (!row.daily.isEmpty()) {
        writeNote(QStringLiteral("2024-05-03.md"), row.daily);
        notes.append(QStringLiteral("2024-05-03.md"));
    }
    // Both notes are on disk before this single call, so the query sees the inbox and the daily
    // note together.
    indexNotes(notes);
    const QString before = QFile(notePath(QStringLiteral("Inbox.md"))).exists() ? row.note : QString();

    const IntentOutcome outcome = run(row.query, row.searchText);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    EXPECT_EQ(outcome.dialog, row.answer);
    // Compares order as well as content, which pins how the query sorts its tasks.
    EXPECT_EQ(titlesOf(outcome.entities), row.titles);
    if (!row.subtaskTitles.isEmpty()) {
        // Stops here on an empty list, because first() below must not be called on one.
        ASSERT_FALSE(outcome.entities.isEmpty());
        EXPECT_EQ(titlesOf(outcome.entities.first().subtasks), row.subtaskTitles);
    }
    // A card is required even when nothing matched, as in the NothingDue row.
    ASSERT_TRUE(outcome.snippet);
    // Answering a query must not make the app reparse a note.
    EXPECT_TRUE(app.reparsed.isEmpty());
}

// The date rows fix which date counts. Scheduled 05-03 and due 05-02 is both due today and
// overdue; scheduled 05-02 and due 05-04 is neither, since the later due date outweighs the passed
// schedule. Overdue tasks run from 04-01 to 05-02, with the tie in note order. An undated task
// counts as today's only in the daily note. Search trims its text, ignores case and reads tags; a
// done task is skipped at top level but kept as a matching subtask, and a parent that does not
// match is listed for its child's sake.
INSTANTIATE_TEST_SUITE_P(Rows, QueryRows,
    ::testing::Values(
        QueryRow { "NothingDue", Query::Today, "- [ ] later 📅 2024-06-01\n", "Nothing is due today.", {} },
        QueryRow { "NothingOverdue", Query::Overdue, "- [ ] later 📅 2024-06-01\n",
            "Nothing is overdue. You're all caught up.", {} },
        QueryRow { "OneDue", Query::Today, "- [ ] Buy milk 📅 2024-05-03\n- [x] Done 📅 2024-05-03\n",
            "One task is due today: Buy milk.", { "Buy milk" } },
        QueryRow { "FourDue", Query::Today,
            "- [ ] A 📅 2024-05-03\n- [ ] B 📅 2024-05-03\n- [ ] C 📅 2024-05-03\n- [ ] D 📅 2024-05-03\n",
            "4 tasks are due today. The first 3 are A, B and C.", { "A", "B", "C", "D" } },
        QueryRow { "DueOrScheduledToday", Query::Today,
            "- [ ] late but today ⏳ 2024-05-03 📅 2024-05-02\n- [ ] tomorrow ⏳ 2024-05-02 📅 2024-05-04\n- [ ] "
            "overdue 📅 2024-05-02\n- [-] cancelled 📅 2024-05-03\n",
            "One task is due today: late but today.", { "late but today" } },
        QueryRow { "Overdue", Query::Overdue,
            "- [ ] late but today ⏳ 2024-05-03 📅 2024-05-02\n- [ ] tomorrow ⏳ 2024-05-02 📅 2024-05-04\n- [ ] "
            "overdue 📅 2024-05-02\n- [ ] scheduled late ⏳ 2024-04-01\n",
            "3 tasks are overdue: scheduled late, late but today and overdue.",
            { "scheduled late", "late but today", "overdue" } },
        QueryRow { "UndatedInTheDailyNote", Query::Today, "- [ ] undated elsewhere\n",
            "One task is due today: plan the day.", { "plan the day" }, { "sub" }, {},
            "- [ ] plan the day\n  - [ ] sub\n" },
        QueryRow { "AParentDueTodayCarriesItsSubtasks", Query::Today,
            "- [ ] parent 📅 2024-05-03\n  - [ ] child 📅 2024-05-03\n  - [ ] other\n", "One task is due today: parent.",
            { "parent" }, { "child", "other" } },
        QueryRow { "ASubtaskUnderAnUndatedParent", Query::Today, "- [ ] parent\n  - [ ] child 📅 2024-05-03\n",
            "One task is due today: child.", { "child" } },
        QueryRow { "SearchInTextAndTags", Query::Search,
            "- [ ] Buy MILK\n- [ ] shop #milk-run\n- [x] milk done\n- [ ] other\n",
            "2 tasks mention milk: Buy MILK and shop.", { "Buy MILK", "shop" }, {}, "  milk \n" },
        QueryRow { "SearchKeepsOnlyMatchingSubtasks", Query::Search,
            "- [ ] groceries\n  - [ ] milk\n  - [ ] bread\n  - [x] more milk\n", "One task mentions milk: groceries.",
            { "groceries" }, { "milk", "more milk" }, "milk" },
        QueryRow { "APercentInTheTextStaysAsTyped", Query::Search, "- [ ] save %1 and 50% now\n- [ ] %d%% 50% off\n",
            "2 tasks mention 50%: save %1 and 50% now and %d%% 50% off.", { "save %1 and 50% now", "%d%% 50% off" }, {},
            "50%" },
        QueryRow { "NoMatch", Query::Search, "- [ ] other\n", "No tasks mention %1 x.", {}, {}, "%1 x" }),
    [](const auto& rowInfo) { return std::string(rowInfo.param.name); });

TEST_F(QueryIntentsTest, BlankSearchAsksAndNoVaultOffersTheApp)
{
    // Only blanks and a line break: the intent asks for a value instead of searching for nothing.
    const IntentOutcome asked = run(Query::Search, QStringLiteral(" \n "));
    EXPECT_EQ(asked.kind, IntentOutcome::Kind::NeedsValue);
    EXPECT_EQ(asked.dialog, QStringLiteral("What should I look for?"));
    // From here on there is no vault, so each query must fail and offer to continue in the app.
    app.vault.reset();
    for (Query query : { Query::Today, Query::Overdue, Query::Search }) {
        const IntentOutcome outcome = run(query, QStringLiteral("x"));
        // Must hold before failure is dereferenced on the next line.
        ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
        EXPECT_TRUE(outcome.failure->offerContinueInApp);
    }
}

TEST_F(QueryIntentsTest, TasksWithoutAStableIdAreLeftOutAndAnUnfinishedScanSaysSo)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("- [ ] a 📅 2024-05-03\n"));
    // Parsed into the table, never reconciled: no stable identifier.
    app.table.insert(noteUrl(QStringLiteral("Inbox.md")),
        TaskParser::parseBlock(QStringLiteral("- [ ] a 📅 2024-05-03\n"), noteUrl(QStringLiteral("Inbox.md"))));
    auto snapshot = SmartListReader::snapshot(context);
    ASSERT_TRUE(snapshot);
    const QList<TaskItem> chosen = SmartListReader::dueToday(*snapshot);
    // The choice of tasks ignores identifiers, so the task is still here and is lost only in
    // entities().
    EXPECT_EQ(chosen.size(), 1);
    const auto ready = SmartListReader::entities(chosen, *snapshot, identities);
    ASSERT_TRUE(ready);
    // With the scan finished, a task without an identifier is dropped silently.
    EXPECT_TRUE(ready->isEmpty());
    // Same tasks, but the scan ran out of time. The missing identifier now yields an error,
    // because an empty list would pass for a real answer of no tasks.
    snapshot->readiness = IntentContext::ScanReadiness::TimedOut;
    const auto early = SmartListReader::entities(chosen, *snapshot, identities);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), TaskIntentError::indexNotReady());
}

TEST_F(QueryIntentsTest, SnippetShowsSixRowsAndTheRest)
{
    QString note;
    for (int i = 1; i <= 9; ++i)
        note += QStringLiteral("- [ ] T%1 📅 2024-05-03\n").arg(i);
    // The tenth task, with a heading and a priority mark. Its row may start with the flag instead
    // of the circle, which is why the count below adds both markers.
    note += QStringLiteral("## Errands\n- [ ] flagged <b>x</b> 🔺 📅 2024-05-03\n");
    writeNote(QStringLiteral("Inbox.md"), note);
    indexNotes({ QStringLiteral("Inbox.md") });
    const IntentOutcome outcome = run(Query::Today);
    ASSERT_EQ(outcome.entities.size(), 10);
    const QString card = TaskAnswerSnippetView::render(*outcome.snippet, outcome.entities);
    // The card ends in a line break, so without SkipEmptyParts the last element would be an empty
    // string.
    const QStringList lines = card.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.first(), QStringLiteral("Due Today"));
    // Ten tasks less the six rows shown leave 4.
    EXPECT_EQ(lines.last(), QStringLiteral("+ 4 more"));
    EXPECT_EQ(card.count(QStringLiteral("○ ")) + card.count(QStringLiteral("⚑ ")), 6);
    // A row carries its task's identifier in square brackets.
    EXPECT_TRUE(card.contains(QStringLiteral("[") + outcome.entities.first().id + QStringLiteral("]")));
    // Without entities the card is just the title and the message, each on its own line.
    EXPECT_EQ(TaskAnswerSnippetView::render(AnswerSnippet { QStringLiteral("Overdue"), QStringLiteral("None.") }, {}),
        QStringLiteral("Overdue\nNone.\n"));

    TaskEntity entity = TaskEntity::empty(QStringLiteral("id"));
    entity.filePath = QStringLiteral("Inbox.md");
    // The file path stands in while there is neither a date nor a heading; once both are set
    // below, it disappears.
    EXPECT_EQ(TaskAnswerSnippetView::rowSubtitle(entity), QStringLiteral("Inbox.md"));
    entity.heading = QStringLiteral("Errands");
    entity.dueDate = QDate(2024, 5, 3);
    // The expected date is built through DateFormat, so the check does not tie itself to one
    // spelling of it.
    EXPECT_EQ(TaskAnswerSnippetView::rowSubtitle(entity),
        DateFormat::format(QDate(2024, 5, 3), QStringLiteral("yMMMd")) + QStringLiteral(" · Errands"));
    EXPECT_EQ(TaskAnswerSnippetView::rowSubtitle(TaskEntity::empty(QStringLiteral("id"))), std::nullopt);
}

TEST(SpokenText, TitlesAndLists)
{
    const auto titled = [](const QString& title) {
        TaskEntity e = TaskEntity::empty(QStringLiteral("id"));
        e.title = title;
        return e;
    };
    // Trimmed, this is 69 characters and is spoken whole. With "end" added it is 73, and the cut
    // at 70 falls just after a blank, which is removed before the ellipsis.
    const QString seventy = QString(QStringLiteral("word ")).repeated(14); // 70 characters, ends in a blank
    // Titles of up to 70 characters stay whole. Longer ones are cut back to the last blank, so
    // "short " plus 80 letters gives "short…", while 71 letters without a blank are cut hard at
    // 70. The limit counts visible characters: after 69 letters the thumb with its skin tone is
    // the 70th and is kept in one piece, although it takes four UTF-16 units.
    const struct {
        QString title;
        QString spoken;
    } rows[] = {
        { QString(), QStringLiteral("an untitled task") },
        { QStringLiteral("  \n "), QStringLiteral("an untitled task") },
        { QStringLiteral(" Buy milk "), QStringLiteral("Buy milk") },
        { seventy.trimmed(), seventy.trimmed() },
        { QString(70, u'a'), QString(70, u'a') },
        { QString(71, u'a'), QString(70, u'a') + QStringLiteral("…") },
        { seventy + QStringLiteral("end"), QString(seventy).repeated(1).trimmed() + QStringLiteral("…") },
        { QStringLiteral("short ") + QString(80, u'b'), QStringLiteral("short…") },
        { QString(69, u'c') + QStringLiteral("👍🏽 tail"), QString(69, u'c') + QStringLiteral("👍🏽…") },
    };
    for (const auto& row : rows)
        EXPECT_EQ(spokenTitle(titled(row.title)), row.spoken) << row.title.toStdString();

    EXPECT_EQ(spokenList({}), QString());
    EXPECT_EQ(spokenList({ "A" }), QStringLiteral("A"));
    EXPECT_EQ(spokenList({ "A", "B" }), QStringLiteral("A and B"));
    EXPECT_EQ(spokenList({ "A", "B", "C" }), QStringLiteral("A, B and C"));

    const QList<TaskEntity> two { titled("A"), titled("B") };
    // The count replaces %d in the template only. The last argument is the user's text and is
    // added as it stands, so its own %1 and %d survive.
    EXPECT_EQ(spokenAnswer(two, "none", "one", "%d tasks mention ", "%1 %d"),
        QStringLiteral("2 tasks mention %1 %d: A and B."));
    EXPECT_EQ(spokenAnswer({}, "none", "one", "%d x"), QStringLiteral("none"));
}

class OpenTaskIntentTest : public SystemFixture {
protected:
    // Finds the task on a zero-based line of the indexed inbox and asks for its identifier using
    // the raw text the table holds. Gives an empty string when the note is not in the table, no
    // task starts on that line, or no identifier is known.
    QString idAt(int line)
    {
        const TaskBlockPtr block = app.table.value(noteUrl(QStringLiteral("Inbox.md")));
        for (int task = 0; block && task < block->size(); ++task) {
            if (block->line(task) == line)
                return identities.stableID(noteUrl(QStringLiteral("Inbox.md")), line, block->rawText(task))
                    .value_or(QString());
        }
        return {};
    }
};

TEST_F(OpenTaskIntentTest, SelectsTheTasksLineAndRaisesTheWindow)
{
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] Call\n- [ ] Write the quarterly report\n"));
    indexNotes({ QStringLiteral("Inbox.md") });
    const QString call = idAt(1);
    const QString report = idAt(2);

    IntentOutcome outcome = OpenTaskIntent::perform(context, identities, call);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    EXPECT_EQ(app.selection, (TaskRef { noteUrl(QStringLiteral("Inbox.md")), 1 }));
    EXPECT_EQ(app.activations, 1);

    // Fuzzy: selected without a prompt.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] Call\n- [ ] Write the quarterly reports\n"));
    // Indexing again matches the old identifier to the changed title, "report" to "reports", which
    // makes the match a fuzzy one.
    indexNotes({ QStringLiteral("Inbox.md") });
    ASSERT_EQ(identities.location(report)->provenance, IdentityProvenance::Fuzzy);
    outcome = OpenTaskIntent::perform(context, identities, report);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    EXPECT_EQ(app.selection, (TaskRef { noteUrl(QStringLiteral("Inbox.md")), 2 }));

    // Edited elsewhere since: the window opens with nothing selected.
    writeNote(QStringLiteral("Inbox.md"), QStringLiteral("# Inbox\n- [ ] Email Bob\n- [ ] x\n"));
    // The note was rewritten but not indexed, so the stored place for this identifier now holds
    // another task, "Email Bob". Selecting by line alone would pick the wrong one.
    outcome = OpenTaskIntent::perform(context, identities, call);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Answered);
    EXPECT_EQ(app.selection, std::nullopt);
    // Counts all three successful calls, including the one that selected nothing.
    EXPECT_EQ(app.activations, 3);

    // Unknown: the selection stays; no vault: the message at once, without the offer.
    app.selection = TaskRef { noteUrl(QStringLiteral("Inbox.md")), 1 };
    outcome = OpenTaskIntent::perform(context, identities, QStringLiteral("unknown"));
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    EXPECT_EQ(outcome.failure->message, QStringLiteral("That task no longer exists in your vault."));
    EXPECT_EQ(app.selection, (TaskRef { noteUrl(QStringLiteral("Inbox.md")), 1 }));
    app.vault.reset();
    outcome = OpenTaskIntent::perform(context, identities, call);
    ASSERT_EQ(outcome.kind, IntentOutcome::Kind::Failed);
    // Unlike the queries, which do make the offer when there is no vault.
    EXPECT_FALSE(outcome.failure->offerContinueInApp);
    // Still 3: neither failed call raised the window.
    EXPECT_EQ(app.activations, 3);
}

TEST(TasksShortcutsTest, NineShortcutsWithTheirPhrases)
{
    const QList<AppShortcut> shortcuts = TasksShortcuts::appShortcuts();
    QList<int> counts;
    QStringList titles;
    QStringList continued;
    for (const AppShortcut& shortcut : shortcuts) {
        counts.append(int(shortcut.phrases.size()));
        titles.append(shortcut.shortTitle);
        for (const QString& phrase : shortcut.phrases) {
            // Each phrase must name the app exactly once.
            EXPECT_EQ(phrase.count(TasksShortcuts::appNameToken()), 1) << phrase.toStdString();
            // Phrases use the straight apostrophe, as in "What's", never the curly one.
            EXPECT_FALSE(phrase.contains(u'\u2019'));
            // Collects the phrases where words follow the app name, with the name filled in so
            // that they can be read as spoken.
            if (!phrase.endsWith(TasksShortcuts::appNameToken()))
                continued.append(shortcut.shortTitle + u':' + TasksShortcuts::spokenPhrase(phrase, "Zembra"));
        }
    }
    // In the same order as the titles below: 9 phrases for New Task, 7 for Find Tasks. Adding or
    // removing a phrase means changing its number here.
    EXPECT_EQ(counts, (QList<int> { 9, 7, 3, 3, 7, 5, 5, 5, 5 }));
    EXPECT_EQ(titles,
        (QStringList { "New Task", "Find Tasks", "Due Today", "Overdue Tasks", "Complete Task", "Set Priority",
            "Flag Task", "Set Due Date", "Open Task" }));
    // A new phrase with the app name before its end must be listed here too, in shortcut order.
    EXPECT_EQ(continued,
        (QStringList { "New Task:Add to my Zembra tasks", "Find Tasks:Search my Zembra tasks",
            "Find Tasks:Show my Zembra tasks", "Find Tasks:What's on my Zembra list",
            "Due Today:What's on my Zembra agenda", "Open Task:Open Zembra to a task" }));
}

} // namespace
