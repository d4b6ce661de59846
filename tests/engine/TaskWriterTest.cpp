/*
 * Checks the edits TaskWriter makes to task lines in Markdown note text, with plain strings as
 * input and output. Small factory functions wrap each edit in a closure that takes a text and a
 * zero-based line index, builds the anchor from that same text and runs the edit. Table rows pair
 * such a closure with the text before and after it, and one parameterized suite runs the tables
 * for toggling, single fields, completion and notes. The tests after the tables cover repeated
 * edits, bad indexes, the bytes outside the target, and anchors taken from an earlier state of the
 * text.
 */
#include "engine/TaskWriter.h"

#include "engine/TaskParser.h"

#include <gtest/gtest.h>

#include <functional>

// Readable failure output for note text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toUtf8().replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t").toStdString() << '"';
}

using namespace zembra;

namespace {

// A fixed day keeps the results independent of the clock. The expected texts spell it out as
// 2024-05-03, so the two have to change together.
const QDate kToday(2024, 5, 3);

// Joins the parts with "\n" and adds none at the end, so a final line break needs an empty last
// part: { "a", "" } gives "a\n", { "a" } gives "a". A part ending in "\r" gives a Windows line end
// in the same way. The parts are decoded as UTF-8 because the rows contain emoji.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList out;
    for (const char* p : parts)
        out.append(QString::fromUtf8(p));
    return out.join(u'\n');
}

using Edit = std::function<TaskWriter::Result(const QString& text, int index)>;

// The anchor of the task line at `index`, or one that reads as no line at all (a body cannot hold "\n").
TaskWriter::TaskAnchor anchorAt(const QString& text, int index)
{
    // The fallback lets the bad-index test send an index without a task through the same closures,
    // instead of failing here on an empty optional. It keeps the requested index because the
    // expected lineNotFound error carries that number.
    return TaskWriter::TaskAnchor::at(text, index)
        .value_or(TaskWriter::TaskAnchor { index, 0, TaskStatus::open(), QStringLiteral("\n"), true });
}

Edit toggle()
{
    // The anchor is read from the very text being edited, so it matches by construction; anchors
    // that have gone stale get their own test below. The qualified name calls the TaskWriter
    // function, not this factory.
    return [](const QString& t, int i) { return TaskWriter::toggle(t, anchorAt(t, i), kToday); };
}
Edit complete(QDate today = kToday)
{
    // Captured by value, since the closure is stored in a row and runs long after this function
    // has returned.
    return [today](const QString& t, int i) { return TaskWriter::complete(t, anchorAt(t, i), today); };
}
Edit setStatus(TaskStatus s)
{
    return [s](const QString& t, int i) { return TaskWriter::setStatus(t, anchorAt(t, i), s, kToday); };
}
// The setter decides both the field and the value: setDue, setStart or setScheduled with a date
// writes that field, and setDue with nullopt clears it.
Edit setDate(TaskLine::DateSetter d)
{
    return [d](const QString& t, int i) { return TaskWriter::setDate(t, anchorAt(t, i), d); };
}
Edit setPriority(std::optional<Priority> p)
{
    return [p](const QString& t, int i) { return TaskWriter::setPriority(t, anchorAt(t, i), p); };
}
Edit setText(const QString& s)
{
    return [s](const QString& t, int i) { return TaskWriter::setText(t, anchorAt(t, i), s); };
}
Edit setNotes(const QStringList& notes)
{
    return [notes](const QString& t, int i) { return TaskWriter::setNotes(t, anchorAt(t, i), notes); };
}

// One table entry: running the edit on line `index` of `before` must give exactly `after`. Both
// are whole texts, so a change to a neighbouring line fails the row too.
struct EditRow {
    const char* name;
    QString before;
    int index;
    Edit edit;
    QString after;
};

// googletest finds this overload through the namespace of EditRow and shows the row's name in
// failure output; otherwise it would fall back to dumping the object's bytes.
void PrintTo(const EditRow& row, std::ostream* os)
{
    *os << row.name;
}

class TaskWriterEdit : public testing::TestWithParam<EditRow> { };

TEST_P(TaskWriterEdit, RewritesTheLine)
{
    const EditRow& row = GetParam();
    const TaskWriter::Result result = row.edit(row.before, row.index);
    // Has to be an ASSERT: the next line dereferences the result, which holds no value after an
    // error. The error message is printed to show why the edit was refused.
    ASSERT_TRUE(result.hasValue()) << qPrintable(result.error().message());
    EXPECT_EQ(*result, row.after);
}

// Open and in-progress tasks close and gain today's done date, while done and forwarded ones
// reopen and lose theirs. The done date goes after the other dates but before a block id and the
// "\r": "- [ ] a 📅 2024-05-01 ^b-1\r" ends in "✅ 2024-05-03 ^b-1\r". A recurring task still gives
// a single line here, as the follow-up task is written by complete alone.
INSTANTIATE_TEST_SUITE_P(Toggle, TaskWriterEdit,
    testing::Values(EditRow { "open becomes done with today", lines({ "- [ ] a", "" }), 0, toggle(),
                        lines({ "- [x] a ✅ 2024-05-03", "" }) },
        EditRow { "in progress becomes done", lines({ "- [/] a" }), 0, toggle(), lines({ "- [x] a ✅ 2024-05-03" }) },
        EditRow { "forwarded reopens without done date", lines({ "- [>] a ✅ 2024-04-01" }), 0, toggle(),
            lines({ "- [ ] a" }) },
        EditRow { "done reopens", lines({ "x", "- [x] a ✅ 2024-04-01 📅 2024-05-01", "y" }), 1, toggle(),
            lines({ "x", "- [ ] a 📅 2024-05-01", "y" }) },
        EditRow { "toggle never writes a next occurrence", lines({ "- [ ] a 🔁 every day 📅 2024-05-01" }), 0, toggle(),
            lines({ "- [x] a 🔁 every day 📅 2024-05-01 ✅ 2024-05-03" }) },
        EditRow { "windows line end stays at the end", lines({ "- [ ] a 📅 2024-05-01\r", "b\r", "" }), 0, toggle(),
            lines({ "- [x] a 📅 2024-05-01 ✅ 2024-05-03\r", "b\r", "" }) },
        EditRow { "block id stays at the end", lines({ "- [ ] Call ^ca47c7", "" }), 0, toggle(),
            lines({ "- [x] Call ✅ 2024-05-03 ^ca47c7", "" }) },
        EditRow { "block id before the windows line end", lines({ "- [ ] a 📅 2024-05-01 ^b-1\r", "" }), 0, toggle(),
            lines({ "- [x] a 📅 2024-05-01 ✅ 2024-05-03 ^b-1\r", "" }) }));

// Changing one field writes the line out again in a set order, so adding a priority to "a 📅
// 2024-06-01 #x" also moves the tag: "a #x ⏬ 📅 2024-06-01". New text is trimmed and each run of
// line breaks in it becomes one space, which keeps the task on one line. A date typed into the
// text replaces the stored due date, and without one the old date stays. Cancelling writes a done
// date just as completing does.
INSTANTIATE_TEST_SUITE_P(Fields, TaskWriterEdit,
    testing::Values(EditRow { "status cancelled", lines({ "- [ ] a" }), 0, setStatus(TaskStatus::cancelled()),
                        lines({ "- [-] a ✅ 2024-05-03" }) },
        EditRow { "due set", lines({ "- [ ] a ⏫" }), 0, setDate(TaskLine::setDue(QDate(2024, 6, 1))),
            lines({ "- [ ] a ⏫ 📅 2024-06-01" }) },
        EditRow { "due cleared", lines({ "- [ ] a 📅 2024-06-01 ⏳ 2024-05-30" }), 0,
            setDate(TaskLine::setDue(std::nullopt)), lines({ "- [ ] a ⏳ 2024-05-30" }) },
        EditRow { "start set", lines({ "- [ ] a" }), 0, setDate(TaskLine::setStart(QDate(2024, 5, 1))),
            lines({ "- [ ] a 🛫 2024-05-01" }) },
        EditRow { "priority set reorders the line", lines({ "- [ ] a 📅 2024-06-01 #x" }), 0,
            setPriority(Priority::Lowest), lines({ "- [ ] a #x ⏬ 📅 2024-06-01" }) },
        EditRow { "priority cleared", lines({ "- [ ] a 🔺" }), 0, setPriority(std::nullopt), lines({ "- [ ] a" }) },
        EditRow { "text replaced, metadata kept", lines({ "  - [/] a ⏫ 📅 2024-06-01" }), 0,
            setText(QStringLiteral("  new words ")), lines({ "  - [/] new words ⏫ 📅 2024-06-01" }) },
        EditRow { "text line breaks become spaces", lines({ "- [ ] a", "b" }), 0,
            setText(QStringLiteral("one\r\ntwo\n\nthree") + QChar(0x2028) + u'x'),
            lines({ "- [ ] one two three x", "b" }) },
        EditRow { "typed date sets the due date", lines({ "- [ ] a 📅 2024-06-01" }), 0,
            setText(QString::fromUtf8("call 📅 2024-07-01")), lines({ "- [ ] call 📅 2024-07-01" }) },
        EditRow {
            "empty text", lines({ "- [ ] a 📅 2024-06-01" }), 0, setText(QString()), lines({ "- [ ] 📅 2024-06-01" }) },
        EditRow { "text on a windows line", lines({ "- [ ] a\r", "" }), 0, setText(QStringLiteral("b\r")),
            lines({ "- [ ] b\r", "" }) }));

// The base date is the due date, or the scheduled date if there is none, and the other dates move
// by the same number of days. In "month end" the due date goes from 2024-01-31 to 2024-02-29,
// which is 29 days, so scheduled 2024-01-30 becomes 2024-02-28 and not the 29th. The step counts
// from the base and not from today: due 2024-03-30 gives 2024-03-31 although the task is completed
// in May. If no next date can be worked out, as with 2024 + 9000 years, the task is only
// completed.
INSTANTIATE_TEST_SUITE_P(Complete, TaskWriterEdit,
    testing::Values(
        EditRow { "plain task", lines({ "- [ ] a", "" }), 0, complete(), lines({ "- [x] a ✅ 2024-05-03", "" }) },
        EditRow { "replaces an old done date", lines({ "- [ ] a ✅ 2024-01-01" }), 0, complete(),
            lines({ "- [x] a ✅ 2024-05-03" }) },
        EditRow { "weekly with dates", lines({ "- [ ] Gym ⏫ 🔁 every week ➕ 2024-04-01 ⏳ 2024-05-01 📅 2024-05-03" }), 0,
            complete(),
            lines({ "- [x] Gym ⏫ 🔁 every week ➕ 2024-04-01 ⏳ 2024-05-01 📅 2024-05-03 ✅ 2024-05-03",
                "- [ ] Gym ⏫ 🔁 every week ➕ 2024-04-01 ⏳ 2024-05-08 📅 2024-05-10" }) },
        EditRow { "block id stays on the completed line only",
            lines({ "- [ ] a 🔁 every day 📅 2024-05-03 ^ca47c7", "" }), 0, complete(),
            lines(
                { "- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03 ^ca47c7", "- [ ] a 🔁 every day 📅 2024-05-04", "" }) },
        EditRow { "recurring without dates counts from today", lines({ "- [ ] a 🔁 every day" }), 0, complete(),
            lines({ "- [x] a 🔁 every day ✅ 2024-05-03", "- [ ] a 🔁 every day" }) },
        EditRow { "scheduled is the base without a due date",
            lines({ "- [ ] a 🔁 every 2 days 🛫 2024-05-01 ⏳ 2024-05-02" }), 0, complete(),
            lines({ "- [x] a 🔁 every 2 days 🛫 2024-05-01 ⏳ 2024-05-02 ✅ 2024-05-03",
                "- [ ] a 🔁 every 2 days 🛫 2024-05-03 ⏳ 2024-05-04" }) },
        EditRow { "rule outside the grammar only completes", lines({ "- [ ] a 🔁 every monday 📅 2024-05-03" }), 0,
            complete(), lines({ "- [x] a 🔁 every monday 📅 2024-05-03 ✅ 2024-05-03" }) },
        EditRow { "next date past year 9999 only completes", lines({ "- [ ] a 🔁 every 9000 years 📅 2024-05-03" }), 0,
            complete(), lines({ "- [x] a 🔁 every 9000 years 📅 2024-05-03 ✅ 2024-05-03" }) },
        EditRow { "next occurrence goes above the subtasks",
            lines({ "- [ ] a 🔁 every day 📅 2024-05-03", "  - [ ] sub", "  note", "" }), 0, complete(),
            lines({ "- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03", "- [ ] a 🔁 every day 📅 2024-05-04", "  - [ ] sub",
                "  note", "" }) },
        // Berlin's clocks go forward on 31 March: the dates still move by whole days.
        EditRow { "daylight saving change", lines({ "- [ ] a 🔁 every day ⏳ 2024-03-29 📅 2024-03-30" }), 0, complete(),
            lines({ "- [x] a 🔁 every day ⏳ 2024-03-29 📅 2024-03-30 ✅ 2024-05-03",
                "- [ ] a 🔁 every day ⏳ 2024-03-30 📅 2024-03-31" }) },
        EditRow { "month end", lines({ "- [ ] a 🔁 every month ⏳ 2024-01-30 📅 2024-01-31" }), 0, complete(),
            lines({ "- [x] a 🔁 every month ⏳ 2024-01-30 📅 2024-01-31 ✅ 2024-05-03",
                "- [ ] a 🔁 every month ⏳ 2024-02-28 📅 2024-02-29" }) },
        EditRow { "windows line ends", lines({ "# Log\r", "- [ ] a 🔁 every week 📅 2024-05-03\r", "  - [ ] s\r", "" }),
            1, complete(),
            lines({ "# Log\r", "- [x] a 🔁 every week 📅 2024-05-03 ✅ 2024-05-03\r",
                "- [ ] a 🔁 every week 📅 2024-05-10\r", "  - [ ] s\r", "" }) },
        EditRow { "windows note without final break", lines({ "x\r", "- [ ] a 🔁 every day 📅 2024-05-03" }), 1,
            complete(),
            lines({ "x\r", "- [x] a 🔁 every day 📅 2024-05-03 ✅ 2024-05-03\r", "- [ ] a 🔁 every day 📅 2024-05-04" }) }));

// New notes are indented by the task's own indent plus one unit of the note: in the first row the
// task has 2 spaces and the unit is 2, so they get 4. Without nested list items to learn from, the
// unit is a tab, even if the old description used spaces. Only the description directly below the
// task is replaced; "old after sub" stays. Blank notes are dropped. A text without a final line
// break stays that way, so the last line gets no "\r" and earlier ones do.
INSTANTIATE_TEST_SUITE_P(Notes, TaskWriterEdit,
    testing::Values(EditRow { "spaces unit from the note",
                        lines({ "- [ ] top", "  - [ ] t", "    old one", "    old two", "    - [ ] sub",
                            "    old after sub", "", "- [ ] deep", "    - x" }),
                        1, setNotes({ QStringLiteral("first"), QString(), QStringLiteral("  second  ") }),
                        lines({ "- [ ] top", "  - [ ] t", "    first", "    second", "    - [ ] sub",
                            "    old after sub", "", "- [ ] deep", "    - x" }) },
        EditRow { "tabs in the note", lines({ "- [ ] a", "\t- b", "- [ ] c" }), 2, setNotes({ QStringLiteral("n") }),
            lines({ "- [ ] a", "\t- b", "- [ ] c", "\tn" }) },
        EditRow { "no nested lines gives a tab", lines({ "- [ ] a", "  old", "" }), 0,
            setNotes({ QStringLiteral("n") }), lines({ "- [ ] a", "\tn", "" }) },
        EditRow { "empty list removes the description", lines({ "- [ ] a", "  old", "  more", "  - [ ] sub" }), 0,
            setNotes({}), lines({ "- [ ] a", "  - [ ] sub" }) },
        EditRow { "the task line itself is left as it is", lines({ "- [ ] a 📅 2024-05-01 ⏫" }), 0,
            setNotes({ QStringLiteral("n") }), lines({ "- [ ] a 📅 2024-05-01 ⏫", "\tn" }) },
        EditRow { "a note with line breaks stays one line", lines({ "- [ ] a", "  - [ ] b", "" }), 0,
            setNotes({ QStringLiteral("one\ntwo\r\n") }), lines({ "- [ ] a", "  one two", "  - [ ] b", "" }) },
        EditRow { "windows line ends", lines({ "- [ ] a\r", "  old\r", "  - [ ] b\r", "" }), 0,
            setNotes({ QStringLiteral("x"), QStringLiteral("y") }),
            lines({ "- [ ] a\r", "  x\r", "  y\r", "  - [ ] b\r", "" }) },
        EditRow { "description at the unterminated end", lines({ "- [ ] a\r", "  old" }), 0,
            setNotes({ QStringLiteral("x"), QStringLiteral("y") }), lines({ "- [ ] a\r", "\tx\r", "\ty" }) },
        EditRow { "adding under the unterminated last line", lines({ "x\r", "- [ ] a\r\r" }), 1,
            setNotes({ QStringLiteral("n") }), lines({ "x\r", "- [ ] a\r\r", "\tn" }) },
        EditRow {
            "removing the unterminated end", lines({ "- [ ] a\r", "  old" }), 0, setNotes({}), lines({ "- [ ] a" }) }));

// "x 📅 2024-05-01 📅 2024-05-02": only the first date is the due date, and ticking the task back and forth
// must not swap the two.
TEST(TaskWriter, RepeatedTicksKeepTheDueDate)
{
    // Two due dates on one line are the hard case, because each tick parses the line and writes it
    // out again, which could change their order.
    QString text = QString::fromUtf8("- [ ] x 📅 2024-05-01 📅 2024-05-02\n");
    for (int tick = 0; tick < 4; ++tick) {
        const TaskWriter::Result r = TaskWriter::toggle(text, anchorAt(text, 0), kToday);
        ASSERT_TRUE(r.hasValue());
        // The output is the next round's input, so a small reordering in one round would show up
        // in a later one.
        text = *r;
        // Only the part before the first line break is parsed, since the text ends with one.
        const std::optional<TaskLine> line = TaskLine::parse(text.section(u'\n', 0, 0));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->due, QDate(2024, 5, 1)) << "tick " << tick;
        // The task starts open, so ticks 0 and 2 close it and ticks 1 and 3 reopen it.
        EXPECT_EQ(line->status.isClosed(), tick % 2 == 0);
    }
}

// A text with an index at which no task can be edited, and the exact error expected, including the
// index it carries.
struct ErrorRow {
    QString text;
    int index;
    TaskWriter::WriteError error;
};

TEST(TaskWriter, BadIndexesFailBeforeChangingAnything)
{
    // Covers an empty text, indexes past the end and below zero, and lines that exist but are no
    // task: a heading, a numbered item with a checkbox, and a checkbox inside a code fence. In "-
    // [ ] a\n" index 1 is the empty piece after the final break, so it fails like index 2, which
    // is fully out of range.
    const ErrorRow rows[] = {
        { QString(), 0, TaskWriter::WriteError::lineNotFound(0) },
        { QString(), 1, TaskWriter::WriteError::lineNotFound(1) },
        { QStringLiteral("- [ ] a\n"), 1, TaskWriter::WriteError::lineNotFound(1) },
        { QStringLiteral("- [ ] a\n"), 2, TaskWriter::WriteError::lineNotFound(2) },
        { QStringLiteral("- [ ] a"), -1, TaskWriter::WriteError::lineNotFound(-1) },
        { QStringLiteral("# a\n- [ ]"), 0, TaskWriter::WriteError::lineNotFound(0) },
        { QStringLiteral("a\n1. [ ] b"), 1, TaskWriter::WriteError::lineNotFound(1) },
        { QStringLiteral("```\n- [ ] in code\n```"), 1, TaskWriter::WriteError::lineNotFound(1) },
    };
    // One closure for each edit, and each is run on all the rows: 8 rows by 7 edits make 56 calls.
    // A new kind of edit should be added here, so that it is held to the same errors.
    const Edit edits[] = { toggle(), complete(), setStatus(TaskStatus::done()), setDate(TaskLine::setDue(kToday)),
        setPriority(Priority::High), setText(QStringLiteral("t")), setNotes({ QStringLiteral("n") }) };
    for (const ErrorRow& row : rows) {
        for (const Edit& edit : edits) {
            const TaskWriter::Result r = edit(row.text, row.index);
            ASSERT_FALSE(r.hasValue()) << qPrintable(row.text) << " " << row.index;
            EXPECT_EQ(r.error(), row.error);
            EXPECT_FALSE(r.error().message().isEmpty());
        }
    }
}

TEST(TaskWriter, DetectIndentUnit)
{
    // Only indented list items count: in the last row "text" and "-x" are skipped, the latter for
    // its missing space, and "- [ ] y" gives 3. When tabs and spaces are mixed, the more frequent
    // kind wins: three tab lines against two space lines give nullopt, which stands for a tab,
    // while one against two gives 4.
    const std::pair<QString, std::optional<int>> rows[] = {
        { lines({ "- a", "  - b", "    - c" }), 2 },
        { lines({ "- a", "\t- b", "\t\t- c", "\t- d", "  - e", "    * f" }), std::nullopt },
        { lines({ "- a", "\t- b", "    - c", "        + d" }), 4 },
        { lines({ "- a", "\t- b" }), std::nullopt },
        { lines({ "- a", "b" }), std::nullopt },
        { lines({ "   text", "  -x", "   - [ ] y" }), 3 },
    };
    for (const auto& [text, unit] : rows)
        EXPECT_EQ(TaskWriter::detectIndentUnit(text), unit) << qPrintable(text);
}

// Every edit on a note full of other content: only the targeted lines differ, every other byte (other lines,
// "\r" endings, the final line break or its absence) stays.
TEST(TaskWriter, EditsChangeOnlyTheirLines)
{
    const QStringList fixture = {
        QStringLiteral("---"),
        QStringLiteral("title: Plan\r"),
        QStringLiteral("---"),
        QStringLiteral("# Plan  "),
        QString::fromUtf8("- [ ] Call Ann 📅 2024-05-03 🔁 every week"),
        QString::fromUtf8("\t- [x] sub ✅ 2024-05-01\r"),
        QStringLiteral("    description\t "),
        QStringLiteral("```"),
        QStringLiteral("- [ ] in code"),
        QStringLiteral("```"),
        QStringLiteral("<!-- - [ ] hidden -->"),
        QString(),
        QString::fromUtf8("* [/] Café ⏫ #work"),
        QStringLiteral("  trailing spaces   "),
        QStringLiteral("\r"),
    };
    struct Case {
        const char* name;
        int index;
        Edit edit;
        int inserted; // lines added right below the target
        int removed; // lines removed right below the target
        // False for setNotes, which works below the task and must leave the task line itself byte
        // for byte the same.
        bool rewritesTarget = true;
    };
    const Case cases[] = {
        { "toggle", 4, toggle(), 0, 0 },
        { "complete recurring", 4, complete(), 1, 0 },
        { "status", 5, setStatus(TaskStatus::open()), 0, 0 },
        { "date", 12, setDate(TaskLine::setScheduled(kToday)), 0, 0 },
        { "priority", 12, setPriority(std::nullopt), 0, 0 },
        { "text", 12, setText(QStringLiteral("Tea\nnow")), 0, 0 },
        { "notes", 4, setNotes({ QStringLiteral("n1"), QStringLiteral("n2") }), 2, 0, false },
        { "notes replace", 12, setNotes({ QStringLiteral("new") }), 1, 1, false },
    };
    for (const bool finalBreak : { true, false }) {
        const QString text = fixture.join(u'\n') + (finalBreak ? QStringLiteral("\n") : QString());
        // With a final break the split ends in an empty entry, so the break is compared like any
        // other line.
        const QStringList before = text.split(u'\n');
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (finalBreak ? " with final break" : " without final break"));
            const TaskWriter::Result r = c.edit(text, c.index);
            ASSERT_TRUE(r.hasValue());
            const QStringList after = r->split(u'\n');
            // An ASSERT, because the loops below index into `after` using these counts.
            ASSERT_EQ(after.size(), before.size() + c.inserted - c.removed);
            for (int i = 0; i < c.index; ++i)
                EXPECT_EQ(after[i], before[i]) << "line " << i;
            if (c.rewritesTarget)
                EXPECT_NE(after[c.index], before[c.index]);
            else
                EXPECT_EQ(after[c.index], before[c.index]);
            // Inserted lines must not occur anywhere in the old text; otherwise a copied or
            // shifted line could pass for a new one.
            for (int i = c.index + 1; i < c.index + 1 + c.inserted; ++i)
                EXPECT_FALSE(before.contains(after[i])) << "line " << i;
            for (int i = c.index + 1 + c.removed; i < before.size(); ++i)
                EXPECT_EQ(after[i + c.inserted - c.removed], before[i]) << "line " << i;
            EXPECT_EQ(r->endsWith(u'\n'), finalBreak);
        }
    }
}

// An edit is bound to what its task's line read when the lists were made, not only to the index: lines added
// or removed above it since move it, and a stale index never edits another task.
TEST(TaskWriter, AnEditFindsItsTaskByTheLineItRead)
{
    struct Row {
        const char* name;
        QString before; // when the lists were made
        int index; // the task's line then
        QString now; // what the note holds when the edit runs
        int edited; // the line that gets ticked, or -1 for lineNotFound
    };
    const Row rows[] = {
        { "unchanged", lines({ "- [ ] a", "- [ ] b" }), 1, lines({ "- [ ] a", "- [ ] b" }), 1 },
        { "line inserted above", lines({ "- [ ] a", "- [ ] b" }), 0, lines({ "- [ ] new", "- [ ] a", "- [ ] b" }), 1 },
        { "another task now at the index is left alone", lines({ "- [ ] a", "- [ ] b" }), 1,
            lines({ "- [ ] x", "- [ ] a", "- [ ] b" }), 2 },
        { "line removed above", lines({ "x", "y", "- [ ] a" }), 2, lines({ "- [ ] a" }), 0 },
        { "gone", lines({ "- [ ] a", "- [ ] b" }), 0, lines({ "- [ ] b" }), -1 },
        { "found twice elsewhere", lines({ "- [ ] a", "- [ ] b" }), 0, lines({ "- [ ] b", "- [ ] a", "- [ ] a" }), -1 },
        { "a duplicate at the index is the task", lines({ "- [ ] a", "- [ ] a" }), 1, lines({ "- [ ] a", "- [ ] a" }),
            1 },
        { "status changed elsewhere", lines({ "- [ ] a" }), 0, lines({ "- [x] a" }), -1 },
        { "indentation changed", lines({ "- [ ] a" }), 0, lines({ "  - [ ] a" }), -1 },
        { "text changed", lines({ "- [ ] a 📅 2024-05-01" }), 0, lines({ "- [ ] a 📅 2024-05-02" }), -1 },
        { "only in code now", lines({ "- [ ] a" }), 0, lines({ "```", "- [ ] a", "```" }), -1 },
        { "only in a comment now", lines({ "- [ ] b", "- [ ] a" }), 1, lines({ "- [ ] b", "<!--", "- [ ] a", "-->" }),
            -1 },
        { "only in frontmatter now", lines({ "- [ ] a" }), 0, lines({ "---", "- [ ] a", "---", "text" }), -1 },
        { "the index moved into code, the task is below", lines({ "x", "- [ ] a" }), 1,
            lines({ "```", "- [ ] a", "```", "- [ ] a" }), 3 },
        { "windows line ends", lines({ "- [ ] a\r", "" }), 0, lines({ "x\r", "- [ ] a\r", "" }), 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<TaskWriter::TaskAnchor> anchor = TaskWriter::TaskAnchor::at(row.before, row.index);
        ASSERT_TRUE(anchor);
        // The anchor of the parsed task is the same as the one read off its line.
        const QList<TaskItem> parsed = TaskParser::parse(row.before, QUrl(QStringLiteral("file:///v/n.md")));
        const auto item
            = std::find_if(parsed.begin(), parsed.end(), [&](const TaskItem& t) { return t.lineIndex == row.index; });
        ASSERT_NE(item, parsed.end());
        EXPECT_EQ(TaskWriter::TaskAnchor::of(*item), *anchor);

        const TaskWriter::Result result = TaskWriter::toggle(row.now, *anchor, kToday);
        if (row.edited < 0) {
            ASSERT_FALSE(result.hasValue());
            // The error names the index stored in the anchor, as there is no new position to
            // report.
            EXPECT_EQ(result.error(), TaskWriter::WriteError::lineNotFound(row.index));
            continue;
        }
        ASSERT_TRUE(result.hasValue());
        const QStringList was = row.now.split(u'\n');
        const QStringList is = result->split(u'\n');
        ASSERT_EQ(is.size(), was.size());
        for (int i = 0; i < was.size(); ++i) {
            // The tasks in the table are all open when their anchors are made, and a changed
            // status counts as not found, so a successful toggle leaves "[x]" on the edited line.
            if (i == row.edited)
                EXPECT_TRUE(is[i].contains(QStringLiteral("[x]"))) << qPrintable(is[i]);
            else
                EXPECT_EQ(is[i], was[i]) << "line " << i;
        }
    }
}

TEST(TaskWriter, ATodoLineFoundByItsAnchorIsNotATaskLine)
{
    ParserSettings settings;
    settings.includeTodoTaggedLines = true;
    const QString before = QStringLiteral("call mum #todo\n");
    const QList<TaskItem> parsed = TaskParser::parse(before, QUrl(QStringLiteral("file:///v/n.md")), settings);
    ASSERT_EQ(parsed.size(), 1);
    const TaskWriter::TaskAnchor anchor = TaskWriter::TaskAnchor::of(parsed[0]);
    // The extra line moves the task from 0 to 1, so it has to be found by its content first.
    const TaskWriter::Result moved = TaskWriter::setPriority(QStringLiteral("x\n") + before, anchor, Priority::High);
    ASSERT_FALSE(moved.hasValue());
    // The error carries 1, the line's present position, and not the anchor's 0. This shows that
    // the line was found and then refused, unlike lineNotFound, which reports the stored index.
    EXPECT_EQ(moved.error(), TaskWriter::WriteError::notATaskLine(1));
    // A checkbox line with the same body is not the #todo task.
    EXPECT_FALSE(TaskWriter::setPriority(QStringLiteral("- [ ] call mum #todo\n"), anchor, Priority::High).hasValue());
}

} // namespace
