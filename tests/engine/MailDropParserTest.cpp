/*
 * Follows a dropped mail message from its raw bytes to the Markdown task line made from it. The
 * header block is cut out under a size cap and read into a table with lower-case names; the
 * subject then has its encoded words decoded, its whitespace collapsed and its Markdown characters
 * escaped, while the Message-ID is cleaned and percent-encoded into a link. Tables check each of
 * these stages alone, then the whole path. The last test feeds the finished text to the task
 * parser and the note insertion, to show that a subject cannot hide the tasks below it.
 */
#include "engine/MailDropParser.h"

#include "engine/TaskInsertion.h"
#include "engine/TaskParser.h"

#include <QUrl>
#include <gtest/gtest.h>

// QString lives in the global namespace, so this overload must stand there too for GoogleTest to
// find it by argument-dependent lookup. Carriage returns and newlines are written as escapes,
// which keeps a failure message on one line and makes the two visible.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toUtf8().replace("\r", "\\r").replace("\n", "\\n").toStdString() << '"';
}

using namespace zembra;

namespace {

// U+FE0E after the envelope asks for its plain text form instead of the emoji. It is part of the
// expected text, so dropping it breaks the comparisons.
const QString kEnvelope = QStringLiteral(u"\u2709\uFE0E");

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

// --- Header block -------------------------------------------------------------------------------------------

struct HeaderRow {
    const char* name;
    QByteArray message;
    QHash<QString, QString> expected; // the whole table
};

void PrintTo(const HeaderRow& row, std::ostream* os)
{
    *os << row.name;
}

class ParseMailHeaders : public testing::TestWithParam<HeaderRow> { };

TEST_P(ParseMailHeaders, ReadsTheHeaderBlock)
{
    const HeaderRow& row = GetParam();
    const QHash<QString, QString> headers = MailDropParser::parseMailHeaders(row.message);
    EXPECT_EQ(headers, row.expected);
}

// A first line of digits only, as .emlx files have, is skipped; the same line further down is just
// a line without a colon. A continuation belongs to the line right above it, so "continued" after
// "Garbage" must not end up in the subject. A lone carriage return ends a line as well, and two in
// a row end the block, which is why "To" is missing from that row.
INSTANTIATE_TEST_SUITE_P(Rows, ParseMailHeaders,
    testing::Values(HeaderRow { "FoldedWithSpace", "Subject: Quarterly\r\n report\r\n\r\nbody: no",
                        { { "subject", "Quarterly report" } } },
        // Each continuation adds one space and its trimmed text; the first line's own spaces stay inside.
        HeaderRow { "FoldedWithTabOverLines", "Subject:  a \n\t b\n  \t c \nFrom: x\n",
            { { "subject", "a  b c" }, { "from", "x" } } },
        HeaderRow { "FirstOccurrenceWins", "Subject: One\nsubject: Two\nSUBJECT: Three\n", { { "subject", "One" } } },
        HeaderRow { "NameTrimmedAndLowerCased", "X-Mailer \t: Tool: 2\n", { { "x-mailer", "Tool: 2" } } },
        HeaderRow { "EmptyValueStored", "Subject:\nMessage-ID:   \n", { { "subject", "" }, { "message-id", "" } } },
        HeaderRow { "EmlxCountLine", "1234\nSubject: S\nMessage-ID: <a@b>\n\nbody",
            { { "subject", "S" }, { "message-id", "<a@b>" } } },
        HeaderRow { "DigitsOnlyLaterAreNoCountLine", "Subject: S\n1234\n", { { "subject", "S" } } },
        HeaderRow {
            "LoneCarriageReturns", "Subject: A\r\tB\rFrom: c\r\rTo: body", { { "subject", "A B" }, { "from", "c" } } },
        HeaderRow { "LineWithoutColonDropsItsContinuations", "Subject: A\nGarbage\n continued\nFrom: x\n",
            { { "subject", "A" }, { "from", "x" } } },
        HeaderRow { "ContinuationBeforeAnyHeaderIgnored", " stray\nSubject: A\n", { { "subject", "A" } } },
        HeaderRow { "BodyHeadersNotRead", "Subject: A\n\nMessage-ID: <x@y>\n", { { "subject", "A" } } },
        HeaderRow { "EmptyFirstLineEndsAtOnce", "\nSubject: A\n", {} },
        HeaderRow { "Latin1WhenNotUtf8", "Subject: Caf\xE9\n", { { "subject", u8("Café") } } },
        HeaderRow { "RawUtf8", "Subject: Caf\xC3\xA9\n", { { "subject", u8("Café") } } },
        // Only the header block is decoded: a body in another charset leaves UTF-8 headers alone.
        HeaderRow {
            "Latin1BodyKeepsUtf8Headers", "Subject: Caf\xC3\xA9\n\nd\xE9j\xE0 vu", { { "subject", u8("Café") } } }));

TEST(MailHeaderBlock, StopsAtTheFirstEmptyLineOrAtTheCap)
{
    // A reader may stop once the block is complete.
    EXPECT_FALSE(MailDropParser::headerBlockComplete("Subject: a\r\n"));
    // One line end only finishes the header line; the block needs an empty line after it.
    EXPECT_FALSE(MailDropParser::headerBlockComplete("Subject: a\r"));
    EXPECT_TRUE(MailDropParser::headerBlockComplete("Subject: a\r\n\r\nbody"));
    EXPECT_TRUE(MailDropParser::headerBlockComplete("Subject: a\n\n"));
    // Exactly the cap without an empty line still counts as unfinished. A reader needs one byte
    // more before it may stop.
    EXPECT_FALSE(MailDropParser::headerBlockComplete(QByteArray(MailDropParser::kMaxHeaderBytes, 'a')));
    EXPECT_TRUE(MailDropParser::headerBlockComplete(QByteArray(MailDropParser::kMaxHeaderBytes + 1, 'a')));
    // A block that ends right at the cap is whole; one byte more and its unfinished last line goes.
    QByteArray atCap = "A: 1\n";
    // Fills the second line so that the whole array is exactly kMaxHeaderBytes long.
    atCap.append(QByteArray(MailDropParser::kMaxHeaderBytes - atCap.size(), 'b'));
    EXPECT_EQ(MailDropParser::headerBlock(atCap), atCap);
    EXPECT_EQ(MailDropParser::headerBlock(atCap + "c"), QByteArray("A: 1\n"));
    // The block keeps the line end of its last header but not the empty line that closes it.
    EXPECT_EQ(MailDropParser::headerBlock("A: 1\r\nB: 2\r\n\r\nC: 3"), QByteArray("A: 1\r\nB: 2\r\n"));
    EXPECT_EQ(MailDropParser::headerBlock("A: 1\r\rC: 3"), QByteArray("A: 1\r"));
    EXPECT_EQ(MailDropParser::headerBlock("A: 1"), QByteArray("A: 1"));

    // A header block beyond the cap is cut at its last whole line: what lies past it is never read, and no
    // character is split.
    QByteArray huge = "Message-ID: <id@host>\nX-Pad: ";
    // X-Pad begins inside the cap and runs past it, so the cut falls in that line. The Message-ID
    // before it survives and the Subject after it is out of reach.
    huge.append(QByteArray(MailDropParser::kMaxHeaderBytes, 'a'));
    huge.append("\nSubject: late\n\n");
    const QByteArray block = MailDropParser::headerBlock(huge);
    EXPECT_LE(block.size(), MailDropParser::kMaxHeaderBytes);
    EXPECT_EQ(block, QByteArray("Message-ID: <id@host>\n"));
    const auto headers = MailDropParser::parseMailHeaders(huge);
    EXPECT_FALSE(headers.contains(QStringLiteral("subject")));
    // With the subject lost the title falls back to "Email", yet the task still links to its
    // message.
    EXPECT_EQ(MailDropParser::mailTaskText(huge), u8("Email ") + u'[' + kEnvelope + u8("](message://%3Cid@host%3E)"));

    QByteArray utf8Pad = "Subject: ";
    // Stops at most ten bytes short of the cap. The continuation added next therefore begins
    // inside the cap and ends beyond it, and the long first line stays whole.
    while (utf8Pad.size() < MailDropParser::kMaxHeaderBytes - 10)
        utf8Pad.append("\xC3\xA9");
    utf8Pad.append("\n X\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\n");
    const auto subject = MailDropParser::parseMailHeaders(utf8Pad).value(QStringLiteral("subject"));
    EXPECT_TRUE(subject.startsWith(u8("éé")));
    EXPECT_FALSE(subject.contains(u'X')); // the cut line is left out whole
}

// --- Message-ID and link ------------------------------------------------------------------------------------

struct IdRow {
    const char* value;
    // Empty when the header holds no usable identifier.
    std::optional<QString> identifier;
};

class CleanMessageID : public testing::TestWithParam<IdRow> { };

TEST_P(CleanMessageID, TakesTheTextInsideTheBrackets)
{
    EXPECT_EQ(MailDropParser::cleanMessageID(u8(GetParam().value)), GetParam().identifier) << GetParam().value;
}

// The first bracket pair wins, so "x <id@h> y <z>" gives "id@h", and blanks are trimmed inside it
// too. Without an opening bracket followed by a closing one, as in "<unclosed" or "> <", the
// trimmed value is taken whole. Nothing left after trimming means no identifier, not an empty one.
INSTANTIATE_TEST_SUITE_P(Rows, CleanMessageID,
    testing::Values(IdRow { "<abc.x.y>", QStringLiteral("abc.x.y") },
        IdRow { "  abc@host \t", QStringLiteral("abc@host") }, IdRow { "x <id@h> y <z>", QStringLiteral("id@h") },
        IdRow { "< a b >", QStringLiteral("a b") }, IdRow { "<unclosed", QStringLiteral("<unclosed") },
        IdRow { "> <", QStringLiteral("> <") }, IdRow { "<>", std::nullopt }, IdRow { "< \t>", std::nullopt },
        IdRow { "", std::nullopt }, IdRow { " \t ", std::nullopt }));

struct UrlRow {
    const char* identifier;
    const char* link;
};

class MessageURL : public testing::TestWithParam<UrlRow> { };

TEST_P(MessageURL, PercentEncodesAllButLettersMarksDigitsAndFourteenMarks)
{
    EXPECT_EQ(MailDropParser::messageURL(u8(GetParam().identifier)), u8(GetParam().link)) << GetParam().identifier;
}

// The identifier is cleaned first, so " <id@host>\r\n" does not get its brackets twice; one
// encoded pair, %3C and %3E, is then put around it. A space becomes %20 and a slash %2F. In the
// last row the literal is split before "b" because a hex escape takes in every hex digit that
// follows, and "\xA0b" would be read as a single escape.
INSTANTIATE_TEST_SUITE_P(Rows, MessageURL,
    testing::Values(UrlRow { "abc.x.y", "message://%3Cabc.x.y%3E" },
        UrlRow { "ab 12/cd", "message://%3Cab%2012%2Fcd%3E" }, UrlRow { " <id@host>\r\n", "message://%3Cid@host%3E" },
        UrlRow { "-._~@!$&*+,;=:", "message://%3C-._~@!$&*+,;=:%3E" },
        UrlRow { "a#b?c%d\"e'f(g)h/i", "message://%3Ca%23b%3Fc%25d%22e%27f%28g%29h%2Fi%3E" },
        // Letters, marks and digits of every script stay as they are.
        UrlRow { "Müller.Øst@例え.jp", "message://%3CMüller.Øst@例え.jp%3E" },
        UrlRow { "e\xCC\x81-\xD9\xA3-\xC2\xB2", "message://%3Ce\xCC\x81-\xD9\xA3-\xC2\xB2%3E" },
        // Symbols and punctuation outside ASCII are escaped byte by byte.
        UrlRow { "€ 😀", "message://%3C%E2%82%AC%20%F0%9F%98%80%3E" },
        UrlRow { "a\xC2\xA0"
                 "b",
            "message://%3Ca%C2%A0b%3E" }));

TEST(MessageURL, AnUnencodableIdentifierGoesInAsItIs)
{
    // A lone surrogate has no UTF-8 form and so no bytes to escape. The whole identifier then goes
    // in raw, even the space that would otherwise become %20.
    const QString broken = QStringLiteral("a ") + QChar(0xD800) + u'b';
    EXPECT_EQ(MailDropParser::messageURL(broken), QStringLiteral("message://%3C") + broken + QStringLiteral("%3E"));
}

// --- Encoded words ------------------------------------------------------------------------------------------

struct WordRow {
    const char* name;
    const char* value;
    const char* decoded;
};

void PrintTo(const WordRow& row, std::ostream* os)
{
    *os << row.name;
}

class DecodeEncodedWords : public testing::TestWithParam<WordRow> { };

TEST_P(DecodeEncodedWords, DecodesWordsAndKeepsTheRest)
{
    EXPECT_EQ(MailDropParser::decodeEncodedWords(u8(GetParam().value)), u8(GetParam().decoded));
}

// The euro sign is the bytes E2 82 AC. "4oI=" holds the first two and "rA==" the third, so
// decoding each word alone would lose the character. Whitespace between two words is dropped, but
// next to plain text it stays, as in "Re:  x". Around a broken word the side matters: the space
// after the broken "@@@@" word is kept, while the space between a decoded word and the broken
// "=ZZ" word goes.
INSTANTIATE_TEST_SUITE_P(Rows, DecodeEncodedWords,
    testing::Values(WordRow { "NoWords", "Plain  =?text ?= here", "Plain  =?text ?= here" },
        WordRow { "BWord", "=?UTF-8?B?w6lsw6h2ZQ==?=", "élève" },
        WordRow { "BWordWithoutPadding", "=?utf-8?b?w6k?=", "é" },
        WordRow { "BInLatin1", "=?ISO-8859-1?B?6Q==?=", "é" },
        WordRow { "QWordNextToPlainText", "=?utf-8?Q?Caf=C3=A9?= menu", "Café menu" },
        WordRow { "PlainTextBeforeAWord", "Re:  =?utf-8?q?x?=", "Re:  x" },
        WordRow { "QUnderscoreAndLatin1", "=?iso-8859-1?q?a_b=E9?=", "a bé" },
        // Adjacent words in one charset decode together: a character split across them comes out whole.
        WordRow { "SameCharsetJoinsSplitCharacterB", "=?utf-8?B?4oI=?= =?UTF-8?B?rA==?=", "€" },
        WordRow { "SameCharsetJoinsSplitCharacterQ", "=?utf-8?Q?=E2=82?=\r\n\t=?utf-8?Q?=AC?=!", "€!" },
        WordRow { "SpaceBetweenWordsOfOtherCharsetsDropped", "=?utf-8?Q?a?= =?iso-8859-1?Q?b=E9?=", "abé" },
        WordRow { "TextBetweenWordsKept", "=?utf-8?Q?a?= - =?utf-8?Q?b?=", "a - b" },
        WordRow { "LanguageSuffixIgnored", "=?utf-8*en?Q?hi?=", "hi" },
        WordRow { "NoCharsetPartMeansUtf8", "=?*?Q?=C3=A9?=", "é" },
        WordRow { "UnknownCharsetFallsBackToUtf8", "=?x-nothing?Q?=C3=A9?=", "é" },
        // Broken words stay as written; the words around them are still decoded.
        WordRow { "BrokenBase64Kept", "=?utf-8?B?@@@@?= =?utf-8?Q?ok?=", "=?utf-8?B?@@@@?= ok" },
        WordRow { "BadPaddingKept", "=?utf-8?B?QQ=A?=", "=?utf-8?B?QQ=A?=" },
        WordRow { "CutEscapeKept", "=?utf-8?Q?abc=4?= x", "=?utf-8?Q?abc=4?= x" },
        WordRow { "BadHexKept", "=?utf-8?Q?=C3=A9?= =?utf-8?Q?=ZZ?=", "é=?utf-8?Q?=ZZ?=" }));

struct QRow {
    const char* text;
    std::optional<QByteArray> bytes;
};

class DecodeQEncoding : public testing::TestWithParam<QRow> { };

TEST_P(DecodeQEncoding, ReadsEscapesAndUnderscores)
{
    EXPECT_EQ(MailDropParser::decodeQEncoding(u8(GetParam().text)), GetParam().bytes) << GetParam().text;
}

// An empty text is valid and gives empty bytes, which differs from the missing value of a
// malformed escape. The explicit length 4 keeps the final zero byte, where a plain C string would
// end. "=+F" must fail although many number parsers accept a sign: both places have to be hex
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, DecodeQEncoding,
    testing::Values(QRow { "", QByteArray() }, QRow { "a_b", QByteArray("a b") },
        QRow { "=41=4a=4A=00", QByteArray("AJJ\0", 4) }, QRow { "ü", QByteArray("\xC3\xBC") },
        QRow { "=4", std::nullopt }, QRow { "ab=", std::nullopt }, QRow { "=G1", std::nullopt },
        QRow { "=+F", std::nullopt }));

struct CharsetRow {
    QByteArray bytes;
    const char* charset;
    const char* text;
};

class DecodeWordBytes : public testing::TestWithParam<CharsetRow> { };

TEST_P(DecodeWordBytes, UsesTheNamedCharsetThenUtf8ThenLatin1)
{
    const CharsetRow& row = GetParam();
    EXPECT_EQ(MailDropParser::decodeWordBytes(row.bytes, u8(row.charset)), u8(row.text)) << row.charset;
}

// The same character arrives through different bytes, which shows that the charset name is really
// used: 80 is the euro sign only in windows-1252. For "caf\xE9" under an unknown name, UTF-8 is
// tried first and fails on the lone E9, so Latin 1 reads it as "é". A charset name with a
// non-ASCII letter counts as unknown.
INSTANTIATE_TEST_SUITE_P(Rows, DecodeWordBytes,
    testing::Values(CharsetRow { "\xE9", "iso-8859-1", "é" }, CharsetRow { "\xB1", "ISO-8859-2", "ą" },
        CharsetRow { "\xC0\xE1", "windows-1251", "Аб" }, CharsetRow { "\x80", "windows-1252", "€" },
        CharsetRow { "\x82\xA0", "Shift_JIS", "あ" }, CharsetRow { "\x1B$B$\"\x1B(B", "ISO-2022-JP", "あ" },
        CharsetRow { "\xC3\xA9", "UTF-8", "é" }, CharsetRow { "", "utf-8", "" },
        // Unknown names fall back to UTF-8, then ISO Latin 1.
        CharsetRow { "caf\xC3\xA9", "x-unknown", "café" }, CharsetRow { "caf\xE9", "x-unknown", "café" },
        CharsetRow { "caf\xC3\xA9", "ütf-8", "café" },
        // Bytes a known charset does not define fall back the same way.
        CharsetRow { "\xE9", "us-ascii", "é" }, CharsetRow { "\xFF", "utf-8", "ÿ" }));

// --- Task text ----------------------------------------------------------------------------------------------

QString taskText(const char* title, const char* link)
{
    // Only joins the parts, so callers pass the title already escaped and the link already
    // encoded: "S" and "message:x" give "S", a space and the envelope linked to message:x.
    return u8(title) + QStringLiteral(" [") + kEnvelope + QStringLiteral("](") + u8(link) + u')';
}

struct MessageRow {
    const char* name;
    QByteArray message;
    // Empty when no task can be made, which is the case for a message without a usable Message-ID.
    // A missing subject is no such case.
    std::optional<QString> text;
};

void PrintTo(const MessageRow& row, std::ostream* os)
{
    *os << row.name;
}

class MailTaskText : public testing::TestWithParam<MessageRow> { };

TEST_P(MailTaskText, EscapedSubjectAndMessageLink)
{
    EXPECT_EQ(MailDropParser::mailTaskText(GetParam().message), GetParam().text);
}

// Whitespace is collapsed after the encoded words are decoded, so "a=0A=0A=09b" becomes "a b" and
// an encoded line break cannot split the task line. The exclamation mark needs its own backslash:
// escaping only the bracket would give "\<!--", which still contains a comment opener. A
// Message-ID in the body does not count.
INSTANTIATE_TEST_SUITE_P(Rows, MailTaskText,
    testing::Values(
        MessageRow { "SubjectWithBracketsAndSpacedId", "Subject: Q3 [final] review\r\nMessage-ID: <ab 12/cd>\r\n\r\n",
            taskText("Q3 \\[final\\] review", "message://%3Cab%2012%2Fcd%3E") },
        MessageRow { "AngleBracketsEscaped", "Subject: [urgent] <pay>\nMessage-Id: <abc.x.y>\n",
            taskText("\\[urgent\\] \\<pay\\>", "message://%3Cabc.x.y%3E") },
        MessageRow { "BackslashEscaped", "Subject: a\\b\nMessage-ID: <i>\n", taskText("a\\\\b", "message://%3Ci%3E") },
        MessageRow {
            "IdWithoutBrackets", "Message-ID:  plain@id \nSubject: S\n", taskText("S", "message://%3Cplain@id%3E") },
        MessageRow { "NoSubject", "Message-ID: <i>\n", taskText("Email", "message://%3Ci%3E") },
        MessageRow { "BlankSubject", "Subject:   \nMessage-ID: <i>\n", taskText("Email", "message://%3Ci%3E") },
        MessageRow { "WhitespaceCollapsed", "Subject: =?utf-8?Q?a=0A=0A=09b?=   c\nMessage-ID: <i>\n",
            taskText("a b c", "message://%3Ci%3E") },
        MessageRow { "EncodedSubject", "Subject: =?utf-8?Q?Caf=C3=A9?= menu\nMessage-ID: <i>\n",
            taskText("Café menu", "message://%3Ci%3E") },
        MessageRow { "EmlxFile", "312\nSubject: From emlx\nMessage-ID: <e@x>\n\nbody\n",
            taskText("From emlx", "message://%3Ce@x%3E") },
        // A comment opener from a subject is escaped twice over, so no "<!--" is left in the text.
        MessageRow { "CommentOpener", "Subject: <!-- hidden\nMessage-ID: <i>\n",
            taskText("\\<\\!-- hidden", "message://%3Ci%3E") },
        MessageRow { "ClosedComment", "Subject: =?utf-8?Q?<!--_x_-->_y?=\nMessage-ID: <i>\n",
            taskText("\\<\\!-- x --\\> y", "message://%3Ci%3E") },
        MessageRow { "NoMessageId", "Subject: S\n\nMessage-ID: <in body>\n", std::nullopt },
        MessageRow { "EmptyMessageId", "Subject: S\nMessage-ID: <>\n", std::nullopt },
        MessageRow { "BlankMessageId", "Subject: S\nMessage-ID:  \n", std::nullopt },
        MessageRow { "Nothing", "", std::nullopt }));

TEST(MailLinkText, TitleCollapsedOrEmail)
{
    const QString link = QStringLiteral("message:x");
    const auto text = [&](std::optional<QString> title) { return MailDropParser::mailLinkText(title, link); };
    EXPECT_EQ(text(std::nullopt), taskText("Email", "message:x"));
    EXPECT_EQ(text(QStringLiteral(" \t\n")), taskText("Email", "message:x"));
    // The text holds U+2028, a line separator, and U+00A0, a no-break space; both collapse like
    // ordinary blanks. The literal is split before "c" because that letter is a hex digit and
    // would join the escape.
    EXPECT_EQ(text(u8(" a\r\n\tb\xE2\x80\xA8"
                      "c\xC2\xA0 d ")),
        taskText("a b c d", "message:x"));
    EXPECT_EQ(text(QStringLiteral("Invoice")), taskText("Invoice", "message:x"));
}

// A dropped message whose subject opens an HTML comment: as a note line, neither the dropped task nor the task
// after it is hidden from the scanner.
TEST(MailTaskText, CommentOpenerInSubjectHidesNoTask)
{
    for (const char* subject : { "<!-- secret", "Re: <!--<!-- two", "a --> b <!-- c", "<!-- x -->" }) {
        SCOPED_TRACE(subject);
        const QByteArray message = QByteArray("Subject: ") + subject + "\r\nMessage-ID: <m@x>\r\n\r\n";
        const std::optional<QString> text = MailDropParser::mailTaskText(message);
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->contains(QStringLiteral("<!--")));

        const QString note = QStringLiteral("# Inbox\n- [ ] ") + *text + QStringLiteral("\n- [ ] After\n\nLast line\n");
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/vault/Inbox.md"));
        const QList<TaskItem> tasks = TaskParser::parse(note, url);
        // If the subject opened a comment, the scanner would mask the lines from there on and
        // fewer than two tasks would come back. The assertion also guards the indexing below.
        ASSERT_EQ(tasks.size(), 2);
        EXPECT_TRUE(tasks[0].text.contains(QStringLiteral("\\<\\!--")));
        EXPECT_EQ(tasks[1].text, QStringLiteral("After"));

        // The same through the quick-add insertion, above a task already in the note.
        const auto inserted
            = TaskWriter::insertTask(QStringLiteral("# Inbox\n- [ ] Before\n"), *text, QStringLiteral("Inbox"), true);
        ASSERT_TRUE(inserted);
        const QList<TaskItem> after = TaskParser::parse(inserted->text, url);
        // The old task coming second shows that the new line went in above it and left it visible.
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(after[1].text, QStringLiteral("Before"));
    }
}

} // namespace
