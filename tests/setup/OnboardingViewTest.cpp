// The first-run flow driven through its widget: each way in through to the first task written into a real note,
// a run by Return alone, and the failures that keep the user on a step.
#include "SetupFixture.h"

#include "setup/OnboardingView.h"
#include "setup/RunsLabel.h"
#include "setup/StepDots.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <sys/stat.h>

using namespace zembra;
using namespace zembra::test;
using Step = onboarding::Step;

namespace {

// Drives the flow the way a user does: widgets are found by object name on the page now shown,
// then clicked or typed into, while flow() and the files on disk tell what came of it. Tests queue
// the answers of the dialogs before the click that opens them.
class OnboardingViewTest : public SetupFixture {
protected:
    OnboardingView& makeView()
    {
        // A state made beforehand is kept, so a test can put its own AppState in place first.
        // Services takes *state, so one must exist before the next line.
        if (!state)
            makeState();
        // The hotkey is handed over as a function, so the flow reads the fixture's field when it
        // asks and not a copy made here.
        OnboardingFlow::Services services { *state, dialogs, clock, prefs, homePath(),
            [this] { return hotkey; } };
        // Finishing only adds to a counter, so a test can tell one finish from none or two.
        view = std::make_unique<OnboardingView>(std::move(services), [this] { ++finished; });
        view->resize(720, 424);
        view->show();
        // Runs the events that showing the widget queued, so tests start with the first page in
        // place.
        QCoreApplication::processEvents();
        return *view;
    }
    OnboardingFlow& flow() { return view->flow(); }

    QAbstractButton* button(const QString& name) const
    {
        // The search covers the current page only, so a button that belongs to another step gives
        // null.
        return view->page() ? view->page()->findChild<QAbstractButton*>(name) : nullptr;
    }
    void click(const QString& name)
    {
        // An ASSERT in a helper leaves the helper, not the test. A failed click is recorded and
        // the test runs on, which is why tests check the step with an ASSERT before they use the
        // next page.
        QAbstractButton* b = button(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        b->click();
        QCoreApplication::processEvents();
    }
    QString subtitle() const
    {
        auto* label = view->page()->findChild<RunsLabel*>(QStringLiteral("stepSubtitle"));
        return label ? label->text() : QString();
    }
    QString stepTitle() const
    {
        auto* label = view->page()->findChild<QLabel*>(QStringLiteral("stepTitle"));
        return label ? label->text() : QString();
    }
    QLineEdit* field() const { return view->page()->findChild<QLineEdit*>(QStringLiteral("firstTaskField")); }
    bool waitForStep(Step step)
    {
        // Writing and counting finish through the event loop, so their results have to be waited
        // for. The 20 seconds are an upper limit; the wait ends as soon as the condition holds.
        return QTest::qWaitFor([this, step] { return flow().step() == step; }, 20000);
    }
    bool waitForCounts()
    {
        return QTest::qWaitFor([this] { return flow().counts().has_value(); }, 20000);
    }
    // Types the first task and adds it; true once the all-set step shows.
    bool addFirstTask(const QString& text)
    {
        QLineEdit* edit = field();
        if (!edit)
            return false;
        edit->setFocus();
        edit->insert(text); // typed; keyClicks knows no emoji
        click(QStringLiteral("addTask"));
        return waitForStep(Step::AllSet);
    }

    onboarding::QuickAddHotkey hotkey { QStringLiteral("Ctrl+Alt+Meta+T"), true, {} };
    // Members of this class are destroyed before those of the base, so the view goes while the
    // state, dialogs and preferences it uses are still there.
    std::unique_ptr<OnboardingView> view;
    int finished = 0;
};

} // namespace

// The longest way through: the proposed folder, the Inbox with its examples, the first task, and
// the final counts that include it.
TEST_F(OnboardingViewTest, StartFreshCreatesTheFolderWithItsInboxAndWritesTheFirstTaskThere)
{
    makeView();
    EXPECT_EQ(flow().step(), Step::Welcome);
    EXPECT_FALSE(state->selectedVault()) << "no vault until the flow picks one";
    EXPECT_EQ(view->stepDots()->accessibleName(), QStringLiteral("Step 1 of 5"));
    click(QStringLiteral("getStarted"));
    ASSERT_EQ(flow().step(), Step::Location);

    const QString folder = path(QStringLiteral("Documents/Tasks"));
    // Queued before the click, because the click runs straight through the dialog and on to the
    // next step.
    dialogs.newFolderAnswers.append(NewFolderChoice { folder, true });
    click(QStringLiteral("startFresh"));
    ASSERT_EQ(dialogs.newFolderPanels.size(), 1);
    const NewFolderPanel& panel = dialogs.newFolderPanels.first();
    EXPECT_EQ(panel.title, QStringLiteral("Create a Tasks Folder"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Create"));
    EXPECT_EQ(panel.proposedName, QStringLiteral("Tasks"));
    // The panel opens in Documents with the name Tasks proposed, which together make the folder
    // queued as the answer.
    EXPECT_EQ(panel.startFolder, path(QStringLiteral("Documents")));
    EXPECT_EQ(panel.checkboxTitle, QStringLiteral("Add an Inbox with a few example tasks"));
    EXPECT_EQ(panel.checkboxCaption, QStringLiteral("One file, Inbox.md. Delete it whenever you like."));
    EXPECT_TRUE(panel.checkboxOn);

    ASSERT_EQ(flow().step(), Step::Found);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Inbox.md")));
    ASSERT_TRUE(flow().found());
    EXPECT_TRUE(flow().found()->addedManually);
    EXPECT_TRUE(flow().found()->wroteInbox);
    EXPECT_EQ(stepTitle(), QStringLiteral("Your folder is ready"));
    EXPECT_EQ(subtitle(), QStringLiteral("Created ~/Documents/Tasks/Inbox.md with three example tasks."));
    ASSERT_TRUE(waitForCounts());
    // Three example tasks, two of them due today. The task added below is due today too, so the
    // last step shows 4 open and 3 due.
    EXPECT_EQ(flow().counts()->open, 3);
    EXPECT_EQ(flow().counts()->dueToday, 2);
    auto* openStat = view->page()->findChild<Stat*>(QStringLiteral("open tasks"));
    ASSERT_NE(openStat, nullptr);

    click(QStringLiteral("continue"));
    ASSERT_EQ(flow().step(), Step::FirstTask);
    EXPECT_FALSE(button(QStringLiteral("addTask"))->isEnabled()) << "nothing typed yet";
    ASSERT_TRUE(addFirstTask(QStringLiteral("Water the plants")));
    // The newline belongs to the check: the date has to end its line, with nothing of the example
    // tasks run into it.
    EXPECT_TRUE(read(folder + QStringLiteral("/Inbox.md")).contains(QStringLiteral("- [ ] Water the plants 📅 2024-05-03\n")));
    // The all-set step can show before the note is counted again, so the text below is read only
    // once the count is 4.
    ASSERT_TRUE(QTest::qWaitFor([this] { return flow().counts() && flow().counts()->open == 4; }, 20000));
    auto* ready = view->page()->findChild<RunsLabel*>(QStringLiteral("readyLine"));
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->text(), QStringLiteral("Tasks is ready: 4 open tasks, 3 due today."));
    auto* hotkeyLine = view->page()->findChild<QLabel*>(QStringLiteral("hotkeyLine"));
    ASSERT_NE(hotkeyLine, nullptr);
    EXPECT_EQ(hotkeyLine->text(), QStringLiteral("Press Ctrl+Alt+Super+T in any app to add a task."));

    click(QStringLiteral("openToday"));
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(state->selectedVault());
    // Finishing leaves the new folder selected, not just listed.
    EXPECT_EQ(state->selectedVault()->path.toLocalFile(), folder);
}

TEST_F(OnboardingViewTest, AFolderOfNotesIsAddedForgottenOnBackAndTakesTheFirstTaskInItsInbox)
{
    const QString notes = path(QStringLiteral("Notes"));
    // One open task due today and one done task give the counts 1 and 1, since done tasks count
    // for neither.
    writeNote(QStringLiteral("Notes/Work.md"), QStringLiteral("- [ ] Send the report 📅 2024-05-03\n- [x] Done\n"));
    makeView();
    click(QStringLiteral("getStarted"));

    dialogs.answers.append(notes);
    click(QStringLiteral("chooseFolder"));
    ASSERT_EQ(dialogs.panels.size(), 1);
    EXPECT_EQ(dialogs.panels.first().title, QStringLiteral("Choose a Folder"));
    EXPECT_EQ(dialogs.panels.first().prompt, QStringLiteral("Open"));
    ASSERT_EQ(flow().step(), Step::Found);
    EXPECT_EQ(stepTitle(), QStringLiteral("Found your notes"));
    // The subtitle says "Reading" until the scan is over, so the counts are awaited before its
    // text is compared.
    ASSERT_TRUE(waitForCounts());
    EXPECT_EQ(subtitle(), QStringLiteral("Read Notes in under a second."));
    EXPECT_EQ(*flow().counts(), (onboarding::Counts { 1, 1 }));

    // Back forgets the folder the flow added.
    click(QStringLiteral("back"));
    EXPECT_EQ(flow().step(), Step::Location);
    EXPECT_TRUE(state->vaults().isEmpty());
    EXPECT_FALSE(flow().found());

    // Chosen again: a folder added anew.
    dialogs.answers.append(notes);
    click(QStringLiteral("chooseFolder"));
    ASSERT_EQ(flow().step(), Step::Found);
    // Had the vault survived Back, this second choice would have met a known folder instead of
    // adding one.
    EXPECT_TRUE(flow().found()->addedManually);
    click(QStringLiteral("continue"));
    ASSERT_TRUE(addFirstTask(QStringLiteral("  Call the plumber 📅 tomorrow ⏫ ")));
    // Compared whole, not searched: the folder had no Inbox.md, so the new file holds this one
    // line and no newline after it. The outer blanks are gone and "tomorrow" has become
    // 2024-05-04.
    EXPECT_EQ(read(notes + QStringLiteral("/Inbox.md")), QStringLiteral("- [ ] Call the plumber 📅 2024-05-04 ⏫"));
    click(QStringLiteral("openToday"));
    EXPECT_EQ(finished, 1);
}

// The open vault is listed second on purpose, so a flow that simply took the first one would end
// up in Alpha and fail.
TEST_F(OnboardingViewTest, ObsidianVaultsFromTheRegistryOpenTheVaultObsidianHasOpen)
{
    const QString first = makeObsidianVault(QStringLiteral("Vaults/Alpha"), QStringLiteral("- [ ] A\n"));
    const QString second = makeObsidianVault(QStringLiteral("Vaults/Beta"), QStringLiteral("- [ ] B\n- [ ] C\n"));
    // Each entry is the id, the path and whether Obsidian has the vault open.
    writeRegistry({ { QStringLiteral("aaa"), first, false }, { QStringLiteral("bbb"), second, true } });
    makeView();
    EXPECT_FALSE(state->needsObsidianConfigPermission()) << "the registry is read where it lives";
    click(QStringLiteral("getStarted"));
    click(QStringLiteral("obsidianAccess"));
    EXPECT_TRUE(dialogs.panels.isEmpty()) << "no panel: the registry is readable";
    ASSERT_EQ(flow().step(), Step::Found);
    ASSERT_TRUE(flow().found());
    EXPECT_EQ(flow().found()->vaultId, QStringLiteral("bbb"));
    EXPECT_TRUE(flow().found()->isObsidian);
    // This flag separates the two ways in. Back forgets a folder the flow added itself, while
    // vaults from the registry stay listed.
    EXPECT_FALSE(flow().found()->addedManually);
    auto* pill = view->page()->findChild<Pill*>(QStringLiteral("placePill"));
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("Obsidian vault detected"));

    // Back keeps the vault; the tile now counts the vaults.
    click(QStringLiteral("back"));
    EXPECT_EQ(state->vaults().size(), 2);
    auto* badge = view->page()->findChild<Pill*>(QStringLiteral("tileBadge"));
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), QStringLiteral("2 vaults found"));

    click(QStringLiteral("obsidianAccess"));
    ASSERT_EQ(flow().step(), Step::Found);
    ASSERT_TRUE(waitForCounts());
    // Alpha has one open task and Beta two, so the count also shows which vault was read.
    EXPECT_EQ(flow().counts()->open, 2);
    click(QStringLiteral("continue"));
    // The first task goes to today's daily note of the vault.
    const QString target = flow().captureTarget();
    // The vault has no daily note yet. The target already names the one for today, and adding the
    // task creates the file.
    EXPECT_TRUE(target.endsWith(QStringLiteral("2024-05-03.md"))) << target.toStdString();
    ASSERT_TRUE(addFirstTask(QStringLiteral("Plan the week")));
    EXPECT_TRUE(read(second + QStringLiteral("/2024-05-03.md")).contains(QStringLiteral("- [ ] Plan the week 📅 2024-05-03")));
    click(QStringLiteral("openToday"));
    EXPECT_EQ(finished, 1);
}

// The keys go to the view itself except where the text field is needed, so each step must pass
// Return on to its main button.
TEST_F(OnboardingViewTest, ReturnAloneGoesThroughAllFiveSteps)
{
    makeView();
    const auto pressReturn = [this](QWidget* target) {
        QTest::keyClick(target, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    pressReturn(view.get());
    ASSERT_EQ(flow().step(), Step::Location);
    EXPECT_EQ(view->stepDots()->accessibleName(), QStringLiteral("Step 2 of 5"));
    // Return on the location step is the start-fresh tile's button.
    dialogs.newFolderAnswers.append(NewFolderChoice { path(QStringLiteral("Documents/Tasks")), false });
    pressReturn(view.get());
    ASSERT_EQ(flow().step(), Step::Found);
    EXPECT_EQ(subtitle(), QStringLiteral("Your tasks live in ~/Documents/Tasks."));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("Documents/Tasks/Inbox.md"))));
    pressReturn(view.get());
    ASSERT_EQ(flow().step(), Step::FirstTask);
    // The focus arrives through the event loop, so typing waits for it. The null check comes first
    // because the page may not hold the field yet.
    ASSERT_TRUE(QTest::qWaitFor([this] { return field() && field()->hasFocus(); }, 2000)) << "the field takes the focus";
    // Return in an empty field does nothing.
    pressReturn(field());
    EXPECT_EQ(flow().step(), Step::FirstTask);
    QTest::keyClicks(field(), QStringLiteral("Buy bread"));
    pressReturn(field());
    ASSERT_TRUE(waitForStep(Step::AllSet));
    // The empty Return before left no line behind: the file holds only the task typed afterwards.
    EXPECT_EQ(read(path(QStringLiteral("Documents/Tasks/Inbox.md"))), QStringLiteral("- [ ] Buy bread 📅 2024-05-03"));
    pressReturn(view.get());
    EXPECT_EQ(finished, 1);
}

TEST_F(OnboardingViewTest, AFolderThatCannotBeCreatedOrAddedLeavesTheUserOnTheLocationStep)
{
    // One regular file serves both failures: first as the parent of a new folder, then as the
    // folder itself.
    writeNote(QStringLiteral("plain.txt"), QStringLiteral("not a folder"));
    makeView();
    click(QStringLiteral("getStarted"));

    // A location under a regular file cannot hold a folder, whoever runs this.
    dialogs.newFolderAnswers.append(NewFolderChoice { path(QStringLiteral("plain.txt/Tasks")), true });
    click(QStringLiteral("startFresh"));
    EXPECT_EQ(flow().step(), Step::Location);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.first().messageText, QStringLiteral("The folder couldn’t be created"));
    EXPECT_FALSE(dialogs.alerts.first().informativeText.isEmpty());
    EXPECT_TRUE(state->vaults().isEmpty());

    // A file chosen as the folder: the vault manager's reason, nothing else changes.
    dialogs.answers.append(path(QStringLiteral("plain.txt")));
    click(QStringLiteral("chooseFolder"));
    EXPECT_EQ(flow().step(), Step::Location);
    ASSERT_EQ(dialogs.alerts.size(), 2);
    EXPECT_EQ(dialogs.alerts.last().messageText, QStringLiteral("The folder couldn’t be added"));
    EXPECT_EQ(dialogs.alerts.last().informativeText, QStringLiteral("“plain.txt” is not a folder."));
    EXPECT_TRUE(state->vaults().isEmpty());
    EXPECT_FALSE(state->selectedVault());
    // The refused folder must not be stored either, or it would come back at the next start.
    EXPECT_FALSE(prefs.contains(QStringLiteral("manualVaultEntries")));

    // Cancelled panels change nothing and say nothing.
    click(QStringLiteral("chooseFolder"));
    // No answer is queued for these two clicks, which the fake dialogs treat as a cancelled panel.
    // The count of alerts therefore stays at 2.
    click(QStringLiteral("startFresh"));
    EXPECT_EQ(flow().step(), Step::Location);
    EXPECT_EQ(dialogs.alerts.size(), 2);
}

namespace {
// Adds a folder other than the one asked for, as a manager whose bookkeeping went wrong would.
class SwappingVaultManager final : public VaultManager {
public:
    using VaultManager::VaultManager;
    // Must be set before a folder is chosen, since the override adds this path whatever it is
    // asked for.
    QString other;
    Expected<QString, QString> addManualVault(const QUrl&) override
    {
        // The base class does the real work and reports success, so the flow can notice the swap
        // only by comparing the selected vault with the chosen folder.
        return VaultManager::addManualVault(fileUrl(other));
    }
};

// Runs the same view on the swapping manager. That manager is a member here and so dies before the
// base's members, which calls for the destructor below.
class SwappedFolderTest : public OnboardingViewTest {
protected:
    ~SwappedFolderTest() override
    {
        // The order matters: the view uses the state, and the state uses the swapping manager,
        // which is destroyed right after this body. Work still running is awaited before the state
        // goes, so nothing reaches a manager that no longer exists.
        view.reset();
        if (state)
            state->waitUntilIdle();
        state.reset();
    }
    SwappingVaultManager swapping { prefs, sandbox, cloud, clock };
};
} // namespace

TEST_F(SwappedFolderTest, AFolderThatEndsUpNotSelectedIsReportedAndForgotten)
{
    swapping.other = path(QStringLiteral("Other"));
    // Both folders exist, so the step can only fail over which one was selected, not over a
    // missing folder.
    QDir().mkpath(swapping.other);
    QDir().mkpath(path(QStringLiteral("Wanted")));
    options.indexer.watch = false;
    // Built by hand so that it holds the swapping manager. makeView() finds the state set and does
    // not replace it with a usual one.
    state = std::make_unique<AppState>(
        AppState::Dependencies { prefs, clock, swapping, sandbox, demo, identity, badge, hooks }, options);
    makeView();
    click(QStringLiteral("getStarted"));
    dialogs.answers.append(path(QStringLiteral("Wanted")));
    click(QStringLiteral("chooseFolder"));
    EXPECT_EQ(flow().step(), Step::Location);
    ASSERT_EQ(dialogs.alerts.size(), 1);
    EXPECT_EQ(dialogs.alerts.first().messageText, QStringLiteral("The folder couldn’t be added"));
    EXPECT_EQ(dialogs.alerts.first().informativeText,
        QStringLiteral("“Wanted” was not opened as your tasks folder. Try choosing it again."));
    // The list must be empty although adding the other folder worked: the flow takes back what the
    // attempt added, not what was asked for.
    EXPECT_TRUE(state->vaults().isEmpty()) << "the vault this attempt added is forgotten";
}

// The Inbox exists and is made read-only after the scan, so the flow gets as far as writing and
// fails just there.
TEST_F(OnboardingViewTest, AFirstTaskThatCannotBeWrittenKeepsItsTextAndSaysWhy)
{
    const QString folder = path(QStringLiteral("Documents/Tasks"));
    makeView();
    click(QStringLiteral("getStarted"));
    dialogs.newFolderAnswers.append(NewFolderChoice { folder, true });
    click(QStringLiteral("startFresh"));
    ASSERT_TRUE(waitForCounts());
    // Kept from before the attempt, to show at the end that a task that was not written was not
    // counted either.
    const onboarding::Counts before = *flow().counts();
    click(QStringLiteral("continue"));

    const QString inbox = folder + QStringLiteral("/Inbox.md");
    const QString original = read(inbox);
    // If the mode could not be changed the write would succeed, so the test stops here in that
    // case.
    ASSERT_EQ(::chmod(QFile::encodeName(inbox).constData(), 0444), 0);
    QTest::keyClicks(field(), QStringLiteral("Water the plants"));
    // No events run between the press and the checks, so the write's answer cannot arrive in between.
    button(QStringLiteral("addTask"))->click();
    // While the write runs the task cannot be added twice, nor skipped.
    EXPECT_TRUE(flow().isWriting());
    // The button is already off when click() returns, with no turn of the event loop in between,
    // so a second press cannot slip in.
    EXPECT_FALSE(button(QStringLiteral("addTask"))->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !flow().isWriting(); }, 20000));

    EXPECT_EQ(flow().step(), Step::FirstTask);
    // The text is still there, so the user need not type it again.
    EXPECT_EQ(field()->text(), QStringLiteral("Water the plants"));
    ASSERT_TRUE(flow().firstTaskError());
    auto* error = view->page()->findChild<QLabel*>(QStringLiteral("firstTaskError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("The task wasn’t added. "))) << error->text().toStdString();
    EXPECT_TRUE(button(QStringLiteral("addTask"))->isEnabled()) << "the user may try again";
    // A failed write must leave the note as it was, with no part of the new line in it.
    EXPECT_EQ(read(inbox), original);

    // Skipping on: the counts are those of the note as it is.
    click(QStringLiteral("skip"));
    ASSERT_EQ(flow().step(), Step::AllSet);
    ASSERT_TRUE(flow().counts());
    EXPECT_EQ(*flow().counts(), before);
    ::chmod(QFile::encodeName(inbox).constData(), 0644);
}

// The dots get their own StyleState instead of the application's, so both settings can be tried
// whatever the desktop prefers.
TEST_F(OnboardingViewTest, TheStepIndicatorSpringsUnlessMotionIsReduced)
{
    StyleState style;
    for (const bool reduce : { false, true }) {
        style.setReduceMotion(reduce);
        StepDots dots(0, nullptr, &style);
        dots.setCurrent(1);
        // Read right after setCurrent(), before events run: the spring is under way, or with
        // reduced motion was never started and the position is already 1.0. The label names the
        // new step at once in both cases.
        EXPECT_EQ(dots.isAnimating(), !reduce);
        EXPECT_EQ(dots.accessibleName(), QStringLiteral("Step 2 of 5"));
        if (reduce) {
            EXPECT_EQ(dots.position(), 1.0);
        }
    }
}

TEST_F(OnboardingViewTest, ObsidianAccessAsksForTheRegistryOrForTheOpenVaultsFolder)
{
    makeView();
    click(QStringLiteral("getStarted"));
    // No registry where this system keeps it: the panel for Obsidian's settings folder; cancel changes nothing.
    ASSERT_TRUE(state->needsObsidianConfigPermission());
    click(QStringLiteral("obsidianAccess"));
    ASSERT_EQ(dialogs.panels.size(), 1);
    EXPECT_EQ(dialogs.panels.first().title, QStringLiteral("Grant Access to Obsidian Configuration"));
    EXPECT_EQ(flow().step(), Step::Location);
    // The registry was not read, so the number of vaults is unknown rather than 0, and the tile
    // has no badge.
    EXPECT_FALSE(flow().obsidianVaultCount());
    EXPECT_EQ(view->page()->findChild<Pill*>(QStringLiteral("tileBadge")), nullptr);

    // The registry's vaults moved away: the folder of the open one is asked for, then the flow moves on.
    writeRegistry({ { QStringLiteral("aaa"), path(QStringLiteral("Gone/Alpha")), false },
        { QStringLiteral("bbb"), path(QStringLiteral("Gone/Beta")), true } });
    const QString beta = makeObsidianVault(QStringLiteral("Moved/Beta"), QStringLiteral("- [ ] B\n"));
    // The registry was written after the view was made, so the state has to read it now; otherwise
    // the click would ask for the settings folder again.
    state->bootstrapVaults();
    ASSERT_FALSE(state->needsObsidianConfigPermission());
    // The folder answered lies elsewhere than the registry says, as for a vault that was moved.
    dialogs.answers.append(beta);
    click(QStringLiteral("obsidianAccess"));
    ASSERT_EQ(dialogs.panels.size(), 2);
    EXPECT_EQ(dialogs.panels.last().title, QStringLiteral("Grant Access to: Beta"));
    ASSERT_EQ(flow().step(), Step::Found);
    // The vault keeps its id from the registry although its folder is a new one.
    EXPECT_EQ(flow().found()->vaultId, QStringLiteral("bbb"));
    // Alpha is still missing and counts all the same: the number covers the vaults in the
    // registry, not only those that can be opened.
    EXPECT_EQ(flow().obsidianVaultCount(), 2);
}
