#include "tests/state/StateFixture.h"

#include "app/AppearanceBinding.h"
#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/style/StyleState.h"
#include "engine/TaskParser.h"
#include "platform/fake/FakeOneShotTimer.h"

#include <QApplication>
#include <QFile>
#include <deque>

using namespace zembra;
using namespace zembra::test;

namespace {

class SidebarBindingTest : public StateFixture {
protected:
    QStringList rows() const
    {
        QStringList out;
        for (const SidebarLine& line : controller->layout().lines) {
            if (line.kind == SidebarLine::Row)
                out << QStringLiteral("%1 %2").arg(line.row.item.name).arg(line.row.item.count);
            else if (line.kind == SidebarLine::SectionHeader)
                out << QStringLiteral("[%1]").arg(line.title);
        }
        return out;
    }
    FakeTimerClock timers;
    std::unique_ptr<SidebarController> controller;
};

} // namespace

TEST_F(SidebarBindingTest, ShowsTheStateListsTreeAndCountsAndRebuildsOncePerTurn)
{
    const Vault vault = addVault(QStringLiteral("Notes"),
        { { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] one\n- [ ] two\n") },
            { QStringLiteral("Projects/Plan.md"), QStringLiteral("- [ ] a\n- [x] b\n") },
            { QStringLiteral("Projects/Deep/Old.md"), QStringLiteral("- [ ] c\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    controller = std::make_unique<SidebarController>(prefs, timers.factory());
    SidebarBinding binding(s, *controller);
    QSignalSpy rebuilt(&binding, &SidebarBinding::rebuilt);
    QApplication::processEvents();
    binding.rebuildNow();
    const QStringList shown = rows();
    EXPECT_EQ(shown.mid(0, 1), QStringList { "Inbox 4" }) << shown.join(" | ").toStdString();
    const qsizetype header = shown.indexOf(QStringLiteral("[Notes]"));
    ASSERT_GE(header, 0) << shown.join(" | ").toStdString();
    // Notes of the vault's top level, then the collapsed folder with the open tasks below it.
    EXPECT_EQ(shown.mid(header + 1), (QStringList { "Inbox 2", "Projects 2" }));
    controller->tap(QStringLiteral("folder:Projects"));
    EXPECT_EQ(rows().mid(header + 1), (QStringList { "Inbox 2", "Projects 0", "Plan 1", "Deep 1" }));

    // Several changes in one turn of the event loop rebuild once.
    rebuilt.clear();
    s.navigation().selectList(QStringLiteral("smart.today"));
    s.navigation().selectList(QStringLiteral("smart.upcoming"));
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_TRUE(binding.isRebuildPending());
    QApplication::processEvents();
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(controller->inputs().activeListId, QStringLiteral("smart.upcoming"));

    // The sidebar's selection reaches the state.
    controller->tap(QStringLiteral("smart.inbox"));
    EXPECT_EQ(s.navigation().activeListId(), QStringLiteral("smart.inbox"));
    Q_UNUSED(vault)
}

TEST_F(SidebarBindingTest, ShowsTheSkeletonWhileTheFirstScanRunsAndFollowsTheTheme)
{
    addVault(QStringLiteral("Notes"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    AppState& s = makeState();
    controller = std::make_unique<SidebarController>(prefs, timers.factory());
    SidebarBinding binding(s, *controller);
    if (s.isLoading() && s.tasksByFile().isEmpty()) {
        EXPECT_TRUE(controller->inputs().showsSkeleton);
    }
    ASSERT_TRUE(waitForScan());
    settle();
    binding.rebuildNow();
    EXPECT_FALSE(controller->inputs().showsSkeleton);

    StyleState style;
    followAppTheme(s, style);
    s.setTheme(AppTheme::Coral);
    EXPECT_EQ(style.theme(), AppTheme::Coral);
}

// A task dropped on a note row moves into that note, through the state's move.
TEST_F(SidebarBindingTest, ATaskDroppedOnANoteRowMovesIntoThatNote)
{
    const Vault vault = addVault(QStringLiteral("Notes"),
        { { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] one\n- [ ] two\n") },
            { QStringLiteral("Plan.md"), QStringLiteral("- [ ] a\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    controller = std::make_unique<SidebarController>(prefs, timers.factory());
    SidebarBinding binding(s, *controller);
    binding.rebuildNow();

    const QUrl inbox = noteURL(vault, QStringLiteral("Inbox.md"));
    const QUrl plan = noteURL(vault, QStringLiteral("Plan.md"));
    const TaskItem one = s.tasksByFile().value(inbox)->items().front();
    ASSERT_TRUE(
        controller->dropTasks(TaskList::file(plan, QStringLiteral("Plan")).id(), { TaskDragPayload::fromTask(one) }));
    for (int turn = 0; turn < 8; ++turn) {
        s.editor().waitForFileWrites();
        QApplication::processEvents();
    }
    auto read = [](const QUrl& url) {
        QFile file(url.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_EQ(read(inbox), QStringLiteral("- [ ] two\n"));
    EXPECT_EQ(read(plan), QStringLiteral("- [ ] a\n- [ ] one\n"));
}

// After a note edit only that note's figures are read again, and its folders' sums move by the difference: the
// rows always equal those of a sidebar fed from scratch.
TEST_F(SidebarBindingTest, NoteEditsUpdateTheRowsAsAFreshSidebarWouldShowThem)
{
    const Vault vault = addVault(QStringLiteral("Notes"),
        { { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] one\n") },
            { QStringLiteral("Projects/Plan.md"), QStringLiteral("- [ ] a\n- [x] b\n") },
            { QStringLiteral("Projects/Deep/Old.md"), QStringLiteral("- [ ] c\n") },
            { QStringLiteral("Areas/Home.md"), QStringLiteral("- [ ] d\n") } });
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    controller = std::make_unique<SidebarController>(prefs, timers.factory());
    SidebarBinding binding(s, *controller);
    binding.rebuildNow();
    const QStringList before = rows();
    const qsizetype header = before.indexOf(QStringLiteral("[Notes]"));
    ASSERT_GE(header, 0);
    // Projects stays collapsed (its count sums Plan and Deep/Old); Deep is expanded inside it.
    controller->setExpanded({ QStringLiteral("Projects/Deep") });

    struct Edit {
        const char* file;
        const char* text;
        QStringList tree; // the rows below the vault header
    };
    const std::vector<Edit> edits {
        { "Projects/Deep/Old.md", "- [ ] c\n- [ ] c2\n- [ ] c3\n", { "Inbox 1", "Areas 1", "Projects 4" } },
        { "Projects/Plan.md", "- [x] a\n- [x] b\n", { "Inbox 1", "Areas 1", "Projects 3" } },
        { "Areas/Home.md", "- [x] d\n- [ ] e\n", { "Inbox 1", "Areas 1", "Projects 3" } },
        { "Inbox.md", "- [x] one\n", { "Inbox 0", "Areas 1", "Projects 3" } },
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.file);
        const QUrl url = noteURL(vault, QString::fromUtf8(edit.file));
        s.indexer()->setTasks(TaskParser::parse(QString::fromUtf8(edit.text), url), url);
        settle();
        binding.rebuildNow();
        EXPECT_EQ(rows().mid(header + 1), edit.tree);

        SidebarController fresh(prefs, timers.factory());
        SidebarBinding freshBinding(s, fresh);
        fresh.setExpanded(controller->presentation().expanded);
        EXPECT_EQ(controller->layout().lines, fresh.layout().lines);
    }
    // Opening the folder shows the note rows with the figures read last.
    controller->tap(QStringLiteral("folder:Projects"));
    EXPECT_EQ(
        rows().mid(header + 1), (QStringList { "Inbox 0", "Areas 1", "Projects 0", "Plan 0", "Deep 0", "Old 3" }));
}

// A vault too large for the main thread has its note rows' figures read on the note list executor: once the read
// lands (and after an edit made while it ran) the sidebar shows what a binding reading them in place shows.
TEST_F(SidebarBindingTest, LargeVaultFiguresReadInTheBackgroundEqualTheMainThreadOnes)
{
    const int notes = int(ListReader::kMainThreadNoteListLimit) + 1;
    const QStringList folders { QString(), QStringLiteral("Projects"), QStringLiteral("Projects/Deep"),
        QStringLiteral("Areas") };
    const QStringList texts { QStringLiteral("- [ ] a\n"), QStringLiteral("- [x] a\n- [ ] b\n  - [ ] sub\n"),
        QStringLiteral("- [x] a\n- [-] b\n"), QStringLiteral("- [ ] a\n- [ ] b\n- [/] c\n") };
    QList<std::pair<QString, QString>> files;
    for (int n = 0; n < notes; ++n) {
        const QString& folder = folders[n % folders.size()];
        const QString name = QStringLiteral("Note %1.md").arg(n);
        files.append({ folder.isEmpty() ? name : folder + u'/' + name, texts[(n / folders.size()) % texts.size()] });
    }
    const Vault vault = addVault(QStringLiteral("Big"), files);
    std::deque<std::function<void()>> jobs;
    options.noteListExecutor = [&jobs](std::function<void()> job) { jobs.push_back(std::move(job)); };
    const auto runJobs = [&jobs] {
        while (!jobs.empty()) {
            auto job = std::move(jobs.front());
            jobs.pop_front();
            job();
            QCoreApplication::processEvents();
        }
    };
    AppState& s = makeState();
    ASSERT_TRUE(waitForScan());
    settle();
    runJobs();
    ASSERT_GT(s.listReader().lists().size(), ListReader::kMainThreadNoteListLimit);

    controller = std::make_unique<SidebarController>(prefs, timers.factory());
    const QSet<QString> expanded { QStringLiteral("Projects"), QStringLiteral("Projects/Deep"),
        QStringLiteral("Areas") };
    SidebarBinding binding(s, *controller);
    controller->setExpanded(expanded);
    // The read waits on the executor: no note row has figures yet.
    ASSERT_FALSE(jobs.empty());
    const auto sameAsInPlace = [&] {
        // The same state read in place, without an executor to hand the read to.
        SidebarController reference(prefs, timers.factory());
        SidebarBinding referenceBinding(s, reference, SidebarBinding::Executor {});
        reference.setExpanded(expanded);
        return reference.layout().lines;
    };
    const auto inPlace = sameAsInPlace();
    EXPECT_NE(controller->layout().lines, inPlace);
    runJobs();
    binding.rebuildNow();
    EXPECT_EQ(controller->layout().lines, inPlace);

    // An edit made while the read runs is in the figures once it lands.
    const QUrl edited = noteURL(vault, QStringLiteral("Projects/Note 1.md"));
    s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [ ] x\n- [ ] y\n- [ ] z\n- [x] w\n"), edited), edited);
    settle();
    const QUrl added = noteURL(vault, QStringLiteral("Areas/New.md"));
    s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [ ] new\n"), added), added);
    settle();
    // The new note changes the tree: its lists and then its figures are read on the executor.
    ASSERT_FALSE(jobs.empty());
    jobs.front()();
    jobs.pop_front();
    QCoreApplication::processEvents();
    binding.rebuildNow();
    ASSERT_FALSE(jobs.empty());
    auto figureRead = std::move(jobs.front());
    jobs.pop_front();
    s.indexer()->setTasks(TaskParser::parse(QStringLiteral("- [x] x\n"), edited), edited);
    settle();
    figureRead();
    QCoreApplication::processEvents();
    runJobs();
    binding.rebuildNow();
    const auto after = sameAsInPlace();
    EXPECT_EQ(controller->layout().lines, after);
    const QStringList shown = [&] {
        QStringList out;
        for (const SidebarLine& line : controller->layout().lines) {
            if (line.kind == SidebarLine::Row && (line.row.item.name == u"Note 1" || line.row.item.name == u"New"))
                out << QStringLiteral("%1 %2").arg(line.row.item.name).arg(line.row.item.count);
        }
        return out;
    }();
    EXPECT_EQ(shown, (QStringList { "New 1", "Note 1 0" }));
}
