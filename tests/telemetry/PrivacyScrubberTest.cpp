/*
 * Pins down what PrivacyScrubber masks in plain text, nested JSON and variant values, event
 * properties and folders registered as private. A parameterised table feeds strings through scrub
 * and compares the whole result, so the text around a match is checked as well as the match. The
 * later tests call scrubValue, scrubProperties and setPrivateFolders directly, without the table's
 * folders. Home and private folders are set through static calls and outlast a single test, so a
 * test that sets them has to reset them before the next one runs.
 */
#include "telemetry/PrivacyScrubber.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// One case of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct ScrubRow {
    const char* name;
    QString input;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ScrubRow; without it a failing row would be printed as raw bytes.
void PrintTo(const ScrubRow& row, std::ostream* os)
{
    *os << row.name;
}

// The home folder and the private folders are fixed for every row.
class ScrubTable : public ::testing::TestWithParam<ScrubRow> {
protected:
    void SetUp() override
    {
        // A home outside /home, so the ActualHome row can match only through this setting and not
        // through the general form of a home path.
        PrivacyScrubber::testing::setHomeFolder(QStringLiteral("/srv/people/carol"));
        // Registered with a trailing slash, while the PrivateFolderItself row names the folder
        // without one and must still match.
        PrivacyScrubber::setPrivateFolders({ QStringLiteral("/mnt/vaults/Work Notes/") });
    }
    void TearDown() override
    {
        // Both settings are shared by the whole test process; left in place, they would change
        // what tests that run afterwards see masked.
        PrivacyScrubber::testing::setHomeFolder({});
        PrivacyScrubber::setPrivateFolders({});
    }
};

TEST_P(ScrubTable, MasksPersonalData)
{
    // One call handles the full text, so a row such as Mixed also shows that the different kinds
    // of masking leave each other's placeholders alone.
    EXPECT_EQ(PrivacyScrubber::scrub(GetParam().input), GetParam().expected);
}

const ScrubRow kRows[] = {
    // The user name after "/Users/" where no whole home path starts (glued to a word on its left).
    { "UsersNameOnly", "dir=a/Users/alice/Library/Logs", "dir=a/Users/<redacted>/Library/Logs" },
    { "UsersNameStopsAtQuote", "'a/Users/bob' and \"a/Users/eve\"", "'a/Users/<redacted>' and \"a/Users/<redacted>\"" },
    { "UsersNameStopsAtBackslash", "a/Users/bob\\x", "a/Users/<redacted>\\x" },
    // A whole home path becomes a placeholder, /Users/<name> included.
    { "UsersWholePath", "at /Users/alice/Documents/Plan.md", "at <redacted-path>.md" },
    { "LinuxHome", "/home/alice/Notes/Work plan.md", "<redacted-path>.md" },
    { "HomeAloneIsMasked", "cd /home/alice", "cd <redacted-path>" },
    { "QuotedPathWithSpacesAndError", "Cannot open \"/home/alice/My Notes/todo list.md\": Permission denied",
        "Cannot open \"<redacted-path>.md\": Permission denied" },
    { "PathEndsAtColonSpace", "/home/alice/a b/c.txt: No such file", "<redacted-path>.txt: No such file" },
    { "PathEndsAtApostrophe", "file '/home/alice/x y.md' gone", "file '<redacted-path>.md' gone" },
    { "PathEndsAtLineBreak", "at /home/alice/a.md\nnext /usr/lib/x.so", "at <redacted-path>.md\nnext /usr/lib/x.so" },
    { "ExtensionOfTheNameNotOfTheSentence", "at /home/alice/Inbox.md for bob@example.com", "at <redacted-path>.md" },
    { "ExtensionBeforeColonInTheSentence", "at /home/alice/a b/c.txt now: gone", "at <redacted-path>.txt: gone" },
    { "DotAfterSpaceIsNoExtension", "/home/alice/notes .hidden", "<redacted-path>" },
    { "PathRunsToTheEnd", "failed for /home/alice/Journal/2024 notes, retrying", "failed for <redacted-path>" },
    { "VarHome", "/var/home/bob/x.txt", "<redacted-path>.txt" },
    { "Root", "/root/.config/zembra/prefs.json", "<redacted-path>.json" },
    { "RootAlone", "HOME=/root", "HOME=<redacted-path>" },
    { "RootfsIsNotRoot", "/rootfs/etc", "/rootfs/etc" },
    { "HomeInsideAnotherPathIsNotAHome", "/mnt/data/home/alice/x", "/mnt/data/home/alice/x" },
    { "EmptyHomeNameIsNotAHome", "/home/ is full", "/home/ is full" },
    { "FileUrl", "file:///home/alice/a.md", "file://<redacted-path>.md" },
    { "LongExtensionDropped", "/home/alice/a.verylongextension", "<redacted-path>" },
    { "OnlyLastExtension", "/home/alice/archive.tar.gz", "<redacted-path>.gz" },
    { "HiddenFileHasNoExtension", "/home/alice/.bashrc", "<redacted-path>" },
    { "NonAsciiExtensionDropped", "/home/alice/a.mdé", "<redacted-path>" },
    { "ActualHome", "/srv/people/carol/notes/a.md", "<redacted-path>.md" },
    { "ActualHomePrefixOfAnotherName", "/srv/people/carolyn/a", "/srv/people/carolyn/a" },
    { "PrivateFolder", "/mnt/vaults/Work Notes/Projects/Q3.md: no space", "<redacted-path>.md: no space" },
    { "PrivateFolderItself", "vault \"/mnt/vaults/Work Notes\"", "vault \"<redacted-path>\"" },
    { "OtherFolderUntouched", "/mnt/vaults/Work/Projects/Q3.md", "/mnt/vaults/Work/Projects/Q3.md" },
    { "SystemPathUntouched", "/usr/lib/x86_64-linux-gnu/libc.so.6(+0x1) [0x2]",
        "/usr/lib/x86_64-linux-gnu/libc.so.6(+0x1) [0x2]" },
    // E-mail addresses.
    { "Email", "contact alice.smith+tag@example.co.uk now", "contact <redacted-email> now" },
    { "TwoEmails", "a@b.io,c@d.org", "<redacted-email>,<redacted-email>" },
    { "AtWithoutDomainDot", "user@localhost", "user@localhost" },
    { "OneLetterTopLevel", "a@b.c", "a@b.c" },
    // Bearer tokens and key values.
    { "Bearer", "Authorization: Bearer abcdef123456", "Authorization: Bearer <redacted>" },
    { "BearerAnyCaseManySpaces", "BEARER   abc.def-ghi", "BEARER   <redacted>" },
    { "BearerSevenCharacters", "bearer abcdefg", "bearer abcdefg" },
    { "TokenEquals", "url?token=abcd1234efgh&x=1", "url?token=<redacted>&x=1" },
    { "ApiKeySpacesAroundColon", "api_key : ABCDEFGH12", "api_key : <redacted>" },
    { "ApiKeyUpper", "APIKEY=abc/def+gh==", "APIKEY=<redacted>" },
    { "HyphenatedApiKeyIsNoKeyword", "api-key=abcdefgh12", "api-key=abcdefgh12" },
    { "KeywordGluedToLetter", "mytoken=abcdefgh12", "mytoken=abcdefgh12" },
    { "KeywordGluedToUnderscore", "x_token=abcdefgh12", "x_token=abcdefgh12" },
    { "KeywordGluedToDigit", "1token=abcdefgh12", "1token=abcdefgh12" },
    { "TokenWithoutSeparator", "token abcdefgh12", "token abcdefgh12" },
    // All kinds in one longer text.
    { "Mixed", "mail bob@example.com with token: abcdefgh12345 then /home/bob/x.md",
        "mail <redacted-email> with token: <redacted> then <redacted-path>.md" },
    { "NoMatch", "Nothing personal here: 42 tasks in 3 notes.", "Nothing personal here: 42 tasks in 3 notes." },
    { "Empty", "", "" },
};

// Names each test after its row in place of the index GoogleTest would use, so rows can be added
// or moved without renaming the others.
INSTANTIATE_TEST_SUITE_P(Rows, ScrubTable, ::testing::ValuesIn(kRows),
    [](const ::testing::TestParamInfo<ScrubRow>& row) { return std::string(row.param.name); });

// Malformed JSON gives an empty object and no error, so a literal passed here must be valid or the
// comparison loses its meaning.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

// Every string at any depth is scrubbed; keys and other values stay.
TEST(PrivacyScrubber, ScrubValueWalksNestedJson)
{
    // No home folder is set here: /home/alice is recognised by its form alone. The last key has
    // that same form and must still come through unchanged.
    const QJsonObject input = parse(R"({"outer": [{"path": "/home/alice/x.md", "n": 3, "ok": true,
        "list": ["bob@example.com", null, ["Bearer abcdefgh1234"]]}], "/home/alice/key": "plain"})");
    const QJsonObject expected = parse(R"({"outer": [{"path": "<redacted-path>.md", "n": 3, "ok": true,
        "list": ["<redacted-email>", null, ["Bearer <redacted>"]]}], "/home/alice/key": "plain"})");
    EXPECT_EQ(PrivacyScrubber::scrubValue(QJsonValue(input)), QJsonValue(expected));
    // Values with no container around them go through the same call: a bare string is scrubbed, a
    // bare number comes back equal.
    EXPECT_EQ(PrivacyScrubber::scrubValue(QJsonValue(QStringLiteral("a@b.io"))),
        QJsonValue(QStringLiteral("<redacted-email>")));
    EXPECT_EQ(PrivacyScrubber::scrubValue(QJsonValue(2.5)), QJsonValue(2.5));
}

// A variant can hold types that JSON lacks, here a QDateTime and a QStringList. The date must come
// back equal, and the string list must be scrubbed item by item.
TEST(PrivacyScrubber, ScrubValueWalksNestedVariants)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QVariantMap input {
        { QStringLiteral("when"), when },
        { QStringLiteral("names"), QStringList { QStringLiteral("/home/a/b.md"), QStringLiteral("x") } },
        { QStringLiteral("nested"),
            QVariantList { QVariantMap { { QStringLiteral("m"), QStringLiteral("a@b.io") } }, 7 } },
    };
    const QVariantMap out = PrivacyScrubber::scrubValue(QVariant(input)).toMap();
    EXPECT_EQ(out.value(QStringLiteral("when")).toDateTime(), when);
    EXPECT_EQ(out.value(QStringLiteral("names")).toStringList(),
        (QStringList { QStringLiteral("<redacted-path>.md"), QStringLiteral("x") }));
    const QVariantList nested = out.value(QStringLiteral("nested")).toList();
    // Stops the test when the size is wrong, since at() below needs both items to exist.
    ASSERT_EQ(nested.size(), 2);
    EXPECT_EQ(nested.at(0).toMap().value(QStringLiteral("m")).toString(), QStringLiteral("<redacted-email>"));
    EXPECT_EQ(nested.at(1).toInt(), 7);
}

// Event properties: only top-level strings are scrubbed.
TEST(PrivacyScrubber, ScrubPropertiesLooksAtTheTopLevelOnly)
{
    // The same path sits at the top level, in a list and in a map, so the three results can differ
    // only because of where it is stored.
    const QStringList list { QStringLiteral("/home/alice/a.md") };
    const QVariantMap nested { { QStringLiteral("p"), QStringLiteral("/home/alice/a.md") } };
    const QVariantMap out = PrivacyScrubber::scrubProperties({
        { QStringLiteral("path"), QStringLiteral("/home/alice/a.md") },
        { QStringLiteral("list"), list },
        { QStringLiteral("map"), nested },
        { QStringLiteral("count"), 3 },
        { QStringLiteral("flag"), true },
    });
    EXPECT_EQ(out.value(QStringLiteral("path")).toString(), QStringLiteral("<redacted-path>.md"));
    EXPECT_EQ(out.value(QStringLiteral("list")).toStringList(), list);
    EXPECT_EQ(out.value(QStringLiteral("map")).toMap(), nested);
    EXPECT_EQ(out.value(QStringLiteral("count")), QVariant(3));
    EXPECT_EQ(out.value(QStringLiteral("flag")), QVariant(true));
    // Looking up single keys would not notice an extra entry; the count does.
    EXPECT_EQ(out.size(), 5);
}

// Registering replaces the earlier folders; the root folder and relative paths are ignored.
TEST(PrivacyScrubber, PrivateFoldersAreReplacedWhole)
{
    // Of the three entries only the first survives, stored without its trailing slash. Were "/"
    // accepted, every absolute path would lie inside a private folder and be masked.
    PrivacyScrubber::setPrivateFolders({ QStringLiteral("/data/VaultA/"), QStringLiteral("/"), QStringLiteral("rel") });
    EXPECT_EQ(PrivacyScrubber::privateFolders(), QStringList { QStringLiteral("/data/VaultA") });
    EXPECT_EQ(PrivacyScrubber::scrub(QStringLiteral("/data/VaultA/n.md")), QStringLiteral("<redacted-path>.md"));
    PrivacyScrubber::setPrivateFolders({ QStringLiteral("/data/VaultB") });
    // VaultA left the list with the second call, so its path is ordinary text again.
    EXPECT_EQ(PrivacyScrubber::scrub(QStringLiteral("/data/VaultA/n.md")), QStringLiteral("/data/VaultA/n.md"));
    EXPECT_EQ(PrivacyScrubber::scrub(QStringLiteral("/data/VaultB/n.md")), QStringLiteral("<redacted-path>.md"));
    // No ScrubTable teardown runs for this test, so it clears the shared list itself.
    PrivacyScrubber::setPrivateFolders({});
}
