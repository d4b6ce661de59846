#include "StateFixture.h"

#include "state/FolderTree.h"

#include <algorithm>
#include <deque>
#include <functional>

using namespace zembra;
using namespace zembra::test;

namespace {

// `count` notes of one task each, spread over nested folders, with titles whose name order differs from their
// code point order (letter case, accents, numbers, a leading space).
QList<std::pair<QString, QString>> spreadNotes(int count)
{
    const QStringList folders { QString(), QStringLiteral("Projects"), QStringLiteral("projects b"),
        QStringLiteral("Été/Sub"), QStringLiteral("Zeta/alpha/deep"), QStringLiteral("Journal") };
    const QStringList stems { QStringLiteral("apple"), QStringLiteral("Apple"), QStringLiteral("Émile"),
        QStringLiteral("zebra"), QStringLiteral("10 items"), QStringLiteral("9 items"), QStringLiteral("ça va"),
        QStringLiteral("Ärger"), QStringLiteral(" b") };
    QList<std::pair<QString, QString>> out;
    for (int n = 0; n < count; ++n) {
        const QString& folder = folders[n % folders.size()];
        const QString name = QStringLiteral("%1 %2.md").arg(stems[(n / folders.size()) % stems.size()]).arg(n);
        out.append({ folder.isEmpty() ? name : folder + u'/' + name, QStringLiteral("- [ ] task %1\n").arg(n) });
    }
    return out;
}

qsizetype noteListCount(const QList<TaskList>& lists)
{
    return std::count_if(
        lists.cbegin(), lists.cend(), [](const TaskList& list) { return list.kind() == TaskList::File; });
}

} // namespace

// The note lists of a vault too large for the main thread, made through an executor the test steps by hand, against
// those a state without one makes in step with the table.
class NoteListBuildTest : public StateFixture {
protected:
    struct Shown {
        QList<TaskList> lists;
        FolderNode tree;
    };

    // What the state shows once the vault's scan is in: with the executor, after every build it was given ran.
    Shown launch(const Vault& vault, bool background)
    {
        options.noteListExecutor = {};
        if (background)
            options.noteListExecutor = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        prefs.set(QStringLiteral("defaultVaultId"), vault.id);
        AppState& s = makeState();
        EXPECT_TRUE(waitForScan());
        settle();
        runAll();
        return { s.listReader().lists(), s.listReader().sidebarTree() };
    }
    void runJob(size_t index)
    {
        ASSERT_LT(index, jobs.size());
        auto job = std::move(jobs[index]);
        jobs.erase(jobs.begin() + std::ptrdiff_t(index));
        job();
        QCoreApplication::processEvents();
    }
    void runAll()
    {
        while (!jobs.empty())
            runJob(0);
    }
    void addNote(const Vault& vault, const QString& file, const QString& text)
    {
        writeNote(vault.path.toLocalFile(), file, text);
        const QUrl url = noteURL(vault, file);
        state->indexer()->setTasks(TaskParser::parse(text, url), url);
        QCoreApplication::processEvents();
    }

    std::deque<std::function<void()>> jobs;
};

TEST_F(NoteListBuildTest, LargeVaultsGetTheirNoteListsInTheBackgroundAndTheyEqualTheMainThreadOnes)
{
    struct Row {
        const char* name;
        int notes;
        bool background;
    };
    const QList<Row> rows {
        { "2,000 notes: on the main thread", int(ListReader::kMainThreadNoteListLimit), false },
        { "2,001 notes: on the executor", int(ListReader::kMainThreadNoteListLimit) + 1, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Vault vault = addVault(QStringLiteral("Notes%1").arg(row.notes), spreadNotes(row.notes));
        const Shown reference = launch(vault, false);
        state.reset();
        ASSERT_EQ(noteListCount(reference.lists), row.notes);

        // The same vault again, its cache on disk as at a launch; the builds wait until stepped.
        options.noteListExecutor = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        AppState& s = makeState();
        ASSERT_TRUE(waitForScan());
        settle();
        EXPECT_EQ(s.listReader().isNoteListBuildPending(), row.background);
        EXPECT_EQ(jobs.empty(), !row.background);
        if (row.background) {
            // Until the build lands: the built-in lists, an empty tree, and the shown list as chosen.
            EXPECT_EQ(s.listReader().lists(), s.listReader().builtInLists());
            EXPECT_TRUE(s.listReader().sidebarTree().lists.isEmpty());
            EXPECT_TRUE(s.listReader().sidebarTree().children.isEmpty());
            const TaskList note = reference.lists.back();
            s.navigation().selectList(note.id());
            EXPECT_EQ(s.listReader().currentList(), note) << "a note list is shown before the sidebar lists it";
            s.navigation().selectList(TaskList::today().id());
        }
        QSignalSpy listsChanged(&s.listReader(), &ListReader::listsChanged);
        runAll();
        EXPECT_EQ(listsChanged.count(), row.background ? 1 : 0);
        EXPECT_FALSE(s.listReader().isNoteListBuildPending());
        EXPECT_EQ(s.listReader().lists().size(), reference.lists.size());
        EXPECT_TRUE(s.listReader().lists() == reference.lists) << "the same lists in the same order";
        EXPECT_TRUE(s.listReader().sidebarTree() == reference.tree) << "the same folder tree";
        EXPECT_TRUE(s.listReader().sidebarTree() == buildFolderTree(s.listReader().lists(), s.selectedVault()));
        state.reset();
        jobs.clear();
    }
}

TEST_F(NoteListBuildTest, ABuildOvertakenByANewNoteOrAnotherVaultIsDropped)
{
    const int notes = int(ListReader::kMainThreadNoteListLimit) + 1;
    const Vault big = addVault(QStringLiteral("Big"), spreadNotes(notes));
    const Vault small
        = addVault(QStringLiteral("Small"), { { QStringLiteral("only.md"), QStringLiteral("- [ ] a\n") } });
    launch(big, true);
    AppState& s = *state;
    ASSERT_EQ(noteListCount(s.listReader().lists()), notes);

    // A note added while its lists are made: the lists without it are never shown, and those with it equal the
    // main thread's.
    addNote(big, QStringLiteral("Projects/aardvark.md"), QStringLiteral("- [ ] new\n"));
    settle();
    ASSERT_EQ(jobs.size(), 1u);
    addNote(big, QStringLiteral("Zeta/ábaco.md"), QStringLiteral("- [ ] newer\n"));
    settle();
    ASSERT_EQ(jobs.size(), 2u);
    const QList<TaskList> before = s.listReader().lists();
    EXPECT_EQ(noteListCount(before), notes) << "the earlier note lists stay meanwhile";
    runJob(0);
    EXPECT_TRUE(s.listReader().lists() == before) << "the overtaken build is dropped";
    EXPECT_TRUE(s.listReader().isNoteListBuildPending());
    runJob(0);
    const QList<TaskList> after = s.listReader().lists();
    EXPECT_EQ(noteListCount(after), notes + 2);
    const FolderNode tree = s.listReader().sidebarTree();
    state.reset();
    const Shown reference = launch(big, false);
    EXPECT_TRUE(after == reference.lists);
    EXPECT_TRUE(tree == reference.tree);

    // Another vault selected while the big one's lists are made: they never reach it.
    state.reset();
    launch(big, true);
    addNote(big, QStringLiteral("later.md"), QStringLiteral("- [ ] later\n"));
    settle();
    ASSERT_EQ(jobs.size(), 1u);
    state->selectVault(small);
    ASSERT_TRUE(waitForScan());
    settle();
    runAll();
    EXPECT_FALSE(state->listReader().isNoteListBuildPending());
    const QList<TaskList> shown = state->listReader().lists();
    ASSERT_EQ(noteListCount(shown), 1);
    EXPECT_EQ(shown.back().fileURL(), noteURL(small, QStringLiteral("only.md")));
    EXPECT_EQ(state->listReader().sidebarTree().lists, QList<TaskList> { shown.back() });
}
