/*
 * Drives AppState through loading, choosing, adding and removing vaults, and checks what it
 * selects, stores, announces and indexes. A test puts vaults, preferences and grants in place
 * first and creates the state afterwards, so the state meets them as it starts. Table-driven cases
 * drop the state at the end of each row, so no row inherits a selection or an index from the one
 * before it. Checks on tasks come after waitForScan(), because a new vault's notes are read only
 * by its index.
 */
#include "StateFixture.h"

#include "index/SmartLists.h"
#include "telemetry/PrivacyScrubber.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace zembra;
using namespace zembra::test;

class VaultSelectionTest : public StateFixture {
protected:
    // Writes `vaults` under the top-level key "vaults", replacing any earlier registry. The parent
    // folder is made first because QFile does not create missing folders. ASSERT_TRUE needs a void
    // function, and on failure it leaves only this helper.
    void writeRegistry(const QJsonObject& vaults)
    {
        const QString path = AppPaths::obsidianRegistryCandidates().constFirst();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject { { QStringLiteral("vaults"), vaults } }).toJson());
    }
    // Makes both the vault folder and the ".obsidian" folder inside it in one call, then returns
    // the outer one: "Notes" gives obsidian/Notes under the temporary folder.
    QString obsidianFolder(const QString& name)
    {
        temp.mkdir(QStringLiteral("obsidian/") + name + QStringLiteral("/.obsidian"));
        return temp.filePath(QStringLiteral("obsidian/") + name);
    }
};

TEST_F(VaultSelectionTest, TheRememberedVaultWinsElseTheFirstAndTheChoiceIsStored)
{
    const Vault a = addVault(QStringLiteral("Alpha"));
    const Vault b = addVault(QStringLiteral("beta"));
    struct Row {
        const char* name;
        std::optional<QString> remembered;
        Vault expected;
    };
    // In every row the stored id must end up equal to the expected vault's: "gone" matches neither
    // vault and is overwritten with Alpha's id, and an absent key is written.
    const QList<Row> rows {
        { "remembered vault", b.id, b },
        { "remembered vault gone", QStringLiteral("gone"), a },
        { "nothing remembered", std::nullopt, a },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one set of preferences, and each leaves an id behind. Without the
        // removal, the last row would find Alpha's id from the row before and no longer test an
        // absent key.
        if (row.remembered)
            prefs.set(QStringLiteral("defaultVaultId"), *row.remembered);
        else
            prefs.remove(QStringLiteral("defaultVaultId"));
        AppState& s = makeState();
        EXPECT_EQ(s.vaults(), (QList<Vault> { a, b })) << "sorted by name, case ignored";
        EXPECT_EQ(s.selectedVault(), row.expected);
        EXPECT_EQ(prefs.string(QStringLiteral("defaultVaultId")), row.expected.id);
        EXPECT_NE(s.indexer(), nullptr);
        EXPECT_FALSE(s.showPermissionSheet());
        state.reset();
    }
}

TEST_F(VaultSelectionTest, LoadingAgainKeepsTheSelectedVaultAndRestartsItsIndex)
{
    const Vault a = addVault(QStringLiteral("Alpha"));
    const Vault b = addVault(QStringLiteral("Beta"));
    AppState& s = makeState();
    // Picks the second vault on purpose: the first is what a load falls back to, so only Beta
    // shows that the selection was kept.
    s.selectVault(b);
    VaultIndexer* first = s.indexer();
    // Created after selectVault(), so the count covers the reload alone.
    QSignalSpy selected(&s, &AppState::selectedVaultChanged);
    s.loadVaults();
    EXPECT_EQ(s.selectedVault(), b);
    EXPECT_EQ(selected.count(), 0);
    // The old pointer is only compared, not dereferenced, as its index may be gone by now.
    EXPECT_NE(s.indexer(), first);
    EXPECT_TRUE(waitForScan());
}

// Every load hands the vault folders to the privacy scrubber, so paths inside them never leave the machine.
TEST_F(VaultSelectionTest, LoadedVaultFoldersArePrivate)
{
    const Vault a = addVault(QStringLiteral("Alpha Notes"));
    AppState& s = makeState();
    EXPECT_TRUE(PrivacyScrubber::privateFolders().contains(a.path.toLocalFile()));
    // Added behind the state's back: the scrubber learns of this folder only with the next
    // loadVaults(), which the checks before and after that call show.
    const Vault b = addVault(QStringLiteral("Beta"));
    EXPECT_FALSE(PrivacyScrubber::privateFolders().contains(b.path.toLocalFile()));
    s.loadVaults();
    EXPECT_TRUE(PrivacyScrubber::privateFolders().contains(a.path.toLocalFile()));
    EXPECT_TRUE(PrivacyScrubber::privateFolders().contains(b.path.toLocalFile()));
    // The folder and the note's name "Inbox" both vanish, although the folder's name contains a
    // space; the extension and the message after it stay readable.
    EXPECT_EQ(PrivacyScrubber::scrub(a.path.toLocalFile() + QStringLiteral("/Inbox.md: locked")),
        QStringLiteral("<redacted-path>.md: locked"));
    // The list belongs to the whole process, not to this state, so it is emptied here to keep
    // these folders out of later tests.
    PrivacyScrubber::setPrivateFolders({});
}

TEST_F(VaultSelectionTest, DemoModeShowsOnlyTheDemoVault)
{
    // A real vault must exist, or a list of size 1 would not prove that demo mode hides the
    // others.
    addVault(QStringLiteral("Alpha"));
    prefs.set(QStringLiteral("demoModeEnabled"), true);
    AppState& s = makeState();
    ASSERT_EQ(s.vaults().size(), 1);
    EXPECT_EQ(s.vaults().front().id, QStringLiteral("demo-vault"));
    EXPECT_EQ(s.selectedVault()->id, QStringLiteral("demo-vault"));
    EXPECT_FALSE(s.needsObsidianConfigPermission());
    ASSERT_TRUE(waitForScan());
    EXPECT_GT(s.tasksByFile().size(), 0);
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().isEmpty()) << "a readable folder needs no grant";

    // Adding a folder ends demo mode for good.
    const QString folder = temp.filePath(QStringLiteral("vaults/Added"));
    temp.mkdir(QStringLiteral("vaults/Added"));
    // Demo mode is switched on right before the folder is added, so the checks below can credit
    // the add with clearing both the stored flag and the manager's own state.
    demo.setActive(true);
    s.addManualVault(QUrl::fromLocalFile(folder));
    EXPECT_EQ(prefs.boolValue(QStringLiteral("demoModeEnabled")), false);
    EXPECT_FALSE(demo.isActive());
    ASSERT_TRUE(s.selectedVault().has_value());
    EXPECT_EQ(s.selectedVault()->path, QUrl::fromLocalFile(folder));
}

TEST_F(VaultSelectionTest, ReadableVaultsWithoutGrantsAreUsedDirectlyAndNeverMarkedBroken)
{
    const QString folder = obsidianFolder(QStringLiteral("Notes"));
    // The entry's key in the registry becomes the vault's id, here "abc123"; no grant is made for
    // its folder.
    writeRegistry({ { QStringLiteral("abc123"), QJsonObject { { QStringLiteral("path"), folder } } } });
    AppState& s = makeState();
    ASSERT_TRUE(s.selectedVault().has_value());
    EXPECT_EQ(s.selectedVault()->id, QStringLiteral("abc123"));
    EXPECT_TRUE(sandbox.vaultsWithBrokenBookmarks().isEmpty());
    EXPECT_TRUE(s.vaultsNeedingPermission().isEmpty());
}

TEST_F(VaultSelectionTest, PermissionEntriesAndTheSheet)
{
    // Broken grants of vaults: a manual one carries its entry's name and folder; an unknown id gets a made-up
    // name (short ids whole) and the home folder.
    const Vault manual = addVault(QStringLiteral("Hand"));
    sandbox.markVaultBroken(manual.id);
    sandbox.markVaultBroken(QStringLiteral("0123456789abcdef"));
    sandbox.markVaultBroken(QStringLiteral("abc"));
    AppState& s = makeState(false);
    QSignalSpy changes(&s, &AppState::vaultsNeedingPermissionChanged);
    s.refreshVaultsNeedingPermission();
    QList<PermissionEntry> entries = s.vaultsNeedingPermission();
    // Sorted so the comparison does not depend on the order in which broken vaults are listed. The
    // expected list counts on the manual vault's id sorting after "abc".
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    const QUrl home = fileUrl(QDir::homePath());
    // A made-up name keeps at most eight characters of the id: "0123456789abcdef" is cut to
    // "01234567", while "abc" fits whole. The dots follow in both cases.
    const QList<PermissionEntry> expected {
        { QStringLiteral("0123456789abcdef"), QStringLiteral("Vault (01234567...)"), home },
        { QStringLiteral("abc"), QStringLiteral("Vault (abc...)"), home },
        { manual.id, QStringLiteral("Hand"), manual.path },
    };
    EXPECT_EQ(entries, expected);
    // One signal for the assignment plus one for each of the three entries makes 4.
    EXPECT_EQ(changes.count(), 4) << "the assignment and each append are announced";

    // The sheet: raised by the bootstrap only without vaults and with something to grant; closed when resolved.
    struct Row {
        const char* name;
        bool vaults;
        bool configAccess;
        bool broken;
        bool raised;
    };
    // The last row has two things to grant, the registry and a broken vault, yet the sheet stays
    // down because a usable vault exists.
    const QList<Row> rows {
        { "no vaults, no config access", false, false, false, true },
        { "no vaults, a broken vault", false, true, true, true },
        { "no vaults, nothing missing", false, true, false, false },
        { "vaults", true, false, true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.reset();
        Preferences p;
        FakeFolderGrants g;
        // Each manager takes the ones before it, so the order of these declarations matters. The
        // row gets its own set, so broken marks and manual vaults do not carry over.
        SandboxAccessManager sb { p, g, dialogs };
        VaultManager vm { p, sb, cloud, clock };
        DemoModeManager dm { p, clock };
        // The registry is a file on disk and outlives a row, so rows without access must delete
        // it. An empty "vaults" object stands for access that finds no vaults, which keeps the two
        // conditions apart.
        if (row.configAccess) {
            const QString registry = AppPaths::obsidianRegistryCandidates().constFirst();
            QDir().mkpath(QFileInfo(registry).absolutePath());
            QFile f(registry);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write("{\"vaults\":{}}");
        } else {
            QFile::remove(AppPaths::obsidianRegistryCandidates().constFirst());
        }
        if (row.vaults) {
            temp.mkdir(QStringLiteral("rowvault"));
            ASSERT_TRUE(vm.addManualVault(QUrl::fromLocalFile(temp.filePath(QStringLiteral("rowvault")))));
        }
        if (row.broken)
            sb.markVaultBroken(QStringLiteral("lost"));
        AppState::Options o = options;
        o.bootstrap = true;
        state = std::make_unique<AppState>(AppState::Dependencies { p, clock, vm, sb, dm, identity, badge, hooks }, o);
        EXPECT_EQ(state->showPermissionSheet(), row.raised);
        EXPECT_EQ(state->needsObsidianConfigPermission(), !row.configAccess);

        // Raised by hand, also in rows where the bootstrap left it down, so there is a sheet to
        // close.
        state->setShowPermissionSheet(true);
        state->closePermissionSheetIfResolved();
        // A vault waiting for a grant keeps the sheet open by itself; an unreadable registry does
        // so only while there are no vaults. The first row therefore stays open for the registry,
        // and the third closes since neither reason holds.
        const bool stays = !state->vaultsNeedingPermission().isEmpty()
            || (state->vaults().isEmpty() && state->needsObsidianConfigPermission());
        EXPECT_EQ(state->showPermissionSheet(), stays);
        // The state is a fixture member and would outlive this row's preferences and managers,
        // which it refers to, so it has to go before they do.
        state.reset();
    }
}

TEST_F(VaultSelectionTest, ManualVaultsAddedAndRemoved)
{
    const Vault first = addVault(QStringLiteral("First"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    ASSERT_EQ(s.tasksByFile().size(), 1);

    // Adding the folder of the vault shown restarts its index once and selects nothing new.
    QSignalSpy selected(&s, &AppState::selectedVaultChanged);
    // Taken before the add, because a changed pointer is the sign that the index was restarted.
    VaultIndexer* before = s.indexer();
    s.addManualVault(first.path);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_NE(s.indexer(), before);

    // A new folder is added and shown.
    temp.mkdir(QStringLiteral("vaults/Second"));
    writeNote(temp.filePath(QStringLiteral("vaults/Second")), QStringLiteral("b.md"), QStringLiteral("- [ ] b\n"));
    s.addManualVault(QUrl::fromLocalFile(temp.filePath(QStringLiteral("vaults/Second"))));
    ASSERT_EQ(s.vaults().size(), 2);
    ASSERT_EQ(s.selectedVault()->name, QStringLiteral("Second"));
    const QString secondId = s.selectedVault()->id;
    ASSERT_TRUE(waitForScan());
    settle();

    // Removing the shown vault empties everything before the remaining vault is selected.
    QStringList seen;
    bool emptied = false;
    QObject::connect(&s, &AppState::selectedVaultChanged, &s,
        [&] { seen.append(s.selectedVault() ? s.selectedVault()->name : QStringLiteral("none")); });
    // The empty moment has to be caught inside the signal: when removeManualVault() returns,
    // "First" is already selected. The check runs when the active list is cleared and requires
    // that the selection, tasks and lists are gone by then.
    QObject::connect(&s.navigation(), &Navigation::activeListIdChanged, &s, [&] {
        if (!s.navigation().activeListId())
            emptied = !s.selectedVault() && s.tasksByFile().isEmpty() && s.listReader().lists().isEmpty();
    });
    s.removeManualVault(secondId);
    EXPECT_TRUE(emptied);
    // Two announcements in this order: the selection is first cleared, then moved to the remaining
    // vault.
    EXPECT_EQ(seen, (QStringList { QStringLiteral("none"), QStringLiteral("First") }));
    EXPECT_EQ(s.vaults(), QList<Vault> { first });

    // Removing the last one leaves no vault and no index.
    s.removeManualVault(first.id);
    EXPECT_FALSE(s.selectedVault().has_value());
    EXPECT_EQ(s.indexer(), nullptr);
    EXPECT_TRUE(s.tasksByFile().isEmpty());
}

TEST_F(VaultSelectionTest, SmartListsLoadWithoutWritingAndUnreadableOnesAreKeptAside)
{
    const Vault vault = addVault(QStringLiteral("Lists"));
    const QString key = SmartLists::preferenceKey(vault.id).name();
    struct Row {
        const char* name;
        QVariant stored;
        qsizetype loaded;
    };
    SmartListDefinition work;
    work.name = QStringLiteral("Work");
    // The readable row stores a JSON array with one definition; the other stores bytes that do not
    // parse, so nothing is loaded from them.
    const QList<Row> rows {
        { "readable", QVariant(QJsonDocument(QJsonArray { work.toJson() }).toJson()), 1 },
        { "unreadable", QVariant(QByteArray("{not json")), 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears both keys, since the save in the previous row changed the first and may have
        // filled the second.
        prefs.remove(key);
        prefs.remove(key + QStringLiteral(".unreadable"));
        ASSERT_TRUE(prefs.set(key, row.stored));
        // Read back from the preferences rather than taken from the row, so later comparisons are
        // between two values that came the same way.
        const QVariant before = prefs.value(key);
        // Set up after the test's own write, which would otherwise count as one made by loading.
        QSignalSpy writes(&prefs, &Preferences::changed);
        AppState& s = makeState();
        EXPECT_EQ(s.listReader().smartLists().size(), row.loaded);
        EXPECT_EQ(prefs.value(key), before) << "loading never writes";
        // Loading may write other keys, such as the chosen vault's id, so only signals that name
        // the smart list key count as a failure.
        for (const QList<QVariant>& args : writes)
            EXPECT_NE(args.value(0).toString(), key);

        SmartListDefinition added;
        added.name = QStringLiteral("New");
        s.listReader().saveSmartList(added);
        // The save adds to what was loaded: 1 + 1 = 2 for the readable row, 0 + 1 = 1 for the
        // unreadable one.
        EXPECT_EQ(SmartLists::loadAll(vault.id, prefs).definitions.size(), row.loaded + 1);
        // The first save replaces the unreadable bytes, so they must have been copied to the
        // second key; a readable list gets no such copy.
        if (row.loaded == 0)
            EXPECT_EQ(prefs.value(key + QStringLiteral(".unreadable")), before) << "kept aside, not lost";
        else
            EXPECT_FALSE(prefs.contains(key + QStringLiteral(".unreadable")));
        state.reset();
    }
}
