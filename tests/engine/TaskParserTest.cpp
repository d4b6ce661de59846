/*
 * Checks how note text becomes a forest of tasks, how metadata is cut out of a task's text, and
 * how headings are recognized. The parser tables join lines into a note, parse it and flatten the
 * result with render(), so nesting, descriptions and headings can be compared as one string. The
 * extraction table runs MetadataExtractor by itself on single texts and compares each field with
 * the row. Other tests look at what the flat form leaves out, such as line counts, raw text, dates
 * and identifiers.
 */
#include "engine/TaskParser.h"
#include "support/Scopes.h"

#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace zembra;

namespace {

const QUrl kFile = QUrl(QStringLiteral("file:///vault/Projects/Plan%20A.md"));

// A forest written compactly: "line:indent[marker]text" then "{description|lines}" and "(subtasks;...)".
// A task without checkbox shows "#" in place of the marker; the heading shows as "@heading".
std::string render(const QList<TaskItem>& tasks)
{
    QStringList parts;
    for (const TaskItem& t : tasks) {
        // The text is filled in last, so a percent sign inside it can't be taken for a place
        // marker.
        QString s = QStringLiteral("%1:%2%3%4")
                        .arg(t.lineIndex)
                        .arg(t.indentLevel)
                        .arg(t.hasCheckbox ? QStringLiteral("[%1]").arg(t.status.marker()) : QStringLiteral("#"))
                        .arg(t.text);
        // An unset heading prints nothing, while an empty one would still print "@", so the two
        // stay distinct.
        if (t.groupHeading)
            s += QStringLiteral("@") + *t.groupHeading;
        if (!t.descriptionLines.isEmpty())
            s += QStringLiteral("{") + t.descriptionLines.join(u'|') + QStringLiteral("}");
        if (!t.subtasks.isEmpty())
            s += QStringLiteral("(") + QString::fromStdString(render(t.subtasks)) + QStringLiteral(")");
        parts << s;
    }
    return parts.join(u';').toStdString();
}

struct ParseRow {
    const char* name;
    QStringList lines;
    std::string expected;
    // The default lets most rows leave the settings out and run with the parser's defaults.
    ParserSettings settings = {};
};

ParserSettings alternateBullets()
{
    ParserSettings s;
    s.allowAlternateBullets = true;
    return s;
}
ParserSettings filter(const QString& tag, bool todo = false)
{
    ParserSettings s;
    // The tag is passed on as given, including blanks around it, because rows check that the
    // parser trims " work " and treats a blank filter as none.
    s.globalFilterTag = tag;
    s.includeTodoTaggedLines = todo;
    return s;
}
ParserSettings todoLines()
{
    ParserSettings s;
    s.includeTodoTaggedLines = true;
    return s;
}

class ParseTable : public ::testing::TestWithParam<ParseRow> { };

TEST_P(ParseTable, BuildsTheForest)
{
    const ParseRow& row = GetParam();
    // The lines are joined without a final newline, so the last line of a row ends at the end of
    // the text.
    EXPECT_EQ(render(TaskParser::parse(row.lines.join(u'\n'), kFile, row.settings)), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Notes, ParseTable,
    ::testing::Values(
        // Nesting
        ParseRow { "NestsByIndent", { "- [ ] a", "  - [ ] b", "    - [ ] c", "  - [ ] d" },
            "0:0[ ]a(1:2[ ]b(2:4[ ]c);3:2[ ]d)" },
        ParseRow { "BlankLineEndsNesting", { "- [ ] a", "", "  - [ ] b" }, "0:0[ ]a;2:2[ ]b" },
        ParseRow { "DescriptionLinesGoToTheOpenTask", { "- [ ] a", "  note one", "  - [ ] b", "  note two" },
            "0:0[ ]a{note one|note two}(2:2[ ]b)" },
        ParseRow { "UnindentedTextEndsNesting", { "- [ ] a", "text", "  indented" }, "0:0[ ]a" },
        ParseRow { "DescriptionKeepsInnerText", { "- [ ] a", "\t  two  words \r" }, "0:0[ ]a{two  words \r}" },
        ParseRow { "TabsCountOneEach", { "- [ ] a", "\t- [ ] b", " \t- [ ] c" }, "0:0[ ]a(1:1[ ]b(2:2[ ]c))" },
        ParseRow { "SameIndentIsSibling", { "  - [ ] a", "  - [ ] b" }, "0:2[ ]a;1:2[ ]b" },
        // Headings
        ParseRow { "LevelTwoHeadingGroups", { "## Errands", "- [ ] a", "### Shop", "- [ ] b", "# Home", "- [ ] c" },
            "1:0[ ]a@Errands;3:0[ ]b@Errands;5:0[ ]c" },
        ParseRow { "HeadingEndsNesting", { "- [ ] a", "### x", "  - [ ] b" }, "0:0[ ]a;2:2[ ]b" },
        ParseRow { "NoHeadingsArePlainLines", { "- [ ] a", "  ####### seven", "  #tag", "  ###", "  #\tx" },
            "0:0[ ]a{####### seven|#tag|###|#\tx}" },
        ParseRow { "IndentedHeadingCounts", { "intro", "      ## Far", "- [ ] a" }, "2:0[ ]a@Far" },
        ParseRow { "HeadingTitleKeepsCarriageReturn", { "## Work\r", "- [ ] a\r" }, "1:0[ ]a\r@Work\r" },
        // Checkbox shapes
        ParseRow { "AlternateBulletsNeedTheOption", { "* [ ] a", "+ [ ] b" }, "" },
        ParseRow { "AlternateBulletsWithOption", { "* [ ] a", "+ [ ] b" }, "0:0[ ]a;1:0[ ]b", alternateBullets() },
        ParseRow { "TooShortOrMalformed", { "- [ ]", "-[ ] a", "- [] a", "- ( ) a", "-  [ ] a" }, "" },
        ParseRow { "NoSpaceAfterBracket", { "- [x]Call" }, "0:0[x]Call" },
        ParseRow { "OnlyOneSpaceSkipped", { "- [ ]  two", "- [ ] " }, "0:0[ ]two;1:0[ ]" },
        ParseRow { "StatusMarkers", { "- [/] Write", "- [X] Done", "- [~] x", "- [-] c", "- [>] f" },
            "0:0[/]Write;1:0[x]Done;2:0[~]x;3:0[-]c;4:0[>]f" },
        ParseRow { "EmojiAndCombiningStatus", { "- [\U0001F525] hot", "- [e\u0301] acute" },
            "0:0[\U0001F525]hot;1:0[e\u0301]acute" },
        ParseRow { "CombiningMarkBreaksTheBracket", { "- [\u0301 ] x", "- [ ]\u0301 x" }, "" },
        ParseRow { "BracketAsStatus", { "- []] odd" }, "0:0[]]odd" },
        // Global filter and #todo lines
        ParseRow { "GlobalFilterIgnoresCase", { "- [ ] a #Task", "- [ ] b" }, "0:0[ ]a #Task", filter("task") },
        ParseRow { "GlobalFilterIsASubstring", { "- [ ] a #workshop" }, "0:0[ ]a #workshop", filter(" work ") },
        ParseRow {
            "RejectedLineIsDescription", { "- [ ] a #task", "  - [ ] b" }, "0:0[ ]a #task{- [ ] b}", filter("task") },
        ParseRow { "BlankFilterAdmitsAll", { "- [ ] a" }, "0:0[ ]a", filter(" \t") },
        ParseRow { "TodoLines",
            { "Call Bob #todo", "- buy milk #todo", "#todo/urgent x", "a #todos", "#TODO b", "x#todo" },
            "0:0#Call Bob #todo;1:0#- buy milk #todo;2:0##todo/urgent x", todoLines() },
        ParseRow { "TodoLinesNeedTheOption", { "Call Bob #todo" }, "" },
        ParseRow { "FilteredCheckboxIsNoTodo", { "- [ ] Call #todo" }, "", filter("work", true) },
        ParseRow { "TodoTakesNoChildren", { "- [ ] a", "  b #todo", "    c" }, "0:0[ ]a{c}(1:2#b #todo)", todoLines() },
        ParseRow {
            "TodoAfterNonWordUnicode", { "\u00BFx #todo\u00E9", "\u00BF#todo" }, "1:0#\u00BF#todo", todoLines() },
        // Masked lines
        ParseRow { "MaskedLinesAreNoTasksAndKeepNesting",
            { "---", "- [ ] fm", "---", "- [ ] a", "```", "- [ ] code", "```", "  - [ ] b", "  <!-- - [ ] c -->",
                "  desc" },
            "3:0[ ]a{desc}(7:2[ ]b)" },
        ParseRow { "CarriageReturnLineEndsNesting", { "- [ ] a\r", "\r", "  - [ ] b\r" }, "0:0[ ]a\r;2:2[ ]b\r" }),
    [](const ::testing::TestParamInfo<ParseRow>& row) { return std::string(row.param.name); });

TEST(TaskParser, FieldsOfATask)
{
    const QString note = QStringLiteral("## Week\n- [x] Pay ⏫ #bills 📅 2024-05-01 ✅ 2024-04-30 🔁 every month\n"
                                        "  first\n  - [ ] sub\n    second\n");
    const QList<TaskItem> tasks = TaskParser::parse(note, kFile);
    // The checks below index into the list, so the test must stop here if the task wasn't found.
    ASSERT_EQ(tasks.size(), 1);
    const TaskItem& t = tasks[0];
    EXPECT_EQ(t.sourceFile, kFile);
    EXPECT_EQ(t.lineIndex, 1);
    EXPECT_EQ(t.lineCount, 4);
    EXPECT_EQ(t.status, TaskStatus::done());
    // Metadata leaves the text but the tag stays in it, while the raw text below keeps the whole
    // line after the checkbox.
    EXPECT_EQ(t.text, QStringLiteral("Pay #bills"));
    EXPECT_EQ(t.rawText, QStringLiteral("Pay ⏫ #bills 📅 2024-05-01 ✅ 2024-04-30 🔁 every month"));
    EXPECT_EQ(t.descriptionLines, QStringList { QStringLiteral("first") });
    EXPECT_EQ(t.due, QDate(2024, 5, 1));
    EXPECT_EQ(t.done, QDate(2024, 4, 30));
    EXPECT_EQ(t.scheduled, std::nullopt);
    EXPECT_EQ(t.priority, Priority::High);
    ASSERT_TRUE(t.recurrence.has_value());
    EXPECT_EQ(t.recurrence->raw, QStringLiteral("every month"));
    EXPECT_EQ(t.tags, QStringList { QStringLiteral("bills") });
    EXPECT_EQ(t.groupHeading, QStringLiteral("Week"));
    EXPECT_TRUE(t.hasCheckbox);
    ASSERT_EQ(t.subtasks.size(), 1);
    EXPECT_EQ(t.subtasks[0].lineCount, 2);
    EXPECT_EQ(t.subtasks[0].descriptionLines, QStringList { QStringLiteral("second") });
    EXPECT_TRUE(t.id().startsWith(QStringLiteral("file:///vault/Projects/Plan%20A.md#1#")));
}

TEST(TaskParser, RawTextOfCheckboxAndTodoLines)
{
    ParserSettings settings;
    settings.includeTodoTaggedLines = true;
    // Four lines show where the raw text begins and ends. The spaces after the first checkbox go,
    // but the tab at the end stays until the text is cleaned. The third line is indented by 2 and
    // so becomes a child of the second.
    const QList<TaskItem> tasks
        = TaskParser::parse(u"- [ ]   spaced\t  \n- []] b \n  call #todo  \n- [ ]\r", kFile, settings);
    ASSERT_EQ(tasks.size(), 3);
    EXPECT_EQ(tasks[0].rawText, QStringLiteral("spaced\t"));
    EXPECT_EQ(tasks[0].text, QStringLiteral("spaced"));
    // The raw text starts after the first closing bracket. With "]" as the status, the second
    // bracket is therefore part of it.
    EXPECT_EQ(tasks[1].rawText, QStringLiteral("] b"));
    EXPECT_EQ(tasks[1].subtasks[0].rawText, QStringLiteral("call #todo  "));
    EXPECT_FALSE(tasks[1].subtasks[0].hasCheckbox);
    // "- [ ]" alone is too short to be a task, but the carriage return counts as a character after
    // the bracket, so this line is one and its raw text is that character.
    EXPECT_EQ(tasks[2].rawText, QStringLiteral("\r"));
}

TEST(TaskParser, SameNoteParsesToEqualTasks)
{
    const QString note = QStringLiteral("- [ ] a 📅 2024-01-02 #x\n  - [/] b\n  d\n## H\n- [ ] c");
    const QList<TaskItem> first = TaskParser::parse(note, kFile);
    const QList<TaskItem> second = TaskParser::parse(note, kFile);
    // Equality, identifiers and hashes must not depend on the parse run, so that a note parsed
    // again without edits gives tasks that compare equal.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first[0].id(), second[0].id());
    EXPECT_EQ(qHash(first[0]), qHash(second[0]));
    EXPECT_NE(first[0].id(), first[1].id());
}

TEST(TaskParser, DatesDoNotMoveWhenTheZoneChanges)
{
    // These are the days on which Berlin changes its clocks, where working with instants in place
    // of calendar days would most easily slip by a day.
    const QString note = QStringLiteral("- [ ] a 📅 2024-03-31 ⏳ 2024-10-27");
    test::ZoneSwitch zone("Europe/Berlin");
    const QList<TaskItem> berlin = TaskParser::parse(note, kFile);
    zone.set("Pacific/Kiritimati");
    const QList<TaskItem> kiritimati = TaskParser::parse(note, kFile);
    ASSERT_EQ(berlin.size(), 1);
    EXPECT_EQ(berlin[0].due, QDate(2024, 3, 31));
    EXPECT_EQ(berlin[0].scheduled, QDate(2024, 10, 27));
    // Comparing the whole lists also covers fields that aren't checked one by one.
    EXPECT_EQ(berlin, kiritimati);
}

// ---- metadata ----------------------------------------------------------------------------------------------

struct ExtractRow {
    const char16_t* input;
    const char16_t* clean;
    // A field that a row leaves out is still checked: null means that no such date may be found.
    // Rows use designated initializers, which must follow the order of these members.
    const char* due = nullptr; // "yyyy-MM-dd" or none
    const char* scheduled = nullptr;
    const char* start = nullptr;
    const char* done = nullptr;
    const char* created = nullptr;
    int priority = 0; // 0 = none
    const char16_t* rule = nullptr;
    QStringList tags = {};
};

std::optional<QDate> day(const char* text)
{
    // Null stands for no date. A mistyped date in a row gives an invalid QDate, which doesn't
    // equal an absent one, so the row fails and can't pass as "none".
    if (!text)
        return std::nullopt;
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

class ExtractTable : public ::testing::TestWithParam<ExtractRow> { };

TEST_P(ExtractTable, TakesMetadataOut)
{
    const ExtractRow& row = GetParam();
    // The extractor gets the task's text without a checkbox or indent, so these rows don't depend
    // on the parser.
    const MetadataExtractor::Result r = MetadataExtractor::extract(QString::fromUtf16(row.input));
    // After the cuts, each pair of spaces becomes one in a single pass and the ends are trimmed:
    // runs of three and four spaces both shrink to two, so "  a   b    c  " gives "a  b  c".
    EXPECT_EQ(r.cleanText, QString::fromUtf16(row.clean));
    // The first valid date of a kind is taken and a second stays in the text. "📅 soon" is passed
    // over and left in place. Exactly ten characters are read, so "2024-05-017" gives 1 May and
    // leaves the 7. Spaces may stand between emoji and date, but not a tab.
    EXPECT_EQ(r.due, day(row.due));
    EXPECT_EQ(r.scheduled, day(row.scheduled));
    EXPECT_EQ(r.start, day(row.start));
    EXPECT_EQ(r.done, day(row.done));
    EXPECT_EQ(r.created, day(row.created));
    // A row's 0 becomes an absent priority here, since priorityFromRaw(0) has no value.
    EXPECT_EQ(r.priority, priorityFromRaw(row.priority));
    // Presence is compared first, so the rule's text is read only when both sides have one. A
    // repeat emoji with nothing before the next metadata is cut but gives no rule.
    EXPECT_EQ(r.recurrence.has_value(), row.rule != nullptr);
    if (r.recurrence && row.rule) {
        EXPECT_EQ(r.recurrence->raw, QString::fromUtf16(row.rule));
    }
    // Tags are listed in order of appearance, with duplicates and case kept, and they stay in the
    // text. A "#" counts at the start or after white space: "e#f" gives nothing and "#g#h" gives
    // just g.
    EXPECT_EQ(r.tags, row.tags);
}

// The order of the steps shows in the results. Priorities go first: in "Every Day When Done ⏫ y"
// the emoji is already gone, so the rule runs on to the end and keeps two spaces. Dates are still
// there when the rule is read, so "every day when done 📅 2024-05-06 y" stops at the date and y
// stays in the text. Of two equal priority emojis one is cut. A block id such as "^a-1" needs a
// space before it and has no underscore, otherwise it is part of the rule.
INSTANTIATE_TEST_SUITE_P(Texts, ExtractTable,
    ::testing::Values(ExtractRow { .input = u"Call Ann ⏫ #work 📅 2024-05-01 ✅ 2024-04-30 🔽",
                          .clean = u"Call Ann #work",
                          .due = "2024-05-01",
                          .done = "2024-04-30",
                          .priority = 2,
                          .tags = { "work" } },
        ExtractRow { .input = u"Pay ⏫ 🔼 📅 2024-05-01", .clean = u"Pay", .due = "2024-05-01", .priority = 3 },
        ExtractRow { .input = u"a 🔺 b 🔺 c", .clean = u"a b 🔺 c", .priority = 5 },
        ExtractRow { .input = u"Pay 📅 soon 📅 2024-05-01", .clean = u"Pay 📅 soon", .due = "2024-05-01" },
        ExtractRow { .input = u"x 📅2024-05-01", .clean = u"x", .due = "2024-05-01" },
        ExtractRow { .input = u"x 📅   2024-05-01", .clean = u"x", .due = "2024-05-01" },
        ExtractRow { .input = u"x 📅\t2024-05-01", .clean = u"x 📅\t2024-05-01" },
        ExtractRow { .input = u"x 📅 2024-05-017", .clean = u"x 7", .due = "2024-05-01" },
        ExtractRow { .input = u"x 📅 2024-02-30", .clean = u"x 📅 2024-02-30" },
        ExtractRow { .input = u"x 📅 2024-5-01", .clean = u"x 📅 2024-5-01" },
        ExtractRow { .input = u"x 📅 0000-01-01", .clean = u"x 📅 0000-01-01" },
        ExtractRow { .input = u"x 📅 2024-05-01\u0301", .clean = u"x 📅 2024-05-01\u0301" },
        ExtractRow { .input = u"x 📅 2024-05-01 📅 2024-06-01", .clean = u"x 📅 2024-06-01", .due = "2024-05-01" },
        ExtractRow { .input = u"x ➕ 2024-04-01", .clean = u"x", .created = "2024-04-01" },
        ExtractRow { .input = u"x ⏳ 2024-01-02 🛫 2024-01-03",
            .clean = u"x",
            .scheduled = "2024-01-02",
            .start = "2024-01-03" },
        ExtractRow {
            .input = u"x 🔁 every week 📅 2024-05-06", .clean = u"x", .due = "2024-05-06", .rule = u"every week" },
        ExtractRow { .input = u"x 🔁 📅 2024-05-06", .clean = u"x", .due = "2024-05-06" },
        ExtractRow { .input = u"x 🔁 every week #gym", .clean = u"x", .rule = u"every week #gym" },
        ExtractRow {
            .input = u"x 🔁 Every Day When Done ⏫ y", .clean = u"x", .priority = 4, .rule = u"Every Day When Done  y" },
        ExtractRow { .input = u"x 🔁 every day when done 📅 2024-05-06 y",
            .clean = u"x y",
            .due = "2024-05-06",
            .rule = u"every day when done" },
        ExtractRow { .input = u"x 🔁 a 🔁 b", .clean = u"x 🔁 b", .rule = u"a" },
        ExtractRow {
            .input = u"#a #b-c/d e#f #g#h #", .clean = u"#a #b-c/d e#f #g#h #", .tags = { "a", "b-c/d", "g" } },
        ExtractRow { .input = u"#Tag #tag #Tag", .clean = u"#Tag #tag #Tag", .tags = { "Tag", "tag", "Tag" } },
        ExtractRow { .input = u"x\t#t1 #caf\u00E9 #cafe\u0301 #\u65E5\u672C",
            .clean = u"x\t#t1 #caf\u00E9 #cafe\u0301 #\u65E5\u672C",
            .tags = { "t1", "caf\u00E9", "cafe\u0301", "\u65E5\u672C" } },
        ExtractRow { .input = u"a\u00A0#nb \u3000#ideo", .clean = u"a\u00A0#nb \u3000#ideo", .tags = { "nb", "ideo" } },
        ExtractRow { .input = u"x #t\r", .clean = u"x #t\r", .tags = { "t" } },
        ExtractRow { .input = u"  a   b    c  ", .clean = u"a  b  c" },
        ExtractRow { .input = u"a 📅 2024-05-01 b", .clean = u"a b", .due = "2024-05-01" },
        ExtractRow { .input = u"", .clean = u"" },
        // An emoji presentation selector (U+FE0F) right after a metadata emoji belongs to the emoji.
        ExtractRow { .input = u"x ⏳️ 2024-11-18", .clean = u"x", .scheduled = "2024-11-18" },
        ExtractRow { .input = u"x ⏫️ y", .clean = u"x y", .priority = 4 },
        ExtractRow { .input = u"x 📅️2024-05-01 ✅️ 2024-05-02 ➕️ 2024-04-01",
            .clean = u"x",
            .due = "2024-05-01",
            .done = "2024-05-02",
            .created = "2024-04-01" },
        ExtractRow {
            .input = u"x 🛫️ 2024-05-01 🔺️ ⏬️", .clean = u"x", .start = "2024-05-01", .priority = 1 },
        ExtractRow { .input = u"x 🔁️ every week 📅️ 2024-05-06",
            .clean = u"x",
            .due = "2024-05-06",
            .rule = u"every week" },
        // A block id is never the end of a rule: it stays in the text.
        ExtractRow { .input = u"x 🔁 every week ^ca47c7", .clean = u"x ^ca47c7", .rule = u"every week" },
        ExtractRow { .input = u"x 🔁 every week ^a-1 ⏫", .clean = u"x ^a-1", .priority = 4, .rule = u"every week" },
        ExtractRow { .input = u"x 🔁 every week^a", .clean = u"x", .rule = u"every week^a" },
        ExtractRow { .input = u"x 🔁 every week ^a ^b ✅ 2024-05-03", .clean = u"x ^a ^b", .done = "2024-05-03", .rule = u"every week" },
        ExtractRow { .input = u"x 🔁 every week ^a_b", .clean = u"x", .rule = u"every week ^a_b" },
        // Only one selector, and only right after the emoji.
        ExtractRow { .input = u"x ⏫️️ y", .clean = u"x ️ y", .priority = 4 },
        ExtractRow { .input = u"x ⏳ ️2024-11-18", .clean = u"x ⏳ ️2024-11-18" },
        ExtractRow { .input = u"x ⏳️ soon", .clean = u"x ⏳️ soon" }));

// Cutting an emoji out can join a lone lead surrogate before it with a trail one after it: what they form
// is read like one written that way.
TEST(MetadataExtractor, ReadsAnEmojiThatACutJoins)
{
    // The halves are single QChars because a string literal can't hold a lone surrogate. 0xD83D
    // and 0xDCC5 together are the calendar emoji. Cutting the priority emoji between them forms
    // it, and the date after it must then be found, which works because priorities are cut before
    // dates are searched.
    const QString text = QStringLiteral("x ") + QChar(0xD83D) + QStringLiteral("\u23EB") + QChar(0xDCC5)
        + QStringLiteral(" 2024-05-01");
    const MetadataExtractor::Result r = MetadataExtractor::extract(text);
    EXPECT_EQ(r.priority, Priority::High);
    EXPECT_EQ(r.due, QDate(2024, 5, 1));
    EXPECT_EQ(r.cleanText, QStringLiteral("x"));
}

TEST(MetadataExtractor, AsciiTagsMatchTheUnicodePattern)
{
    // The ASCII path and the pattern must agree; appending a non-ASCII word sends the same text down the pattern.
    const QStringList texts { "#a", "a #b", "a#b", "#a#b", "#a-b/c_d", "x\t#y\v#z\f#w", "#", "# a", "##a", "(#a)",
        "#a.b", "-#a", " #a,#b #c;", "#1 #_x", "a\r#b", "#a- #/b" };
    for (const QString& t : texts) {
        // The appended letter has no "#" before it, so it adds no tag of its own and both results
        // must be the same list.
        QStringList viaPattern = MetadataExtractor::tags(t + QStringLiteral(" \u00E9"));
        EXPECT_EQ(MetadataExtractor::tags(t), viaPattern) << t.toStdString();
    }
}

TEST(TaskParser, Headings)
{
    struct Row {
        const char16_t* line;
        // Level 0 marks a line that is no heading; its title is then null and isn't compared.
        int level;
        const char16_t* title;
    };
    // One to six "#" signs, a space and some title are needed. Seven signs, a tab in place of the
    // space, or an empty title give no heading. White space before the signs is allowed and spaces
    // at the end of the title are dropped, but inner spaces and a carriage return stay.
    const Row rows[]
        = { { u"# A", 1, u"A" }, { u"###### Six  ", 6, u"Six" }, { u"  \t## Two  words ", 2, u"Two  words" },
              { u"####### Seven", 0, nullptr }, { u"#tag", 0, nullptr }, { u"#\tx", 0, nullptr },
              { u"###", 0, nullptr }, { u"## ", 0, nullptr }, { u"x # y", 0, nullptr }, { u"## T\r", 2, u"T\r" } };
    for (const Row& row : rows) {
        const std::optional<TaskParser::Heading> h = TaskParser::heading(QString::fromUtf16(row.line));
        EXPECT_EQ(h.has_value(), row.level != 0) << QString::fromUtf16(row.line).toStdString();
        // The guard keeps the pointer from being read if a heading turns up where none is
        // expected; the check above has already reported that case.
        if (h && row.title) {
            EXPECT_EQ(h->level, row.level);
            EXPECT_EQ(h->title, QString::fromUtf16(row.title));
        }
    }
}

} // namespace
