// Text from every way in meets one rule: control characters other than the tab become spaces before they can
// reach a note, and the lines a note already holds are left as they are.
#include "engine/CaptureText.h"
#include "engine/MailDropParser.h"
#include "engine/TaskLine.h"
#include "engine/TaskWriter.h"
#include "state/NoteEditor.h"
#include "system/CreateTaskIntent.h"
#include "system/ListEntity.h"

#include <QRegularExpression>
#include <functional>

#include <gtest/gtest.h>

// Readable failure output.
static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace zembra;

namespace {

// Builds a message of headers only; the blank line ends them. The subject goes in as raw bytes, so
// control characters reach the parser just as a sender could place them. The fixed Message-ID
// keeps the link in the result constant.
QByteArray mailWithSubject(const QByteArray& subject)
{
    return QByteArrayLiteral("Message-ID: <m1@example.org>\r\nSubject: ") + subject + QByteArrayLiteral("\r\n\r\n");
}

// The link that mailTaskText puts after the subject, with its leading space. The angle brackets of
// the Message-ID appear percent-encoded as %3C and %3E. The mail entries below remove it so that
// only the text is compared.
const QString kLink = QStringLiteral(" [\u2709\uFE0E](message://%3Cm1@example.org%3E)");

// One route by which outside text can reach a note, reduced to a function from the raw text to the
// text written. A new route added to the list is checked against every row without further code.
struct WayIn {
    const char* name;
    std::function<QString(const QString&)> taskText; // the text after "- [ ] " of the line the way writes
    bool oneWord = false; // a tag: its words are joined with "-"
};

const QList<WayIn>& waysIn()
{
    static const QList<WayIn> ways {
        { "quick add, paste, composer, drops",
            [](const QString& text) {
                const QString note = NoteEditor::insertedContent(QStringLiteral("# Inbox\n"), { text }, std::nullopt);
                return lineBodyText(note.split(u'\n').value(1));
            } },
        { "command and bus: add",
            [](const QString& text) {
                return CreateTaskIntent::composeLine(text, std::nullopt, std::nullopt, {}, QDate(2024, 5, 3));
            } },
        { "command and bus: a tag",
            [](const QString& text) {
                // The title "x" is followed by " #", so dropping three characters leaves the tag
                // alone: "x #Call-Ann" gives "Call-Ann".
                return CreateTaskIntent::composeLine(
                    QStringLiteral("x"), std::nullopt, std::nullopt, { text }, QDate(2024, 5, 3))
                    .mid(3);
            },
            true },
        { "service text", [](const QString& text) { return taskTitleFromServiceText(text).value_or(QString()); } },
        { "mail subject",
            [](const QString& text) {
                return MailDropParser::mailTaskText(mailWithSubject(text.toUtf8())).value_or(QString()).remove(kLink);
            } },
        { "mail subject in an encoded word",
            [](const QString& text) {
                // Base64 hides the control characters until the subject is decoded, so cleaning
                // only the raw header would miss them.
                return MailDropParser::mailTaskText(mailWithSubject("=?utf-8?B?" + text.toUtf8().toBase64() + "?="))
                    .value_or(QString())
                    .remove(kLink);
            } },
        { "text edit",
            [](const QString& text) {
                const QString note = QStringLiteral("- [ ] old\n");
                const auto edited = TaskWriter::setText(note, *TaskWriter::TaskAnchor::at(note, 0), text);
                // A refused edit yields a text that no row expects, so it shows up as a mismatch.
                return edited ? lineBodyText(edited->split(u'\n').value(0)) : QStringLiteral("(refused)");
            } },
    };
    return ways;
}

struct Row {
    const char* name;
    QString text;
    QString written;
};

// GoogleTest finds this through the namespace of Row and prints the row's name instead of its
// bytes.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The parameterised tests register as "Rows/IncomingText", so the plain TEST cases further down
// can use the same suite name without sharing this fixture.
class IncomingText : public ::testing::TestWithParam<Row> { };

TEST_P(IncomingText, ControlCharactersBecomeSpacesOnEveryWayIn)
{
    for (const WayIn& way : waysIn()) {
        // One test walks through all the ways, so the trace is what tells which of them failed.
        SCOPED_TRACE(way.name);
        const QString written = way.taskText(GetParam().text);
        // The expected text is copied first because replace changes the string in place. For a tag
        // "Call Ann Bo" becomes "Call-Ann-Bo".
        EXPECT_EQ(written, way.oneWord ? QString(GetParam().written).replace(u' ', u'-') : GetParam().written);
        // A second check that does not depend on the row's expected text. It works on UTF-16
        // units, so the halves of an emoji pass. U+2028 lies outside the refused range and is
        // caught by the comparison above alone.
        for (const QChar c : written)
            EXPECT_TRUE(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F)) << int(c.unicode());
    }
}

// The literals are split after an escape such as \x1b because a hex escape takes in every hex
// digit that follows, and the "A" of "Ann" is one. Each control character becomes one space:
// "Call", ESC, "0;t", BEL, "Ann" gives "Call 0;t Ann".
INSTANTIATE_TEST_SUITE_P(Rows, IncomingText,
    ::testing::Values(Row { "escape",
                          QStringLiteral("Call\x1b"
                                         "Ann"),
                          QStringLiteral("Call Ann") },
        Row { "terminal title",
            QStringLiteral("Call\x1b"
                           "0;t\x07"
                           "Ann"),
            QStringLiteral("Call 0;t Ann") },
        Row { "bell",
            QStringLiteral("Call\x07"
                           "Ann"),
            QStringLiteral("Call Ann") },
        Row { "NUL", QStringLiteral("Call") + QChar(0) + QStringLiteral("Ann"), QStringLiteral("Call Ann") },
        Row { "next line U+0085",
            QStringLiteral("Call\u0085"
                           "Ann"),
            QStringLiteral("Call Ann") },
        Row { "line separator U+2028",
            QStringLiteral("Call\u2028"
                           "Ann"),
            QStringLiteral("Call Ann") },
        Row { "C1 CSI and DEL",
            QStringLiteral("Call\u009B"
                           "Ann\x7f"
                           "Bo"),
            QStringLiteral("Call Ann Bo") },
        Row { "text beyond ASCII stays", QStringLiteral("Caf\u00E9 \U0001F642 \u0928"),
            QStringLiteral("Caf\u00E9 \U0001F642 \u0928") }),
    [](const ::testing::TestParamInfo<Row>& row) {
        // GoogleTest does not accept spaces or "+" in a name, so "next line U+0085" becomes
        // "nextlineU0085". The names must still differ after this.
        QString name = QString::fromLatin1(row.param.name);
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        return name.toStdString();
    });

TEST(IncomingText, TheRuleItself)
{
    EXPECT_EQ(withoutControlCharacters(u"a\tb\x1b"
                                       "c"),
        QStringLiteral("a\tb c"));
    // One space for each character: runs are not collapsed and the length stays the same.
    EXPECT_EQ(withoutControlCharacters(QString(3, QChar(0))), QStringLiteral("   "));
    // A "\r\n" pair counts as one break and gives one space, while ESC and BEL give one each,
    // hence the two spaces before "c".
    EXPECT_EQ(incomingLineText(u"a\r\nb\x1b\x07"
                               "c"),
        QStringLiteral("a b  c"));
    // Stricter than the rule for text: in a note's name the tab counts as well, and so do the line
    // separators.
    for (const char16_t* name : { u"a\x1b"
                                  "b.md",
             u"a\nb.md", u"a\tb.md",
             u"a\u2028"
             "b.md",
             u"a\u0085"
             "b.md" })
        EXPECT_TRUE(holdsControlCharacter(name)) << QString::fromUtf16(name).toStdString();
    EXPECT_FALSE(holdsControlCharacter(u"Projects/Caf\u00E9 \U0001F642.md"));
}

// A subject of encoded NUL bytes leaves nothing, so the task is named "Email".
TEST(IncomingText, AnEncodedSubjectOfNulBytes)
{
    // Four base64 characters carry three bytes, so three NULs come out as three spaces.
    EXPECT_EQ(MailDropParser::decodeEncodedWords(QStringLiteral("=?utf-8?B?AAAA?=")), QStringLiteral("   "));
    EXPECT_EQ(MailDropParser::mailTaskText(mailWithSubject("=?utf-8?B?AAAA?=")), QStringLiteral("Email") + kLink);
    // The two decoded bytes and the spaces around them would make a run of four, yet the task has
    // a single space: the mail text is collapsed after it is decoded.
    EXPECT_EQ(MailDropParser::mailTaskText(mailWithSubject("a =?utf-8?Q?=1B=07?= b")), QStringLiteral("a b") + kLink);
}

// A new line is cleaned; the line the note already holds keeps its bytes.
TEST(IncomingText, ExistingLinesAreNotRewritten)
{
    const QString existing = QStringLiteral("- [ ] old\x1b"
                                            "line\n");
    const QString note = NoteEditor::insertedContent(existing,
        { QStringLiteral("new\x1b"
                         "line") },
        std::nullopt);
    EXPECT_EQ(note, existing + QStringLiteral("- [ ] new line\n"));
}

// A note name with a control character is refused without opening anything and without repeating the name.
TEST(IncomingText, ANoteNameWithAControlCharacterIsNoList)
{
    const QUrl vault = QUrl::fromLocalFile(QStringLiteral("/tmp"));
    EXPECT_FALSE(isValidListPath(vault,
        QStringLiteral("a\x1b"
                       "b.md")));
    EXPECT_FALSE(isValidListPath(vault, QStringLiteral("a\nb.md")));
    // Other refused names are quoted in the reason; this sentence is fixed, so the control
    // character cannot reach a terminal or a dialog through the message.
    EXPECT_EQ(CreateTaskIntent::notAListReason(QStringLiteral("a\x1b"
                                                              "b.md")),
        QStringLiteral("a note name cannot hold control characters or line breaks"));
}

} // namespace
