/*
 * Checks text handling that depends on Unicode: counting and cutting by grapheme cluster,
 * whitespace, line splitting, NFC comparison and views over differently encoded input. Two
 * parameterised suites run one body over rows of strings; the rest are plain tests. The cutting
 * suite ties two functions together, taking the boundary list as the reference for where a cut
 * must end. Offsets and sizes are in UTF-16 code units while counts are in clusters, and many rows
 * are chosen so that the two differ.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace zembra;

struct GraphemeRow {
    // Ends at its first zero unit, because QString::fromUtf16 is given no length.
    const char16_t* text;
    qsizetype count;
};

class GraphemeCount : public ::testing::TestWithParam<GraphemeRow> { };

TEST_P(GraphemeCount, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(text::graphemeCount(QString::fromUtf16(GetParam().text)), GetParam().count);
}

// The family emoji is three surrogate pairs and two joiners, 8 code units but one cluster. CR LF
// is a single cluster, so "a\r\nb" counts 3, and two regional indicators form one flag, which with
// "!" makes 2.
INSTANTIATE_TEST_SUITE_P(Rows, GraphemeCount,
    ::testing::Values(GraphemeRow { u"", 0 }, GraphemeRow { u"abc", 3 }, GraphemeRow { u"e\u0301", 1 },
        GraphemeRow { u"\U0001F4C5 2024", 6 }, GraphemeRow { u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1 },
        GraphemeRow { u"a\r\nb", 3 }, GraphemeRow { u"\U0001F1E9\U0001F1EA!", 2 }));

TEST(Text, LeftGraphemesNeverSplitsACluster)
{
    const QString s = QStringLiteral("\U0001F4C5x");
    EXPECT_EQ(text::leftGraphemes(s, 1).toString(), QStringLiteral("\U0001F4C5"));
    // Asking for more clusters than there are gives the whole string.
    EXPECT_EQ(text::leftGraphemes(s, 5).toString(), s);
    EXPECT_EQ(text::leftGraphemes(QStringLiteral("abc"), 2).toString(), QStringLiteral("ab"));
}

// No boundary falls between the two halves of a surrogate pair, whatever script follows the emoji, so no cut
// ends in half a character.
class GraphemeCut : public ::testing::TestWithParam<const char16_t*> { };

TEST_P(GraphemeCut, NeverSplitsASurrogatePair)
{
    const QString s = QString::fromUtf16(GetParam());
    const QList<qsizetype> b = text::graphemeBoundaries(s);
    // Even one cluster has a start and an end boundary. The check is fatal because first() and
    // last() need a non-empty list.
    ASSERT_GE(b.size(), 2);
    EXPECT_EQ(b.first(), 0);
    EXPECT_EQ(b.last(), s.size());
    for (qsizetype i = 1; i < b.size(); ++i) {
        EXPECT_LT(b[i - 1], b[i]);
        if (b[i] < s.size()) {
            EXPECT_FALSE(s[b[i]].isLowSurrogate()) << "boundary inside a pair at " << b[i];
        }
    }
    // With n clusters the list holds n + 1 boundaries, so the last count asks for one cluster too
    // many and the cut must stop at the end of the text.
    for (qsizetype count = 0; count <= b.size(); ++count) {
        const QStringView cut = text::leftGraphemes(s, count);
        EXPECT_EQ(cut.size(), b[std::min(count, b.size() - 1)]);
        if (!cut.isEmpty()) {
            EXPECT_FALSE(cut.back().isHighSurrogate()) << "cut of " << count << " ends in half a pair";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, GraphemeCut,
    ::testing::Values(u"\U0001F642\u0928", u"- [\U0001F642] \u0928", u"\U0001F642\u0E2A\u0E27\u0E31",
        u"\U0001F642\u179F\u17BD", u"\U0001F642\u0C95\u0CA8\u0CCD", u"\U0001F642\u0D2E\u0D32\u0D02",
        u"\U0001F44D\U0001F3FD\u0928", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u0928", u"e\u0301\U0001F642\u0301",
        u"\U0001F642"));

TEST(Text, LeftGraphemesOfEmojiBeforeDevanagari)
{
    EXPECT_EQ(text::leftGraphemes(u"\U0001F642\u0928", 1).toString(), QStringLiteral("\U0001F642"));
    // The emoji fills units 3 and 4, so 4 is absent from the list; the final 8 is the length.
    EXPECT_EQ(text::graphemeBoundaries(u"- [\U0001F642] \u0928"), (QList<qsizetype> { 0, 1, 2, 3, 5, 6, 7, 8 }));
}

TEST(Text, WhitespaceIsTabAndSpaceSeparatorsOnly)
{
    EXPECT_TRUE(text::isWhitespace(QChar(u'\t')));
    EXPECT_TRUE(text::isWhitespace(QChar(u'\u00A0')));
    EXPECT_TRUE(text::isWhitespace(QChar(u'\u3000')));
    EXPECT_FALSE(text::isWhitespace(QChar(u'\r')));
    EXPECT_FALSE(text::isWhitespace(QChar(u'\n')));
    // The carriage return is not whitespace, so it also shields the space before it from trimming.
    EXPECT_EQ(text::trimmed(u"\t\u00A0 a b \r").toString(), QStringLiteral("a b \r"));
    EXPECT_TRUE(text::isBlank(u" \t\u2003"));
    EXPECT_FALSE(text::isBlank(u" \r"));
    // Only spaces are trimmed here, and the outer tabs keep them from being reached.
    EXPECT_EQ(text::trimmedSpaces(u"\t a \t").toString(), QStringLiteral("\t a \t"));
    EXPECT_EQ(text::trimmedSpacesAndTabs(u"\t a \t").toString(), QStringLiteral("a"));
}

TEST(Text, SplitsLinesAtLineFeedOnly)
{
    // Four line feeds give five entries: the one at the very end still opens a last, empty line.
    const auto lines = text::splitLinesCopy(QStringLiteral("a\r\nb\n\nc\n"));
    EXPECT_EQ(
        lines, (QStringList { QStringLiteral("a\r"), QStringLiteral("b"), QString(), QStringLiteral("c"), QString() }));
    EXPECT_EQ(text::splitLinesCopy(QString()), QStringList { QString() });
    EXPECT_EQ(text::withoutTrailingCR(u"x\r").toString(), QStringLiteral("x"));
}

TEST(Text, NfcComparison)
{
    EXPECT_TRUE(text::nfcEqual(u"caf\u00E9", u"cafe\u0301"));
    EXPECT_FALSE(text::nfcEqual(u"cafe", u"caf\u00E9"));
}

// A UTF-16 view is handed back as it is; UTF-8 and Latin-1 are decoded into the one buffer, which a longer text
// grows and a shorter one reuses without leaving the longer text's tail in the view.
TEST(Text, Utf16ViewReadsEveryFormIntoOneBuffer)
{
    const QString wide = QStringLiteral("caf\u00e9 \U0001F600");
    QString buffer;
    const QStringView same = text::utf16View(QStringView(wide), buffer);
    EXPECT_EQ(same.data(), wide.data());
    EXPECT_TRUE(buffer.isEmpty());

    const QByteArray utf8 = wide.toUtf8();
    EXPECT_EQ(text::utf16View(QUtf8StringView(utf8), buffer), wide);
    // Taken after the longest text, 7 units, so the shorter ones that follow must fit into this
    // same allocation.
    const QChar* storage = buffer.constData();
    EXPECT_EQ(text::utf16View(QUtf8StringView("\xe6\x97\xa5"), buffer), QStringLiteral("\u65e5"));
    EXPECT_EQ(text::utf16View(QLatin1StringView("\xff"
                                                "b"),
                  buffer),
        QStringLiteral("\u00ffb"));
    EXPECT_EQ(buffer.constData(), storage);
    EXPECT_EQ(text::utf16View(QUtf8StringView(""), buffer), QString());
    // Bytes read as QString::fromUtf8 reads them: a leading byte order mark goes, bad bytes become U+FFFD.
    for (const QByteArray& bytes : { QByteArray("\xef\xbb\xbfmark"), QByteArray("bad \xff\xc3 end") })
        EXPECT_EQ(text::utf16View(QUtf8StringView(bytes), buffer), QString::fromUtf8(bytes));
}
