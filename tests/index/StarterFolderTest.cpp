/*
 * Runs the StarterFolder functions on real temporary folders and small in-memory tables, from
 * making the folder with its Inbox.md to counting tasks and building the texts shown to the user.
 * One fixed clock serves the tests that need a day, so expected texts can spell out their dates.
 * Creation has three outcomes: true when an inbox was written, false when the folder is there but
 * no inbox was written, and an error otherwise.
 */
#include "index/StarterFolder.h"

#include "TaskBuilder.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "support/FileFaults.h"
#include "support/TempVault.h"
#include "vaults/WikiLinkHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::ItemTable;
using zembra::test::noteUrl;
using zembra::test::Task;
using zembra::test::TempVault;

namespace {

// Days in the expected results follow from this one: today is 2024-05-15 and tomorrow 2024-05-16.
const FakeClock clock(QDateTime(QDate(2024, 5, 15), QTime(7, 0), Qt::UTC));

TEST(StarterFolder, createsTheExampleInbox)
{
    TempVault root;
    const QString folder = root.filePath(QStringLiteral("deep/Tasks"));
    const auto created = StarterFolder::createStarterFolder(folder, true, clock);
    ASSERT_TRUE(created.hasValue());
    EXPECT_TRUE(*created);
    EXPECT_EQ(root.read(QStringLiteral("deep/Tasks/Inbox.md")),
        QByteArray("# Inbox\n\n- [ ] Try Zembra \xF0\x9F\x93\x85 2024-05-15\n"
                   "- [ ] Write a task in any .md file in this folder \xE2\x8F\xAB \xF0\x9F\x93\x85 2024-05-15\n"
                   "- [ ] Open this folder in Obsidian (optional)\n"));
}

TEST(StarterFolder, neverOverwritesAnExistingInbox)
{
    TempVault root;
    const QByteArray mine("- [ ] my own task\n");
    root.write(QStringLiteral("Tasks/Inbox.md"), mine);
    const QString folder = root.filePath(QStringLiteral("Tasks"));

    const auto again = StarterFolder::createStarterFolder(folder, true, clock);
    ASSERT_TRUE(again.hasValue());
    EXPECT_FALSE(*again);
    EXPECT_EQ(root.read(QStringLiteral("Tasks/Inbox.md")), mine);

    // A link named Inbox.md, even one pointing nowhere, is never written through.
    TempVault other;
    other.mkdir(QStringLiteral("Tasks"));
    // The target is not created, so the link dangles and QFile::exists(), which follows links,
    // would report the link itself as missing. Writing on that answer would create elsewhere.md.
    const QString target = other.filePath(QStringLiteral("elsewhere.md"));
    ASSERT_TRUE(QFile::link(target, other.filePath(QStringLiteral("Tasks/Inbox.md"))));
    const auto linked = StarterFolder::createStarterFolder(other.filePath(QStringLiteral("Tasks")), true, clock);
    ASSERT_TRUE(linked.hasValue());
    EXPECT_FALSE(*linked);
    EXPECT_FALSE(QFile::exists(target));

    // Without an inbox: the folder is made, nothing is written.
    const auto bare = StarterFolder::createStarterFolder(root.filePath(QStringLiteral("Empty")), false, clock);
    ASSERT_TRUE(bare.hasValue());
    EXPECT_FALSE(*bare);
    EXPECT_TRUE(QDir(root.filePath(QStringLiteral("Empty"))).isEmpty());
}

TEST(StarterFolder, reportsAFolderThatCannotBeMade)
{
    TempVault root;
    // A plain file sits where a parent folder is needed, so no directory can be made below it.
    root.write(QStringLiteral("file"), "x");
    const auto failed = StarterFolder::createStarterFolder(root.filePath(QStringLiteral("file/Tasks")), true, clock);
    ASSERT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.error().kind, StarterFolderError::Kind::FolderNotCreated);
}

// A write that fails part way leaves no half-written Inbox.md behind (and no temporary file).
TEST(StarterFolder, aFailedInboxWriteLeavesNoInbox)
{
    TempVault root;
    const QString folder = root.filePath(QStringLiteral("Tasks"));
    // Starts as a success, so only an error assigned by the call can satisfy the check below.
    Expected<bool, StarterFolderError> result = false;
    {
        // A limit of 10 is far below the size of the example inbox. The block ends the limit
        // before the checks run.
        zembra::test::FileSizeLimit limit(10);
        result = StarterFolder::createStarterFolder(folder, true, clock);
    }
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error().kind, StarterFolderError::Kind::InboxNotWritten);
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("Tasks/Inbox.md"))));
    EXPECT_TRUE(zembra::test::temporaryFiles(folder).isEmpty());
}

TEST(StarterFolder, countsOpenTasksAtEveryDepth)
{
    const QDate today = clock.today();
    const QString daily = QStringLiteral("Daily/2024-05-15.md");
    // a0 is done, yet its open children still count. a3 is open but was due yesterday, and d1 has
    // its own date of tomorrow, so neither is among today's.
    ItemTable table {
        { noteUrl("a.md"),
            { Task("a.md", 0).done().sub(Task("a.md", 1).due(today)).sub(Task("a.md", 2)),
                Task("a.md", 3).due(today.addDays(-1)), Task("a.md", 4).scheduled(today).due(today.addDays(3)) } },
        { noteUrl(daily), { Task(daily, 0), Task(daily, 1).due(today.addDays(1)), Task(daily, 2).done() } },
    };
    // Open: a1, a2, a3, a4, d0, d1 = 6. Today: a1 (due), a4 (scheduled), d0 (undated in the daily note).
    EXPECT_EQ(
        StarterFolder::countOpenTasks(table, noteUrl("Daily/../Daily/2024-05-15.md"), today), std::make_pair(6, 3));
    // Without a daily note nothing gives d0 a day, so today falls from 3 to 2 while the open count
    // stays 6.
    EXPECT_EQ(StarterFolder::countOpenTasks(table, std::nullopt, today), std::make_pair(6, 2));
}

TEST(StarterFolder, displayPaths)
{
    const QString home = QStringLiteral("/home/ann");
    // Paths are cleaned before matching, so x/.. and the last slash vanish. The iCloud folders win
    // over ~ although they lie under home; outside home the last two parts remain. /home/annex
    // begins with the text /home/ann but is not inside it, so a prefix must end at a slash to
    // match.
    const std::vector<std::pair<QString, QString>> rows {
        { "/home/ann/Library/Mobile Documents/com~apple~CloudDocs/Tasks", "iCloud Drive/Tasks" },
        { "/home/ann/Library/Mobile Documents/iCloud~com~quarnel~zembra/Documents/Tasks", "iCloud Drive/Zembra/Tasks" },
        { "/home/ann/Documents/Tasks", "~/Documents/Tasks" },
        { "/home/ann/Documents/./x/../Tasks/", "~/Documents/Tasks" },
        { "/media/usb/work/Tasks", "work/Tasks" },
        { "/Tasks", "Tasks" },
        { "/home/annex/Tasks", "annex/Tasks" },
    };
    for (const auto& [path, shown] : rows)
        EXPECT_EQ(StarterFolder::starterFolderDisplayPath(path, home), shown) << path.toStdString();
}

TEST(StarterFolder, firstSubfolderComparesNumbersAndSkipsHidden)
{
    TempVault root;
    // Comparing plain text would put Notes 10 first; as numbers, 9 comes before 10. The entries
    // .aaa and a file would sort ahead of both if hidden folders or files counted.
    root.mkdir(QStringLiteral("Notes 10"));
    root.mkdir(QStringLiteral("notes 9"));
    root.mkdir(QStringLiteral(".aaa"));
    root.write(QStringLiteral("a file"), "x");
    EXPECT_EQ(StarterFolder::firstSubfolder(root.path()), root.filePath(QStringLiteral("notes 9")));

    TempVault empty;
    empty.write(QStringLiteral("only a file"), "x");
    EXPECT_EQ(StarterFolder::firstSubfolder(empty.path()), std::nullopt);
    EXPECT_EQ(StarterFolder::firstSubfolder(empty.filePath(QStringLiteral("missing"))), std::nullopt);
}

// Only the selected vault can vary, and it starts empty, meaning none is selected. There is no
// manager to return a reference to, so asking for one ends the test program.
class FakeApp final : public AppStateServices {
public:
    std::optional<Vault> vault;
    std::optional<Vault> selectedVault() const override { return vault; }
    QList<TaskList> lists() const override { return {}; }
    void selectList(const QString&) override { }
    VaultManager& vaultManager() override { std::abort(); }
};

TEST(StarterFolder, captureTargetLabel)
{
    Preferences prefs;
    FakeApp app;
    EXPECT_EQ(StarterFolder::captureTargetLabel(app, prefs, clock), QStringLiteral("Inbox.md"));

    TempVault folder;
    app.vault = Vault { QStringLiteral("v"), QStringLiteral("Notes"), QUrl::fromLocalFile(folder.path()) };
    EXPECT_EQ(StarterFolder::captureTargetLabel(app, prefs, clock), QStringLiteral("Notes/Inbox.md"));

    folder.writeText(QStringLiteral(".obsidian/daily-notes.json"),
        QStringLiteral(R"({"folder":"Journal/Days","format":"YYYY-MM-DD"})"));
    app.vault->isObsidian = true;
    EXPECT_EQ(StarterFolder::captureTargetLabel(app, prefs, clock), QStringLiteral("Notes/Journal/Days/2024-05-15.md"));
}

TEST(StarterFolder, prepareFirstTaskText)
{
    struct Row {
        QString typed;
        QString stored;
    };
    // A priority word is replaced whatever its letter case, but only as a whole word, so
    // !highlight stays. Today's due date is added unless the text already has a 📅 or ⏳ day; a 🛫
    // day alone does not stop it.
    const std::vector<Row> rows {
        { "Call mum !high", "Call mum ⏫ 📅 2024-05-15" },
        { "Pay rent !HIGHEST", "Pay rent 🔺 📅 2024-05-15" },
        { "!highlight the text", "!highlight the text 📅 2024-05-15" },
        { "Sort !ll and !m", "Sort ⏬ and 🔼 📅 2024-05-15" },
        { "Plan ⏳ tomorrow", "Plan ⏳ 2024-05-16" },
        { "Ship 📅 tomorrow !low", "Ship 📅 2024-05-16 🔽" },
        { "Travel 🛫 tomorrow", "Travel 🛫 2024-05-16 📅 2024-05-15" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(StarterFolder::prepareFirstTaskText(row.typed, clock), row.stored) << row.typed.toStdString();
}

} // namespace
