// The window app's search index end to end: the app state's passes over a vault, through the desktop hooks, into
// the index file.
#include "platform/SqliteSearchIndex.h"
#include "system/DesktopSystemHooks.h"
#include "tests/state/StateFixture.h"

#include <sys/stat.h>

using namespace zembra;
using namespace zembra::test;

namespace {

// Reads the link itself rather than its target and keeps the permission, setuid, setgid and sticky
// bits while dropping the file type. If the file is missing, a failure is recorded and the zeroed
// struct yields mode 0.
mode_t modeOf(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

class SearchIndexPassTest : public StateFixture {
protected:
    SearchIndexPassTest()
    {
        // With no umask a file created as 0666 stays 0666, so a mode of 0600 in a test can't come
        // from the environment. The mask belongs to the whole process, hence the restore in the
        // destructor.
        m_oldMask = ::umask(0);
        prefs.set(QStringLiteral("spotlightIndexingEnabled"), true);
    }
    ~SearchIndexPassTest() override
    {
        // The app state was given desktopHooks, a member of this class, while state lives in the
        // base and would outlast it. It has to go first.
        state.reset();
        ::umask(m_oldMask);
    }

    // Builds the app state over the real desktop hooks. Vaults, and the preference the test starts
    // with, must be in place before the call.
    AppState& start()
    {
        options.bootstrap = true;
        state = std::make_unique<AppState>(
            AppState::Dependencies { prefs, clock, manager, sandbox, demo, identity, badge, desktopHooks }, options);
        EXPECT_TRUE(waitForScan());
        settle();
        return *state;
    }
    // Reads the file itself, not fileIndex. An unreadable file gives one "unreadable: " string, so
    // a check for an empty index can't pass by mistake. A failed read inside a wait still fails
    // the test, even if a later poll succeeds.
    QStringList titles() const
    {
        const auto entries = SqliteSearchIndex::read(indexPath);
        EXPECT_TRUE(entries.hasValue());
        QStringList out;
        if (!entries)
            return { QStringLiteral("unreadable: ") + entries.error() };
        for (const SearchEntry& e : *entries)
            out.append(e.title);
        out.sort();
        return out;
    }

    // These three initialise in this order: the index needs the path, and the hooks need the
    // index.
    const QString indexPath = AppPaths::searchIndexFile();
    SqliteSearchIndex fileIndex { indexPath };
    DesktopSystemHooks desktopHooks { fileIndex };
    // The database and the -wal and -shm files SQLite keeps beside it while the writer is open.
    QStringList indexFiles() const
    {
        return { indexPath, indexPath + QStringLiteral("-wal"), indexPath + QStringLiteral("-shm") };
    }

private:
    mode_t m_oldMask = 0;
};

TEST_F(SearchIndexPassTest, PassesKeepThePrivateIndexFileInStep)
{
    const Vault vault = addVault(QStringLiteral("Work"),
        { { QStringLiteral("Calls.md"), QStringLiteral("- [ ] Call Ann #phone 📅 2024-05-06\n- [x] Old call\n") },
            { QStringLiteral("Shop.md"), QStringLiteral("- [ ] Buy milk\n") } });
    start();
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("Buy milk"), QStringLiteral("Call Ann") }));
    // Without a umask: the files are private because the writer makes them so.
    for (const QString& file : indexFiles())
        EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
    const auto entries = SqliteSearchIndex::read(indexPath);
    // "phone" is in neither the title "Call Ann" nor the description "Calls", so the hit has to
    // come from the keyword.
    const QList<SearchEntry> ann = findSearchEntries(entries.value(), { QStringLiteral("phone") });
    ASSERT_EQ(ann.size(), 1);
    EXPECT_EQ(ann[0].dueDate, QDate(2024, 5, 6));
    EXPECT_EQ(ann[0].description, QStringLiteral("Calls"));

    // Closing the task removes it at the next pass.
    writeNote(vault.path.toLocalFile(), QStringLiteral("Calls.md"),
        QStringLiteral("- [x] Call Ann #phone 📅 2024-05-06\n- [x] Old call\n"));
    state->reparseFile(noteURL(vault, QStringLiteral("Calls.md")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return titles() == QStringList { QStringLiteral("Buy milk") };
        },
        10000));

    // Quitting leaves the index as it is.
    state.reset();
    EXPECT_EQ(titles(), QStringList { QStringLiteral("Buy milk") });
    EXPECT_EQ(modeOf(indexPath), mode_t(0600));
}

TEST_F(SearchIndexPassTest, SwitchOffEmptiesAndSwitchOnRebuilds)
{
    addVault(QStringLiteral("Work"), { { QStringLiteral("A.md"), QStringLiteral("- [ ] One\n- [ ] Two\n") } });
    start();
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("One"), QStringLiteral("Two") }));

    prefs.set(QStringLiteral("spotlightIndexingEnabled"), false);
    state->reindexSpotlight();
    settle();
    EXPECT_TRUE(titles().isEmpty());
    // The files are gone, yet titles() is still expected to be empty: reading a missing index must
    // give no entries rather than an error.
    for (const QString& file : indexFiles())
        EXPECT_FALSE(QFile::exists(file)) << file.toStdString();

    // Passes with the switch off leave the index alone.
    writeNote(state->selectedVault()->path.toLocalFile(), QStringLiteral("A.md"),
        QStringLiteral("- [ ] One\n- [ ] Two\n- [ ] Three\n"));
    state->reparseFile(noteURL(*state->selectedVault(), QStringLiteral("A.md")));
    settle();
    // No change is expected, so there is nothing to wait for. The second round gives an unwanted
    // write another chance to show.
    settle();
    EXPECT_TRUE(titles().isEmpty());

    prefs.set(QStringLiteral("spotlightIndexingEnabled"), true);
    state->reindexSpotlight();
    settle();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            // "Three" was written while the switch was off, so the rebuild has to take in the
            // present notes. The order is alphabetical because titles() sorts.
            return titles() == QStringList { QStringLiteral("One"), QStringLiteral("Three"), QStringLiteral("Two") };
        },
        10000));
}

TEST_F(SearchIndexPassTest, DamagedFileIsRebuiltAtTheNextFullPassAndVaultChangeClears)
{
    // The app hasn't run yet, and QFile doesn't create missing folders.
    QDir().mkpath(QFileInfo(indexPath).absolutePath());
    {
        // The inner block closes and flushes the file before the app starts. With the umask at 0
        // it is created as 0666, so the later check for 0600 also covers a file that began with
        // wider permissions.
        QFile damaged(indexPath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"version\":1,\"entries\":{\"x\":{\"title\":");
    }
    const Vault first
        = addVault(QStringLiteral("First"), { { QStringLiteral("A.md"), QStringLiteral("- [ ] From the first\n") } });
    const Vault second
        = addVault(QStringLiteral("Second"), { { QStringLiteral("B.md"), QStringLiteral("- [ ] From the second\n") } });
    start();
    state->selectVault(first);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            return titles() == QStringList { QStringLiteral("From the first") };
        },
        10000));
    EXPECT_EQ(modeOf(indexPath), mode_t(0600));

    state->selectVault(second);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            settle();
            // Equality with a single title also shows that the first vault's entry has gone.
            return titles() == QStringList { QStringLiteral("From the second") };
        },
        10000));
}

} // namespace
