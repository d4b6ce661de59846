/*
 * Feeds Markdown task text through the parser into TaskRows and checks what ListReader makes of
 * them: filtering by text and tag, tag tallies, groups by day and by person, and the Today list.
 * Expected rows are mostly compact strings from render, so a lost subtask or wrong nesting shows
 * as a plain text difference. Two tests build a TaskIndex from the same table the filter or date
 * window works on, and one of them also applies the ListRules by hand as a second reference.
 * Nothing here opens a note on disk: URLs serve as keys and as sort order.
 */
#include "engine/TaskParser.h"
#include "index/ListRules.h"
#include "index/TaskIndex.h"
#include "state/ListReader.h"

#include <functional>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Never opened: the parser is handed the text, and this URL says which note the tasks belong to.
const QUrl kNote = QUrl::fromLocalFile(QStringLiteral("/v/note.md"));

// A row and the subtasks shown under it, as "text[sub, sub[subsub]]", the tags left out of the texts.
QString render(const TaskItem& item)
{
    QStringList words = item.text.split(u' ');
    // Tags stay in a task's text, so they are taken out here word by word: "Buy milk #errands"
    // becomes "Buy milk". Dates need no such step, as the text no longer holds them.
    words.removeIf([](const QString& word) { return word.startsWith(u'#'); });
    QString out = words.join(u' ');
    // Without subtasks there are no brackets, so an expected "Call bank" also states that none of
    // its subtasks were kept.
    if (!item.subtasks.isEmpty()) {
        QStringList subs;
        for (const TaskItem& sub : item.subtasks)
            subs.append(render(sub));
        out += u'[' + subs.join(QStringLiteral(", ")) + u']';
    }
    return out;
}

// Goes through item(), which carries just the subtasks a row shows, so the pruning done by a
// filter is visible in the result.
QStringList render(const TaskRows& rows)
{
    QStringList out;
    for (qsizetype row = 0; row < rows.size(); ++row)
        out.append(render(rows.item(row)));
    return out;
}

TaskRows noteRows(const QString& text, const QUrl& url = kNote)
{
    return TaskRows::ofNote(TaskParser::parseBlock(text, url));
}

// The mixed spelling matters: "milk" and "Milk", "#errands" and "#Shop" let one text serve the
// case rules. "bring id" sits two levels deep, to show that a whole chain of ancestors is kept.
// Tests that count tags rely on three "errands", one "Shop" and one "travel/europe".
const QString kNested = QStringLiteral("- [ ] Buy milk #errands\n"
                                       "    - [ ] whole milk\n"
                                       "    - [ ] oat drink #Shop\n"
                                       "- [ ] Call bank #errands\n"
                                       "    - [ ] ask about Milk card\n"
                                       "        - [ ] bring id\n"
                                       "- [ ] Plan trip #travel/europe #errands\n");

} // namespace

TEST(FiltersTest, SearchAndTagKeepMatchesAndTheirAncestorsWithOnlyMatchingSubtasks)
{
    const TaskRows rows = noteRows(kNested);
    struct Row {
        const char* name;
        QString search;
        std::optional<QString> tag;
        QStringList expected;
    };
    // An empty search sets no text condition and a null tag sets no tag condition. A matching
    // parent does not bring its subtasks along: "bank" is in "Call bank" alone, so that row comes
    // back bare. With "whole" and "errands" nothing is left, because the word is in the subtask
    // and the tag on its parent.
    const QList<Row> cases {
        { "only spaces and tabs: unchanged", QStringLiteral(" \t "), std::nullopt,
            { QStringLiteral("Buy milk[whole milk, oat drink]"),
                QStringLiteral("Call bank[ask about Milk card[bring id]]"), QStringLiteral("Plan trip") } },
        { "a word in a subtask keeps the parent with that subtask", QStringLiteral("milk"), std::nullopt,
            { QStringLiteral("Buy milk[whole milk]"), QStringLiteral("Call bank[ask about Milk card]") } },
        { "a part of a tag, any case", QStringLiteral("SHO"), std::nullopt, { QStringLiteral("Buy milk[oat drink]") } },
        { "trimmed of spaces and tabs", QStringLiteral("\tbank "), std::nullopt, { QStringLiteral("Call bank") } },
        { "a deep match keeps the chain", QStringLiteral("bring"), std::nullopt,
            { QStringLiteral("Call bank[ask about Milk card[bring id]]") } },
        { "a whole tag in any case", QString(), QStringLiteral("SHOP"), { QStringLiteral("Buy milk[oat drink]") } },
        { "a tag is never matched by its start", QString(), QStringLiteral("travel"), {} },
        { "a nested tag whole", QString(), QStringLiteral("Travel/Europe"), { QStringLiteral("Plan trip") } },
        { "text and tag must hold for the same task", QStringLiteral("whole"), QStringLiteral("errands"), {} },
        { "text and tag on one task", QStringLiteral("trip"), QStringLiteral("errands"),
            { QStringLiteral("Plan trip") } },
        { "nothing matches", QStringLiteral("zebra"), std::nullopt, {} },
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        const TaskRows filtered = ListReader::filterTasks(rows, row.search, row.tag);
        EXPECT_EQ(render(filtered), row.expected);
    }
    // With the query blank after trimming and no tag, there is nothing to filter by, and the
    // result must share the given rows instead of copying them.
    EXPECT_TRUE(ListReader::filterTasks(rows, QStringLiteral("  "), std::nullopt).sharesRowsWith(rows));

    // Filtering filtered rows narrows further; the first filter's pruning stays.
    const TaskRows once = ListReader::filterTasks(rows, QStringLiteral("milk"), std::nullopt);
    // After "milk" the rows are "Buy milk[whole milk]" and "Call bank[ask about Milk card]";
    // "card" then leaves the second one. "bring id" was pruned by the first filter and must not
    // return under it.
    EXPECT_EQ(render(ListReader::filterTasks(once, QStringLiteral("card"), std::nullopt)),
        QStringList { QStringLiteral("Call bank[ask about Milk card]") });
    // "buy" is in the parent alone, so "whole milk", which the first filter had kept, now falls
    // out.
    EXPECT_EQ(render(ListReader::filterTasks(once, QStringLiteral("buy"), std::nullopt)),
        QStringList { QStringLiteral("Buy milk") });
}

TEST(FiltersTest, SubtasksListedOnTheirOwnStayOutOfTheirParentsRows)
{
    // In Today a due subtask is its own row: the parent's row never shows it, filtered or not.
    const QString text = QStringLiteral("- [ ] parent milk 📅 2024-05-01\n"
                                        "    - [ ] child milk 📅 2024-05-02\n"
                                        "    - [ ] other milk\n"
                                        "- [ ] undated milk\n"
                                        "    - [ ] due child 📅 2024-05-03\n");
    TasksByFile table;
    table.insert(kNote, TaskParser::parseBlock(text, kNote));
    TaskIndex::Inputs inputs;
    inputs.day = QDate(2024, 5, 3);
    const TaskIndex index(table, inputs);
    const TaskRows today = index.todayTasks();
    // "child milk" is due too, but gets no row because its listed parent already holds it. "due
    // child" gets one, since "undated milk" has no date and is not listed itself.
    ASSERT_EQ(render(today),
        (QStringList { QStringLiteral("parent milk[child milk, other milk]"), QStringLiteral("due child") }));
    EXPECT_EQ(render(ListReader::filterTasks(today, QStringLiteral("other"), std::nullopt)),
        QStringList { QStringLiteral("parent milk[other milk]") });
}

TEST(FiltersTest, TagTalliesCountEveryOccurrenceOfShownTasks)
{
    // The added line brings "Shop" from one to three, level with "errands". The tie is settled by
    // first appearance, and "errands" is on the first line. A tag written twice on one task counts
    // twice.
    const TaskRows rows = noteRows(kNested + QStringLiteral("- [ ] twice #Shop #Shop\n"));
    struct Row {
        const char* name;
        TaskRows rows;
        int limit;
        QList<std::pair<QString, int>> expected;
    };
    // The filter "whole" leaves "Buy milk[whole milk]", so the tally is one "errands"; the "#Shop"
    // of the pruned "oat drink" must not leak in from the shared block. A nested tag counts under
    // its full name, without an entry for "travel".
    const QList<Row> cases {
        { "limit 0", rows, 0, {} },
        { "all, most frequent first, ties in first-seen order", rows, 8,
            { { QStringLiteral("errands"), 3 }, { QStringLiteral("Shop"), 3 },
                { QStringLiteral("travel/europe"), 1 } } },
        { "limit cuts", rows, 1, { { QStringLiteral("errands"), 3 } } },
        { "pruned subtasks are not counted", ListReader::filterTasks(rows, QStringLiteral("whole"), std::nullopt), 8,
            { { QStringLiteral("errands"), 1 } } },
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ListReader::tagCounts(row.rows, row.limit), row.expected);
    }
}

TEST(FiltersTest, GroupsByDayAndByPerson)
{
    // "b" goes under its scheduled day, 4 May, not its due day, 9 May. It also comes before "a",
    // which stands first in the note: groups are in day order, and tasks inside one keep their
    // list order. The undated task is in no group.
    const TaskRows dated = noteRows(QStringLiteral("- [ ] a 📅 2024-05-05\n"
                                                   "- [ ] b ⏳ 2024-05-04 📅 2024-05-09\n"
                                                   "- [ ] undated\n"
                                                   "- [ ] c ⏳ 2024-05-05\n"));
    // Each task by the first word of its text.
    auto names = [](const TaskRows& rows) {
        QStringList out;
        for (qsizetype row = 0; row < rows.size(); ++row)
            out.append(rows.block(row).text(rows.task(row)).toString().section(u' ', 0, 0));
        return out.join(u',');
    };
    QStringList days;
    for (const auto& [day, rows] : ListReader::groupByDay(dated))
        days.append(day.toString(Qt::ISODate) + u'=' + names(rows));
    EXPECT_EQ(days, (QStringList { QStringLiteral("2024-05-04=b"), QStringLiteral("2024-05-05=a,c") }));

    WaitingRule rule;
    rule.settings.tagEnabled = true;
    rule.settings.mentionsEnabled = true;
    // The first mention decides, so w3 goes to Ann although it names bob too. "@Bob" joins the
    // group of "@bob", which keeps the spelling seen first. w2 has just the tag, and w5 is done,
    // so both end in the group without a name, which comes last.
    const TaskRows waiting = noteRows(QStringLiteral("- [ ] w1 @bob\n"
                                                     "- [ ] w2 #waiting\n"
                                                     "- [ ] w3 @Ann and @bob\n"
                                                     "- [ ] w4 @Bob\n"
                                                     "- [x] w5 @ann\n"));
    QStringList groups;
    // The group without a person has a null name, written as "-" here.
    for (const auto& [name, rows] : ListReader::groupByPerson(waiting, rule))
        groups.append(name.value_or(QStringLiteral("-")) + u'=' + names(rows));
    EXPECT_EQ(
        groups, (QStringList { QStringLiteral("Ann=w3"), QStringLiteral("bob=w1,w4"), QStringLiteral("-=w2,w5") }));
}

// The Today list of a table read without an index equals the index's Today list and the list rules applied task
// by task, with and without a daily note.
TEST(FiltersTest, TasksInDateWindowEqualsTheTodayList)
{
    const QDate today(2024, 5, 3);
    const QUrl daily = QUrl::fromLocalFile(QStringLiteral("/v/Daily/2024-05-03.md"));
    TasksByFile table;
    // A fixed seed gives the same table on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition. The low bits of such a generator repeat after short cycles,
    // hence the shift before the remainder; the result lies between 0 and n - 1.
    quint32 seed = 7;
    auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int n = 0; n < 300; ++n) {
        // Note 0 is the daily note and opens with an undated task. The others are dealt over seven
        // folders, so path order differs from the order of creation and the sort by path has work
        // to do.
        const QUrl url = n == 0 ? daily : QUrl::fromLocalFile(QStringLiteral("/v/f%1/n%2.md").arg(n % 7).arg(n));
        QString text = n == 0 ? QStringLiteral("- [ ] morning routine\n") : QString();
        for (int t = 0, count = int(next(8)); t < count; ++t) {
            // Indents of 0, 4 or 8 spaces are drawn freely, giving parents and subtasks in
            // irregular shapes.
            const QString indent = QString(int(next(3)) * 4, u' ');
            const QString status = next(5) == 0 ? QStringLiteral("x") : QStringLiteral(" ");
            QString line = indent + QStringLiteral("- [") + status + QStringLiteral("] task %1.%2").arg(n).arg(t);
            // One task in six gets a due date, one a scheduled date and one the waiting tag, on
            // average; the other half stay plain. next(9) - 4 runs from -4 to 4, so dates fall on
            // both sides of today and on it.
            switch (next(6)) {
            case 0:
                line += QStringLiteral(" 📅 ") + today.addDays(int(next(9)) - 4).toString(Qt::ISODate);
                break;
            case 1:
                line += QStringLiteral(" ⏳ ") + today.addDays(int(next(9)) - 4).toString(Qt::ISODate);
                break;
            case 2:
                line += QStringLiteral(" #waiting");
                break;
            default:
                break;
            }
            text += line + u'\n';
        }
        table.insert(url, TaskParser::parseBlock(text, url));
    }
    WaitingRule rule;
    rule.settings.tagEnabled = true;

    for (const std::optional<QUrl>& note : { std::optional<QUrl>(daily), std::optional<QUrl>() }) {
        SCOPED_TRACE(note ? "with a daily note" : "without a daily note");
        const TaskRows window = ListReader::tasksInDateWindow(table, note, rule, today);
        TaskIndex::Inputs inputs;
        inputs.dailyNoteURL = note;
        inputs.waiting = rule;
        inputs.day = today;
        const TaskIndex index(table, inputs);
        EXPECT_EQ(render(window), render(index.todayTasks()));

        // The rules task by task: notes in path order, tasks listed where no listed ancestor holds them, then a
        // stable sort by due, else scheduled.
        QList<QUrl> urls = table.keys();
        ListRules::sortURLsByPath(urls);
        QList<TaskItem> expected;
        // A std::function, because the lambda calls itself. A listed task ends the descent, as its
        // row already holds its subtasks; under an unlisted one each subtask is tried in turn, no
        // longer as top level but still as part of the daily note.
        std::function<void(const TaskItem&, bool, bool)> walk = [&](const TaskItem& task, bool topLevel, bool inDaily) {
            if (ListRules::todayKey(task, topLevel, rule, today, inDaily)) {
                expected.append(task);
                return;
            }
            for (const TaskItem& sub : task.subtasks)
                walk(sub, false, inDaily);
        };
        for (const QUrl& url : urls) {
            for (const TaskItem& task : table.value(url)->items())
                walk(task, true, note && url == *note);
        }
        ListRules::sortByTodayOrder(expected);
        QStringList rendered;
        for (const TaskItem& task : expected)
            rendered.append(render(task));
        EXPECT_EQ(render(window), rendered);
        // Two empty lists would be equal as well; this makes sure the comparison had something to
        // compare.
        EXPECT_GT(window.size(), 20);
        const bool routine = std::any_of(rendered.cbegin(), rendered.cend(),
            [](const QString& r) { return r.startsWith(QStringLiteral("morning routine")); });
        EXPECT_EQ(routine, note.has_value()) << "an undated task is today's only in the daily note";
    }
}

// A long list is filtered in chunks side by side: the result keeps the list's order across the chunk borders.
TEST(FiltersTest, LongListsKeepTheirOrder)
{
    QString text;
    // Each seventh task, starting with task 0, has the subtask "sub seven"; for the others the
    // second argument is empty.
    for (int t = 0; t < 10000; ++t)
        text += QStringLiteral("- [ ] task %1\n    - [ ] sub %2\n")
                    .arg(t)
                    .arg(t % 7 == 0 ? QStringLiteral("seven") : QString());
    const TaskRows rows = noteRows(text);
    QStringList found;
    const TaskRows filtered = ListReader::filterTasks(rows, QStringLiteral("7"), std::nullopt);
    for (qsizetype row = 0; row < filtered.size(); ++row)
        found.append(render(filtered.item(row)));
    // "7" in a task's number keeps it alone ("seven" holds no "7").
    QStringList expected;
    for (int t = 0; t < 10000; ++t) {
        if (QString::number(t).contains(u'7'))
            expected.append(QStringLiteral("task %1").arg(t));
    }
    EXPECT_EQ(found, expected);
    const TaskRows bySub = ListReader::filterTasks(rows, QStringLiteral("seven"), std::nullopt);
    // The multiples of 7 from 0 to 9996 are 1429, and (10000 + 6) / 7 rounds down to the same. The
    // loop below depends on that count: row 3 must be task 21.
    ASSERT_EQ(bySub.size(), (10000 + 6) / 7);
    for (qsizetype row = 0; row < bySub.size(); ++row)
        EXPECT_EQ(render(bySub.item(row)), QStringLiteral("task %1[sub seven]").arg(row * 7));
}

// A search matches a task whose text, lowercased, holds the lowercased query as it is: case is ignored the way
// lowercasing ignores it, and accents, composed forms and special foldings are not.
TEST(FiltersTest, SearchIgnoresCaseAsLowercasingDoes)
{
    struct Row {
        const char* name;
        QString text;
        QString search;
        bool found;
    };
    // For the queries that almost match, there are about 66,000 places to start and up to 65,000
    // equal characters at each. A search that begins anew at each place could take some four
    // billion steps. The odd letter is first in one query and last in the other, so comparing from
    // either end meets its slow case.
    const QString longA(131000, u'a');
    // The lone surrogate 0xD800 has no valid UTF-8 form, so that text has to be searched as
    // UTF-16. In "abababx abac" the query "ababac" fails at its sixth character after five equal
    // ones; the search must go on from a shorter match there without inventing a hit.
    const QList<Row> cases {
        { "ASCII, any case", QStringLiteral("Buy MILK"), QStringLiteral("mIlK"), true },
        { "ASCII query in accented text", QStringLiteral("Gr\u00F6\u00DFe MILK"), QStringLiteral("milk"), true },
        { "accented capital", QStringLiteral("CAF\u00C9 menu"), QStringLiteral("caf\u00E9"), true },
        { "an accent is not ignored", QStringLiteral("Caf\u00E9"), QStringLiteral("cafe"), false },
        { "nor added", QStringLiteral("Cafe"), QStringLiteral("caf\u00E9"), false },
        { "composed and decomposed differ", QStringLiteral("Cafe\u0301"), QStringLiteral("caf\u00E9"), false },
        { "sharp s is not two letters", QStringLiteral("Stra\u00DFe"), QStringLiteral("STRASSE"), false },
        { "Cyrillic", QStringLiteral("\u041F\u0420\u0418\u0412\u0415\u0422"), QStringLiteral("\u043F\u0440\u0438"),
            true },
        { "Greek capital sigma lowers to the medial form", QStringLiteral("\u039F\u0394\u039F\u03A3"),
            QStringLiteral("\u03BF\u03B4\u03BF\u03C2"), false },
        { "Greek, both lowered alike", QStringLiteral("\u039F\u0394\u039F\u03A3"),
            QStringLiteral("\u03BF\u0394\u03BF\u03A3"), true },
        { "dotted capital I lowers to i and a dot", QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307s"), true },
        { "dotless i is its own letter", QStringLiteral("Ink"), QStringLiteral("\u0131nk"), false },
        { "a tag part in another case", QStringLiteral("trip #\u00DCber/Berg"), QStringLiteral("\u00FCBER/b"), true },
        { "text kept as UTF-16", QStringLiteral("MILK ") + QChar(0xD800) + QStringLiteral(" \u00DCnd"),
            QStringLiteral("\u00FCnd"), true },
        { "a repeat inside the query", QStringLiteral("aabaabaaab"), QStringLiteral("AAAB"), true },
        { "a near miss with a repeat", QStringLiteral("abababx abac"), QStringLiteral("ababac"), false },
        { "a long query, found", longA, QStringLiteral("A").repeated(131000), true },
        { "a long query that almost matches everywhere", longA, QStringLiteral("b") + longA.first(65000), false },
        { "a long accented query that almost matches everywhere", QString(131000, QChar(0xE9)),
            QString(65000, QChar(0xC9)) + QStringLiteral("x"), false },
    };
    for (const Row& row : cases) {
        SCOPED_TRACE(row.name);
        // The second task gives the filter something to drop, so returning the rows unfiltered
        // fails the test.
        const TaskRows rows = noteRows(QStringLiteral("- [ ] ") + row.text + QStringLiteral("\n- [ ] other\n"));
        ASSERT_EQ(rows.size(), 2);
        const TaskRows filtered = ListReader::filterTasks(rows, row.search, std::nullopt);
        EXPECT_EQ(filtered.size(), row.found ? 1 : 0);
        // The kept row must hold the original text, not its lowercased form. The size is checked
        // first because an empty result has no item 0.
        EXPECT_EQ(filtered.size() == 1 && filtered.item(0).text == row.text, row.found);
    }
}
