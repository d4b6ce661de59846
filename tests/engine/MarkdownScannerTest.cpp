/*
 * Checks which lines of a Markdown note may hold a task and which are masked as frontmatter, HTML
 * comment, fenced code or indented code. The scanner hands each line to a visitor in order, with
 * its index and a flag, and carries state from line to line, so the rows are whole small notes and
 * not single lines. Each note is reduced to a string of flags for comparison. Separate tests cover
 * the indentation rule for one line alone, stopping early, and the exact text the visitor
 * receives.
 */
#include "engine/MarkdownScanner.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// A note given as its lines, and the expected flags as a string: 'c' candidate, 'm' masked.
struct ScanRow {
    const char* name;
    QStringList lines;
    // One letter for each line of the note, in order.
    const char* flags;
};

std::string scanFlags(const QString& text)
{
    std::string flags;
    int expectedIndex = 0;
    scanMarkdownLines(text, [&](int index, QStringView, bool isCandidate) {
        // The counter rises with every call, so a skipped, repeated or misplaced line index fails
        // here even when the flags are right.
        EXPECT_EQ(index, expectedIndex++);
        flags += isCandidate ? 'c' : 'm';
        return true;
    });
    return flags;
}

class ScanTable : public ::testing::TestWithParam<ScanRow> { };

TEST_P(ScanTable, MarksEachLine)
{
    const ScanRow& row = GetParam();
    // Joining adds no final newline, so a row gives exactly as many lines as it lists. An empty
    // list makes an empty text, which still scans as one candidate line.
    EXPECT_EQ(scanFlags(row.lines.join(u'\n')), std::string(row.flags));
}

const QString fence3 = QStringLiteral("```");
const QString tilde3 = QStringLiteral("~~~");

// Comments are looked for inside fences too: in "CommentOpenedInsideFenceHidesClosingFence" the
// third line lies in the comment and closes nothing, so the fence lasts until the sixth. Indented
// code needs a blank line or the start of the note before it, and masked fence lines do not count
// as that line: with "text" before the fence the indented line after it is a candidate, with a
// blank line it is code.
INSTANTIATE_TEST_SUITE_P(Notes, ScanTable,
    ::testing::Values(
        // Frontmatter
        ScanRow { "FrontmatterAfterBlankLine", { "", "---", "title: x", "---", "- [ ] a" }, "cmmmc" },
        ScanRow { "DashesAfterTextAreNoFrontmatter", { "Intro", "---", "- [ ] a" }, "ccc" },
        ScanRow { "DotsCloseFrontmatter", { "---", "a: 1", "...", "- [ ] b" }, "mmmc" },
        ScanRow { "DashesWithCarriageReturnOpenNothing", { "---\r", "a: 1\r", "---\r", "- [ ] b\r" }, "cccc" },
        ScanRow { "IndentedDashesOpenFrontmatter", { "  ---  ", "- [ ] a", "\t---", "- [ ] b" }, "mmmc" },
        ScanRow { "UnclosedFrontmatterMasksTheRest", { "---", "- [ ] a", "", "- [ ] b" }, "mmmm" },
        ScanRow { "BlankLinesInFrontmatterAreMasked", { "---", "", "k: v", "---", "" }, "mmmmc" },
        ScanRow { "FrontmatterNeverOpensLater", { "x", "", "---", "k: v", "---" }, "ccccc" },
        // Comments
        ScanRow { "InlineCommentMasksItsLine", { "- [ ] call Ann <!-- about the invoice -->", "- [ ] next" }, "mc" },
        ScanRow { "MultilineComment", { "<!-- notes", "- [ ] x", "-->", "- [ ] y" }, "mmmc" },
        ScanRow { "CommentClosedOnLaterLineWithTextAfter", { "a <!--", "b --> - [ ] c", "d" }, "mmc" },
        ScanRow { "SecondOpeningOnSameLineIgnored", { "<!-- a --> <!-- b", "- [ ] c" }, "mc" },
        ScanRow { "CommentOpenedInsideFenceHidesClosingFence",
            { fence3, "<!--", fence3, "-->", "- [ ] in fence", fence3, "- [ ] out" }, "mmmmmmc" },
        // Fences
        ScanRow {
            "TildeDoesNotCloseBacktickFence", { fence3, "- [ ] x", tilde3, "- [ ] y", fence3, "- [ ] z" }, "mmmmmc" },
        ScanRow {
            "IndentedFenceWithInfoStringOpensAndCloses", { "    ```js", "- [ ] x", "    ```js", "- [ ] y" }, "mmmc" },
        ScanRow { "LongerFenceRunCountsAsFence", { "~~~~", "- [ ] x", "~~~", "- [ ] y" }, "mmmc" },
        ScanRow { "TwoBackticksAreText", { "``", "- [ ] x" }, "cc" },
        ScanRow { "UnclosedFenceMasksTheRest", { "a", fence3, "- [ ] x", "", "- [ ] y" }, "cmmmm" },
        // Indented code
        ScanRow { "IndentedLineAfterTextIsCandidate", { "Some text", "    indented" }, "cc" },
        ScanRow { "IndentedCodeBlockAfterBlank", { "", "    code", "    more", "- [ ] after" }, "cmmc" },
        ScanRow { "IndentedCodeAtNoteStart", { "    code", "text" }, "mc" },
        ScanRow { "IndentedBulletIsNoCode", { "", "    - [ ] nested", "\t- [ ] nested", "\t* x", "    + y" }, "ccccc" },
        ScanRow { "TabIndentIsCode", { "", "\tcode" }, "cm" },
        ScanRow { "ThreeSpacesAreNoCode", { "", "   code" }, "cc" },
        ScanRow { "NoBreakSpaceStopsTheIndentWalk", { "", "\u00A0   code", "  \u00A0  code" }, "ccc" },
        ScanRow { "BulletWithoutSpaceIsCode", { "", "    -x" }, "cm" },
        ScanRow { "FenceKeepsLineBeforeItForIndentedCode", { "text", fence3, "x", fence3, "    after" }, "cmmmc" },
        ScanRow { "BlankBeforeFenceMakesIndentedLineCode", { "", fence3, fence3, "    after" }, "cmmm" },
        ScanRow { "WhitespaceOnlyLineIsABreak", { "text", " \t ", "    code" }, "ccm" },
        ScanRow { "EmptyText", {}, "c" }),
    [](const ::testing::TestParamInfo<ScanRow>& row) { return std::string(row.param.name); });

struct IndentRow {
    const char16_t* line;
    bool isCode;
};

TEST(IsIndentedCodeLine, WidthAndListItems)
{
    // Four spaces or a tab make code, unless a bullet and a plain space follow; "-" alone or with
    // a tab after it is no bullet here. A line of blanks only is not code, but a carriage return
    // counts as content. A no-break space is content too: in front it ends the indent at width 0,
    // after four spaces it is what makes the line code.
    const IndentRow rows[] = {
        { u"", false },
        { u"    ", false },
        { u"\t", false },
        { u"   x", false },
        { u"    x", true },
        { u"\tx", true },
        { u" \t x", true },
        { u"    - x", false },
        { u"    * x", false },
        { u"    + x", false },
        { u"    -", true },
        { u"    -\tx", true },
        { u"\u00A0    x", false },
        { u"    \u00A0x", true },
        { u"    \r", true },
    };
    for (const IndentRow& row : rows)
        EXPECT_EQ(isIndentedCodeLine(QString::fromUtf16(row.line)), row.isCode)
            << QString::fromUtf16(row.line).toStdString();
}

TEST(ScanMarkdownLines, StopsWhenTheVisitorSaysSo)
{
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << QStringLiteral("line %1").arg(i);
    QList<int> seen;
    scanMarkdownLines(lines.join(u'\n'), [&](int index, QStringView, bool) {
        seen << index;
        // Turns false at index 2, so that line is still delivered and the seven after it are not.
        return index < 2;
    });
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(seen, (QList<int> { 0, 1, 2 }));
}

TEST(ScanMarkdownLines, PassesLinesWithoutNewlineAndKeepsCarriageReturn)
{
    QStringList seen;
    scanMarkdownLines(u"a\r\nb\n\nc\n", [&](int, QStringView line, bool) {
        seen << line.toString();
        return true;
    });
    // The final newline yields one more, empty line.
    EXPECT_EQ(seen, (QStringList { "a\r", "b", "", "c", "" }));
}

} // namespace
