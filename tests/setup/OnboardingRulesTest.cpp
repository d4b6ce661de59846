// The first-run flow's texts and decisions as tables.
#include "platform/Dialogs.h"
#include "platform/fake/FakeClock.h"
#include "setup/OnboardingRules.h"
#include "setup/PermissionRules.h"

#include <gtest/gtest.h>

#include "Printers.h"

using namespace zembra;
using namespace zembra::onboarding;

namespace {
// Passed in as the home folder, so the shortening to ~ does not depend on who runs the test.
const QString kHome = QStringLiteral("/home/ada");
using K = TextRun::Kind;
} // namespace

TEST(OnboardingRules, StepsAndTheIndicatorLabel)
{
    // Raw steps count from 0 to 4 while the label counts from 1, so raw 4 reads "Step 5 of 5". A
    // number outside that range gives no step instead of the nearest one.
    EXPECT_EQ(stepFromRaw(0), Step::Welcome);
    EXPECT_EQ(stepFromRaw(4), Step::AllSet);
    EXPECT_FALSE(stepFromRaw(-1));
    EXPECT_FALSE(stepFromRaw(5));
    EXPECT_EQ(stepDotsLabel(0), QStringLiteral("Step 1 of 5"));
    EXPECT_EQ(stepDotsLabel(4), QStringLiteral("Step 5 of 5"));
}

TEST(OnboardingRules, ScanTimes)
{
    // Anything below one second has its own text, so 0.999 is not rounded up to 1. From there on
    // halves round up: 1.5 gives 2 and 2.5 gives 3, where rounding to the even number would give
    // 2. 2.49 stays at 2.
    const struct {
        double seconds;
        const char* text;
    } rows[] = {
        { 0, "in under a second" },
        { 0.4, "in under a second" },
        { 0.999, "in under a second" },
        { 1.0, "in 1 seconds" },
        { 1.2, "in 1 seconds" },
        { 1.5, "in 2 seconds" },
        { 2.5, "in 3 seconds" },
        { 2.49, "in 2 seconds" },
        { 61, "in 61 seconds" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(scanTimeText(row.seconds), QString::fromUtf8(row.text)) << row.seconds;
}

TEST(OnboardingRules, FoundHeaderForms)
{
    // The name holds markup on purpose: it has to come back unchanged inside a bold run, because
    // runs carry plain text and a kind, not HTML.
    Found chosen { QStringLiteral("id"), QStringLiteral("Work <b>notes</b>"), false, true, std::nullopt, false, {} };
    // The variants are copies, so they differ from the first only in the created folder and the
    // written Inbox.
    Found created = chosen;
    created.createdFolder = kHome + QStringLiteral("/Documents/Tasks");
    created.wroteInbox = true;
    Found createdEmpty = created;
    createdEmpty.wroteInbox = false;
    // A created folder decides the title, and whether the Inbox was written then decides the
    // subtitle. Scan seconds matter only for a chosen folder: without them the text says
    // "Reading", with them "Read" and the time, 2.5 giving "3 seconds". The created row passes 4.0
    // and still shows no time.
    const struct {
        Found found;
        std::optional<double> seconds;
        QString title;
        TextRuns subtitle;
    } rows[] = {
        { chosen, std::nullopt, QStringLiteral("Found your notes"),
            { { QStringLiteral("Reading "), K::Plain }, { QStringLiteral("Work <b>notes</b>"), K::Bold },
                { QStringLiteral("…"), K::Plain } } },
        { chosen, 0.4, QStringLiteral("Found your notes"),
            { { QStringLiteral("Read "), K::Plain }, { QStringLiteral("Work <b>notes</b>"), K::Bold },
                { QStringLiteral(" in under a second."), K::Plain } } },
        { chosen, 2.5, QStringLiteral("Found your notes"),
            { { QStringLiteral("Read "), K::Plain }, { QStringLiteral("Work <b>notes</b>"), K::Bold },
                { QStringLiteral(" in 3 seconds."), K::Plain } } },
        { created, 4.0, QStringLiteral("Your folder is ready"),
            { { QStringLiteral("Created "), K::Plain }, { QStringLiteral("~/Documents/Tasks/Inbox.md"), K::Mono },
                { QStringLiteral(" with three example tasks."), K::Plain } } },
        { createdEmpty, std::nullopt, QStringLiteral("Your folder is ready"),
            { { QStringLiteral("Your tasks live in "), K::Plain }, { QStringLiteral("~/Documents/Tasks"), K::Mono },
                { QStringLiteral("."), K::Plain } } },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(foundTitle(row.found), row.title);
        EXPECT_EQ(foundSubtitle(row.found, row.seconds, kHome), row.subtitle) << joined(row.subtitle).toStdString();
    }
    EXPECT_EQ(placePill(true), QStringLiteral("Obsidian vault detected"));
    EXPECT_EQ(placePill(false), QStringLiteral("Plain folder"));
}

TEST(OnboardingRules, ReadyLines)
{
    const Found found { QStringLiteral("id"), QStringLiteral("Tasks"), false, false, std::nullopt, false, {} };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Without a found folder there is no line, even when counts exist. Without counts the sentence
    // stops after "ready", so unknown counts are not shown as zeros. Only exactly 1 takes the
    // singular "task"; 0 takes the plural.
    const struct {
        std::optional<Found> found;
        std::optional<Counts> counts;
        std::optional<QString> text;
    } rows[] = {
        { std::nullopt, Counts { 3, 1 }, std::nullopt },
        { found, std::nullopt, QStringLiteral("Tasks is ready.") },
        { found, Counts { 1, 0 }, QStringLiteral("Tasks is ready: 1 open task, 0 due today.") },
        { found, Counts { 0, 0 }, QStringLiteral("Tasks is ready: 0 open tasks, 0 due today.") },
        { found, Counts { 3, 1 }, QStringLiteral("Tasks is ready: 3 open tasks, 1 due today.") },
        { found, Counts { 1234, 1 }, QStringLiteral("Tasks is ready: 1,234 open tasks, 1 due today.") },
    };
    for (const auto& row : rows) {
        const std::optional<TextRuns> line = readyLine(row.found, row.counts, english);
        // Past this check both sides hold a value or neither does, so one test of line covers both
        // dereferences below.
        ASSERT_EQ(line.has_value(), row.text.has_value());
        if (!line)
            continue;
        EXPECT_EQ(joined(*line), *row.text);
        // joined() loses the kinds of the runs, so the bold name needs its own check.
        EXPECT_EQ(line->first(), (TextRun { QStringLiteral("Tasks"), K::Bold })) << "the name in bold";
    }
}

TEST(OnboardingRules, FirstTaskPreviewFollowsTheTextAndTheDay)
{
    // The day and the zone are fixed, so "today" is 2024-05-03 and "tomorrow" 2024-05-04 on any
    // machine.
    FakeClock clock(QDateTime(QDate(2024, 5, 3), QTime(9, 0), QTimeZone::utc()));
    clock.setTimeZone(QTimeZone::utc());
    const QString inbox = QStringLiteral("Inbox.md");
    const QString daily = QStringLiteral("Work/Daily/2024-05-03.md");
    // A text without a date gets today as its due date. One that already has a date keeps its own,
    // and a ⏳ date is enough: "Pay rent" gains no 📅. The word "tomorrow" is replaced by the day it
    // means, in place, so the ⏫ stays behind it. The true flag marks the placeholder shown for a
    // text of blanks. Of the target only the file name appears, so Work/Daily/2024-05-03.md shows
    // as 2024-05-03.md.
    const struct {
        QString text;
        QString target;
        Preview preview;
    } rows[] = {
        { QString(), inbox, { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] …"), true } },
        { QStringLiteral(" \t "), inbox, { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] …"), true } },
        { QStringLiteral("Buy milk"), inbox,
            { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Buy milk 📅 2024-05-03"), false } },
        { QStringLiteral("\tCall the plumber 📅 tomorrow ⏫  "), daily,
            { QStringLiteral("2024-05-03.md"), QStringLiteral("- [ ] Call the plumber 📅 2024-05-04 ⏫"), false } },
        { QStringLiteral("Pay rent ⏳ 2024-05-10"), inbox,
            { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] Pay rent ⏳ 2024-05-10"), false } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(firstTaskPreview(row.text, row.target, clock), row.preview) << row.text.toStdString();
    // The same blanks that leave the preview at its placeholder also keep the task from being
    // added.
    EXPECT_FALSE(canAddFirstTask(QStringLiteral(" \t")));
    EXPECT_TRUE(canAddFirstTask(QStringLiteral(" x")));
    // Other blanks are part of the text.
    EXPECT_EQ(trimBlanks(QStringLiteral(" \ta\u00a0\t")), QStringLiteral("a\u00a0"));
    EXPECT_EQ(joined(targetLine(inbox)), QStringLiteral("Saved in Inbox.md. That’s it: a line in a Markdown file."));
}

TEST(OnboardingRules, LocationTilesAndTheObsidianBadge)
{
    const QList<ChoiceTile> tiles = locationTiles(AppTheme::Coral, std::nullopt);
    // The tiles are found by position below, so the count must hold first. Their order is start
    // fresh, folder, vault.
    ASSERT_EQ(tiles.size(), 3);
    // The theme is part of the name of this picture; the other two names carry no theme here.
    EXPECT_EQ(tiles[0].art, QStringLiteral("FirstRunStartFreshCoral"));
    EXPECT_TRUE(tiles[0].hero);
    EXPECT_TRUE(tiles[0].primary);
    EXPECT_EQ(tiles[0].detail, QStringLiteral("A Tasks folder in Documents, with an Inbox to get going."));
    EXPECT_EQ(tiles[0].button, QStringLiteral("Create Folder…"));
    EXPECT_EQ(tiles[1].art, QStringLiteral("FirstRunFolder"));
    EXPECT_EQ(tiles[2].art, QStringLiteral("FirstRunVault"));
    EXPECT_FALSE(tiles[2].badge);
    // No count and a count of 0 are different: nullopt means no badge, while 0 is a known result
    // and is shown.
    const struct {
        std::optional<int> count;
        std::optional<QString> badge;
    } rows[] = {
        { std::nullopt, std::nullopt },
        { 0, QStringLiteral("0 vaults found") },
        { 1, QStringLiteral("1 vault found") },
        { 3, QStringLiteral("3 vaults found") },
    };
    for (const auto& row : rows)
        EXPECT_EQ(locationTiles(AppTheme::Blue, row.count)[2].badge, row.badge);
}

// The rows fit one order of choice. The vault Obsidian has open comes first, to proceed with if it
// is usable and to grant anew if it is waiting. Otherwise the first waiting vault is asked for,
// and only when none waits does the first usable one open.
TEST(OnboardingRules, WhichObsidianVaultTheTileOpens)
{
    // The id doubles as the name, since only ids are compared here.
    const auto vault = [](const char* id) { return Vault { QString::fromLatin1(id), QString::fromLatin1(id), {} }; };
    const auto entry = [](const char* id) {
        return PermissionEntry { QString::fromLatin1(id), QString::fromLatin1(id), QUrl() };
    };
    // With "a" usable and "x" and "y" waiting, an open "y" leads to "y", and no open vault leads
    // to "x", not to "a". An open id found in neither list counts as none, so "gone" falls through
    // to "x", or to nothing when both lists are empty.
    const struct {
        QList<Vault> usable;
        QList<PermissionEntry> needing;
        std::optional<QString> open;
        std::optional<QString> proceed;
        std::optional<QString> regrant;
    } rows[] = {
        { { vault("a"), vault("b"), vault("c") }, {}, QStringLiteral("b"), QStringLiteral("b"), std::nullopt },
        { { vault("a"), vault("b") }, {}, std::nullopt, QStringLiteral("a"), std::nullopt },
        { { vault("a") }, { entry("x") }, QStringLiteral("a"), QStringLiteral("a"), std::nullopt },
        { { vault("a") }, { entry("x"), entry("y") }, QStringLiteral("y"), std::nullopt, QStringLiteral("y") },
        { { vault("a") }, { entry("x"), entry("y") }, std::nullopt, std::nullopt, QStringLiteral("x") },
        { {}, { entry("x") }, QStringLiteral("gone"), std::nullopt, QStringLiteral("x") },
        { {}, {}, QStringLiteral("gone"), std::nullopt, std::nullopt },
    };
    for (const auto& row : rows) {
        const ObsidianChoice choice = chooseObsidianVault(row.usable, row.needing, row.open);
        EXPECT_EQ(choice.proceedWith, row.proceed);
        // The entry is reduced to its id for the comparison, and a missing entry stays nullopt
        // instead of turning into an empty id.
        EXPECT_EQ(choice.regrant ? std::optional<QString>(choice.regrant->id) : std::nullopt, row.regrant);
    }
}

TEST(OnboardingRules, TheHotkeyLine)
{
    const QString unsupported = QStringLiteral("Bind \"zembra --quick-add\" in your keyboard settings.");
    // The middle value decides between the two kinds of line: with true the shortcut is named,
    // with false the given sentence is shown word for word. No shortcut and an empty one both give
    // no line at all.
    const struct {
        QuickAddHotkey hotkey;
        std::optional<QString> line;
    } rows[] = {
        { { QStringLiteral("Ctrl+Alt+Meta+T"), true, {} },
            QStringLiteral("Press Ctrl+Alt+Super+T in any app to add a task.") },
        { { QStringLiteral("Ctrl+Shift+Space"), true, {} },
            QStringLiteral("Press Ctrl+Shift+Space in any app to add a task.") },
        { { QStringLiteral("Meta+Ctrl++"), true, {} }, QStringLiteral("Press Ctrl+Super++ in any app to add a task.") },
        { { std::nullopt, true, {} }, std::nullopt },
        { { QString(), true, {} }, std::nullopt },
        { { QStringLiteral("Ctrl+Alt+Meta+T"), false, unsupported }, unsupported },
    };
    for (const auto& row : rows)
        EXPECT_EQ(hotkeyLine(row.hotkey), row.line);
}

// The name must stay one folder directly under the parent. A slash would reach into another
// folder, "." and ".." name the parent itself and the one above it, and a null character cannot be
// part of a path. "..." is an ordinary name and passes. Trimming comes before these tests, so " ..
// " is refused as well.
TEST(NewFolderName, OneFolderNameOnly)
{
    const struct {
        QString name;
        std::optional<QString> path;
    } rows[] = {
        { QStringLiteral("Tasks"), QStringLiteral("/home/ada/Documents/Tasks") },
        { QStringLiteral("  My Tasks \t"), QStringLiteral("/home/ada/Documents/My Tasks") },
        { QString(), std::nullopt },
        { QStringLiteral("   "), std::nullopt },
        { QStringLiteral("."), std::nullopt },
        { QStringLiteral(" .. "), std::nullopt },
        { QStringLiteral("a/b"), std::nullopt },
        { QStringLiteral("/"), std::nullopt },
        { QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), std::nullopt },
        { QStringLiteral("...") , QStringLiteral("/home/ada/Documents/...") },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(newFolderPath(QStringLiteral("/home/ada/Documents"), row.name), row.path) << row.name.toStdString();
        // The check and the path builder must agree on each name, or a button enabled by one would
        // lead to no path from the other.
        EXPECT_EQ(isValidFolderName(row.name), row.path.has_value());
    }
}

// The arguments of content() are whether the registry still needs a grant, the vaults waiting for
// one, the usable vaults, and the folder to show for the registry.
TEST(PermissionRules, RowsAndFooter)
{
    const QString folder = QStringLiteral("~/.config/obsidian");
    const PermissionEntry a { QStringLiteral("a"), QStringLiteral("Alpha"), QUrl::fromLocalFile(QStringLiteral("/v/Alpha")) };
    const PermissionEntry b { QStringLiteral("b"), QStringLiteral("<i>Beta</i>"), QUrl::fromLocalFile(QStringLiteral("/v/Beta")) };
    const Vault usable { QStringLiteral("u"), QStringLiteral("Usable"), QUrl::fromLocalFile(QStringLiteral("/v/U")) };
    const Vault other { QStringLiteral("o"), QStringLiteral("Other"), QUrl::fromLocalFile(QStringLiteral("/v/O")) };

    // No grant at all.
    permission::Content none = permission::content(true, {}, {}, folder);
    // Two rows are there even without vaults: the grant for the registry and the choice of a
    // folder.
    ASSERT_EQ(none.rows.size(), 2);
    EXPECT_EQ(none.rows[0].title, QStringLiteral("Obsidian Vaults"));
    EXPECT_EQ(none.rows[0].path, folder);
    EXPECT_FALSE(none.rows[0].completed);
    EXPECT_EQ(none.rows[0].buttonTitle, QStringLiteral("Grant Access"));
    EXPECT_EQ(none.rows[1].step, 2);
    EXPECT_EQ(none.rows[1].buttonTitle, QStringLiteral("Choose Folder…"));
    EXPECT_TRUE(none.rows[0].pathIsFolder);
    EXPECT_FALSE(none.rows[1].pathIsFolder) << "the folder row's third line is a sentence, not a path";
    // ready holds the names of the usable vaults or nothing, so these checks ask whether it has a
    // value at all.
    EXPECT_FALSE(none.ready);
    EXPECT_FALSE(none.showsContinue);

    // Two vaults waiting for a grant: both numbered 1, titled by name, with their folders.
    permission::Content waiting = permission::content(false, { a, b }, {}, folder);
    // The two fixed rows come first and one row for each waiting vault follows, so the vaults
    // start at index 2. The registry row now counts as done because the first argument is false.
    ASSERT_EQ(waiting.rows.size(), 4);
    EXPECT_TRUE(waiting.rows[0].completed);
    EXPECT_FALSE(waiting.rows[1].completed) << "a folder row never shows as done";
    EXPECT_EQ(waiting.rows[2].title, QStringLiteral("Vault: Alpha"));
    // The name goes into the title as it is, with its markup unescaped; the row holds text.
    EXPECT_EQ(waiting.rows[3].title, QStringLiteral("Vault: <i>Beta</i>"));
    EXPECT_EQ(waiting.rows[3].step, 1);
    EXPECT_EQ(waiting.rows[3].path, QStringLiteral("/v/Beta"));
    EXPECT_TRUE(waiting.rows[3].pathIsFolder);
    EXPECT_EQ(waiting.rows[3].action, permission::Row::Action::Regrant);
    EXPECT_FALSE(waiting.ready);
    EXPECT_FALSE(waiting.showsContinue);

    // Usable vaults and one still waiting: the row stays, the footer offers Continue.
    permission::Content mixed = permission::content(false, { a }, { usable }, folder);
    EXPECT_EQ(mixed.rows.size(), 3);
    // One usable vault is enough for Continue, but the ready text also needs that none is waiting.
    EXPECT_FALSE(mixed.ready);
    EXPECT_TRUE(mixed.showsContinue);

    permission::Content ready = permission::content(false, {}, { usable, other }, folder);
    EXPECT_EQ(ready.rows.size(), 2);
    // The names are joined in the order the vaults were given, not sorted: "Usable" stands before
    // "Other".
    EXPECT_EQ(ready.ready, QStringLiteral("Usable, Other"));
    EXPECT_TRUE(ready.showsContinue);

    // The file name is cut off and the home folder becomes ~. A registry outside the home folder
    // keeps its full path.
    EXPECT_EQ(permission::registryFolderDisplay(QStringLiteral("/home/ada/.config/obsidian/obsidian.json"),
                  QStringLiteral("/home/ada")),
        QStringLiteral("~/.config/obsidian"));
    EXPECT_EQ(permission::registryFolderDisplay(QStringLiteral("/opt/obsidian/obsidian.json"), QStringLiteral("/home/ada")),
        QStringLiteral("/opt/obsidian"));
}
