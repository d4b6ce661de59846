/*
 * Table-driven and direct tests for the rules that decide whom a task waits on, and for the
 * settings behind those rules. Each table row goes through two paths that must agree: the full
 * list of names from a task, and the single key built from tag matches plus raw text. The later
 * tests cover how settings are loaded and saved, how the tag is trimmed, and how a folder of notes
 * becomes a set of lowercase names. Throughout, a missing optional and an empty container mean
 * different things, and many expectations hinge on that difference.
 */
#include "index/WaitingOn.h"

#include "platform/Preferences.h"
#include "support/TempVault.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::TempVault;

namespace {

struct WaitingRow {
    const char* name;
    QString rawText;
    // Given by hand, since nothing here parses rawText for tags. A row that shows a tag in its
    // text must repeat it here without the # or the tag rule has nothing to match.
    QStringList tags;
    TaskStatus status;
    WaitingSettings settings;
    // No value means links to anyone count; a set limits links to the names in it, so an empty set
    // rejects every link. Entries are lowercase: "alice" accepts [[Alice]].
    std::optional<QSet<QString>> people;
    // Three outcomes: no value is not waiting, an empty list is waiting on nobody in particular,
    // and a filled list gives the names. In a row, {} would mean the first, so the second has to
    // be spelled QStringList().
    std::optional<QStringList> expected;
};

// Leaves peopleFolder at its default. Table rows pass their people set straight to the rule, so
// the folder setting plays no part there.
WaitingSettings settingsWith(bool tag, bool mentions, bool links, QString tagText = QStringLiteral("waiting"))
{
    WaitingSettings s;
    s.tagEnabled = tag;
    s.tag = std::move(tagText);
    s.mentionsEnabled = mentions;
    s.linksEnabled = links;
    return s;
}

const WaitingSettings tagOnly = settingsWith(true, false, false);
const WaitingSettings mentionsOnly = settingsWith(false, true, false);
const WaitingSettings linksOnly = settingsWith(false, false, true);
// The closed-status rows use this with every marker on, so their notWaiting result can only come
// from the status.
const WaitingSettings all = settingsWith(true, true, true);
// Holds no value, so it compares unequal to an empty QStringList.
const std::optional<QStringList> notWaiting;

QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* n : list)
        out.append(QString::fromUtf8(n));
    return out;
}

// Both parameterised tests below run over the same rows, so a new row must hold for the name list
// and for the key.
class WaitingOnTable : public testing::TestWithParam<WaitingRow> { };

// Order goes by rule before position in the text: "@carol #waiting/Bob" expects Bob, then carol,
// because the tag comes ahead of the mention. Repeats are dropped without regard to case and the
// first form stays, so "@bob and [[Bob]]" gives just "bob".
TEST_P(WaitingOnTable, namesInOrderFound)
{
    const WaitingRow& row = GetParam();
    TaskItem task;
    task.rawText = row.rawText;
    task.text = row.rawText;
    task.tags = row.tags;
    task.status = row.status;
    const WaitingRule rule { row.settings, row.people };
    EXPECT_EQ(rule.waitingOn(task), row.expected) << row.name;
}

// The Waiting list's key for the same task: none when it waits on nobody, else its first name lowercased.
TEST_P(WaitingOnTable, keyIsTheFirstNameLowercased)
{
    const WaitingRow& row = GetParam();
    // waitingKey receives only tag matches and text, so it cannot see the status. Without this
    // return, a cancelled "@bob" row would be checked against a function that has no way to know
    // the task is closed.
    if (row.status.isClosed())
        return; // closed tasks never reach the key
    const WaitingRule rule { row.settings, row.people };
    std::vector<WaitingRule::TagMatch> matches;
    for (const QString& tag : row.tags)
        matches.push_back(WaitingRule::matchTag(tag, tag.toLower(), rule.wantedTag()));
    // Filled only once matches is complete, because a push_back that reallocates the vector would
    // leave earlier pointers dangling.
    std::vector<const WaitingRule::TagMatch*> pointers;
    for (const WaitingRule::TagMatch& match : matches)
        pointers.push_back(&match);
    // Carries the three outcomes over to a key: no value stays no value, an empty list becomes an
    // empty string, and { "Bob", "carol" } becomes "bob".
    std::optional<QString> expected;
    if (row.expected)
        expected = row.expected->isEmpty() ? QString() : row.expected->front().toLower();
    EXPECT_EQ(rule.waitingKey(pointers, row.rawText), expected) << row.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, WaitingOnTable, testing::Values(
    WaitingRow { "bare tag: waiting on nobody", "Ask #waiting", { "waiting" }, {}, tagOnly, {}, QStringList() },
    WaitingRow { "tag with empty name", "Ask #waiting/", { "waiting/" }, {}, tagOnly, {}, QStringList() },
    WaitingRow { "tag name keeps its case", "#Waiting/Bob", { "Waiting/Bob" }, {}, tagOnly, {}, names({ "Bob" }) },
    WaitingRow { "deeper tag is one name", "#waiting/team/alice", { "waiting/team/alice" }, {}, tagOnly, {},
        names({ "team/alice" }) },
    WaitingRow { "tag prefix without slash", "#waitingroom", { "waitingroom" }, {}, tagOnly, {}, notWaiting },
    WaitingRow { "padded capital setting", "#waiting/Bob", { "waiting/Bob" }, {},
        settingsWith(true, false, false, QStringLiteral(" \tWaiting ")), {}, names({ "Bob" }) },
    WaitingRow { "setting with # matches nothing", "#waiting", { "waiting" }, {},
        settingsWith(true, false, false, QStringLiteral("#waiting")), {}, notWaiting },
    WaitingRow { "tag off", "#waiting/Bob", { "waiting/Bob" }, {}, mentionsOnly, {}, notWaiting },
    WaitingRow { "done task never waits", "#waiting", { "waiting" }, TaskStatus::done(), all, {}, notWaiting },
    WaitingRow { "cancelled task never waits", "@bob", {}, TaskStatus::cancelled(), all, {}, notWaiting },
    WaitingRow { "forwarded task never waits", "[[Bob]]", {}, TaskStatus::forwarded(), all, {}, notWaiting },
    WaitingRow { "mention before a full stop", "Ping @alice.", {}, {}, mentionsOnly, {}, names({ "alice" }) },
    WaitingRow { "@ inside a word", "mail bob@example.com", {}, {}, mentionsOnly, {}, notWaiting },
    WaitingRow { "mention of a link with alias", "Ask @[[People/Alice Smith|Al]]", {}, {}, mentionsOnly, {},
        names({ "Alice Smith" }) },
    WaitingRow { "mention of a link with heading", "Ask @[[Bob#Notes]]", {}, {}, mentionsOnly, {},
        names({ "Bob" }) },
    WaitingRow { "mentions off", "Ping @alice", {}, {}, tagOnly, {}, notWaiting },
    WaitingRow { "unicode handle", "Frag @Jürgen-K bitte", {}, {}, mentionsOnly, {}, names({ "Jürgen-K" }) },
    WaitingRow { "link without people folder", "See [[Projects/Alpha]]", {}, {}, linksOnly, {},
        names({ "Alpha" }) },
    WaitingRow { "link in the people folder", "Ask [[Alice]]", {}, {}, linksOnly, QSet<QString> { "alice" },
        names({ "Alice" }) },
    WaitingRow { "link outside the people folder", "See [[Alpha]]", {}, {}, linksOnly, QSet<QString> { "alice" },
        notWaiting },
    WaitingRow { "empty people set ignores links", "Ask [[Alice]]", {}, {}, linksOnly, QSet<QString>(),
        notWaiting },
    WaitingRow { "embed never counts", "![[Alice.png]] and ![[Bob]]", {}, {}, linksOnly, {}, notWaiting },
    WaitingRow { "link with .MD and alias", "Ask [[Team/Carol.MD|C]]", {}, {}, linksOnly, {}, names({ "Carol" }) },
    WaitingRow { "same person twice: first form wins", "@bob and [[Bob]]", {}, {}, all, {}, names({ "bob" }) },
    WaitingRow { "rules add up in order", "@carol #waiting/Bob", { "waiting/Bob" }, {}, all, {},
        names({ "Bob", "carol" }) },
    WaitingRow { "markers off: nothing waits", "#waiting @bob [[Bob]]", { "waiting" }, {}, WaitingSettings(), {},
        notWaiting }));
// clang-format on

TEST(WaitingSettings, loadFallsBackToDefaultsAndFollowsDemoMode)
{
    Preferences prefs;
    EXPECT_EQ(WaitingSettings::load(prefs), WaitingSettings());
    EXPECT_FALSE(WaitingSettings::load(prefs).tagEnabled);
    prefs.set(QStringLiteral("demoModeEnabled"), true);
    EXPECT_TRUE(WaitingSettings::load(prefs).tagEnabled);

    // Missing "peopleFolder": the stored value is replaced by the defaults as a whole.
    prefs.set(WaitingSettings::preferenceKey,
        QByteArray(R"({"tagEnabled":false,"tag":"wait","mentionsEnabled":true,"linksEnabled":true})"));
    // Demo mode is still on from above, so the defaults to fall back to have the tag enabled. The
    // stored false and "wait" must both be gone.
    WaitingSettings expected;
    expected.tagEnabled = true;
    EXPECT_EQ(WaitingSettings::load(prefs), expected);

    // Wrong type fails too.
    prefs.set(WaitingSettings::preferenceKey,
        QByteArray(R"({"tagEnabled":"yes","tag":"wait","mentionsEnabled":true,"linksEnabled":true,)"
                   R"("peopleFolder":""})"));
    EXPECT_EQ(WaitingSettings::load(prefs), expected);
}

TEST(WaitingSettings, saveThenLoadRoundTripsAndIgnoresExtraKeys)
{
    Preferences prefs;
    WaitingSettings s = settingsWith(true, true, false, QStringLiteral("blocked"));
    s.peopleFolder = QStringLiteral("People");
    s.save(prefs);
    EXPECT_EQ(WaitingSettings::load(prefs), s);
    const QJsonObject stored = QJsonDocument::fromJson(*prefs.stored(WaitingSettings::preferenceKey)).object();
    // One key per field, the same five that load needs; leaving one out makes it drop the whole
    // stored value.
    EXPECT_EQ(stored.keys().size(), 5);

    prefs.set(WaitingSettings::preferenceKey,
        QByteArray(R"({"tagEnabled":true,"tag":"x","mentionsEnabled":false,"linksEnabled":false,)"
                   R"("peopleFolder":"P","extra":1})"));
    // Getting "x" back shows the stored object was accepted despite the extra key, rather than
    // replaced by defaults.
    EXPECT_EQ(WaitingSettings::load(prefs).tag, QStringLiteral("x"));
}

TEST(WaitingSettings, effectiveTag)
{
    EXPECT_EQ(settingsWith(true, false, false, QStringLiteral(" \twait ")).effectiveTag(), QStringLiteral("wait"));
    // A blank tag counts as no tag even though the tag rule is switched on.
    EXPECT_EQ(settingsWith(true, false, false, QStringLiteral("  ")).effectiveTag(), std::nullopt);
    EXPECT_EQ(settingsWith(false, false, false).effectiveTag(), std::nullopt);
}

TEST(WaitingRule, peopleNamesFromThePeopleFolder)
{
    TempVault vault;
    // Only this file and Team/Bob.MD should count: subfolders are searched, the extension matches
    // in any case, and names are lowercased. The text file, the hidden note, the note in a hidden
    // folder and the one outside People must stay out.
    vault.writeText(QStringLiteral("People/alice.md"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("People/Team/Bob.MD"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("People/carol.txt"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("People/.hidden.md"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("People/.secret/dave.md"), QStringLiteral("x"));
    vault.writeText(QStringLiteral("Other/erin.md"), QStringLiteral("x"));
    const QUrl root = QUrl::fromLocalFile(vault.path());

    const QSet<QString> expected { QStringLiteral("alice"), QStringLiteral("bob") };
    EXPECT_EQ(WaitingRule::loadPeopleNames(QStringLiteral("People"), root), expected);
    EXPECT_EQ(WaitingRule::loadPeopleNames(QStringLiteral(" /People/ "), root), expected);
    // Nothing is left after trimming spaces and slashes, so no folder is set and links stay
    // unrestricted. A named but missing folder, next, gives an empty set instead, which accepts no
    // link.
    EXPECT_EQ(WaitingRule::loadPeopleNames(QStringLiteral(" / "), root), std::nullopt);
    EXPECT_EQ(WaitingRule::loadPeopleNames(QStringLiteral("Missing"), root), QSet<QString>());
    // A setting that climbs out of the vault lists nobody, even when it reaches a folder of notes.
    TempVault outside;
    outside.writeText(QStringLiteral("mallory.md"), QStringLiteral("x"));
    // The path climbs one level and enters the second vault by name, which reaches mallory.md when
    // both temporary folders share a parent.
    EXPECT_EQ(
        WaitingRule::loadPeopleNames(QStringLiteral("../") + QDir(outside.path()).dirName(), root), QSet<QString>());
    // A ".." is accepted as long as the resolved path stays inside the vault.
    EXPECT_EQ(WaitingRule::loadPeopleNames(QStringLiteral("People/../People"), root), expected);
}

TEST(WaitingRule, equalityComparesSettingsAndPeople)
{
    const WaitingRule a { tagOnly, std::nullopt };
    EXPECT_EQ(a, (WaitingRule { tagOnly, std::nullopt }));
    // No people set accepts every link while an empty one accepts none, so the two rules must not
    // compare equal.
    EXPECT_NE(a, (WaitingRule { tagOnly, QSet<QString>() }));
    EXPECT_NE(a, (WaitingRule { mentionsOnly, std::nullopt }));
    EXPECT_EQ(
        (WaitingRule { tagOnly, QSet<QString> { "a", "b" } }), (WaitingRule { tagOnly, QSet<QString> { "b", "a" } }));
}

} // namespace
