/*
 * Exercises how vaults are gathered from the registry file, the hand-added entries in the
 * preferences and the stored grants, how their notes are listed, and how the private log file is
 * written. The discovery tests lay out folders and entries, call loadVaults, and compare the ids
 * in order together with the log lines that explain what was skipped. The note tests hand a Vault
 * built on the spot to the manager, which lists it either directly or on a pool thread that
 * reports back through the main event loop. Files, grants and cloud states must be in place before
 * the manager is called.
 */
#include "vaults/VaultManager.h"
#include "VaultsFixture.h"
#include "vaults/DemoModeManager.h"
#include "vaults/VaultDebugLog.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace zembra;
using namespace zembra::test;

namespace {
class VaultDiscovery : public VaultsFixture {
protected:
    // Writes the list as it is, past the checks of addManualVault, so that tests can store
    // incomplete or malformed entries.
    void setManualEntries(const QVariantList& entries) { prefs.set(QStringLiteral("manualVaultEntries"), entries); }
    static QVariantMap manualEntry(const QString& id, const QString& name, const QString& path)
    {
        return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("path"), path } };
    }
};

// Keeps the order of the list, so comparing the ids checks the sorting as well as the selection.
QStringList ids(const QList<Vault>& vaults)
{
    QStringList out;
    for (const Vault& v : vaults)
        out.append(v.id);
    return out;
}
} // namespace

TEST_F(VaultDiscovery, RegistryAndHandAddedVaultsAreMergedAndSortedByName)
{
    const QString beta = makeFolder(QStringLiteral("vaults/beta"));
    const QString alpha = makeFolder(QStringLiteral("vaults/Alpha"));
    const QString plain = makeFolder(QStringLiteral("vaults/plain"), false);
    const QString shared = makeFolder(QStringLiteral("vaults/shared"));
    const QString zeta = makeFolder(QStringLiteral("vaults/Zeta"));
    const QString manualAlpha = makeFolder(QStringLiteral("mine/alpha"), false);
    // The link has a path of its own but leads to the folder of registry entry a5, which makes the
    // two one vault.
    ASSERT_TRUE(QFile::link(shared, temp.filePath(QStringLiteral("mine/shared-link"))));

    // a1 is marked as open, which readOpenVaultID reports at the end. a3 lacks an ".obsidian"
    // folder and a4 has a number for its path, so neither is listed.
    QJsonObject registry {
        { QStringLiteral("a1"), entry(beta, true) },
        { QStringLiteral("a2"), entry(alpha) },
        { QStringLiteral("a3"), entry(plain) },
        { QStringLiteral("a4"), QJsonObject { { QStringLiteral("path"), 42 } } },
        { QStringLiteral("a5"), entry(shared) },
        { QStringLiteral("a6"), entry(zeta) },
    };
    writeRegistry(registry);
    setManualEntries({
        manualEntry(QStringLiteral("manual-1"), QStringLiteral("alpha"), manualAlpha),
        manualEntry(QStringLiteral("manual-2"), QStringLiteral("shared-link"),
            temp.filePath(QStringLiteral("mine/shared-link"))),
        manualEntry(QStringLiteral("a6"), QStringLiteral("Zeta copy"), zeta), // id also in the registry
        QVariantMap {
            { QStringLiteral("id"), QStringLiteral("manual-3") }, { QStringLiteral("name"), QStringLiteral("x") } },
        manualEntry(QStringLiteral("manual-4"), QStringLiteral("missing"), temp.filePath(QStringLiteral("nope"))),
    });

    // Usable are a1, a2, a5 and a6 from the registry and manual-1 and manual-2 from the hand-added
    // list. a5 gives way to manual-2, which reaches the same folder through the link, so 4 + 2 - 1
    // leaves 5. For the id a6, found in both lists, the registry entry stays and "Zeta copy" is
    // dropped. manual-3 has no path and manual-4 no folder.
    const QList<Vault> vaults = manager.loadVaults();
    // Alpha (registry) before alpha (hand-added): equal names keep the merged order.
    EXPECT_EQ(ids(vaults),
        (QStringList { QStringLiteral("a2"), QStringLiteral("manual-1"), QStringLiteral("a1"),
            QStringLiteral("manual-2"), QStringLiteral("a6") }));
    // Exactly one vault may be the default, and the loop makes sure it is not a hand-added one.
    int defaults = 0;
    for (const Vault& v : vaults) {
        defaults += v.isDefault ? 1 : 0;
        EXPECT_EQ(v.isManual, v.id.startsWith(QStringLiteral("manual-")));
        if (v.isManual) {
            EXPECT_FALSE(v.isDefault);
        }
    }
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(vaults[0].name, QStringLiteral("Alpha"));
    EXPECT_TRUE(vaults[0].isObsidian);
    EXPECT_FALSE(vaults[1].isObsidian); // a plain hand-added folder
    EXPECT_TRUE(vaults[3].isObsidian); // the link leads to an Obsidian vault
    EXPECT_TRUE(manager.logged(QStringLiteral("Skipping vault a4: no path")));
    // Being readable is not enough for a registry entry, which must be an Obsidian vault. A
    // hand-added folder such as manual-1 is accepted without that.
    EXPECT_TRUE(manager.logged(QStringLiteral("Skipping vault plain: isValid=false, isAccessible=true")));
    EXPECT_TRUE(manager.logged(QStringLiteral("Total valid vaults: 5 (2 manual)")));
    // Grants opened to inspect the folders must be closed again by the time the list is returned.
    EXPECT_EQ(grants.totalOpen(), 0);
    EXPECT_EQ(VaultManager::readOpenVaultID(registryPath()), QStringLiteral("a1"));
}

TEST_F(VaultDiscovery, BookmarkedRegistryVaultTakesTheGrantedFolderAndKeepsItsRegistryName)
{
    const QString moved = makeFolder(QStringLiteral("moved/Elsewhere"));
    // The registry path does not exist. Its last component still supplies the name "Work", while
    // the folder itself comes from the grant.
    writeRegistry({ { QStringLiteral("w"), entry(temp.filePath(QStringLiteral("old/Work"))) } });
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(moved), QStringLiteral("w")));
    const QList<Vault> vaults = manager.loadVaults();
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_EQ(vaults[0].name, QStringLiteral("Work"));
    EXPECT_EQ(vaults[0].path, url(moved));
    EXPECT_TRUE(manager.logged(QStringLiteral("Using bookmarked path for vault Work")));
    EXPECT_TRUE(manager.vaultsNeedingPermission().isEmpty());
}

TEST_F(VaultDiscovery, BrokenGrantsAreMarkedAndUnreachableVaultsNeedPermission)
{
    const QString gone = temp.filePath(QStringLiteral("gone/Gone"));
    const QString readOnly = makeFolder(QStringLiteral("ro/ReadOnly"));
    ::chmod(QFile::encodeName(readOnly).constData(), 0555);
    // "empty" has no path, so it can neither be listed nor appear among the vaults that need
    // permission: there would be no folder to ask for.
    writeRegistry({ { QStringLiteral("gone"), entry(gone) }, { QStringLiteral("ro"), entry(readOnly) },
        { QStringLiteral("empty"), QJsonObject {} } });
    // The folder exists while its grant is saved and is deleted afterwards. Then neither the grant
    // nor the registry path leads to a folder.
    makeFolder(QStringLiteral("gone/Gone"));
    ASSERT_TRUE(sandbox.saveVaultBookmark(url(gone), QStringLiteral("gone")));
    QDir(gone).removeRecursively();
    grants.makeUnresolvable(gone);

    const QList<Vault> vaults = manager.loadVaults();
    EXPECT_EQ(ids(vaults), QStringList { QStringLiteral("ro") }); // readable, not writable: still a vault
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().contains(QStringLiteral("gone")));

    const QList<PermissionEntry> needing = manager.vaultsNeedingPermission();
    ASSERT_EQ(needing.size(), 1);
    // The name shown to the user is the last component of the registry path, and the URL is that
    // same path although nothing is there any more.
    EXPECT_EQ(needing[0], (PermissionEntry { QStringLiteral("gone"), QStringLiteral("Gone"), url(gone) }));
    ::chmod(QFile::encodeName(readOnly).constData(), 0755);
}

TEST_F(VaultDiscovery, WithoutRegistryAccessOnlyHandAddedFoldersAreListed)
{
    const QString mine = makeFolder(QStringLiteral("Mine"), false);
    // No registry file is written and no grant for one is stored, so the hand-added list is the
    // one source left.
    setManualEntries({ manualEntry(QStringLiteral("manual-1"), QStringLiteral("Mine"), mine) });
    EXPECT_EQ(ids(manager.loadVaults()), QStringList { QStringLiteral("manual-1") });
    EXPECT_TRUE(
        manager.logged(QStringLiteral("ERROR: No access to obsidian.json - No saved permission for this location")));
    // Without a readable registry it is not known which vaults exist, so none can be named as
    // needing permission.
    EXPECT_TRUE(manager.vaultsNeedingPermission().isEmpty());
    // loadVaults lists this folder, yet vaultID finds no id for it, so the hand-added entries are
    // not where it looks.
    EXPECT_FALSE(manager.vaultID(url(mine)));

    // A registry that is not JSON, or has no "vaults" object.
    writeRegistryBytes("{ not json");
    EXPECT_EQ(ids(manager.loadVaults()), QStringList { QStringLiteral("manual-1") });
    EXPECT_TRUE(manager.logged(QStringLiteral("ERROR: Could not parse obsidian.json as JSON")));
    // The key is there, but its entry is a number instead of an object. That rejects the whole
    // map, and the logged line speaks of a missing key.
    writeRegistryBytes(R"({"vaults": {"a": 1}})");
    manager.loadVaults();
    EXPECT_TRUE(manager.logged(QStringLiteral("ERROR: No 'vaults' key found in obsidian.json")));
}

TEST_F(VaultDiscovery, AddingFoldersKeepsOneEntryPerFolderWithItsFirstId)
{
    const QString known = makeFolder(QStringLiteral("Known"));
    writeRegistry({ { QStringLiteral("reg-id"), entry(known) } });
    // The trailing slash must not make this a different folder. The registry's id comes back and
    // no hand-added entry is written, but the grant is stored under that id.
    const auto registryId = manager.addManualVault(url(known + QStringLiteral("/")));
    ASSERT_TRUE(registryId);
    EXPECT_EQ(*registryId, QStringLiteral("reg-id"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("manualVaultEntries")));
    EXPECT_TRUE(sandbox.hasVaultBookmark(QStringLiteral("reg-id")));

    const QString plain = makeFolder(QStringLiteral("Plain"), false);
    const auto first = manager.addManualVault(url(plain));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->startsWith(QStringLiteral("manual-")));
    // The prefix takes 7 of the 43 characters. The other 36 must contain no lowercase letters,
    // which the next line checks by comparing them with their uppercase form.
    EXPECT_EQ(first->size(), 43);
    EXPECT_EQ(first->mid(7), first->mid(7).toUpper());
    // Adding the folder again returns the first id. A new id would orphan whatever is stored under
    // the old one, such as its grant.
    const auto second = manager.addManualVault(url(plain));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(prefs.array(QStringLiteral("manualVaultEntries"))->size(), 1);
    EXPECT_EQ(manager.manualVaultEntry(*first), (std::pair { QStringLiteral("Plain"), url(plain) }));

    // Only a folder that exists can be added; anything else is refused with a sentence and stores nothing.
    const QString file = plain + QStringLiteral("/note.md");
    {
        // The inner block closes the file before the folder checks run on it.
        QFile note(file);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
    // Each sentence names the last component of the path, not the whole path. The two rows
    // separate "exists but is a file" from "does not exist".
    const struct {
        QString path;
        QString sentence;
    } refusals[] = {
        { file, QStringLiteral("“note.md” is not a folder.") },
        { plain + QStringLiteral("/missing"), QStringLiteral("“missing” does not exist.") },
    };
    for (const auto& row : refusals) {
        const auto refusedAdd = manager.addManualVault(url(row.path));
        ASSERT_FALSE(refusedAdd);
        EXPECT_EQ(refusedAdd.error(), row.sentence);
        // A refused path must not have gained an id on the way.
        EXPECT_FALSE(manager.vaultID(url(row.path)));
    }
    EXPECT_EQ(prefs.array(QStringLiteral("manualVaultEntries"))->size(), 1);

    // A grant that cannot be stored adds nothing and says so.
    const QString refused = makeFolder(QStringLiteral("Refused"), false);
    // This folder exists and passes the folder checks, so the failure comes from the grant alone.
    // The entry count stays at 1, as an entry without its grant must not remain.
    grants.refuseBookmark(refused);
    EXPECT_FALSE(manager.addManualVault(url(refused)));
    EXPECT_EQ(prefs.array(QStringLiteral("manualVaultEntries"))->size(), 1);

    // The entry and its grant go together; a grant left behind would belong to no listed vault.
    manager.removeManualVault(*first);
    EXPECT_TRUE(prefs.array(QStringLiteral("manualVaultEntries"))->isEmpty());
    EXPECT_FALSE(sandbox.hasVaultBookmark(*first));
    EXPECT_FALSE(manager.manualVaultEntry(*first));

    setManualEntries(
        { QVariantMap { { QStringLiteral("id"), QStringLiteral("x") }, { QStringLiteral("path"), plain } } });
    // The entry has an id and a path but no name, which makes it unusable.
    EXPECT_FALSE(manager.manualVaultEntry(QStringLiteral("x")));
    // Any element of the wrong shape: no entries at all.
    setManualEntries({ manualEntry(QStringLiteral("y"), QStringLiteral("Plain"), plain), QStringLiteral("junk") });
    // "y" is complete, but the text element beside it spoils the list. That is stricter than for a
    // map that merely lacks a field: manual-3 in the merging test drops out alone and its
    // neighbours stay.
    EXPECT_FALSE(manager.manualVaultEntry(QStringLiteral("y")));
}

TEST_F(VaultDiscovery, RegrantAndAddFolderGoThroughThePanel)
{
    const QString plain = makeFolder(QStringLiteral("Plain"), false);
    // No answer is queued, so the panel counts as cancelled and nothing is added.
    EXPECT_FALSE(manager.addFolder());
    dialogs.answers = { plain };
    EXPECT_TRUE(manager.addFolder());
    ASSERT_EQ(manager.loadVaults().size(), 1);

    // A registry vault must be regranted with an Obsidian folder; a hand-added one with any folder.
    dialogs.answers = { plain };
    // "reg" is not a hand-added id, and that suffices to demand an Obsidian folder, so the plain
    // one brings up an alert and a false result.
    EXPECT_FALSE(manager.regrantVaultAccess(QStringLiteral("reg"), url(plain), QStringLiteral("Reg")));
    EXPECT_EQ(dialogs.alerts.size(), 1);
    const QString vault = makeFolder(QStringLiteral("Reg"));
    dialogs.answers = { vault };
    EXPECT_TRUE(manager.regrantVaultAccess(QStringLiteral("reg"), url(plain), QStringLiteral("Reg")));
    EXPECT_TRUE(sandbox.hasVaultBookmark(QStringLiteral("reg")));
}

TEST_F(VaultDiscovery, DemoModeListsOnlyTheDemoVault)
{
    prefs.set(QStringLiteral("demoModeEnabled"), true);
    writeRegistry({ { QStringLiteral("a"), entry(makeFolder(QStringLiteral("A"))) } });
    // The registry holds a valid vault, yet the list is empty: in demo mode the other sources are
    // not used as a fallback.
    EXPECT_TRUE(manager.loadVaults().isEmpty()); // not seeded yet
    // makeFolder takes a path relative to the temporary root, so the root and one slash are cut
    // off. With a root of "/tmp/t", "/tmp/t/x/demo" becomes "x/demo".
    makeFolder(AppPaths::demoVaultDir().mid(temp.path().size() + 1));
    const QList<Vault> vaults = manager.loadVaults();
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_EQ(vaults[0].id, QStringLiteral("demo"));
    EXPECT_EQ(vaults[0].path, DemoModeManager::demoVaultURL());
    EXPECT_TRUE(manager.vaultsNeedingPermission().isEmpty());
    // The temporary root is not the demo folder, yet it gets the demo id, so the path passed in
    // makes no difference in this mode.
    EXPECT_EQ(manager.vaultID(url(temp.path())), QStringLiteral("demo"));
}

namespace {
class VaultNotes : public VaultsFixture {
protected:
    // Keys are paths below the root: with the root "/tmp/V", "/tmp/V/Sub/B.MD" becomes "Sub/B.MD".
    // Notes must therefore lie under the root. The map makes the comparison independent of the
    // listing order, and since it would merge two notes with one path, the count in the log is
    // checked too.
    QMap<QString, QString> contentsByRelativePath(const QList<Note>& notes, const QString& root) const
    {
        QMap<QString, QString> out;
        for (const Note& note : notes)
            out.insert(note.path.toLocalFile().mid(root.size() + 1), note.content);
        return out;
    }
};
} // namespace

TEST_F(VaultNotes, ListsMarkdownNotesByTheVaultRules)
{
    // The vault itself lies below a hidden folder: only components inside the vault count.
    const QString root = makeFolder(QStringLiteral(".sync/Vault"));
    auto write
        = [&](const QString& rel, const QByteArray& bytes) { temp.write(QStringLiteral(".sync/Vault/") + rel, bytes); };
    write(QStringLiteral("a.md"), "- [ ] a");
    // The extension is matched without regard to case, and the note keeps its own spelling in the
    // path.
    write(QStringLiteral("Sub/B.MD"), "upper");
    // The byte E9 at the end is not valid UTF-8. The text is then read as Latin-1, where it stands
    // for é, instead of being dropped or filled with a replacement character.
    write(QStringLiteral("latin1.md"), "caf\xE9");
    // The three leading bytes are the UTF-8 byte order mark, which must not end up in the content.
    // Left in place, it would sit in front of the first line and hide any marker there.
    write(QStringLiteral("bom.md"), "\xEF\xBB\xBFwith bom");
    write(QStringLiteral("notes.txt"), "not markdown");
    write(QStringLiteral(".obsidian/x.md"), "x");
    write(QStringLiteral(".trash/y.md"), "y");
    write(QStringLiteral(".git/z.md"), "z");
    // A hidden folder is skipped at any depth, not just at the top of the vault.
    write(QStringLiteral("sub/.hidden/h.md"), "h");
    write(QStringLiteral(".dot.md"), "dot");
    // A folder whose name ends in ".md" is not a note, but it is searched like any other folder.
    write(QStringLiteral("folder.md/inner.md"), "inner");
    temp.write(QStringLiteral("outside/out.md"), "out");
    // Reading this device never reaches an end, so the kind of the link's target has to be checked
    // before the content is read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), root + QStringLiteral("/zero.md")));
    // Linked folders are not entered, so out.md must be absent. This also keeps a link to a parent
    // folder from causing an endless walk.
    ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("outside")), root + QStringLiteral("/linked-dir")));
    // A link to a regular file is listed under the link's own path with the target's content, so
    // the text of a.md appears twice.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/a.md"), root + QStringLiteral("/link-note.md")));
    // Opening a FIFO for reading normally blocks until something writes to it, so it has to be
    // skipped without being opened that way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.md")).constData(), 0600), 0);
    write(QStringLiteral("cloud.md"), "remote");
    // The bytes are on disk, but the status says they are not downloaded. "remote" must therefore
    // not appear: the note gets placeholder text and a download is requested.
    cloud.setStatus(root + QStringLiteral("/cloud.md"), CloudDownloadStatus::NotDownloaded);
    write(QStringLiteral("local.md"), "local");
    cloud.setStatus(root + QStringLiteral("/local.md"), CloudDownloadStatus::Current);

    const Vault vault { QStringLiteral("v"), QStringLiteral("Vault"), url(root), true, false, true };
    const auto listing = manager.listNotes(vault);
    ASSERT_TRUE(listing);
    const QMap<QString, QString> expected {
        { QStringLiteral("a.md"), QStringLiteral("- [ ] a") },
        { QStringLiteral("Sub/B.MD"), QStringLiteral("upper") },
        { QStringLiteral("latin1.md"), QStringLiteral("caf\u00E9") },
        { QStringLiteral("bom.md"), QStringLiteral("with bom") },
        { QStringLiteral("folder.md/inner.md"), QStringLiteral("inner") },
        { QStringLiteral("link-note.md"), QStringLiteral("- [ ] a") },
        { QStringLiteral("cloud.md"), QStringLiteral("[iCloud - downloading...]") },
        { QStringLiteral("local.md"), QStringLiteral("local") },
    };
    EXPECT_EQ(contentsByRelativePath(*listing, root), expected);
    // One request, for the missing file alone. The file with status Current is read as usual.
    EXPECT_EQ(cloud.downloadRequests(), QStringList { root + QStringLiteral("/cloud.md") });
    for (const Note& note : *listing) {
        // A placeholder note has nothing to parse, so its title comes from the file name without
        // the extension and its date from the file itself, in UTC.
        if (note.path.fileName() == u"cloud.md") {
            EXPECT_EQ(note.title, QStringLiteral("cloud"));
            EXPECT_TRUE(note.frontmatter.isEmpty());
            EXPECT_EQ(note.modifiedDate, QFileInfo(root + QStringLiteral("/cloud.md")).lastModified().toUTC());
        }
    }
    EXPECT_TRUE(manager.logged(QStringLiteral("loadNotes: 1 iCloud files being downloaded")));
    // The eight include the placeholder for cloud.md, which is counted as parsed like the others.
    EXPECT_TRUE(manager.logged(QStringLiteral("loadNotes: Successfully parsed 8 notes")));
}

TEST_F(VaultNotes, AMissingOrUnreadableVaultIsUnavailableNotEmpty)
{
    const QString empty = makeFolder(QStringLiteral("Empty"));
    // An empty vault is a success with an empty list. Callers can rely on the difference, since
    // taking a failure for an empty list would make all notes seem deleted.
    const auto none
        = manager.listNotes({ QStringLiteral("e"), QStringLiteral("Empty"), url(empty), true, false, true });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());

    const auto missing = manager.listNotes(
        { QStringLiteral("m"), QStringLiteral("M"), url(temp.filePath(QStringLiteral("M"))), true, false, true });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), NoteListingError::Unavailable);
    EXPECT_TRUE(manager.logged(QStringLiteral("loadNotes: Failed to create enumerator")));

    // The path exists but is not a folder, which counts as unavailable just like a missing one.
    const QString file = temp.write(QStringLiteral("file"), "x");
    EXPECT_FALSE(manager.listNotes({ QStringLiteral("f"), QStringLiteral("F"), url(file), true, false, true }));

    if (::getuid() != 0) { // root reads every folder
        const QString locked = makeFolder(QStringLiteral("Locked"));
        temp.write(QStringLiteral("Locked/n.md"), "n");
        ::chmod(QFile::encodeName(locked).constData(), 0);
        // With mode 0 the folder cannot be listed. The permissions are restored afterwards because
        // a locked folder with a file in it cannot be emptied and removed by its owner.
        EXPECT_FALSE(manager.listNotes({ QStringLiteral("l"), QStringLiteral("L"), url(locked), true, false, true }));
        ::chmod(QFile::encodeName(locked).constData(), 0755);
    }
}

TEST_F(VaultNotes, LoadNotesDeliversOnceOnTheMainThread)
{
    const QString root = makeFolder(QStringLiteral("V"));
    temp.write(QStringLiteral("V/n.md"), "- [ ] n");
    // Two levels again: the optional tells whether a result has arrived, and the listing inside it
    // tells whether reading the vault worked.
    std::optional<NoteListing> result;
    QThread* deliveredOn = nullptr;
    int calls = 0;
    QObject requester;
    manager.loadNotes({ QStringLiteral("v"), QStringLiteral("V"), url(root), true, false, true }, &requester,
        [&](NoteListing listing) {
            ++calls;
            deliveredOn = QThread::currentThread();
            result = std::move(listing);
        });
    // The listing ends on another thread and its delivery is queued for this one, so the event
    // loop has to run for it to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->size(), 1);
}

// A requester gone before the listing ends gets nothing, and a manager gone meanwhile does not matter either.
TEST_F(VaultNotes, LoadNotesDropsTheResultOnceTheRequesterIsGone)
{
    const QString root = makeFolder(QStringLiteral("V"));
    temp.write(QStringLiteral("V/n.md"), "- [ ] n");
    // Held by pointers so that the test can destroy the requester and the manager at a chosen
    // moment while the listing may still be running.
    auto requester = std::make_unique<QObject>();
    auto shortLived = std::make_unique<VaultManager>(prefs, sandbox, cloud, clock);
    // The callback owns a share of the counter, so a late call would still write to live memory
    // and be noticed.
    auto calls = std::make_shared<int>(0);
    shortLived->loadNotes({ QStringLiteral("v"), QStringLiteral("V"), url(root), true, false, true }, requester.get(),
        [calls](NoteListing) { ++*calls; });
    // No event loop has run since loadNotes, so a queued result cannot have been delivered before
    // the requester goes, however fast the listing was.
    requester.reset();
    shortLived.reset();
    // First the worker is allowed to finish, then whatever it queued is delivered. Without both
    // steps a count of zero could simply mean that the test looked too early.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(*calls, 0);
}

namespace {
struct DailyRow {
    const char* json; // nullptr: no file
    std::optional<DailyNotesConfig> expected;
};
} // namespace

TEST_F(VaultNotes, DailyNotesConfigurationDefaultsAndFailures)
{
    // A missing file, broken JSON or a top-level array gives no configuration at all, while an
    // empty object gives one made of defaults. A missing or wrongly typed format becomes
    // "YYYY-MM-DD", but an empty one is kept as empty. The folder keeps its outer spaces; the
    // template is trimmed, and one of blanks alone counts as none.
    const std::vector<DailyRow> rows {
        { nullptr, std::nullopt },
        { "not json", std::nullopt },
        { "[1]", std::nullopt },
        { "{}", DailyNotesConfig { QString(), QStringLiteral("YYYY-MM-DD"), std::nullopt } },
        { R"({"format": ""})", DailyNotesConfig { QString(), QString(), std::nullopt } },
        { R"({"folder": " Daily ", "format": "DD.MM.YYYY", "template": "  Templates/Day.md\n"})",
            DailyNotesConfig {
                QStringLiteral(" Daily "), QStringLiteral("DD.MM.YYYY"), QStringLiteral("Templates/Day.md") } },
        { R"({"folder": 3, "format": false, "template": "   "})",
            DailyNotesConfig { QString(), QStringLiteral("YYYY-MM-DD"), std::nullopt } },
    };
    int n = 0;
    for (const DailyRow& row : rows) {
        // Each row gets its own folder, D0, D1 and so on, so a file written for one row cannot
        // affect the next.
        const QString root = makeFolder(QStringLiteral("D%1").arg(n++));
        // The root is absolute but the helper wants a path below the temporary folder, so that
        // prefix and its slash are cut off. A null pointer leaves the file out altogether.
        if (row.json)
            temp.write(root.mid(temp.path().size() + 1) + QStringLiteral("/.obsidian/daily-notes.json"), row.json);
        EXPECT_EQ(manager.readObsidianDailyNotesConfig(
                      { QStringLiteral("d"), QStringLiteral("D"), url(root), true, false, true }),
            row.expected)
            << (row.json ? row.json : "(no file)");
    }
}

TEST(VaultDebugLog, PrivateFileIsCreatedOwnerOnlyNeverThroughALinkAndCapped)
{
    TempVault temp;
    const QString path = temp.filePath(QStringLiteral("state/vault-manager.log"));
    // The "state" folder does not exist yet, so the first append has to create it as well as the
    // file.
    ASSERT_TRUE(VaultDebugLog::append(path, "[t] one\n"));
    ASSERT_TRUE(VaultDebugLog::append(path, "[t] two\n"));
    EXPECT_EQ(temp.read(QStringLiteral("state/vault-manager.log")), QByteArray("[t] one\n[t] two\n"));
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits that stat() reports in the same field and leaves the
    // permissions: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Past the cap the file starts over.
    ASSERT_TRUE(VaultDebugLog::append(path, QByteArray(20, 'x') + '\n', 30));
    // The two earlier lines take 8 bytes each, 16 together and under the cap of 30. Adding 21
    // would make 37, so the old content is dropped and the new line alone remains. The cap is thus
    // compared with the size after the write, not before it.
    EXPECT_EQ(temp.read(QStringLiteral("state/vault-manager.log")).size(), 21);

    // A planted link is not followed; its target stays untouched.
    const QString target = temp.write(QStringLiteral("victim"), "keep");
    const QString planted = temp.filePath(QStringLiteral("state/planted.log"));
    ASSERT_TRUE(QFile::link(target, planted));
    // The target is an ordinary writable file, so the append fails because of the link itself.
    EXPECT_FALSE(VaultDebugLog::append(planted, "evil\n"));
    EXPECT_EQ(temp.read(QStringLiteral("victim")), QByteArray("keep"));
    // Nor is a FIFO written to.
    const QString fifo = temp.filePath(QStringLiteral("state/fifo.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Nobody reads from this FIFO, and an ordinary open for writing would wait for a reader. The
    // call has to return false instead of hanging.
    EXPECT_FALSE(VaultDebugLog::append(fifo, "x\n"));
}
