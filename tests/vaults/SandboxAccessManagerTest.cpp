/*
 * Exercises the storing, opening, renewing and closing of folder grants against a real preferences
 * file and fakes for the grant system and the dialogs. Vault grants sit together in one table
 * under the key "VaultBookmarks", keyed by vault id, while the grant for obsidian.json has a key
 * of its own. A test first arranges the folders, stored bytes and planned refusals, then calls the
 * manager, then reads back the table, the set of broken vaults and the fake's open counts and
 * logs. Those fakes keep their counts and logs for the whole test, so later expectations build on
 * earlier calls, and planned refusals are used up by the starts that meet them.
 */
#include "vaults/SandboxAccessManager.h"
#include "VaultsFixture.h"

#include "support/Scopes.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTest>
#include <stdexcept>
#include <thread>

using namespace zembra;
using namespace zembra::test;

namespace {
class SandboxAccess : public VaultsFixture {
protected:
    // Needs a table that decodes. An id that is not in it gives an empty byte array, so
    // comparisons with bytes fetched earlier also notice an entry that was lost.
    QByteArray storedBookmark(const QString& id) const { return sandbox.decodeVaultBookmarks().value().value(id); }
};
} // namespace

TEST_F(SandboxAccess, DamagedOrMissingTableReadsAsAbsentAndIsReplacedByTheNextSave)
{
    // Nothing is stored yet, and the body must still run once with an empty map. The counter is
    // needed because expectations inside a body that is never called would pass unnoticed.
    int runs = 0;
    sandbox.withBookmarkedVaults([&](const QMap<QString, QUrl>& opened) {
        ++runs;
        EXPECT_TRUE(opened.isEmpty());
        return 0;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(sandbox.hasVaultBookmark(QStringLiteral("a")));

    const QString folder = makeFolder(QStringLiteral("v"));
    // The text under "b" is not a byte array. The table is rejected as a whole, so "a" reads as
    // absent as well although its value has the right type.
    prefs.set(QStringLiteral("VaultBookmarks"),
        QVariantMap { { QStringLiteral("a"), QByteArray("x") }, { QStringLiteral("b"), QStringLiteral("text") } });
    EXPECT_FALSE(sandbox.decodeVaultBookmarks());
    EXPECT_FALSE(sandbox.hasVaultBookmark(QStringLiteral("a")));

    // The save starts from an empty table when the stored one cannot be decoded, so "a" and "b"
    // disappear and "new" is the sole key left.
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(folder), QStringLiteral("new")));
    const auto table = sandbox.decodeVaultBookmarks();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->keys(), QStringList { QStringLiteral("new") });
    EXPECT_EQ(FakeFolderGrants::pathOf(table->value(QStringLiteral("new"))), folder);
}

TEST_F(SandboxAccess, FailedGrantStorageIsReportedAndChangesNothing)
{
    const QString folder = makeFolder(QStringLiteral("v"));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(folder), QStringLiteral("keep")));
    // The flag is set before the failing save, so that a save which cleared it too early would be
    // caught by the last check on "x".
    sandbox.markVaultBroken(QStringLiteral("x"));
    // The same folder was bookmarked a moment ago under "keep". The refusal concerns new grants,
    // so the stored one must stay in the table.
    grants.refuseBookmark(folder);
    const auto result = sandbox.saveVaultBookmark(url(folder), QStringLiteral("x"));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().isEmpty());
    EXPECT_EQ(sandbox.decodeVaultBookmarks()->keys(), QStringList { QStringLiteral("keep") });
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("x")));

    // A preferences file that cannot be written fails the save too.
    const QString blocker = temp.write(QStringLiteral("blocker"), "file");
    // The parent of this path is a plain file, so no directory can exist there and the preferences
    // cannot reach the disk.
    Preferences blocked(blocker + QStringLiteral("/prefs.json"));
    // Grants and dialogs are shared with the fixture and the folder is a new one that is not
    // refused, which leaves the unwritable preferences as the cause of the failure.
    SandboxAccessManager other(blocked, grants, dialogs);
    const QString second = makeFolder(QStringLiteral("w"));
    EXPECT_FALSE(other.saveVaultBookmark(url(second), QStringLiteral("y")));
    // The entry must not linger in memory either, or the manager would claim a grant that is gone
    // after a restart.
    EXPECT_FALSE(other.hasVaultBookmark(QStringLiteral("y")));
}

TEST_F(SandboxAccess, RemovingWritesTheTableBackAndClearsTheBrokenFlag)
{
    // On the main thread the result says whether the id is new to the set: true the first time,
    // false when it is already marked.
    EXPECT_TRUE(sandbox.markVaultBroken(QStringLiteral("gone")));
    EXPECT_FALSE(sandbox.markVaultBroken(QStringLiteral("gone")));
    sandbox.removeVaultBookmark(QStringLiteral("gone"));
    EXPECT_FALSE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("gone")));
    // No grant was ever saved for "gone". Removing it must still leave a table that decodes, and
    // that table is empty.
    ASSERT_TRUE(sandbox.decodeVaultBookmarks());
    EXPECT_TRUE(sandbox.decodeVaultBookmarks()->isEmpty());
}

TEST_F(SandboxAccess, MarkingFromAnotherThreadReturnsTrueAndInsertsOnTheMainThread)
{
    // The worker writes this plain bool and the test reads it after join(), which orders the two
    // accesses, so no lock is needed.
    bool result = false;
    std::thread worker([&] { result = sandbox.markVaultBroken(QStringLiteral("bg")); });
    worker.join();
    EXPECT_TRUE(result);
    // The worker cannot touch the set itself, so the insertion arrives through the main thread's
    // event loop. qWaitFor keeps that loop running, and a direct check right after join() could
    // come too early.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("bg")); }, 10000));
}

TEST_F(SandboxAccess, ConfigRunnerReadsDirectlyOrThroughTheRegistryGrant)
{
    // Direct: the bookmark is never looked at, even when it no longer resolves.
    writeRegistry({});
    prefs.set(QStringLiteral("ObsidianConfigBookmark"), QByteArray("not a bookmark"));
    const auto direct = sandbox.withConfigAccess([](const QString& path) { return path; });
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, registryPath());
    EXPECT_EQ(grants.resolveCount(), 0);

    // Not readable directly: the stored grant is used.
    QFile::remove(registryPath());
    // True here means just that a bookmark is stored. The bytes still do not resolve, as the next
    // call shows, so callers must handle an error even after this answer.
    EXPECT_TRUE(sandbox.hasConfigAccess());
    auto unresolved = sandbox.withConfigAccess([](const QString& path) { return path; });
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().kind(), SandboxAccessError::Kind::BookmarkResolutionFailed);
    EXPECT_TRUE(unresolved.error().message().startsWith(QStringLiteral("Failed to resolve bookmark: ")));

    const QString elsewhere = temp.write(QStringLiteral("chosen/obsidian.json"), "{}");
    // The bookmarked file lies away from registryPath(), so the path handed to the body reveals
    // which of the two routes was taken.
    prefs.set(QStringLiteral("ObsidianConfigBookmark"), grants.makeBookmark(elsewhere).value());
    // One refusal is enough to fail, because this runner does not try a second start as the vault
    // runner does. The failed call uses the refusal up, so the next call opens.
    grants.refuseStarts(elsewhere, 1);
    const auto denied = sandbox.withConfigAccess([](const QString& path) { return path; });
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message(), QStringLiteral("Access denied to security-scoped resource"));

    // Starting at -1 keeps "the body did not run" apart from "the body ran with nothing open",
    // which would be 0.
    int openDuringBody = -1;
    const auto viaGrant = sandbox.withConfigAccess([&](const QString& path) {
        openDuringBody = grants.openCount(path);
        return path;
    });
    ASSERT_TRUE(viaGrant);
    EXPECT_EQ(*viaGrant, elsewhere);
    EXPECT_EQ(openDuringBody, 1);
    EXPECT_EQ(grants.totalOpen(), 0);

    // The access must be closed while the exception passes through, and the exception itself must
    // reach the caller unchanged instead of becoming a SandboxAccessError.
    EXPECT_THROW(
        sandbox.withConfigAccess([](const QString&) -> int { throw std::runtime_error("body"); }), std::runtime_error);
    EXPECT_EQ(grants.totalOpen(), 0);

    prefs.remove(QStringLiteral("ObsidianConfigBookmark"));
    EXPECT_FALSE(sandbox.hasConfigAccess());
    const auto none = sandbox.withConfigAccess([](const QString& path) { return path; });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), QStringLiteral("No saved permission for this location"));
}

TEST_F(SandboxAccess, VaultRunnerOpensWhatItCanMarksTheRestAndClosesEverything)
{
    const QString good = makeFolder(QStringLiteral("good"));
    const QString gone = makeFolder(QStringLiteral("gone"));
    const QString once = makeFolder(QStringLiteral("once"));
    const QString never = makeFolder(QStringLiteral("never"));
    for (const auto& [id, path] : QList<std::pair<QString, QString>> { { QStringLiteral("good"), good },
             { QStringLiteral("gone"), gone }, { QStringLiteral("once"), once }, { QStringLiteral("never"), never } })
        ASSERT_TRUE(sandbox.saveVaultBookmark(url(path), id));
    grants.makeUnresolvable(gone);
    // A vault's start is tried twice. One refusal is survived by the second try, so "once" opens;
    // two refusals use up both tries, so "never" ends up marked broken.
    grants.refuseStarts(once, 1);
    grants.refuseStarts(never, 2);
    // Both values are fetched before the run, because the run replaces stale bytes in the table
    // and the old ones could not be read afterwards.
    const QByteArray staleBytes = storedBookmark(QStringLiteral("good"));
    const QByteArray untouched = storedBookmark(QStringLiteral("once"));
    grants.makeStale(staleBytes);

    EXPECT_THROW(sandbox.withBookmarkedVaults([&](const QMap<QString, QUrl>& opened) -> int {
        EXPECT_EQ(opened.keys(), (QStringList { QStringLiteral("good"), QStringLiteral("once") }));
        EXPECT_EQ(opened.value(QStringLiteral("good")), url(good));
        // "good" and "once" are held open together for as long as the body runs, not one after the
        // other.
        EXPECT_EQ(grants.totalOpen(), 2);
        throw std::runtime_error("body failed");
    }),
        std::runtime_error);
    EXPECT_EQ(grants.totalOpen(), 0);
    // "once" is missing from the set on purpose: a start that succeeds at the second try does not
    // count as broken.
    EXPECT_EQ(sandbox.vaultsWithBrokenBookmarks(), (QSet<QString> { QStringLiteral("gone"), QStringLiteral("never") }));
    // The stale grant was made again while open; the others are as they were.
    EXPECT_NE(storedBookmark(QStringLiteral("good")), staleBytes);
    EXPECT_EQ(FakeFolderGrants::pathOf(storedBookmark(QStringLiteral("good"))), good);
    EXPECT_EQ(storedBookmark(QStringLiteral("once")), untouched);
}

TEST_F(SandboxAccess, StaleRegistryGrantIsRefreshedUnderItsOwnKey)
{
    const QString chosen = temp.write(QStringLiteral("chosen/obsidian.json"), "{}");
    const QByteArray bytes = grants.makeBookmark(chosen).value();
    grants.makeStale(bytes);
    prefs.set(QStringLiteral("ObsidianConfigBookmark"), bytes);
    // The value returned by the body does not matter. Running it is enough to renew the stale
    // grant.
    ASSERT_TRUE(sandbox.withConfigAccess([](const QString&) { return 1; }));
    const auto refreshed = prefs.data(QStringLiteral("ObsidianConfigBookmark"));
    ASSERT_TRUE(refreshed);
    // New bytes for the same file show a renewal; equal bytes would mean the stale grant was kept.
    EXPECT_NE(*refreshed, bytes);
    EXPECT_EQ(FakeFolderGrants::pathOf(*refreshed), chosen);
    // The refresh must not go through the vault table, whose key does not exist in this test and
    // must not be created.
    EXPECT_FALSE(prefs.contains(QStringLiteral("VaultBookmarks")));
}

TEST_F(SandboxAccess, PanelsCheckTheChosenFolderBeforeAnythingIsStored)
{
    // Cancelled: nothing, no alert.
    EXPECT_FALSE(sandbox.requestConfigAccess());
    // No answers are queued, so both panels count as cancelled. The arguments are the start
    // folder, the vault's name for the title, and whether the choice must be an Obsidian vault.
    EXPECT_FALSE(sandbox.chooseFolder(std::nullopt, std::nullopt, false));
    EXPECT_TRUE(dialogs.alerts.isEmpty());
    ASSERT_EQ(dialogs.panels.size(), 2);
    EXPECT_EQ(dialogs.panels[0].title, QStringLiteral("Grant Access to Obsidian Configuration"));
    EXPECT_TRUE(dialogs.panels[0].showHiddenFiles);
    EXPECT_EQ(dialogs.panels[1].title, QStringLiteral("Choose a Folder"));

    // A folder without obsidian.json.
    dialogs.answers = { makeFolder(QStringLiteral("wrong"), false) };
    EXPECT_FALSE(sandbox.requestConfigAccess());
    // Alerts and panels pile up over the test, so the expected counts grow and the newest panel is
    // read with last().
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts[0].messageText, QStringLiteral("Invalid Folder"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("ObsidianConfigBookmark")));

    // The right folder: the grant is of the file itself.
    const QString file = temp.write(QStringLiteral("obsidian/obsidian.json"), "{}");
    dialogs.answers = { temp.filePath(QStringLiteral("obsidian")) };
    EXPECT_EQ(sandbox.requestConfigAccess(), url(file));
    EXPECT_EQ(FakeFolderGrants::pathOf(prefs.data(QStringLiteral("ObsidianConfigBookmark")).value()), file);

    // An Obsidian vault is required, and ".obsidian" is a plain file.
    const QString fake = makeFolder(QStringLiteral("Not Quite"), false);
    // Asking merely whether the name ".obsidian" exists would accept this folder; it has to be a
    // directory.
    temp.write(QStringLiteral("Not Quite/.obsidian"), "file");
    dialogs.answers = { fake };
    EXPECT_FALSE(sandbox.chooseFolder(url(temp.path()), QStringLiteral("Work"), true));
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts[1].messageText, QStringLiteral("Not an Obsidian Vault"));
    EXPECT_TRUE(
        dialogs.alerts[1].informativeText.startsWith(QStringLiteral("The selected folder \"Not Quite\" doesn't")));
    EXPECT_EQ(dialogs.panels.last().title, QStringLiteral("Grant Access to: Work"));
    EXPECT_EQ(dialogs.panels.last().startFolder, temp.path());

    const QString vault = makeFolder(QStringLiteral("Real"));
    dialogs.answers = { vault };
    EXPECT_EQ(sandbox.chooseFolder(std::nullopt, QStringLiteral("Real"), true), url(vault));
}

TEST_F(SandboxAccess, LongLivedAccessOpensTheNewVaultBeforeClosingTheOld)
{
    const QString a = makeFolder(QStringLiteral("A"));
    const QString b = makeFolder(QStringLiteral("B"));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(a), QStringLiteral("a")));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(b), QStringLiteral("b")));

    EXPECT_EQ(sandbox.switchLongLivedVaultAccess(QStringLiteral("a")), url(a));
    EXPECT_EQ(grants.openCount(a), 1);
    // Nothing was open before the first switch, so there is nothing to stop yet.
    EXPECT_TRUE(grants.stopLog().isEmpty());

    // Same vault again: a second access opens, the first closes.
    EXPECT_EQ(sandbox.switchLongLivedVaultAccess(QStringLiteral("a")), url(a));
    // The count goes from 1 to 2 and back to 1. The single entry in the stop log shows that the
    // earlier access was the one closed.
    EXPECT_EQ(grants.openCount(a), 1);
    EXPECT_EQ(grants.stopLog(), QStringList { a });

    // No grant stored: previous access intact, vault marked.
    EXPECT_FALSE(sandbox.switchLongLivedVaultAccess(QStringLiteral("none")));
    // A failed switch must leave the current vault usable, which is why the old access is given up
    // only once the new one is open.
    EXPECT_EQ(sandbox.activeVaultAccess()->id, QStringLiteral("a"));
    EXPECT_EQ(grants.openCount(a), 1);
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("none")));

    // Refused twice: marked, previous intact. Refused once: opens, and the broken flag goes.
    grants.refuseStarts(b, 2);
    EXPECT_FALSE(sandbox.switchLongLivedVaultAccess(QStringLiteral("b")));
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("b")));
    EXPECT_EQ(sandbox.activeVaultAccess()->id, QStringLiteral("a"));
    // The next switch combines several cases: the first start is refused and the second works, the
    // stale grant is renewed, the flag left by the failed attempt is cleared, and A is closed.
    grants.refuseStarts(b, 1);
    const QByteArray staleB = sandbox.decodeVaultBookmarks()->value(QStringLiteral("b"));
    grants.makeStale(staleB);
    EXPECT_EQ(sandbox.switchLongLivedVaultAccess(QStringLiteral("b")), url(b));
    EXPECT_FALSE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("b")));
    EXPECT_EQ(grants.openCount(a), 0);
    EXPECT_EQ(grants.openCount(b), 1);
    EXPECT_EQ(sandbox.activeVaultAccess()->id, QStringLiteral("b"));
    EXPECT_NE(sandbox.decodeVaultBookmarks()->value(QStringLiteral("b")), staleB);

    // A grant that no longer resolves.
    grants.makeUnresolvable(a);
    EXPECT_FALSE(sandbox.switchLongLivedVaultAccess(QStringLiteral("a")));
    // A was closed by the switch to B. Failing to reopen it leaves B as the active vault.
    EXPECT_EQ(sandbox.activeVaultAccess()->url, url(b));
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("a")));
}

namespace {
// A Qt message handler is a plain function pointer and cannot capture anything, so the lines are
// collected at file level and cleared before each use.
QStringList g_accessLog;
void keepAccessLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Wrapping the C string in a QByteArray compares the characters rather than two pointers, and
    // turns a null category into an empty one. Messages of other categories are dropped.
    if (QByteArray(context.category) == "zembra.SandboxAccessManager")
        g_accessLog.append(message);
}
} // namespace

// One runner per vault: through its grant (resolved, started, refreshed, stopped), or, without a grant, on the
// vault's own readable folder; every start has its stop, also when the body fails or throws.
TEST_F(SandboxAccess, VaultAccessRunsTheBodyThroughTheGrantOrOnAReadableFolder)
{
    g_accessLog.clear();
    MessageHandlerScope capture(keepAccessLog);
    // Debug lines can be filtered out before they reach the handler, so they are switched on here.
    // Filter rules hold for the whole process, hence the reset at the end.
    QLoggingCategory::setFilterRules(QStringLiteral("zembra.SandboxAccessManager.debug=true"));
    const QString granted = makeFolder(QStringLiteral("granted"));
    const QString plain = makeFolder(QStringLiteral("plain"), false);
    const QString moved = makeFolder(QStringLiteral("moved"));
    const QString refused = makeFolder(QStringLiteral("refused"));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(granted), QStringLiteral("granted")));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(moved), QStringLiteral("moved")));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(refused), QStringLiteral("refused")));
    grants.makeUnresolvable(moved);
    // This runner starts a grant once without a second try, so a single refusal already gives
    // AccessDenied.
    grants.refuseStarts(refused, 1);
    const QByteArray staleBytes = storedBookmark(QStringLiteral("granted"));
    grants.makeStale(staleBytes);

    struct Row {
        QString id;
        QString folder; // the vault's own path
        std::optional<QString> bodySees; // none: the body must not run
        std::optional<SandboxAccessError::Kind> error;
        QString logLine;
    };
    // The "granted" row names a folder that does not exist as the vault's own path, yet the body
    // must see the bookmarked one: the grant goes first. The "moved" and "refused" rows have
    // existing folders and still fail, so a broken grant does not fall back to the plain path.
    const Row rows[] = {
        { QStringLiteral("granted"), temp.filePath(QStringLiteral("elsewhere")), granted, std::nullopt,
            QStringLiteral("Started scoped access to vault: <private>") },
        { QStringLiteral("plain"), plain, plain, std::nullopt, QString() },
        { QStringLiteral("missing"), temp.filePath(QStringLiteral("no-such-folder")), std::nullopt,
            SandboxAccessError::Kind::VaultNotFound, QStringLiteral("No bookmark found for vault: <private>") },
        { QStringLiteral("moved"), moved, std::nullopt, SandboxAccessError::Kind::BookmarkResolutionFailed,
            QStringLiteral("Failed to resolve bookmark: <private>") },
        { QStringLiteral("refused"), refused, std::nullopt, SandboxAccessError::Kind::AccessDenied,
            QStringLiteral("Failed to start accessing security-scoped resource for vault: <private>") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        g_accessLog.clear();
        std::optional<QString> seen;
        int openInBody = -1;
        const auto result = sandbox.withVaultAccess(row.id, url(row.folder), [&](const QUrl& folder) {
            seen = folder.toLocalFile();
            openInBody = grants.totalOpen();
            return 7;
        });
        // An unset value on both sides means the body was rightly not called.
        EXPECT_EQ(seen, row.bodySees);
        if (row.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind(), *row.error);
            if (*row.error == SandboxAccessError::Kind::VaultNotFound) {
                // The error carries the vault id, while the log line shows "<private>" in its
                // place.
                EXPECT_EQ(result.error().detail(), row.id);
            }
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, 7);
            // A readable folder without a grant needs no scoped access, so nothing is open while
            // its body runs.
            EXPECT_EQ(openInBody, row.id == QStringLiteral("plain") ? 0 : 1);
        }
        if (!row.logLine.isEmpty()) {
            EXPECT_TRUE(g_accessLog.contains(row.logLine)) << g_accessLog.join(u'|').toStdString();
        }
        EXPECT_EQ(grants.totalOpen(), 0);
        // A refused start is logged as a start but has no stop, which puts the logs one apart. The
        // condition names just the "refused" row because that row comes last; a row after it would
        // carry the same difference.
        EXPECT_EQ(grants.startLog().size(), grants.stopLog().size() + (row.id == QStringLiteral("refused") ? 1 : 0));
    }
    // The stale grant was made again before the body ran.
    EXPECT_NE(storedBookmark(QStringLiteral("granted")), staleBytes);
    EXPECT_EQ(FakeFolderGrants::pathOf(storedBookmark(QStringLiteral("granted"))), granted);

    // A failing or throwing body still stops the access; its own error is its result.
    const auto failed = sandbox.withVaultAccess(QStringLiteral("granted"), url(granted),
        [](const QUrl&) -> Expected<int, QString> { return unexpected(QStringLiteral("body failed")); });
    // The result is nested. The outer level succeeds because access was granted and the body ran;
    // the inner level holds the body's own failure.
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error(), QStringLiteral("body failed"));
    EXPECT_THROW((void)sandbox.withVaultAccess(QStringLiteral("granted"), url(granted),
                     [](const QUrl&) -> int { throw std::runtime_error("body"); }),
        std::runtime_error);
    // A body that returns nothing still gives a result, which tells whether access worked.
    const auto nothing = sandbox.withVaultAccess(QStringLiteral("granted"), url(granted), [](const QUrl&) {});
    EXPECT_TRUE(nothing);
    EXPECT_EQ(grants.totalOpen(), 0);
    // The three calls after the table each add one start and one stop, so the difference of 1 from
    // the "refused" row stays as it was.
    EXPECT_EQ(grants.startLog().size(), grants.stopLog().size() + 1);
    QLoggingCategory::setFilterRules(QString());
}
