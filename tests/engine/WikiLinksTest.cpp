/*
 * Checks the way from a wiki link in a task's text to a Markdown link and back to its target. A
 * target is percent-encoded behind the x-zmb-wikilink scheme, and reading such a URL must give the
 * same target again. Text is rewritten by combining that URL with the shown text, whose Markdown
 * characters are escaped. The tables pair an input with its exact result.
 */
#include "engine/WikiLinks.h"

#include <gtest/gtest.h>

using namespace zembra;

namespace {
struct NormalizeRow {
    const char16_t* target;
    const char16_t* expected;
};
} // namespace

TEST(WikiLinks, NormalizedTargetKeepsFoldersAndCaseAndDropsHeadingAndExtension)
{
    // The heading has to go before the extension: in "Folder/My Note.MD#Tasks" the extension is at
    // the end only once "#Tasks" is cut off. The cut is made at the first "#", so "a#b#c" gives
    // "a", and the extension matches in either case.
    const std::vector<NormalizeRow> rows {
        { u"  Folder/My Note.MD#Tasks ", u"Folder/My Note" },
        { u"#Heading", u"" },
        { u"Note", u"Note" },
        { u"\tNote.md\u00A0", u"Note" }, // tab and no-break space (Zs) are trimmed
        { u"Note.md.md", u"Note.md" }, // only one extension goes
        { u"Notes.mdx", u"Notes.mdx" },
        { u"Note\n", u"Note\n" }, // line breaks are not trimmed
        { u"a#b#c", u"a" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(WikiLinks::normalizedTarget(QString::fromUtf16(row.target)), QString::fromUtf16(row.expected))
            << QString::fromUtf16(row.target).toStdString();
}

TEST(WikiLinks, TargetsArePercentEncodedOutsideLettersMarksAndNumbers)
{
    // The slash is encoded as well, so the whole target is one piece with no path structure of its
    // own.
    EXPECT_EQ(WikiLinks::linkURLString(QStringLiteral("Projects/Q3 plan")),
        QStringLiteral("x-zmb-wikilink:Projects%2FQ3%20plan"));
    EXPECT_EQ(WikiLinks::percentEncodedTarget(QStringLiteral("diagram.png")), QStringLiteral("diagram%2Epng"));
    // Letters and marks of any script stay; an emoji (a symbol) is encoded byte by byte.
    EXPECT_EQ(WikiLinks::percentEncodedTarget(QStringLiteral("Caf\u00E9 e\u0301 \u0416\u00B2_\U0001F600")),
        QStringLiteral("Caf\u00E9%20e\u0301%20\u0416\u00B2%5F%F0%9F%98%80"));
}

TEST(WikiLinks, TargetFromURLRoundTripsAndRejectsOtherURLs)
{
    // "a%2Fb" holds text that looks like an escape. Its percent sign must itself be encoded,
    // giving "a%252Fb", or decoding would turn it into "a/b". An unencoded "#" would be split off
    // by QUrl as a fragment.
    for (const QString& target : { QStringLiteral("Projects/Q3 plan"), QStringLiteral("Q&A + notes#Heading"),
             QStringLiteral("100% done?"), QStringLiteral("\u65E5\u8A18/\U0001F4DD idea"), QStringLiteral("a%2Fb") }) {
        const QUrl url(WikiLinks::linkURLString(target));
        ASSERT_TRUE(url.isValid()) << target.toStdString();
        const auto back = WikiLinks::targetFromURL(url);
        ASSERT_TRUE(back.has_value()) << target.toStdString();
        EXPECT_EQ(*back, target);
    }
    EXPECT_FALSE(WikiLinks::targetFromURL(QUrl(QStringLiteral("https://example.com/x"))));
    EXPECT_FALSE(WikiLinks::targetFromURL(QUrl(QStringLiteral("file:///tmp/x.md"))));
    // Escapes that are not UTF-8.
    EXPECT_FALSE(WikiLinks::targetFromURL(QUrl(QStringLiteral("x-zmb-wikilink:caf%E9"))));
}

namespace {
struct SourceRow {
    const char16_t* text;
    const char16_t* markdown;
};
} // namespace

TEST(WikiLinks, MarkdownSourceLinksOutsideCodeSpansAndEscapesShownText)
{
    // The part before "|" becomes the URL and the part after it the shown text; without "|" the
    // target serves as both, heading included. An embed loses its "!". Escaping applies to the
    // shown text only, so the emphasis around [[B]] stays Markdown.
    const std::vector<SourceRow> rows {
        { u"Call [[Bob|Bob and co.]] today", u"Call [Bob and co.](x-zmb-wikilink:Bob) today" },
        { u"![[diagram.png]]", u"[diagram.png](x-zmb-wikilink:diagram%2Epng)" },
        { u"See [[Note#Heading]]", u"See [Note#Heading](x-zmb-wikilink:Note%23Heading)" },
        { u"[[x|a*b_c[d]<e>`\\]]", u"[[x|a*b_c[d]<e>`\\]]" }, // brackets in the shown text: no link
        { u"[[x|a*b_c\\<e>]]", u"[a\\*b\\_c\\\\\\<e\\>](x-zmb-wikilink:x)" },
        { u"`[[Code]]` and [[Real]]", u"`[[Code]]` and [Real](x-zmb-wikilink:Real)" },
        { u"**bold** and _em_", u"**bold** and _em_" }, // no "[[": unchanged, Markdown kept
        { u"*a* [[B]] *c*", u"*a* [B](x-zmb-wikilink:B) *c*" },
        { u"[[A]][[B]]", u"[A](x-zmb-wikilink:A)[B](x-zmb-wikilink:B)" },
        { u"[[unclosed", u"[[unclosed" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(WikiLinks::markdownSource(QString::fromUtf16(row.text)), QString::fromUtf16(row.markdown))
            << QString::fromUtf16(row.text).toStdString();
}

TEST(WikiLinks, EscapedMarkdownEscapesExactlyEightCharacters)
{
    // The first eight characters of the input each gain a backslash; the remaining six, from "#"
    // on, stay as they are.
    EXPECT_EQ(WikiLinks::escapedMarkdown(QStringLiteral("\\`*_[]<>#!()~|")),
        QStringLiteral("\\\\\\`\\*\\_\\[\\]\\<\\>#!()~|"));
}
