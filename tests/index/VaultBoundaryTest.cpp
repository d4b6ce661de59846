#include "engine/Vault.h"
#include "identity/TaskIdentityStore.h"
#include "index/VaultIndexer.h"
#include "platform/fake/FakeClock.h"
#include "support/TempVault.h"
#include "vaults/EditorLinks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

struct BoundaryRow {
    const char* name;
    QString folder; // the vault folder's name on disk
    bool throughLink; // the vault is recorded under a symbolic link to the folder
};

class VaultBoundary : public ::testing::TestWithParam<BoundaryRow> { };

// The index keys notes by the vault folder as recorded; the identity store must find the same notes inside the
// vault, give each task an id, and locate it at the URL the index knows, however the folder is reached or spelt.
TEST_P(VaultBoundary, IdentityAndIndexAgreeOnEveryNote)
{
    const BoundaryRow& row = GetParam();
    test::TempVault base;
    base.writeText(row.folder + QStringLiteral("/Inbox.md"), QStringLiteral("- [ ] One\n- [ ] Two\n"));
    base.writeText(row.folder + QStringLiteral("/Sub/Caf\u00E9.md"), QStringLiteral("- [ ] Three\n"));
    // A note (and its folder) named in decomposed form, as some systems and sync tools write names.
    base.writeText(row.folder + QStringLiteral("/Re\u0301sume\u0301s/Cafe\u0301.md"), QStringLiteral("- [ ] Four\n"));
    QString root = base.filePath(row.folder);
    if (row.throughLink) {
        ASSERT_TRUE(QFile::link(root, base.filePath(QStringLiteral("Alias"))));
        root = base.filePath(QStringLiteral("Alias"));
    }
    const Vault vault { QStringLiteral("vault-id"), QStringLiteral("V"), QUrl::fromLocalFile(root), true, true, false };

    VaultIndexer::Options options;
    options.watch = false;
    VaultIndexer indexer(vault, ParserSettings {}, options);
    indexer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return indexer.scannedNoteCount().has_value(); }, 10000));
    const TasksByFile table = indexer.tasksByFile();
    ASSERT_EQ(table.size(), 3);

    QTemporaryDir identityDir;
    FakeClock clock;
    TaskIdentityStore::Options storeOptions;
    storeOptions.identityDir = identityDir.path();
    storeOptions.scheduler = [](std::chrono::milliseconds, std::function<void()>) {};
    TaskIdentityStore store(clock, QStringLiteral("LAUNCH"), storeOptions);
    store.activate(vault);
    QHash<QUrl, ParseOutcome> outcomes;
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        outcomes.insert(it.key(), ParseOutcome::parsed(it.value()->items()));
    store.reconcileAll(outcomes);

    int tasks = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        const QUrl& note = it.key();
        EXPECT_TRUE(vault.contains(note)) << qPrintable(note.toString());
        const std::optional<QString> relative = vaultRelativePath(note, vault);
        ASSERT_TRUE(relative) << qPrintable(note.toString());
        EXPECT_EQ(
            TaskIdentityStore::relativePath(note, vault.path), relative->normalized(QString::NormalizationForm_C));
        for (const TaskItem& task : it.value()->items()) {
            ++tasks;
            const std::optional<QString> id = store.stableID(task);
            ASSERT_TRUE(id) << qPrintable(task.text);
            const std::optional<TaskLocation> location = store.location(*id);
            ASSERT_TRUE(location);
            EXPECT_EQ(location->fileURL, note);
            EXPECT_EQ(location->lineIndex, task.lineIndex);
            // The line is read back from the note on disk, unchanged.
            const auto fresh = store.resolve(*id);
            ASSERT_TRUE(fresh && fresh->has_value()) << qPrintable(task.text);
            EXPECT_EQ((*fresh)->rawLine, QStringLiteral("- [ ] ") + task.text);
            EXPECT_FALSE((*fresh)->hasDrifted);
        }
    }
    EXPECT_EQ(tasks, 4);
}

INSTANTIATE_TEST_SUITE_P(Rows, VaultBoundary,
    ::testing::Values(BoundaryRow { "plain", QStringLiteral("Vault"), false },
        BoundaryRow { "throughLink", QStringLiteral("Vault"), true },
        BoundaryRow { "decomposedName", QStringLiteral("Cafe\u0301 Notes"), false },
        BoundaryRow { "decomposedNameThroughLink", QStringLiteral("Cafe\u0301 Notes"), true }),
    [](const ::testing::TestParamInfo<BoundaryRow>& row) { return std::string(row.param.name); });

} // namespace
