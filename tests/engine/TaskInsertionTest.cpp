/*
 * Checks where a new or moved task line lands in a note and what happens to the text around it.
 * Row tables feed parameterised tests: a row goes through one TaskWriter call, and the whole
 * resulting note is compared, along with the line index where the call gives one. Notes are
 * strings split at "\n", so a "\r" belongs to its line and an empty last element stands for the
 * final line break. Further tests cover the filter tag added to typed text, the range and
 * indentation helpers, and the heading and position saved per vault through Preferences.
 */
#include "engine/TaskInsertion.h"

#include "engine/FilterTag.h"
#include "engine/TaskParser.h"

#include "platform/Preferences.h"
#include "support/TempVault.h"

#include <gtest/gtest.h>

// Readable failure output for note text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toUtf8().replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t").toStdString() << '"';
}

using namespace zembra;

namespace {

// No break follows the last part, so { "a", "" } gives "a\n" while { "a" } gives just "a". A part
// that ends in "\r" and has another part after it makes a Windows line end.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList out;
    for (const char* p : parts)
        out.append(QString::fromUtf8(p));
    return out.join(u'\n');
}

// Expected indices count from this layout: heading at 0, tasks at 1 and 2, a blank line at 3, and
// "## Notes" at 4 as a last line with neither a break nor a section body.
const QString kTasksNote = lines({ "## Tasks", "- [ ] a", "- [ ] b", "", "## Notes" });

// One case of inserting under a heading. The text field is the complete expected note, so a change
// to a neighbouring line fails the row too.
struct InsertRow {
    const char* name;
    QString note;
    const char* heading;
    bool top;
    std::optional<QString> text; // none: no result
    // Zero-based line of the new task in the resulting note, not in the input. Rows without a text
    // leave it at -1, because the test returns before comparing it.
    int index = -1;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of InsertRow. Failures then show the row's name instead of its raw bytes.
void PrintTo(const InsertRow& row, std::ostream* os)
{
    *os << row.name;
}

class InsertTask : public testing::TestWithParam<InsertRow> { };

TEST_P(InsertTask, PlacesTheLineInTheSection)
{
    const InsertRow& row = GetParam();
    const std::optional<TaskWriter::Inserted> r
        = TaskWriter::insertTask(row.note, QStringLiteral("new"), QString::fromUtf8(row.heading), row.top);
    // A heading that is not found must give no result at all, not a fallback to the end of the
    // note.
    if (!row.text) {
        EXPECT_FALSE(r.has_value());
        return;
    }
    // Ends the test on an empty result, since the next two lines read through the optional.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, *row.text);
    EXPECT_EQ(r->lineIndex, row.index);
}

// A section ends before the next heading of the same or a higher level, and blank lines at its end
// stay below the new task: in kTasksNote the bottom is index 3, above the blank line. A deeper
// "#### Sub" stays inside its section, hence index 4 in that row. A task without text is filled
// in, so the line count stays the same and its indent and "*" give way to "- ". In the last row
// the heading had no break, so it gains "\r" while the new line ends the note bare.
INSTANTIATE_TEST_SUITE_P(Headings, InsertTask,
    testing::Values(InsertRow { "bottom", kTasksNote, "Tasks", false,
                        lines({ "## Tasks", "- [ ] a", "- [ ] b", "- [ ] new", "", "## Notes" }), 3 },
        InsertRow { "top", kTasksNote, "Tasks", true,
            lines({ "## Tasks", "- [ ] new", "- [ ] a", "- [ ] b", "", "## Notes" }), 1 },
        InsertRow { "case ignored", kTasksNote, "tasks", false,
            lines({ "## Tasks", "- [ ] a", "- [ ] b", "- [ ] new", "", "## Notes" }), 3 },
        InsertRow { "hashes in the setting", kTasksNote, "## Tasks", true,
            lines({ "## Tasks", "- [ ] new", "- [ ] a", "- [ ] b", "", "## Notes" }), 1 },
        InsertRow { "trailing hash", kTasksNote, "Tasks #", true,
            lines({ "## Tasks", "- [ ] new", "- [ ] a", "- [ ] b", "", "## Notes" }), 1 },
        InsertRow { "empty section at the end", kTasksNote, "Notes", false,
            lines({ "## Tasks", "- [ ] a", "- [ ] b", "", "## Notes", "- [ ] new" }), 5 },
        InsertRow { "empty section at the end, top", kTasksNote + u'\n', "Notes", true,
            lines({ "## Tasks", "- [ ] a", "- [ ] b", "", "## Notes", "- [ ] new", "" }), 5 },
        InsertRow { "placeholder at the top", lines({ "# T", "", "- [ ]", "", "# U" }), "T", true,
            lines({ "# T", "", "- [ ] new", "", "# U" }), 2 },
        InsertRow { "placeholder at the bottom", lines({ "# T", "  * [ ]  ", "# U" }), "T", false,
            lines({ "# T", "- [ ] new", "# U" }), 1 },
        InsertRow { "heading in a code block is skipped", lines({ "```", "## Tasks", "```", "x" }), "Tasks", false,
            std::nullopt },
        InsertRow { "level three keeps deeper headings",
            lines({ "### Tasks", "- [ ] a", "#### Sub", "- [ ] b", "## Next" }), "Tasks", false,
            lines({ "### Tasks", "- [ ] a", "#### Sub", "- [ ] b", "- [ ] new", "## Next" }), 4 },
        InsertRow { "only hashes", kTasksNote, "## #", false, std::nullopt },
        InsertRow { "missing heading", kTasksNote, "Later", false, std::nullopt },
        InsertRow {
            "heading without title text", lines({ "##", "#Tasks", "####### Tasks" }), "Tasks", false, std::nullopt },
        // Windows line ends: the heading is found, blank "\r" lines count as blank, the new line takes "\r".
        InsertRow { "windows line ends", lines({ "## Tasks\r", "- [ ] a\r", "\r", "## Notes\r", "" }), "Tasks", false,
            lines({ "## Tasks\r", "- [ ] a\r", "- [ ] new\r", "\r", "## Notes\r", "" }), 2 },
        InsertRow { "windows placeholder keeps its ending", lines({ "## Tasks\r", "- [ ]\r", "" }), "tasks", true,
            lines({ "## Tasks\r", "- [ ] new\r", "" }), 1 },
        InsertRow { "windows heading as the unterminated last line", lines({ "x\r", "## Tasks" }), "Tasks", false,
            lines({ "x\r", "## Tasks\r", "- [ ] new" }), 2 }));

// Sends the same typed text through insertTask and appendTask, which must both build the same line
// from it.
TEST(TaskInsertion, NewLineTextIsOneTrimmedLine)
{
    // Breaks become single spaces before the ends are trimmed, so "  buy\nmilk\r\n " leaves "buy
    // milk". U+2029, the paragraph separator, counts as a break as well. Text of nothing but
    // whitespace leaves a bare "- [ ]" with no space behind it, and typed metadata keeps its
    // order.
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("  buy\nmilk\r\n "), QStringLiteral("- [ ] buy milk") },
        { QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b"), QStringLiteral("- [ ] a b") },
        { QStringLiteral(" \t"), QStringLiteral("- [ ]") },
        { QString::fromUtf8("pay 📅 2024-05-03 ⏫"), QString::fromUtf8("- [ ] pay 📅 2024-05-03 ⏫") },
    };
    for (const auto& [typed, line] : rows) {
        // "# H\n" splits into the heading and an empty last element. The new line goes between
        // them, so the note still ends in exactly one break.
        const std::optional<TaskWriter::Inserted> inserted
            = TaskWriter::insertTask(QStringLiteral("# H\n"), typed, QStringLiteral("H"), false);
        ASSERT_TRUE(inserted);
        EXPECT_EQ(inserted->text, QStringLiteral("# H\n") + line + u'\n');
        // In an empty note the task line is the whole text, with no break before or after it.
        EXPECT_EQ(TaskWriter::appendTask(QString(), typed).text, line);
    }
}

// One case of appending. Here text is not optional, because appendTask returns an Inserted
// directly and so has no way to report a missing place.
struct AppendRow {
    const char* name;
    QString note;
    // Without a value the line goes to the end of the note; with one it goes to the end of that
    // heading's section.
    std::optional<QString> heading;
    QString text;
    int index;
};

void PrintTo(const AppendRow& row, std::ostream* os)
{
    *os << row.name;
}

class AppendTask : public testing::TestWithParam<AppendRow> { };

TEST_P(AppendTask, AddsTheLine)
{
    const AppendRow& row = GetParam();
    const TaskWriter::Inserted r = TaskWriter::appendTask(row.note, QStringLiteral("new"), row.heading);
    EXPECT_EQ(r.text, row.text);
    EXPECT_EQ(r.lineIndex, row.index);
}

// In the level two row "### Sub" belongs to the section and "# Next" ends it, so the line goes to
// index 4, above the blank line. Under an empty section it goes straight below the heading, at
// index 1. At the end of a note the rule differs: "a\n\n" keeps its blank line above the new one,
// which lands at index 2. When a Windows note lacks the final break, "b" gains "\r" because a
// break now follows it, and the new last line has none.
INSTANTIATE_TEST_SUITE_P(Notes, AppendTask,
    testing::Values(AppendRow { "end of note", lines({ "a", "" }), std::nullopt, lines({ "a", "- [ ] new", "" }), 1 },
        AppendRow { "blank lines at the end stay", lines({ "a", "", "" }), std::nullopt,
            lines({ "a", "", "- [ ] new", "" }), 2 },
        // The note keeps ending the way it did: no final line break is added.
        AppendRow { "no final break", QStringLiteral("a"), std::nullopt, lines({ "a", "- [ ] new" }), 1 },
        AppendRow { "empty note", QString(), std::nullopt, QStringLiteral("- [ ] new"), 0 },
        AppendRow { "level two heading", lines({ "## Inbox", "- [ ] a", "### Sub", "x", "", "# Next", "" }),
            QStringLiteral("Inbox"), lines({ "## Inbox", "- [ ] a", "### Sub", "x", "- [ ] new", "", "# Next", "" }),
            4 },
        AppendRow { "heading with empty section", lines({ "## Inbox", "", "## Next" }), QStringLiteral("Inbox"),
            lines({ "## Inbox", "- [ ] new", "", "## Next" }), 1 },
        AppendRow { "heading inside code counts", lines({ "```", "## Inbox", "```" }), QStringLiteral("Inbox"),
            lines({ "```", "## Inbox", "```", "- [ ] new" }), 3 },
        AppendRow { "case and level must match", lines({ "## inbox", "### Inbox", "" }), QStringLiteral("Inbox"),
            lines({ "## inbox", "### Inbox", "- [ ] new", "" }), 2 },
        AppendRow { "windows note", lines({ "a\r", "" }), std::nullopt, lines({ "a\r", "- [ ] new\r", "" }), 1 },
        AppendRow { "windows note without final break", lines({ "a\r", "b" }), std::nullopt,
            lines({ "a\r", "b\r", "- [ ] new" }), 2 },
        AppendRow { "windows heading", lines({ "## Inbox\r", "- [ ] a\r", "\r", "## B\r" }), QStringLiteral("Inbox"),
            lines({ "## Inbox\r", "- [ ] a\r", "- [ ] new\r", "\r", "## B\r" }), 2 }));

// One case of moving a task inside its note. The text is the whole expected note, so lost or
// doubled lines show up.
struct MoveRow {
    const char* name;
    QString note;
    int from;
    // The line the block should land in front of, counted in the note as it was before the block
    // is taken out.
    int to;
    QString text;
};

void PrintTo(const MoveRow& row, std::ostream* os)
{
    *os << row.name;
}

class MoveBlock : public testing::TestWithParam<MoveRow> { };

TEST_P(MoveBlock, MovesTheTaskWithItsChildren)
{
    const MoveRow& row = GetParam();
    const TaskWriter::Result r = TaskWriter::moveBlock(row.note, row.from, row.to);
    // Moves that change nothing still count as successes and return the same text, so a value is
    // required in each row.
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(*r, row.text);
}

const QString kMoveNote = lines({ "- [ ] a", "- [ ] b", "  - [ ] b1", "  b note", "- [ ] c", "- [ ] d", "" });

// Targets inside the block or right behind it (2 and 4 for the block at 1 to 3) leave the note
// alone. For target 5 the block goes in front of "- [ ] d", although that line moves up to index 2
// once three lines are out. A blank line ends a block even when indented text follows, so "  y"
// stays behind. In the Windows rows "\r" follows the position, not the line: the task that becomes
// last loses it and the former last one gains it.
INSTANTIATE_TEST_SUITE_P(Within, MoveBlock,
    testing::Values(MoveRow { "up with children", kMoveNote, 1, 0,
                        lines({ "- [ ] b", "  - [ ] b1", "  b note", "- [ ] a", "- [ ] c", "- [ ] d", "" }) },
        MoveRow { "onto its own child", kMoveNote, 1, 2, kMoveNote },
        MoveRow { "right after the block", kMoveNote, 1, 4, kMoveNote },
        MoveRow { "down before line 5", kMoveNote, 1, 5,
            lines({ "- [ ] a", "- [ ] c", "- [ ] b", "  - [ ] b1", "  b note", "- [ ] d", "" }) },
        // Past the end: clamped, and never behind the final line break.
        MoveRow { "far past the end", kMoveNote, 0, 99,
            lines({ "- [ ] b", "  - [ ] b1", "  b note", "- [ ] c", "- [ ] d", "- [ ] a", "" }) },
        MoveRow { "negative target", kMoveNote, 4, -3,
            lines({ "- [ ] c", "- [ ] a", "- [ ] b", "  - [ ] b1", "  b note", "- [ ] d", "" }) },
        MoveRow { "no final break", lines({ "- [ ] a", "- [ ] b" }), 0, 2, lines({ "- [ ] b", "- [ ] a" }) },
        MoveRow { "blank line ends the block", lines({ "- [ ] a", "  x", "", "  y", "- [ ] b" }), 0, 5,
            lines({ "", "  y", "- [ ] b", "- [ ] a", "  x" }) },
        MoveRow { "windows note without final break", lines({ "x\r", "- [ ] a\r", "- [ ] b" }), 2, 0,
            lines({ "- [ ] b\r", "x\r", "- [ ] a" }) },
        MoveRow {
            "windows unterminated end", lines({ "- [ ] a\r", "- [ ] b" }), 0, 2, lines({ "- [ ] b\r", "- [ ] a" }) }));

// The line to be moved is checked strictly, while the target index is clamped. Index 2 exists as
// the empty string after the final break, so it is no task line; 3 and -1 lie outside the note.
// The error carries the index that was passed in.
TEST(TaskInsertion, MovesCheckTheTaskLine)
{
    const QString note = lines({ "text", "- [ ] a", "" });
    EXPECT_EQ(TaskWriter::moveBlock(note, 0, 2).error(), TaskWriter::WriteError::notATaskLine(0));
    EXPECT_EQ(TaskWriter::moveBlock(note, 3, 0).error(), TaskWriter::WriteError::lineNotFound(3));
    EXPECT_EQ(TaskWriter::moveBlockToNote(note, 2, QString()).error(), TaskWriter::WriteError::notATaskLine(2));
    EXPECT_EQ(TaskWriter::moveBlockToNote(note, -1, QString()).error(), TaskWriter::WriteError::lineNotFound(-1));
}

// One case of moving a block between two notes, with the expected text of both, since the lines
// must leave the one and arrive in the other.
struct MoveToNoteRow {
    const char* name;
    QString source;
    int index;
    QString target;
    QString newSource;
    QString newTarget;
};

void PrintTo(const MoveToNoteRow& row, std::ostream* os)
{
    *os << row.name;
}

class MoveBlockToNote : public testing::TestWithParam<MoveToNoteRow> { };

TEST_P(MoveBlockToNote, MovesTheBlockToTheEnd)
{
    const MoveToNoteRow& row = GetParam();
    const auto r = TaskWriter::moveBlockToNote(row.source, row.index, row.target);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r->source, row.newSource);
    EXPECT_EQ(r->target, row.newTarget);
}

// The block loses its task's own indentation: two spaces go from "  - [ ] t" and from "    note",
// which keeps the two that make it a child. Its sibling "  - [ ] u" stays. If the block was the
// end of a source without a final break, the break before it goes too, leaving "a". Line ends
// follow the target: "\r" is dropped for the Unix note and added for the Windows one, where "y"
// gains one as well.
INSTANTIATE_TEST_SUITE_P(Notes, MoveBlockToNote,
    testing::Values(
        MoveToNoteRow { "outdented to the margin", lines({ "- [ ] p", "  - [ ] t", "    note", "  - [ ] u", "" }), 1,
            lines({ "x", "" }), lines({ "- [ ] p", "  - [ ] u", "" }), lines({ "x", "- [ ] t", "  note", "" }) },
        MoveToNoteRow { "target without final break", lines({ "- [ ] t" }), 0, QStringLiteral("x"), QString(),
            lines({ "x", "- [ ] t" }) },
        MoveToNoteRow { "empty target", lines({ "a", "- [ ] t", "  n" }), 1, QString(), QStringLiteral("a"),
            lines({ "- [ ] t", "  n" }) },
        MoveToNoteRow { "windows source into a unix target", lines({ "a\r", "- [ ] t\r", "  n\r", "" }), 1,
            lines({ "x", "" }), lines({ "a\r", "" }), lines({ "x", "- [ ] t", "  n", "" }) },
        MoveToNoteRow { "unix source into a windows target", lines({ "- [ ] t", "  n" }), 0, lines({ "x\r", "y" }),
            QString(), lines({ "x\r", "y\r", "- [ ] t\r", "  n" }) }));

// A new task that the filter tag would hide gets the tag among its words, before the metadata; the parser with that
// filter then reads it as a task with the same dates, priority and rule. A text the filter admits already (any
// case, the tag inside a longer one too, as the parser matches) and a blank or missing tag change nothing.
TEST(TaskInsertion, NewTasksCarryTheFilterTag)
{
    struct Row {
        const char* name;
        std::optional<QString> tag;
        QString text;
        QString expected;
    };
    // The tag goes behind the last word and in front of the first metadata emoji, or to the very
    // start if there are no words. It is trimmed but keeps its case, so " Work " is written as
    // "#Work".
    const Row rows[] = {
        { "NoTag", std::nullopt, "Buy milk", "Buy milk" },
        { "BlankTag", QStringLiteral("  "), "Buy milk", "Buy milk" },
        { "Words", QStringLiteral("work"), "Buy milk", "Buy milk #work" },
        { "TrimmedTag", QStringLiteral(" Work "), "Buy milk", "Buy milk #Work" },
        { "BeforeTheMetadata", QStringLiteral("work"), "Pay rent ⏫ 📅 2024-05-04", "Pay rent #work ⏫ 📅 2024-05-04" },
        { "BeforeTheRule", QStringLiteral("work"), "Water 🔁 every week 📅 2024-05-04",
            "Water #work 🔁 every week 📅 2024-05-04" },
        { "AdmittedInAnyCase", QStringLiteral("work"), "Plan #WORK review", "Plan #WORK review" },
        { "AdmittedInsideALongerTag", QStringLiteral("work"), "Plan #workshop", "Plan #workshop" },
        { "OnlyMetadata", QStringLiteral("work"), "📅 2024-05-04", "#work 📅 2024-05-04" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParserSettings settings;
        settings.globalFilterTag = row.tag;
        const QString tagged = withFilterTag(row.text, settings);
        EXPECT_EQ(tagged, row.expected);
        // Parsed with the filter on, so a line that did not carry the tag would be missing from
        // the result.
        const QList<TaskItem> filtered = TaskParser::parse(
            QStringLiteral("- [ ] ") + tagged, QUrl::fromLocalFile(QStringLiteral("/v/n.md")), settings);
        // The text as typed, parsed with default settings, gives the metadata to compare with. A
        // tag that had slipped into the repeat rule would show up as a different recurrence.
        const QList<TaskItem> plain
            = TaskParser::parse(QStringLiteral("- [ ] ") + row.text, QUrl::fromLocalFile(QStringLiteral("/v/n.md")));
        ASSERT_EQ(filtered.size(), 1);
        ASSERT_EQ(plain.size(), 1);
        EXPECT_EQ(filtered[0].due, plain[0].due);
        EXPECT_EQ(filtered[0].priority, plain[0].priority);
        EXPECT_EQ(filtered[0].recurrence, plain[0].recurrence);
    }
}

TEST(TaskInsertion, ChildRangeAndOutdent)
{
    const QStringList note = { QStringLiteral("- [ ] a"), QStringLiteral("\t- [ ] b"), QStringLiteral("  c"),
        QStringLiteral(" \r"), QStringLiteral("  d") };
    EXPECT_EQ(TaskWriter::childRange(note, 0, 0), (TaskWriter::LineRange { 1, 3 }));
    // A tab counts as one character of indentation, so "  c" with two is deeper than "\t- [ ] b"
    // with one.
    EXPECT_EQ(TaskWriter::childRange(note, 1, 1), (TaskWriter::LineRange { 2, 3 }));
    EXPECT_EQ(TaskWriter::childRange(note, 4, 0), (TaskWriter::LineRange { 5, 5 }));
    // An index past the end gives an empty range rather than a failure.
    EXPECT_EQ(TaskWriter::childRange(note, 9, 0).size(), 0);

    // Taking off two characters treats tabs and spaces alike. A line with less indentation, such
    // as " x", is left whole instead of being partly cut, and a blank line keeps its spaces.
    const QStringList in = { QStringLiteral("  - a"), QStringLiteral("\t\tb"), QStringLiteral("  "),
        QStringLiteral(" x"), QStringLiteral("   y\r") };
    const QStringList out = { QStringLiteral("- a"), QStringLiteral("b"), QStringLiteral("  "), QStringLiteral(" x"),
        QStringLiteral(" y\r") };
    EXPECT_EQ(TaskWriter::outdent(in, 2), out);
    EXPECT_EQ(TaskWriter::outdent(in, 0), in);
}

// Inserting and moving on a note full of other content: apart from the new or moved lines, every line keeps
// its bytes ("\r" endings, a leading byte-order mark, trailing spaces) and the note keeps ending as it did.
TEST(TaskInsertion, OtherLinesKeepTheirBytes)
{
    // Line ends are mixed on purpose: the code block and the last line have no "\r". The "##
    // Tasks" at index 2 is inside the code block, so the section meant is the one at index 4, with
    // trailing spaces behind its title.
    const QStringList fixture = {
        QString(QChar(0xFEFF)) + QStringLiteral("# Plan\r"),
        QStringLiteral("```"),
        QStringLiteral("## Tasks"),
        QStringLiteral("```"),
        QStringLiteral("## Tasks  \r"),
        QString::fromUtf8("- [ ] a 📅 2024-05-03\r"),
        QStringLiteral("  - [x] a1\r"),
        QStringLiteral("\r"),
        QStringLiteral("<!-- note -->\r"),
        QString::fromUtf8("* [/] Café ⏫  \r"),
        QStringLiteral("## Inbox\r"),
        QStringLiteral("tail   "),
    };
    for (const bool finalBreak : { true, false }) {
        SCOPED_TRACE(finalBreak ? "with final break" : "without final break");
        const QString text = fixture.join(u'\n') + (finalBreak ? QStringLiteral("\n") : QString());
        const QStringList before = text.split(u'\n');
        // Lines that only the new line, or the moved ones, may add to the note.
        const auto expectOthersKept = [&](const QString& after, const QStringList& added) {
            // A failed ASSERT in here leaves only this lambda, and the test goes on with the next
            // call.
            QStringList rest = after.split(u'\n');
            for (const QString& line : added)
                ASSERT_TRUE(rest.removeOne(line)) << qPrintable(line);
            // Lines that were already in the note are taken out of both lists. A new line is not
            // in this one, and removeOne then does nothing.
            QStringList expected = before;
            for (const QString& line : added)
                expected.removeOne(line);
            if (!finalBreak && rest.last() != expected.last()) {
                // The line that was last got a break before the added lines: only its "\r" may be new.
                const qsizetype i = rest.indexOf(expected.last() + u'\r');
                ASSERT_GE(i, 0);
                rest[i].chop(1);
            }
            // Sorting makes this a comparison of content only, duplicates included; where the
            // lines went is checked separately after the calls.
            std::sort(rest.begin(), rest.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(rest, expected);
            EXPECT_EQ(after.endsWith(u'\n'), finalBreak);
        };

        const auto inserted = TaskWriter::insertTask(text, QStringLiteral("new"), QStringLiteral("tasks"), false);
        ASSERT_TRUE(inserted);
        // The section starts at index 4 and its last line that is not blank is "* [/] Café" at 9.
        // The blank line at 7 and the comment at 8 do not end it.
        EXPECT_EQ(inserted->lineIndex, 10);
        expectOthersKept(inserted->text, { QStringLiteral("- [ ] new\r") });

        const auto appended = TaskWriter::appendTask(text, QStringLiteral("new"));
        // It follows "tail", whose line ends without "\r".
        expectOthersKept(appended.text, { QStringLiteral("- [ ] new") });

        const TaskWriter::Result moved = TaskWriter::moveBlock(text, 5, 1);
        ASSERT_TRUE(moved.hasValue());
        expectOthersKept(*moved, {});
        EXPECT_EQ(moved->split(u'\n').mid(1, 2), before.mid(5, 2));

        const auto toNote = TaskWriter::moveBlockToNote(text, 9, QStringLiteral("x\r\n"));
        ASSERT_TRUE(toNote.hasValue());
        EXPECT_EQ(toNote->target, QString::fromUtf8("x\r\n* [/] Café ⏫  \r\n"));
        QStringList rest = before;
        rest.removeAt(9);
        EXPECT_EQ(toNote->source, rest.join(u'\n'));
    }
}

TEST(TaskInsertionSettings, LoadsAndSavesPerVault)
{
    Preferences prefs;
    EXPECT_FALSE(TaskInsertionSettings::load(QStringLiteral("v1"), prefs));

    // The heading is stored as typed, spaces included, and trimmed only on loading, as the checks
    // below show.
    TaskInsertionSettings::save(
        QStringLiteral(" Tasks "), TaskWriter::InsertPosition::Top, QStringLiteral("v1"), prefs);
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.vault.v1.insertUnderHeading")), QStringLiteral(" Tasks "));
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.vault.v1.insertPosition")), QStringLiteral("top"));
    EXPECT_EQ(TaskInsertionSettings::load(QStringLiteral("v1"), prefs),
        (TaskInsertionSettings { QStringLiteral("Tasks"), TaskWriter::InsertPosition::Top }));
    // The vault's name is part of the key, so what is saved for one vault does not appear in
    // another.
    EXPECT_FALSE(TaskInsertionSettings::load(QStringLiteral("v2"), prefs));

    // Anything but "top" reads as bottom; a blank heading or one of another type is no setting.
    prefs.set(QStringLiteral("zmb.vault.v1.insertPosition"), QStringLiteral("TOP"));
    EXPECT_EQ(TaskInsertionSettings::load(QStringLiteral("v1"), prefs)->position, TaskWriter::InsertPosition::Bottom);
    prefs.remove(QStringLiteral("zmb.vault.v1.insertPosition"));
    EXPECT_EQ(TaskInsertionSettings::load(QStringLiteral("v1"), prefs)->position, TaskWriter::InsertPosition::Bottom);
    prefs.set(QStringLiteral("zmb.vault.v1.insertUnderHeading"), QStringLiteral(" \t"));
    EXPECT_FALSE(TaskInsertionSettings::load(QStringLiteral("v1"), prefs));
    // A number under the heading's key must read as no setting instead of being turned into the
    // text "3".
    prefs.set(QStringLiteral("zmb.vault.v1.insertUnderHeading"), 3);
    EXPECT_FALSE(TaskInsertionSettings::load(QStringLiteral("v1"), prefs));

    EXPECT_TRUE(TaskInsertionSettings::save(
        QStringLiteral("Inbox"), TaskWriter::InsertPosition::Bottom, QStringLiteral("v1"), prefs));
    EXPECT_EQ(prefs.string(QStringLiteral("zmb.vault.v1.insertPosition")), QStringLiteral("bottom"));
}

// Covers the failure path of save: it must return false and leave the preferences object as it
// was.
TEST(TaskInsertionSettings, ASaveThatCannotBeWrittenSaysSoAndChangesNothing)
{
    test::TempVault dir;
    // With a regular file in the place of the folder, no file can be created below it, whatever
    // the permissions of the user running the test.
    dir.write(QStringLiteral("config"), "a regular file, not a folder");
    Preferences prefs(dir.filePath(QStringLiteral("config/preferences.json")));
    EXPECT_FALSE(TaskInsertionSettings::save(
        QStringLiteral("Tasks"), TaskWriter::InsertPosition::Top, QStringLiteral("v1"), prefs));
    // Both keys are checked, since a save that gave up halfway could leave the heading without its
    // position.
    EXPECT_FALSE(prefs.contains(QStringLiteral("zmb.vault.v1.insertUnderHeading")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("zmb.vault.v1.insertPosition")));
}

} // namespace
