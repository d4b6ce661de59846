/*
 * Checks that a TaskBlock, which holds a note's tasks in one depth-first sequence, gives back
 * exactly the TaskItem trees it was made from. Blocks come by two routes, TaskBlock::fromItems()
 * from parsed or hand-made items and TaskParser::parseBlock() straight from the note, and for
 * parsed notes both must agree with TaskParser::parse(). Tasks are addressed by index, and
 * parent() and subtreeEnd() describe the tree. The row tables feed parameterized tests, while the
 * single tests cover hand-made items, the choice between UTF-8 and UTF-16, and excluded subtrees.
 * Flattened lists hold pointers into the item trees, which must stay alive and unchanged during a
 * check.
 */
#include "engine/TaskBlock.h"
#include "engine/TaskParser.h"

#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

const QUrl kFile = QUrl(QStringLiteral("file:///vault/Notes/Block%20test.md"));

struct BlockRow {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    QString note;
    ParserSettings settings = {};
};

ParserSettings todoLines()
{
    ParserSettings s;
    s.includeTodoTaggedLines = true;
    s.allowAlternateBullets = true;
    return s;
}

// Notes that reach every field and every shape of the tree.
std::vector<BlockRow> blockRows()
{
    return {
        { "statuses",
            QStringLiteral("- [ ] open\n- [x] done\n- [X] done too\n- [/] doing\n- [-] dropped\n- [>] moved\n"
                           "- [<] planned\n- [?] asked\n- [!] urgent\n") },
        { "customStatuses",
            QStringLiteral("- [~] tilde\n- [\u00e9] accented\n- [\U0001F600] emoji status\n- [] none\n") },
        { "calendarEdges",
            QStringLiteral("- [ ] first \U0001F4C5 0001-01-01\n- [ ] last \u23F3 9999-12-31\n"
                           "- [x] leap \u2705 2024-02-29 \U0001F6EB 1970-01-01\n"
                           "- [ ] not a day \U0001F4C5 2023-02-29\n") },
        { "priorities",
            QStringLiteral("- [ ] a \U0001F53A\n- [ ] b \u23EB\n- [ ] c \U0001F53C\n- [ ] d \U0001F53D\n"
                           "- [ ] e \u23EC\n") },
        { "recurrence",
            QStringLiteral("- [ ] water \U0001F501 every week \U0001F4C5 2024-05-03\n"
                           "- [ ] empty rule \U0001F501\n- [ ] rule only \U0001F501 every day when done\n") },
        { "descriptionsAndSubtasks",
            QStringLiteral("- [ ] parent\n  first line\n  - [ ] child #tag\n    child notes\n"
                           "      - [x] grandchild\n  back at parent\n- [ ] next\n\n"
                           "    - [ ] after a gap\n") },
        { "headings",
            QStringLiteral("# Top\n- [ ] under h1\n## Group A\n- [ ] in A\n  - [ ] nested in A\n### Deeper\n"
                           "- [ ] still A\n## Group B\n- [ ] in B\n## Group B\n- [ ] B again\n# Reset\n"
                           "- [ ] no group\n") },
        { "crlf", QStringLiteral("- [ ] windows line\r\n  described\r\n- [x] done \u2705 2024-01-15\r\n") },
        { "bomAndEmoji",
            QStringLiteral("\uFEFF- [ ] after a byte order mark \U0001F468\u200D\U0001F469\u200D\U0001F467\n"
                           "- [ ] \U0001F1EB\U0001F1F7 flags and #t\u00e4g #\u65e5\u672c\n") },
        { "textStartingWithFeff", QStringLiteral("- [ ] \uFEFFhidden start\n- [ ] \uFEFF\n") },
        { "markerEmojiWithVariationSelector",
            QStringLiteral("- [ ] sel \u23F3\uFE0F 2024-11-18\n- [ ] high \u23EB\uFE0F\n- [ ] due \U0001F4C5\uFE0F "
                           "2024-11-18\n") },
        { "trailingBlockId", QStringLiteral("- [ ] referenced ^ca47c7\n- [x] done \u2705 2025-01-15 ^id-2\n") },
        { "tags", QStringLiteral("- [ ] #a #b #a #work/deep text #a-b\n- [ ] #b again #c\n") },
        { "todoLinesAndBullets",
            QStringLiteral("* [ ] star\n+ [x] plus\nplain line #todo here\n  - [ ] child of star?\n"), todoLines() },
        { "manyDistinctTags",
            [] {
                // The first arg() fills both %1 marks and the second fills %2: for i = 5 the line
                // is "- [ ] t5 #tag5 #shared #tag2". The 60 lines hold 61 distinct tags, and the
                // tag in third place has already been met each time, so it must find its first
                // entry instead of adding one.
                QString note;
                for (int i = 0; i < 60; ++i)
                    note += QStringLiteral("- [ ] t%1 #tag%1 #shared #tag%2\n").arg(i).arg(i / 2);
                return note;
            }() },
        { "thousandsOfDistinctTags", // the tag table grows several times, and repeats find their first id
            [] {
                // The first loop names 3000 new tags in one task and the second repeats every
                // seventh, t0 to t2996. The next task mixes old tags with a new one, so lookups
                // across tasks are covered too: 3001 distinct tags in the end.
                QString note = QStringLiteral("- [ ] many");
                for (int i = 0; i < 3000; ++i)
                    note += QStringLiteral(" #t%1").arg(i);
                for (int i = 0; i < 3000; i += 7)
                    note += QStringLiteral(" #t%1").arg(i);
                return note + QStringLiteral("\n- [ ] again #t5 #t2999 #fresh #t5\n");
            }() },
        { "metadataInTheMiddle",
            QStringLiteral("- [ ] call \U0001F53A Bob  twice #x \U0001F4C5 2024-05-03 later\n- [ ] \u23EB first\n"
                           "- [/] \U0001F501 every day \U0001F4C5 2024-05-03 #y rest\n") },
        { "descriptionScripts",
            QStringLiteral("- [ ] t\n  caf\u00e9 \u00fc\u00df\n  \u65e5\u672c\u8a9e\n  \U0001F600 emoji\n"
                           "  - [ ] child\n    \u00ff\u0100 mixed\n") },
        { "descriptionLinesOfOtherScripts",
            QStringLiteral("- [ ] t\n  \uFEFF\U0001F600 after a mark\n  \u00e9\U0001F600 mixed\n"
                           "  \u0800\u07FF\uFFFD\uFFFF edges\n  \U0010FFFF\U00010000 outer planes\n  \u0100\n") },
        { "empty", QString() },
        { "noTasks", QStringLiteral("# Title\njust text\n- a bullet\n") },
    };
}

class TaskBlockParsed : public ::testing::TestWithParam<BlockRow> { };

// Every task of a parsed note reads back from its block equal to the parser's TaskItem, and the block's own
// accessors agree with the items.
TEST_P(TaskBlockParsed, ReadsBackEveryTaskAsParsed)
{
    const BlockRow& row = GetParam();
    const QList<TaskItem> parsed = TaskParser::parse(row.note, kFile, row.settings);
    const TaskBlockPtr block = TaskBlock::fromItems(kFile, parsed);
    ASSERT_EQ(block->items(), parsed);
    // The parser's own block, made without TaskItems, is the same.
    EXPECT_EQ(TaskParser::parseBlock(row.note, kFile, row.settings)->items(), parsed);
    EXPECT_EQ(block->rootCount(), parsed.size());
    EXPECT_EQ(block->url(), kFile);

    // Depth first, parents before children: the block's order.
    std::vector<const TaskItem*> flat;
    // A std::function, because the lambda has to call itself by name. The collected pointers lead
    // into parsed, which is not changed while they are in use.
    std::function<void(const QList<TaskItem>&)> walk = [&](const QList<TaskItem>& tasks) {
        for (const TaskItem& task : tasks) {
            flat.push_back(&task);
            walk(task.subtasks);
        }
    };
    walk(parsed);
    // Fatal, because flat is indexed with the block's own count below.
    ASSERT_EQ(size_t(block->size()), flat.size());
    for (int i = 0; i < block->size(); ++i) {
        const TaskItem& expected = *flat[size_t(i)];
        EXPECT_EQ(block->item(i), expected) << "task " << i;
        EXPECT_EQ(block->text(i), expected.text);
        EXPECT_EQ(block->rawText(i), expected.rawText);
        EXPECT_EQ(block->date(i, TaskBlock::Due), expected.due);
        EXPECT_EQ(block->date(i, TaskBlock::Done), expected.done);
        EXPECT_EQ(block->isClosed(i), expected.status.isClosed());
        // subtreeEnd() is one past the last descendant. For a task at 0 with descendants at 1, 2
        // and 3 it is 4, and 4 - 0 - 1 = 3 is the count the nested lambda gets by walking the
        // item's subtasks.
        EXPECT_EQ(block->subtreeEnd(i) - i - 1, [&] {
            int count = 0;
            std::function<void(const QList<TaskItem>&)> countAll = [&](const QList<TaskItem>& tasks) {
                count += int(tasks.size());
                for (const TaskItem& t : tasks)
                    countAll(t.subtasks);
            };
            countAll(expected.subtasks);
            return count;
        }());
    }

    // Each distinct tag is kept once, in the parser's block and in the block made from items, and every use of a
    // tag refers to the same entry.
    for (const TaskBlockPtr& built : { block, TaskParser::parseBlock(row.note, kFile, row.settings) }) {
        QHash<QString, std::uint32_t> ids;
        for (int i = 0; i < built->size(); ++i) {
            for (int n = 0; n < built->tagCount(i); ++n) {
                const QString tag = built->tag(i, n).toString();
                if (!ids.contains(tag))
                    ids.insert(tag, built->tagId(i, n));
                EXPECT_EQ(ids.value(tag), built->tagId(i, n)) << tag.toStdString();
            }
        }
        // A tag entered twice, or an entry no task uses, makes the table larger than the set of
        // tags read back.
        EXPECT_EQ(qsizetype(built->internedTagCount()), ids.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Notes, TaskBlockParsed, ::testing::ValuesIn(blockRows()),
    [](const ::testing::TestParamInfo<BlockRow>& row) { return std::string(row.param.name); });

// Items made in code (an edit, the cache) need not look like parser output: every field still survives.
TEST(TaskBlock, KeepsItemsTheParserWouldNotMake)
{
    TaskItem a;
    a.sourceFile = kFile;
    a.lineIndex = 7;
    a.lineCount = 42; // not the sum of its parts
    a.indentLevel = 100000;
    a.status = TaskStatus::custom(QStringLiteral("x")); // a custom status that looks like a built-in marker
    a.text = QStringLiteral("not inside the raw text");
    a.rawText = QStringLiteral("raw");
    // Lines of one-byte characters and others side by side, a lone surrogate and a zero unit among them.
    a.descriptionLines = { QString(), QStringLiteral("  second"), QStringLiteral("caf\u00e9 \u00ff"),
        QStringLiteral("\u65e5\u672c \U0001F600"), QString(QChar(0xD83D)) + QStringLiteral("lone"),
        QString(QChar(0)) + QStringLiteral("nul\u0100") };
    a.due = QDate(1, 1, 1);
    a.scheduled = QDate(9999, 12, 31);
    // Qt's default calendar has no year 0, so this falls through to 31 December of year -1, the
    // day before 1 January of year 1. The start date is thus one with a negative year.
    a.start = QDate(0, 1, 1).isValid() ? QDate(0, 1, 1) : QDate(-1, 12, 31);
    a.done = QDate(2000, 2, 29);
    a.priority = Priority::Lowest;
    a.recurrence = RecurrenceRule { QString() }; // present but empty
    a.tags = { QStringLiteral("dup"), QStringLiteral("dup"), QString() };
    a.groupHeading = QString(); // present but empty
    a.hasCheckbox = false;

    TaskItem child;
    child.sourceFile = kFile;
    child.lineIndex = 3; // before its parent: lines need not be in order
    child.status = TaskStatus::custom(QString());
    child.text = QStringLiteral("same");
    child.rawText = QStringLiteral("same");
    child.groupHeading = QStringLiteral("H");
    a.subtasks = { child, child };

    TaskItem b;
    b.sourceFile = kFile;
    b.text = QString();
    b.rawText = QStringLiteral("only raw");

    // Equal tasks are kept apart, not merged: the second a takes its own places. Depth first the
    // seven are a, child, child, b, a, child, child, at 0 to 6; so the first a's subtree ends at 3
    // and task 2 has parent 0.
    const QList<TaskItem> roots { a, b, a };
    const TaskBlockPtr block = TaskBlock::fromItems(kFile, roots);
    EXPECT_EQ(block->items(), roots);
    EXPECT_EQ(block->size(), 7);
    EXPECT_EQ(block->rootCount(), 3);
    EXPECT_EQ(block->subtreeEnd(0), 3);
    EXPECT_EQ(block->parent(2), 0);
    // No tasks still gives a block to ask, not a null pointer.
    EXPECT_TRUE(TaskBlock::fromItems(kFile, {})->isEmpty());
}

// Task texts are kept in UTF-8 unless that would change them: a lone surrogate, or a text starting with a byte
// order mark, keeps the task's texts in UTF-16. Either way every text, tag and rule reads back as it was given.
TEST(TaskBlock, KeepsTextsInUtf8UnlessThatWouldChangeThem)
{
    // The two halves of U+1F600 as UTF-16 writes it. Alone, neither can be written in valid UTF-8,
    // so converting would not keep it.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    struct Row {
        const char* name;
        QString rawText;
        QString text;
        // The expected form for the task as a whole: in the last row only the rule has a lone
        // surrogate, yet that is enough to mark the task as UTF-16.
        bool utf8;
        QString rule = QStringLiteral("every week");
    };
    // Wide characters matter where a text lies inside the raw text, because positions differ by
    // encoding. In "textApartAfterWideCharacters" the text begins at unit 8 in UTF-16 (2 + 1 + 4 +
    // 1) but at byte 11 in UTF-8 (4 + 1 + 5 + 1); mixing the two would read a wrong slice. Qt
    // drops a byte order mark at the start when it decodes UTF-8. That rules UTF-8 out even when
    // the mark stands in the middle of the raw text and only the text starts with it.
    const std::vector<Row> rows {
        { "plain", QStringLiteral("call Bob #x \U0001F4C5 2024-05-03"), QStringLiteral("call Bob #x"), true },
        { "otherScripts", QStringLiteral("\u65e5\u672c caf\u00e9 \U0001F468\u200d\U0001F469"),
            QStringLiteral("\u65e5\u672c caf\u00e9 \U0001F468\u200d\U0001F469"), true },
        { "textApartAfterWideCharacters", QStringLiteral("\U0001F53A \u00fcber caf\u00e9 done"),
            QStringLiteral("caf\u00e9 done"), true },
        { "textNotInRaw", QStringLiteral("\u00e9 raw"), QStringLiteral("\u65e5 elsewhere"), true },
        { "emptyTexts", QString(), QString(), true },
        { "loneHighSurrogateInRaw", QStringLiteral("a ") + high + QStringLiteral(" b"), QStringLiteral("a "), false },
        { "loneLowSurrogateAtEnd", QStringLiteral("a ") + low, QStringLiteral("a ") + low, false },
        { "textEndingInsideAPair", QStringLiteral("a\U0001F600"), QStringLiteral("a") + high, false },
        { "textApartWithLoneSurrogate", QStringLiteral("fine raw"), low + QStringLiteral("text"), false },
        { "leadingByteOrderMark", QStringLiteral("\uFEFFmarked"), QStringLiteral("\uFEFFmarked"), false },
        { "textApartStartingWithTheMark", QStringLiteral("x \uFEFFy"), QStringLiteral("\uFEFFy"), false },
        { "ruleInRawAfterWideCharacters",
            QStringLiteral("\u65e5\u672c \U0001F501 every \u00e9 day \U0001F4C5 2024-05-03"),
            QStringLiteral("\u65e5\u672c"), true, QStringLiteral("every \u00e9 day") },
        { "ruleWithLoneSurrogate", QStringLiteral("fine"), QStringLiteral("fine"), false,
            QStringLiteral("every ") + high },
    };
    QList<TaskItem> roots;
    for (const Row& row : rows) {
        TaskItem item;
        item.sourceFile = kFile;
        item.lineIndex = int(roots.size());
        item.rawText = row.rawText;
        item.text = row.text;
        item.tags = { QStringLiteral("x"), QStringLiteral("\u00fcber") };
        item.recurrence = RecurrenceRule { row.rule };
        roots.append(item);
    }
    const TaskBlockPtr block = TaskBlock::fromItems(kFile, roots);
    EXPECT_EQ(block->items(), roots);
    ASSERT_EQ(block->size(), int(rows.size()));
    for (int i = 0; i < block->size(); ++i) {
        const Row& row = rows[size_t(i)];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(block->rawText(i).toString(), row.rawText);
        EXPECT_EQ(block->text(i).toString(), row.text);
        EXPECT_TRUE(block->rawText(i) == row.rawText);
        EXPECT_EQ(block->tag(i, 1), QStringLiteral("\u00fcber"));
        EXPECT_EQ(block->recurrence(i)->toString(), row.rule);
        // Equal contents would not show which form was chosen; the flag does. It has to be clear
        // exactly for the rows marked utf8.
        EXPECT_EQ((block->record(i).flags & TaskBlock::Utf16Text) == 0, row.utf8);
    }
}

// A listed task's children leave out the subtrees the same list holds itself.
TEST(TaskBlock, ItemLeavesOutExcludedSubtrees)
{
    const QString note = QStringLiteral("- [ ] a\n  - [ ] b\n    - [ ] c\n  - [ ] d\n    - [ ] e\n  - [ ] f\n");
    // Depth first the indexes are a 0, b 1, c 2, d 3, e 4, f 5.
    const TaskBlockPtr block = TaskBlock::fromItems(kFile, TaskParser::parse(note, kFile));
    ASSERT_EQ(block->size(), 6);
    // Leaving out 3 removes d together with e, so naming 4 as well changes nothing. Of a's three
    // children, b and f remain.
    const TaskItem kept = block->item(0, std::vector<int> { 0, 3, 4 }); // the task itself is ignored
    ASSERT_EQ(kept.subtasks.size(), 2);
    EXPECT_EQ(kept.subtasks[0].text, QStringLiteral("b"));
    EXPECT_EQ(kept.subtasks[0].subtasks.size(), 1);
    EXPECT_EQ(kept.subtasks[1].text, QStringLiteral("f"));
    // The exclusion reaches below the direct children: b stays but loses c.
    EXPECT_EQ(block->item(0, std::vector<int> { 2 }).subtasks[0].subtasks.size(), 0);
}

// Values too large for a task's compact form, each with its neighbours that still fit.
struct OverflowRow {
    const char* name;
    QString note; // parsed when given
    QList<TaskItem> items; // otherwise these are the tasks
};

QString repeated(int count, const std::function<QString(int)>& line)
{
    QString note;
    for (int i = 0; i < count; ++i)
        note += line(i);
    return note;
}

TaskItem plainItem(const QString& text, int line)
{
    TaskItem item;
    item.sourceFile = kFile;
    item.lineIndex = line;
    item.text = text;
    item.rawText = text;
    return item;
}

std::vector<OverflowRow> overflowRows()
{
    // Metadata stands between the words of the title, so the text cannot be cut from the raw line
    // in one piece. The line ends in a newline, which the row with wide values takes off again to
    // lengthen the same line.
    const QString everyRareField
        = QStringLiteral("- [~] call \U0001F53A Bob \U0001F501 every week \U0001F4C5 2024-05-03 "
                         "rest #x\n");
    // Sizes lie around 65535, the most 16 bits hold, and 255, the most 8 bits hold: 70000
    // characters, lines or headings, 70001 subtasks, and indents of up to 302 spaces. Short tasks
    // next to the large ones in several rows show that an oversized value does not disturb its
    // neighbours. In "everyRareFieldAndWideValues" the 66000 z's follow #x directly, so they
    // lengthen the tag as well as the raw line.
    return {
        { "rawLineOf70000Characters",
            QStringLiteral("- [ ] short\n- [ ] ") + QString(70000, QLatin1Char('a'))
                + QStringLiteral(" #long \U0001F4C5 2024-05-03\n  - [ ] ") + QString(65535, QLatin1Char('b'))
                + QStringLiteral("\n- [ ] after\n") },
        { "taskFarBelowItsParent",
            QStringLiteral("- [ ] parent\n")
                + repeated(70001, [](int i) { return QStringLiteral("  - [ ] sub %1\n").arg(i); })
                + QStringLiteral("- [ ] next\n") },
        { "descriptionLinesPastTheLineCount",
            QStringLiteral("- [ ] described\n")
                + repeated(70000, [](int i) { return QStringLiteral("  line %1 \u00e9\n").arg(i); })
                + QStringLiteral("  - [ ] child\n    its line\n- [ ] next\n") },
        { "distinctHeadings",
            repeated(70000, [](int i) { return QStringLiteral("## Heading %1\n- [ ] under %1\n").arg(i); }) },
        { "indentOf300Levels",
            repeated(
                301, [](int i) { return QString(i, QLatin1Char(' ')) + QStringLiteral("- [ ] level %1\n").arg(i); })
                + QStringLiteral("- [ ] top again\n") },
        { "customStatusRecurrenceAndApartText", everyRareField + QStringLiteral("- [ ] plain\n") },
        { "everyRareFieldAndWideValues",
            QStringLiteral("## Top\n- [ ] root\n") + QString(300, QLatin1Char(' '))
                + everyRareField.sliced(0, everyRareField.size() - 1) + QString(66000, QLatin1Char('z'))
                + QStringLiteral("\n") + QString(302, QLatin1Char(' ')) + QStringLiteral("described \U0001F600\n")
                + QString(302, QLatin1Char(' ')) + QStringLiteral("plain\n") },
        { "daysAtTheEdgesOfTheShortSpan", {},
            [] {
                // The short span is the base day (1 January 2000) -32767 .. +32767; one day further is wide.
                const qint64 base = QDate(2000, 1, 1).toJulianDay();
                // 32767 days after the base is 17 September 2089 and still short; 32768, the day
                // after, is wide. On the other side -32768 is wide too, although a signed 16-bit
                // number could hold it.
                const qint64 offsets[] = { 0, 32767, 32768, -32767, -32768, 40000 };
                QList<TaskItem> items;
                for (const qint64 offset : offsets) {
                    TaskItem item = plainItem(QStringLiteral("due %1").arg(offset), int(items.size()));
                    item.due = QDate::fromJulianDay(base + offset);
                    items.append(item);
                }
                // One task with days on both sides of the span and one inside it, while due stays
                // unset: a date outside the span must not spoil the others.
                TaskItem mixed = plainItem(QStringLiteral("mixed"), 10);
                mixed.scheduled = QDate(1, 1, 1);
                mixed.done = QDate(2024, 5, 3);
                mixed.start = QDate(9999, 12, 31);
                items.append(mixed);
                // A task that is wide for another reason must still tell an unset date from a
                // stored one.
                TaskItem none = plainItem(QStringLiteral("no days"), 11);
                none.indentLevel = 100000; // wide for another value
                items.append(none);
                return items;
            }() },
        { "valuesOnlyItemsHold", {},
            [] {
                TaskItem negative = plainItem(QStringLiteral("negative"), -3);
                negative.lineCount = -1;
                negative.indentLevel = -5;
                TaskItem zero = plainItem(QStringLiteral("zero lines"), 0);
                zero.lineCount = 0;
                // 255 here against 256 in the next task: the last indent that fits in 8 bits and
                // the first that does not.
                zero.indentLevel = 255;
                TaskItem huge = plainItem(QStringLiteral("huge"), INT32_MAX);
                huge.lineCount = INT32_MAX;
                huge.indentLevel = 256;
                // One character to the reader but two UTF-16 units, so a status kept as a single
                // unit would lose half of it.
                huge.status = TaskStatus::custom(QStringLiteral("\U0001F600"));
                huge.recurrence = RecurrenceRule { QStringLiteral("not in the raw text") };
                huge.text = QStringLiteral("apart");
                huge.descriptionLines = { QStringLiteral("d") };
                huge.groupHeading = QStringLiteral("H");
                negative.subtasks = { zero, huge };
                return QList<TaskItem> { negative, plainItem(QStringLiteral("last"), 9) };
            }() },
    };
}

// What a block should report about one task's place in the tree, worked out from the nested items
// alone. parent is -1 for a top-level task, and item points into the caller's list.
struct FlatTask {
    const TaskItem* item;
    int parent;
    int subtreeEnd;
};

// Appends tasks in the block's order. subtreeEnd is known only once the subtasks have been added,
// so it is filled in last; and it is reached by index, because the recursive call can make the
// vector move its elements. For a holding b and d, with c under b: a is 0 and ends at 4, b is 1
// and ends at 3, c is 2 and ends at 3, d is 3 and ends at 4.
void flatten(const QList<TaskItem>& tasks, int parent, std::vector<FlatTask>& flat)
{
    for (const TaskItem& task : tasks) {
        const size_t at = flat.size();
        flat.push_back({ &task, parent, 0 });
        flatten(task.subtasks, int(at), flat);
        flat[at].subtreeEnd = int(flat.size());
    }
}

// Every accessor of every task agrees with the item the task came from.
void expectAccessorsMatch(const TaskBlock& block, const QList<TaskItem>& roots)
{
    std::vector<FlatTask> flat;
    flatten(roots, -1, flat);
    // A failure here leaves only this helper, not the test that called it; it keeps flat from
    // being read past its end.
    ASSERT_EQ(size_t(block.size()), flat.size());
    // Stops after five reports, since a row can have 70000 tasks that would fail alike.
    int mismatches = 0;
    for (int i = 0; i < block.size() && mismatches < 5; ++i) {
        const TaskItem& e = *flat[size_t(i)].item;
        QStringList descriptions;
        for (int n = 0; n < block.descriptionLineCount(i); ++n)
            descriptions.append(block.descriptionLine(i, n));
        QStringList tags;
        for (int n = 0; n < block.tagCount(i); ++n)
            tags.append(block.tag(i, n).toString());
        const std::optional<QAnyStringView> rule = block.recurrence(i);
        const std::optional<QStringView> heading = block.groupHeading(i);
        // Order matters in this chain: presence is compared before content, so e.recurrence and
        // e.groupHeading are read only when the block has a value and the item is known to have
        // one too. An absent rule and an empty one therefore count as different.
        const bool same = block.line(i) == e.lineIndex && block.lineCount(i) == e.lineCount
            && block.indentLevel(i) == e.indentLevel && block.parent(i) == flat[size_t(i)].parent
            && block.isTopLevel(i) == (flat[size_t(i)].parent < 0) && block.subtreeEnd(i) == flat[size_t(i)].subtreeEnd
            && block.status(i) == e.status && block.statusKind(i) == e.status.kind()
            && block.isClosed(i) == e.status.isClosed() && block.text(i) == e.text && block.rawText(i) == e.rawText
            && block.date(i, TaskBlock::Due) == e.due && block.date(i, TaskBlock::Scheduled) == e.scheduled
            && block.date(i, TaskBlock::Start) == e.start && block.date(i, TaskBlock::Done) == e.done
            && block.priority(i) == e.priority && rule.has_value() == e.recurrence.has_value()
            && (!rule || *rule == e.recurrence->raw) && heading.has_value() == e.groupHeading.has_value()
            && (!heading || *heading == *e.groupHeading) && descriptions == e.descriptionLines && tags == e.tags
            && block.hasCheckbox(i) == e.hasCheckbox;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << "task " << i << " reads back differently from " << e.rawText.left(40).toStdString();
        }
    }
}

class TaskBlockOverflow : public ::testing::TestWithParam<OverflowRow> { };

TEST_P(TaskBlockOverflow, KeepsValuesPastTheCompactRange)
{
    const OverflowRow& row = GetParam();
    const QList<TaskItem> items = row.note.isEmpty() ? row.items : TaskParser::parse(row.note, kFile);
    // An empty list would pass the comparisons below without testing anything.
    ASSERT_FALSE(items.isEmpty());
    const TaskBlockPtr block = TaskBlock::fromItems(kFile, items);
    ASSERT_EQ(block->items(), items);
    expectAccessorsMatch(*block, items);
    // Hand-made items have no note, so the parser's direct route can be checked only for rows that
    // have one.
    if (!row.note.isEmpty()) {
        const TaskBlockPtr parsed = TaskParser::parseBlock(row.note, kFile, {});
        ASSERT_EQ(parsed->items(), items);
        expectAccessorsMatch(*parsed, items);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TaskBlockOverflow, ::testing::ValuesIn(overflowRows()),
    [](const ::testing::TestParamInfo<OverflowRow>& row) { return std::string(row.param.name); });

} // namespace
