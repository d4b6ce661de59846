/*
 * Writes a small vault of slipped tasks, scans it and draws the daily plan review over it: as a
 * sheet with cards, or as a banner in the Today pane. open() has to succeed first, since it scans
 * the vault and creates the review controller that both views share. The sheet states bring the
 * review to the wanted point and then build the sheet, while the pane states build the pane and
 * check its banner. Pictures of a running transition leave their last step to the prepare
 * function, which runs once the widget is shown.
 */
#include "RenderPlan.h"

#include "RenderAppState.h"

#include "app/PlanEntryPoints.h"
#include "app/style/Components.h"
#include "app/style/StyleState.h"
#include "app/style/TransitionViews.h"
#include "engine/TaskLine.h"
#include "engine/TaskList.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanReviewSheet.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "views/TaskListPane.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace zembra {

namespace {

const QString kLaunch = QStringLiteral("Projects/Launch plan.md");

// Tasks that slipped from the days before `today`, in review order: the launch e-mail (due six days ago), the
// kitchen tap, the venue, the plants; and one due today that did not slip.
QList<std::pair<QString, QString>> notes(const QDate& today)
{
    const auto d = [&](int days) { return taskDateText(today.addDays(days)); };
    // Counted from today, the slipped tasks date from 6, 4, 2 and 1 days back, which gives the
    // order of the cards. The e-mail also has a scheduled date one day back, but its due date is
    // the earlier one. "plan-finished" relies on there being exactly four.
    return {
        { kLaunch,
            QStringLiteral("# Launch\n"
                           "- [ ] Send the <b>launch</b> e-mail & notes to [[Team/Ana|Ana]] 🚀 🔼 🔁 every week ⏳ %1 "
                           "📅 %2\n"
                           "- [ ] Book the venue for the party 📅 %3\n")
                .arg(d(-1), d(-6), d(-2)) },
        { QStringLiteral("Areas/Home/Chores.md"),
            QStringLiteral("- [ ] Fix the kitchen tap 🔧 📅 %1\n- [ ] Water the plants 🌱 ⏳ %2\n").arg(d(-4), d(-1)) },
        { QStringLiteral("%1.md").arg(d(0)), QStringLiteral("- [ ] Morning run 📅 %1\n").arg(d(0)) },
    };
}

// Owns the vault folder, the app state, the review controller and the widget built on them.
class PlanScene : public RenderScene {
public:
    PlanScene(StyleState& style, const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
        , m_style(&style)
    {
        const QString root = m_vaultDir.path();
        for (const auto& [file, text] : notes(today)) {
            const QString path = root + u'/' + file;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(text.toUtf8());
        }
        m_vault = Vault { QStringLiteral("render-plan"), QStringLiteral("Plan"), fileUrl(root) };
    }
    ~PlanScene() override
    {
        // The views refer to the controller, and the controller to the app state, so they go in
        // that order. The widget is held by the base class and would otherwise be destroyed last.
        m_widget.reset();
        m_plan.reset();
    }

    // Selects the Today list before the controller is created, then lets posted events run, so
    // that the first view meets a settled state.
    bool open()
    {
        if (!m_app.selectAndScan(m_vault))
            return false;
        m_app.state().navigation().selectList(TaskList::today().id());
        m_plan = std::make_unique<PlanReviewController>(
            PlanReviewController::Dependencies { m_app.state(), m_app.preferences(), m_app.clock() });
        QCoreApplication::processEvents();
        return true;
    }
    AppState& state() { return m_app.state(); }
    Preferences& preferences() { return m_app.preferences(); }
    // Valid only after open() has returned true, as the controller does not exist before.
    PlanReviewController& plan() { return *m_plan; }
    QString path(const QString& file) const { return m_vaultDir.path() + u'/' + file; }
    // Stored for the scene's prepare(), which main() calls between showing the widget and grabbing
    // it.
    void setPrepare(std::function<void()> prepare) { m_prepare = std::move(prepare); }

    // Runs the review's file work and the main-thread ends it posts until both are quiet.
    void drain()
    {
        // The end of one write can start another, so a single pass may stop too early. Eight
        // rounds are a fixed limit, not a test for quiet.
        for (int i = 0; i < 8; ++i) {
            m_app.state().editor().waitForFileWrites();
            QCoreApplication::processEvents();
        }
        m_app.state().waitUntilIdle();
        QCoreApplication::processEvents();
    }

    // The scene owns the sheet; the returned pointer is only borrowed and holds until the widget
    // is replaced.
    PlanReviewSheet* makeSheet()
    {
        auto* sheet = new PlanReviewSheet(*m_plan, m_app.state(), m_app.clock(), nullptr, m_style);
        m_widget.reset(sheet);
        return sheet;
    }
    // The scene owns the background, which holds the pane through its layout, so the returned pane
    // lives as long as that background.
    TaskListPane* makePane()
    {
        auto* background = new ThemedBackground(ThemedBackgroundKind::Canvas, nullptr, m_style);
        auto* layout = new QVBoxLayout(background);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* pane = new TaskListPane(m_app.state(), m_app.clock(), m_app.preferences(), m_opener, background, m_style);
        layout->addWidget(pane);
        new PlanEntryPoints(*pane, m_app.state(), *m_plan, m_app.clock(), m_style, pane);
        background->resize(860, 620);
        m_widget.reset(background);
        return pane;
    }

private:
    QTemporaryDir m_vaultDir;
    RenderAppState m_app;
    NoOpener m_opener;
    Vault m_vault;
    // Not owned: the caller's style has to outlive the scene.
    StyleState* m_style;
    std::unique_ptr<PlanReviewController> m_plan;
};

} // namespace

QStringList planStates()
{
    return { QStringLiteral("plan-card"), QStringLiteral("plan-date"), QStringLiteral("plan-message"),
        QStringLiteral("plan-finished"), QStringLiteral("plan-banner"), QStringLiteral("plan-overdue"),
        QStringLiteral("plan-card-moving"), QStringLiteral("plan-date-opening"),
        QStringLiteral("plan-banner-opening") };
}

std::unique_ptr<RenderScene> renderPlanScene(
    const QString& name, StyleState& style, const QDate& today, QString& problem)
{
    auto scene = std::make_unique<PlanScene>(style, today);
    if (!scene->open()) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    PlanReviewController& plan = scene->plan();

    if (name == QLatin1String("plan-banner") || name == QLatin1String("plan-overdue")
        || name == QLatin1String("plan-banner-opening")) {
        // Set before the pane is built, so that the overdue section is open from the start.
        scene->preferences().set(kOverdueExpanded, true);
        TaskListPane* pane = scene->makePane();
        pane->refresh();
        QCoreApplication::processEvents();
        // "plan-overdue" is the same pane with the banner switched off; the other two names fail
        // if no banner was offered.
        if (name == QLatin1String("plan-overdue"))
            plan.setShowPlanBanner(false);
        else if (!plan.showPlanBanner())
            problem = QStringLiteral("the morning banner was not offered");
        QCoreApplication::processEvents();
        if (name == QLatin1String("plan-banner-opening")) {
            QWidget* root = scene->widget();
            // Moves the banner's reveal to its midpoint. The raw pointer is good here because the
            // scene that owns the widget also runs this function.
            scene->setPrepare([root] {
                if (auto* place = root->findChild<EdgeReveal*>(QStringLiteral("planBannerPlace")))
                    place->seek(0.5);
                QCoreApplication::processEvents();
            });
        }
        // Success is read from `problem`, so the caller has to pass it in empty, as main() does
        // with a new string for every scene.
        return problem.isEmpty() ? std::move(scene) : nullptr;
    }

    plan.startPlanReview();
    // No review starts when nothing has slipped, and there would be no card to draw.
    if (!plan.planReview()) {
        problem = QStringLiteral("no task slipped");
        return nullptr;
    }
    if (name == QLatin1String("plan-message")) {
        // Another app rewrote the note: the first card's task is gone when Done runs.
        const TaskItem task = *plan.planReview()->current();
        QFile note(task.sourceFile.toLocalFile());
        if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
            note.write("# Launch\n- [ ] Book the venue for the party\n");
        note.close();
        plan.applyPlanAction(PlanToday::Action::done());
        scene->drain();
        // The review must still be open and offer to skip: that is how it shows that the task was
        // not found in its note.
        if (!plan.planReview() || !plan.planReview()->canSkip) {
            problem = QStringLiteral("the missing task was not reported");
            return nullptr;
        }
    } else if (name == QLatin1String("plan-finished")) {
        // One action for each slipped task, in card order: the e-mail moves to today, the tap is
        // done, the venue moves to tomorrow and the plants are dropped. Another slipped task in
        // notes() needs another action here, or the review stays unfinished.
        const QList<PlanToday::Action> actions { PlanToday::Action::forward(today), PlanToday::Action::done(),
            PlanToday::Action::forward(today.addDays(1)), PlanToday::Action::drop() };
        for (const PlanToday::Action& action : actions) {
            plan.applyPlanAction(action);
            // Each action's file work has to end before the next one, so that it applies to the
            // following card.
            scene->drain();
        }
        if (!plan.planReview() || !plan.planReview()->isFinished()) {
            problem = QStringLiteral("the review did not reach its end");
            return nullptr;
        }
    }
    PlanReviewSheet* sheet = scene->makeSheet();
    if (name == QLatin1String("plan-date"))
        sheet->openDatePanel();
    // The transitions are caught half-way once the sheet is on screen (they only run there).
    StyleState* look = &style;
    // Taken before the scene is returned: moving the unique_ptr leaves the object where it is, so
    // the pointer stays good inside the lambda.
    PlanScene* planScene = scene.get();
    if (name == QLatin1String("plan-card-moving")) {
        scene->setPrepare([look, planScene, sheet] {
            // main() turns reduced motion on, which puts views straight at their end state; it is
            // lifted just long enough for the transition to start.
            look->setReduceMotion(false);
            PlanReviewController& review = planScene->plan();
            // Stopped as soon as the sheet has drawn the next card, before any frame of it has run.
            QObject::connect(&review, &PlanReviewController::planReviewChanged, sheet, [sheet, &review] {
                if (review.planReview() && review.planReview()->index == 1 && sheet->cardTransition().isRunning())
                    sheet->cardTransition().seek(0.5);
            });
            review.applyPlanAction(PlanToday::Action::done());
            planScene->drain();
            // Back on for the grab, now that the transition has been moved to its midpoint.
            look->setReduceMotion(true);
        });
    } else if (name == QLatin1String("plan-date-opening")) {
        // Opening the panel starts the swap at once, so it can be moved to its midpoint directly,
        // with no signal to wait for.
        scene->setPrepare([look, sheet] {
            look->setReduceMotion(false);
            sheet->openDatePanel();
            sheet->actionPlace()->swap().seek(0.5);
            look->setReduceMotion(true);
        });
    }
    return scene;
}

} // namespace zembra
