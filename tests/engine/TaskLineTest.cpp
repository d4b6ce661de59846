/*
 * Checks that one task line can be read into fields, edited and written back without losing or
 * changing its meaning. TaskLine::parse splits the line, setStatus and apply change single fields,
 * and render writes them in a fixed order; many cases parse the rendered line again, because a
 * written line has to read back the same. The helpers singleLineText and lineBodyText are tested
 * against what the scanner and TaskParser make of the same text, so that the separate readers of a
 * line agree.
 */
#include "engine/TaskLine.h"

#include "engine/MarkdownScanner.h"
#include "engine/TaskParser.h"
#include "support/Scopes.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <ctime>

// Readable failure output for note text.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toUtf8().replace("\r", "\\r").replace("\n", "\\n").replace("\t", "\\t").toStdString() << '"';
}

using namespace zembra;

namespace {

// A fixed day handed to setStatus, so expected done dates do not depend on the clock.
const QDate kToday(2024, 5, 3);

// An input line and the form it is written back in. Both are UTF-8, since the emoji are written
// straight into the literals.
struct RoundTripRow {
    const char* line;
    const char* rendered; // nullptr: not a task line
};

class TaskLineRoundTrip : public testing::TestWithParam<RoundTripRow> { };

TEST_P(TaskLineRoundTrip, ParsesAndRendersInFixedOrder)
{
    const RoundTripRow& row = GetParam();
    const std::optional<TaskLine> line = TaskLine::parse(QString::fromUtf8(row.line));
    // A line that is not a task must be refused by parse itself, so there is nothing to render.
    if (!row.rendered) {
        EXPECT_FALSE(line.has_value());
        return;
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->render(), QString::fromUtf8(row.rendered));
}

// The order written is priority, rule, created, start, scheduled, due, done, block id and then
// "\r". In the text a pair of spaces becomes one and longer runs end up as two, so gaps of 3, 4, 2
// and 5 come out as 2, 2, 1 and 2. Something must follow the "]": "- [ ]" alone is refused, yet "-
// [ ]x" and "- [ ]\r" are accepted. A block id needs a space before it and consists of letters,
// digits and hyphens, so "^a_b" and "Call^ca47c7" remain ordinary text.
INSTANTIATE_TEST_SUITE_P(Lines, TaskLineRoundTrip,
    testing::Values(RoundTripRow { "- [ ]", nullptr }, RoundTripRow { "-[ ] x", nullptr },
        RoundTripRow { "- [ x", nullptr }, RoundTripRow { "- ( ) x", nullptr }, RoundTripRow { "1. [ ] x", nullptr },
        RoundTripRow { "- [ ] ", "- [ ]" }, RoundTripRow { "- [ ]x", "- [ ] x" },
        RoundTripRow { "* [X] Pay rent", "* [x] Pay rent" }, RoundTripRow { "+ [x] Pay rent", "+ [x] Pay rent" },
        RoundTripRow { "- [ ] Call 📅 2024-05-03 🔼", "- [ ] Call 🔼 📅 2024-05-03" },
        RoundTripRow { "- [ ]  Call   Bob", "- [ ] Call  Bob" }, RoundTripRow { "- [ ] a      b", "- [ ] a  b" },
        RoundTripRow { "- [ ] a   b    c  d     e 📅 2024-05-03", "- [ ] a  b  c d  e 📅 2024-05-03" },
        RoundTripRow { "- [🔥] Ship", "- [🔥] Ship" },
        RoundTripRow { "\t  - [/] Write report #work ⏫ 📅 2024-05-03", "\t  - [/] Write report #work ⏫ 📅 2024-05-03" },
        RoundTripRow { "- [ ] x ➕ 2024-04-01", "- [ ] x ➕ 2024-04-01" },
        RoundTripRow {
            "- [x] a ✅ 2024-05-04 📅 2024-05-03 ⏳ 2024-05-02 🛫 2024-05-01 ➕ 2024-04-01 🔁 every day ⏬",
            "- [x] a ⏬ 🔁 every day ➕ 2024-04-01 🛫 2024-05-01 ⏳ 2024-05-02 📅 2024-05-03 ✅ 2024-05-04" },
        RoundTripRow { "- [ ] 📅 2024-05-03", "- [ ] 📅 2024-05-03" },
        // Windows line ends: the "\r" is the line's ending, written back after the metadata.
        RoundTripRow { "- [ ] Call 📅 2024-05-03 🔼\r", "- [ ] Call 🔼 📅 2024-05-03\r" },
        RoundTripRow { "- [ ]\r", "- [ ]\r" }, RoundTripRow { "- [ ] \r", "- [ ]\r" },
        RoundTripRow { "  * [x] Done ✅ 2024-05-01\r", "  * [x] Done ✅ 2024-05-01\r" },
        RoundTripRow { "- [ ] a\r\r", "- [ ] a\r\r" },
        // A block id that ends the text is written last, after the fields, where Obsidian looks for it.
        RoundTripRow { "- [ ] Call ^ca47c7", "- [ ] Call ^ca47c7" },
        RoundTripRow { "- [ ] Call ^ca47c7 ✅ 2025-01-15 ⏫", "- [ ] Call ⏫ ✅ 2025-01-15 ^ca47c7" },
        RoundTripRow { "- [ ] Call 🔁 every week ^Ab-9 📅 2024-05-03", "- [ ] Call 🔁 every week 📅 2024-05-03 ^Ab-9" },
        RoundTripRow { "- [ ] ^ca47c7 📅 2024-05-03", "- [ ] 📅 2024-05-03 ^ca47c7" },
        RoundTripRow { "- [ ] Call ^ca47c7 📅 2024-05-03\r", "- [ ] Call 📅 2024-05-03 ^ca47c7\r" },
        RoundTripRow { "- [ ] Call ^a b 📅 2024-05-03", "- [ ] Call ^a b 📅 2024-05-03" },
        RoundTripRow { "- [ ] Call^ca47c7 📅 2024-05-03", "- [ ] Call^ca47c7 📅 2024-05-03" },
        RoundTripRow { "- [ ] Call ^a_b 📅 2024-05-03", "- [ ] Call ^a_b 📅 2024-05-03" },
        RoundTripRow { "- [ ] Call ^ 📅 2024-05-03", "- [ ] Call ^ 📅 2024-05-03" },
        // A rule that would be nothing but an id once a space is written after 🔁 is no rule.
        RoundTripRow { "- [ ]🔁^-", "- [ ] ^-" },
        RoundTripRow { "- [ ] a 🔁^ca47c7 📅 2024-05-03", "- [ ] a 📅 2024-05-03 ^ca47c7" },
        // U+FE0F after a metadata emoji is read with it; the emoji is written back without it.
        RoundTripRow { "- [ ] x ⏳\uFE0F 2024-11-18 ⏫\uFE0F", "- [ ] x ⏫ ⏳ 2024-11-18" },
        RoundTripRow { "- [ ] x 🔁\uFE0F every day 📅\uFE0F 2024-11-18", "- [ ] x 🔁 every day 📅 2024-11-18" }));

// Looks at the fields one by one, because a rendered line could come out right even if two of them
// were mixed up inside.
TEST(TaskLine, KeepsEveryFieldOfTheLine)
{
    const std::optional<TaskLine> line = TaskLine::parse(QString::fromUtf8(
        "\t  + [/] Write report #work ⏫ 🔁 every week ➕ 2024-04-01 🛫 2024-05-01 ⏳ 2024-05-02 "
        "📅 2024-05-03 ✅ 2024-05-04\r"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->leading, QStringLiteral("\t  "));
    // The marker includes the space behind the bullet, and the tab and spaces before it are kept
    // apart in leading.
    EXPECT_EQ(line->marker, QStringLiteral("+ "));
    EXPECT_EQ(line->status, TaskStatus::inProgress());
    // A tag is part of the text; only the emoji fields are taken out of it.
    EXPECT_EQ(line->text, QStringLiteral("Write report #work"));
    EXPECT_EQ(line->priority, Priority::High);
    EXPECT_EQ(line->recurrence, RecurrenceRule { QStringLiteral("every week") });
    EXPECT_EQ(line->created, QDate(2024, 4, 1));
    EXPECT_EQ(line->start, QDate(2024, 5, 1));
    EXPECT_EQ(line->scheduled, QDate(2024, 5, 2));
    EXPECT_EQ(line->due, QDate(2024, 5, 3));
    EXPECT_EQ(line->done, QDate(2024, 5, 4));
    EXPECT_TRUE(line->carriageReturn);

    // This emoji takes two UTF-16 units, so a status cannot be read as a single QChar.
    const std::optional<TaskLine> custom = TaskLine::parse(QString::fromUtf8("- [🔥] Ship"));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->status, TaskStatus::custom(QString::fromUtf8("🔥")));
}

// Leftover metadata in the text (a second date, a second rule, a date that only appears once something in
// between is taken out) must not replace the line's own fields when the line is read again.
TEST(TaskLine, ReadingARenderedLineGivesTheSameMetadata)
{
    // In "📅 ⏳ 2024-01-01 2024-05-01", taking out the scheduled date leaves 📅 directly before
    // 2024-05-01, which then looks like a due date. However the first reading settles such a case,
    // the second has to agree with it.
    const char* lines[] = {
        "- [ ] x 📅 2024-05-01 📅 2024-05-02",
        "- [x] x 📅 2024-05-01 📅 2024-05-02 ✅ 2024-05-03 ✅ 2024-05-04",
        "- [ ] a 🔁 every day 🔁 every week",
        "- [ ] a 🔁 🔁 every week",
        "- [ ] 📅 ⏳ 2024-01-01 2024-05-01",
        "- [ ] x 📅 ⏫ ⏫2024-05-01",
        "- [ ] 📅 📅 2024-05-01 2024-05-02",
        "- [ ] a 🔽 ⏫ 🔽 🔺",
        "- [ ] 🔁 every ⏫ week ⏫",
        "- [ ] 📅 soon 📅 2024-05-01",
        "- [ ] a 📅 2024-05-017",
        "- [ ] a 🔁 x\r ⏫",
        "- [ ] a\r ⏫",
    };
    for (const char* text : lines) {
        SCOPED_TRACE(text);
        const std::optional<TaskLine> first = TaskLine::parse(QString::fromUtf8(text));
        ASSERT_TRUE(first);
        const QString rendered = first->render();
        const std::optional<TaskLine> second = TaskLine::parse(rendered);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->status, first->status);
        EXPECT_EQ(second->due, first->due);
        EXPECT_EQ(second->scheduled, first->scheduled);
        EXPECT_EQ(second->start, first->start);
        EXPECT_EQ(second->done, first->done);
        EXPECT_EQ(second->created, first->created);
        EXPECT_EQ(second->priority, first->priority);
        EXPECT_EQ(second->recurrence, first->recurrence);
        // Writing must be stable after one pass; otherwise a note would change again each time the
        // line is saved.
        EXPECT_EQ(second->render(), rendered);
    }
}

// The line starts with two priorities and two due dates, so one of each can be left over in the
// text after parsing.
TEST(TaskLine, LeftoverMetadataCannotUndoAFieldEdit)
{
    std::optional<TaskLine> line = TaskLine::parse(QString::fromUtf8("- [ ] a 🔽 🔽 📅 2024-05-01 📅 2024-05-02"));
    ASSERT_TRUE(line);
    line->priority = Priority::High;
    line->apply(TaskLine::setDue(QDate(2024, 6, 1)));
    // Reading the written line back shows which value wins. A leftover 🔽 or date placed where the
    // parser prefers it would bring the old value back.
    const std::optional<TaskLine> reread = TaskLine::parse(line->render());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->priority, Priority::High);
    EXPECT_EQ(reread->due, QDate(2024, 6, 1));

    // Clearing is the harder case, since no new value is written that could take precedence over
    // the leftovers.
    line->priority.reset();
    line->apply(TaskLine::setDue(std::nullopt));
    const std::optional<TaskLine> cleared = TaskLine::parse(line->render());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->priority, std::nullopt);
    EXPECT_EQ(cleared->due, std::nullopt);
}

// A line, the status it is given and the whole line expected afterwards, which shows the done date
// as well.
struct StatusRow {
    const char* line;
    TaskStatus status;
    const char* rendered;
};

class TaskLineSetStatus : public testing::TestWithParam<StatusRow> { };

TEST_P(TaskLineSetStatus, KeepsTheDoneDateConsistent)
{
    const StatusRow& row = GetParam();
    std::optional<TaskLine> line = TaskLine::parse(QString::fromUtf8(row.line));
    ASSERT_TRUE(line);
    line->setStatus(row.status, kToday);
    EXPECT_EQ(line->render(), QString::fromUtf8(row.rendered));
}

// Done and cancelled both count as finished. Going from unfinished to finished sets today's date
// unless the line already has one, so 2024-04-01 stays. Switching between the two finished states
// touches no date, which is why "- [-] a" becomes "- [x] a" without one. Going back to open or in
// progress removes the date, and forwarded does not get one.
INSTANTIATE_TEST_SUITE_P(Statuses, TaskLineSetStatus,
    testing::Values(StatusRow { "- [ ] a", TaskStatus::done(), "- [x] a ✅ 2024-05-03" },
        StatusRow { "- [ ] a ✅ 2024-04-01", TaskStatus::done(), "- [x] a ✅ 2024-04-01" },
        StatusRow { "- [/] a", TaskStatus::cancelled(), "- [-] a ✅ 2024-05-03" },
        StatusRow { "- [ ] a", TaskStatus::forwarded(), "- [>] a" },
        StatusRow { "- [x] a ✅ 2024-04-01", TaskStatus::cancelled(), "- [-] a ✅ 2024-04-01" },
        StatusRow { "- [-] a", TaskStatus::done(), "- [x] a" },
        StatusRow { "- [x] a ✅ 2024-04-01", TaskStatus::open(), "- [ ] a" },
        StatusRow { "- [x] a ✅ 2024-04-01", TaskStatus::inProgress(), "- [/] a" },
        StatusRow { "- [ ] a", TaskStatus::custom(QStringLiteral("~")), "- [~] a" },
        StatusRow { "- [ ] a\r", TaskStatus::done(), "- [x] a ✅ 2024-05-03\r" }));

// Each setter returns an edit for apply and concerns its own date only; std::nullopt clears it.
// Start is written before scheduled although it was set later, because render fixes the order.
TEST(TaskLine, DateSettersSetAndClearOneDate)
{
    std::optional<TaskLine> line = TaskLine::parse(QString::fromUtf8("- [ ] a 📅 2024-05-03"));
    ASSERT_TRUE(line);
    line->apply(TaskLine::setScheduled(QDate(2024, 5, 1)));
    line->apply(TaskLine::setStart(QDate(2024, 4, 30)));
    line->apply(TaskLine::setDue(std::nullopt));
    EXPECT_EQ(line->render(), QString::fromUtf8("- [ ] a 🛫 2024-04-30 ⏳ 2024-05-01"));
}

// Dates are calendar days: a zone change between reading and writing a line moves none of them.
TEST(TaskLine, ZoneChangeBetweenParseAndRenderKeepsTheDays)
{
    // Both dates are days on which clocks change in much of Europe, where date arithmetic by hours
    // is likely to slip.
    const QString text = QString::fromUtf8("- [ ] a ⏳ 2024-03-31 📅 2024-10-27");
    const std::optional<TaskLine> line = TaskLine::parse(text);
    ASSERT_TRUE(line);
    QString rendered;
    std::optional<TaskLine> reread;
    {
        // The line was parsed before the switch; rendering and the second parse happen under
        // UTC+14. Midnight there is 10:00 UTC on the day before, so a due date held as a moment in
        // time and looked at in UTC would come out as 26 October.
        test::ZoneSwitch zone("Pacific/Kiritimati");
        rendered = line->render();
        reread = TaskLine::parse(rendered);
    }
    EXPECT_EQ(rendered, text);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->due, QDate(2024, 10, 27));
}

// A text set by an edit is written with every run of spaces cut to two, however many runs it has; reading the
// line back halves each pair, and writing that again gives the same line.
TEST(TaskLine, EditedTextKeepsAtMostTwoSpacesInARow)
{
    // These texts are set on the field directly and so skip the halving that parse does: "c   d"
    // with three spaces and "e     f" with five are both written with two. Spaces at the ends go
    // entirely.
    const std::pair<const char*, const char*> rows[] = {
        { "a   b", "- [ ] a  b" },
        { "a b  c   d    e     f", "- [ ] a b  c  d  e  f" },
        { "   a   ", "- [ ] a" },
        { "x      ", "- [ ] x" },
    };
    for (const auto& [text, rendered] : rows) {
        SCOPED_TRACE(text);
        TaskLine line = *TaskLine::parse(QStringLiteral("- [ ] x"));
        line.text = QString::fromUtf8(text);
        EXPECT_EQ(line.render(), QString::fromUtf8(rendered));
        // The first reading back does change the line, from "a  b" to "a b", so stability is
        // checked from this second form on and not from the first one.
        const std::optional<TaskLine> again = TaskLine::parse(line.render());
        ASSERT_TRUE(again);
        EXPECT_EQ(TaskLine::parse(again->render())->render(), again->render());
    }
}

TEST(TaskLine, SingleLineTextTurnsEveryRunOfBreaksIntoOneSpace)
{
    // Built by hand without parse, so breaks can get into the fields. The status is left at its
    // default, which renders as "[ ]".
    TaskLine line;
    line.marker = QStringLiteral("- ");
    line.text = QStringLiteral("a\nb");
    // The rule is free text too, and a break in it would split the task over two lines just as one
    // in the text would.
    line.recurrence = RecurrenceRule { QStringLiteral("every\r\nday") };
    EXPECT_EQ(line.render(), QString::fromUtf8("- [ ] a b 🔁 every day"));

    // "\r\n\r\n" is one run and gives one space, as do U+0085, U+2028 and U+2029. The function
    // does not trim, so "\nab\n" keeps a space at both ends, and tabs and double spaces that were
    // already there stay.
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("a\nb"), QStringLiteral("a b") },
        { QStringLiteral("a\r\n\r\nb"), QStringLiteral("a b") },
        { QStringLiteral("a\rb"), QStringLiteral("a b") },
        { QStringLiteral("a") + QChar(0x0085) + QStringLiteral("b") + QChar(0x2028) + QChar(0x2029) + u'c',
            QStringLiteral("a b c") },
        { QStringLiteral("\nab\n"), QStringLiteral(" ab ") },
        { QStringLiteral("a\tb  c"), QStringLiteral("a\tb  c") },
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(singleLineText(in), out) << qPrintable(in);
}

// An unclosed "<!--" in a task line would make the scanner skip every later line of the note.
TEST(TaskLine, SingleLineTextEscapesUnclosedCommentOpeners)
{
    // The backslash goes between "<" and "!", so the four characters no longer open a comment.
    // Openers are judged one by one: in "<!-- a --> b <!--" the first is closed and stays, and
    // only the second is escaped.
    const std::pair<QString, QString> rows[] = {
        { QStringLiteral("see <!-- here"), QStringLiteral("see <\\!-- here") },
        { QStringLiteral("<!-- a --> ok"), QStringLiteral("<!-- a --> ok") },
        { QStringLiteral("<!-- a --> b <!--"), QStringLiteral("<!-- a --> b <\\!--") },
        { QStringLiteral("<!--<!--"), QStringLiteral("<\\!--<\\!--") },
        // "-->" must begin after the opener's four characters to close it.
        { QStringLiteral("<!-->"), QStringLiteral("<\\!-->") },
        { QStringLiteral("<!--->"), QStringLiteral("<\\!--->") },
        { QStringLiteral("a\n<!--\nb"), QStringLiteral("a <\\!-- b") },
        { QStringLiteral("already <\\!--"), QStringLiteral("already <\\!--") },
    };
    for (const auto& [in, out] : rows) {
        EXPECT_EQ(singleLineText(in), out) << qPrintable(in);
        // Text may pass through here again on a later edit, so a second pass must not add another
        // backslash.
        EXPECT_EQ(singleLineText(out), out) << "not idempotent: " << qPrintable(in);
        // Written as a task line above another task, the later task stays visible to the scanner.
        TaskLine line;
        line.marker = QStringLiteral("- ");
        line.text = in;
        const QString note = line.render() + QStringLiteral("\n- [ ] after\n");
        // Starts as false, so a scan that stops before reaching the second line fails the check
        // too.
        bool afterIsCandidate = false;
        // Returning true keeps the scan going. Index 1 is the later task, provided that render
        // wrote the first one as a single line.
        scanMarkdownLines(note, [&](int index, QStringView, bool candidate) {
            if (index == 1)
                afterIsCandidate = candidate;
            return true;
        });
        EXPECT_TRUE(afterIsCandidate) << qPrintable(note);
    }
}

TEST(TaskLine, LineBodyTextIsTheParsersRawText)
{
    ParserSettings settings;
    settings.includeTodoTaggedLines = true;
    const QString note = QStringLiteral("- [ ] Call Bob \n\t  - [x]   Done\t\n- []] Odd status\n* [ ] Star\n"
                                        "- [ ] Line\r\n  - buy milk #todo \n- [ ]\n");
    settings.allowAlternateBullets = true;
    // Splitting at "\n" leaves the "\r" on "- [ ] Line", so lineBodyText has to drop it just as
    // the parser does.
    const QStringList lines = note.split(u'\n');
    // Counts the compared items, since a parser that returned nothing would otherwise pass without
    // a single comparison.
    int seen = 0;
    // A std::function, because the lambda calls itself for the subtasks and needs a declared type
    // to name itself.
    std::function<void(const QList<TaskItem>&)> check = [&](const QList<TaskItem>& items) {
        for (const TaskItem& item : items) {
            ++seen;
            EXPECT_EQ(lineBodyText(lines[item.lineIndex]), item.rawText) << qPrintable(lines[item.lineIndex]);
            check(item.subtasks);
        }
    };
    const QList<TaskItem> items = TaskParser::parse(note, QUrl(QStringLiteral("file:///v/a.md")), settings);
    check(items);
    EXPECT_EQ(seen, 6);
}

// A status that is one emoji (or one letter with its marks) in front of text in a script whose clusters join
// several code points: the line is one task whose status is the whole cluster, and it renders back as written.
struct ClusterRow {
    const char16_t* status;
    const char16_t* text;
};

// Prints the pair as it would stand in a task line, because the pointers alone would say nothing
// in a failure.
void PrintTo(const ClusterRow& row, std::ostream* os)
{
    *os << QStringLiteral("[%1] %2").arg(QString::fromUtf16(row.status), QString::fromUtf16(row.text)).toStdString();
}

class TaskLineClusters : public testing::TestWithParam<ClusterRow> { };

TEST_P(TaskLineClusters, EmojiStatusBeforeAnyScriptIsOneTask)
{
    const QString status = QString::fromUtf16(GetParam().status);
    const QString body = QString::fromUtf16(GetParam().text);
    // The second form adds indentation, a priority and a due date, in the order render uses, so
    // the output can be compared with the input directly.
    for (const QString& line : { QStringLiteral("- [%1] %2").arg(status, body),
             QStringLiteral("  - [%1] %2 \u23EB \U0001F4C5 2024-05-01").arg(status, body) }) {
        SCOPED_TRACE(line.toStdString());
        const QList<TaskItem> items = TaskParser::parse(line, QUrl(QStringLiteral("file:///v/a.md")));
        ASSERT_EQ(items.size(), 1);
        // TaskParser and TaskLine each read the line here, and both must find the same status and
        // text.
        EXPECT_EQ(items[0].status.marker(), status);
        EXPECT_EQ(items[0].text, body);

        const std::optional<TaskLine> parsed = TaskLine::parse(line);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->status.marker(), status);
        EXPECT_EQ(parsed->text, body);
        EXPECT_EQ(parsed->render(), line);
    }
}

// The statuses reach five code points in the family emoji, which is eight UTF-16 units, so a
// reader that took one unit or one code point would miss the "]". The last row has a cluster of
// three Devanagari code points, and the plain "x" shows the ordinary case next to them. The texts
// begin with letters whose marks join on, so that the cut between status and text is tried with
// several scripts.
INSTANTIATE_TEST_SUITE_P(Scripts, TaskLineClusters,
    testing::Values(ClusterRow { u"\U0001F642", u"\u0928" }, // Devanagari न
        ClusterRow { u"\U0001F642", u"\u0928\u092E\u0938\u094D\u0924\u0947" }, // नमस्ते
        ClusterRow { u"\U0001F642", u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35" }, // Thai
        ClusterRow { u"\U0001F642", u"\u179F\u17BD\u179F\u17D2\u178F\u17B8" }, // Khmer
        ClusterRow { u"\U0001F642", u"\u0C95\u0CA8\u0CCD\u0CA8\u0CA1" }, // Kannada
        ClusterRow { u"\U0001F642", u"\u0D2E\u0D32\u0D2F\u0D3E\u0D33\u0D02" }, // Malayalam
        ClusterRow { u"\U0001F642", u"a \u0928" }, ClusterRow { u"\U0001F44D\U0001F3FD", u"\u0928" }, // skin tone
        ClusterRow { u"\U0001F468\u200D\U0001F469\u200D\U0001F467", u"\u0E2A\u0E27\u0E31" }, // ZWJ family
        ClusterRow { u"\U0001F3F3\uFE0F\u200D\U0001F308", u"\u0D2E\u0D32" }, // ZWJ flag
        ClusterRow { u"\U0001F1E9\U0001F1EA", u"\u179F\u17BD" }, // regional indicators
        ClusterRow { u"e\u0301", u"\u0C95\u0CA8\u0CCD" }, // combining mark in the status
        ClusterRow { u"x", u"\u0928" }, ClusterRow { u"\u0915\u094D\u0937", u"\u0928" })); // Devanagari conjunct

} // namespace
