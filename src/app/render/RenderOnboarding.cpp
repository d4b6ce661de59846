/*
 * Drives the first-run flow, or the folder-access view, to a named state and returns the scene
 * that owns it. The access states set up the app state first and then build their view. The flow
 * states walk through the real steps in order and return as soon as theirs is reached, so the
 * order of the checks is the order of the flow. ScriptedDialogs answers the panels, so nothing
 * waits for a user. A dialog is drawn by placing it and the flow in one host widget, since a grab
 * covers a single widget tree.
 */
#include "RenderOnboarding.h"

#include "RenderAppState.h"

#include "app/style/AppPalette.h"
#include "app/style/StyleState.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "platform/FileUrl.h"
#include "platform/gui/NewFolderDialog.h"
#include "platform/gui/QtDialogs.h"
#include "setup/OnboardingView.h"
#include "setup/PermissionRequestView.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>

namespace zembra {

namespace {

// Panels answered from a script; alerts kept for drawing.
class ScriptedDialogs final : public Dialogs {
public:
    // Answers as if no folder had been picked.
    std::optional<QString> chooseFolder(const FolderPanel&) override { return std::nullopt; }
    void showAlert(const Alert& alert) override { alerts.append(alert); }
    std::optional<NewFolderChoice> chooseNewFolder(const NewFolderPanel&) override { return newFolder; }
    // The answer to the next new-folder panel; it has to be set before the flow asks, and while
    // empty it means that none was chosen.
    std::optional<NewFolderChoice> newFolder;
    // Alerts in the order they were raised; none is put on screen.
    QList<Alert> alerts;
};

// The application's palette for the look, for the plain Qt controls drawn over the flow.
QPalette paletteFor(StyleState& style)
{
    return applicationPalette(style.appearance(), style.theme());
}

class OnboardingScene : public RenderScene {
public:
    explicit OnboardingScene(const QDate& today)
        : RenderScene(nullptr)
        , m_app(today)
    {
        // The app's own folders live in a temporary root; its home stands beside them.
        const QString registry = AppPaths::obsidianRegistryCandidates().constFirst();
        // Each absolutePath() drops the last part of the path: /r/a/b/file becomes /r/a/b and then
        // /r/a, and the line below makes it /r.
        m_home = QFileInfo(QFileInfo(registry).absolutePath()).absolutePath();
        m_home = QFileInfo(m_home).absolutePath();
        QDir().mkpath(m_home + QStringLiteral("/Documents"));
    }
    ~OnboardingScene() override
    {
        // The view goes first because it works on the app state; then background work is allowed
        // to finish before that state is destroyed.
        m_widget.reset();
        m_app.state().waitUntilIdle();
    }
    AppState& state() { return m_app.state(); }
    const QString& home() const { return m_home; }
    ScriptedDialogs& dialogs() { return m_dialogs; }
    void setWidget(QWidget* widget) { m_widget.reset(widget); }
    // Hands the widget over without deleting it (it goes into a larger scene).
    QWidget* takeWidget() { return m_widget.release(); }

    // The caller owns the returned view until it is passed to setWidget().
    OnboardingView* makeFlow(StyleState& style)
    {
        // The hotkey is a fixed answer, so the picture does not depend on the desktop's shortcuts.
        OnboardingFlow::Services services { m_app.state(), m_dialogs, m_app.clock(), m_app.preferences(), m_home,
            [] {
                return onboarding::QuickAddHotkey { QStringLiteral("Ctrl+Alt+Meta+T"), true, {} };
            } };
        auto* view = new OnboardingView(
            std::move(services), [] {}, nullptr, &style);
        view->setFixedSize(720, 424);
        return view;
    }
    // Keeps the event loop turning, because a blocked main thread could not receive the scan's
    // results. Gives up after 60 seconds.
    bool waitForScan()
    {
        QElapsedTimer timer;
        timer.start();
        while (!state().scannedNoteCount()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (timer.elapsed() > 60000)
                return false;
        }
        // The count can arrive before the remaining work has ended, so that work and the events it
        // posts are finished too.
        state().waitUntilIdle();
        QCoreApplication::processEvents();
        return true;
    }
    // Writes {"vaults": {id: {"path": folder, "open": false}}} in place of the previous file. An
    // id given twice keeps its last folder.
    void writeRegistry(const QList<std::pair<QString, QString>>& vaults)
    {
        QJsonObject entries;
        for (const auto& [id, folder] : vaults)
            entries.insert(id, QJsonObject { { QStringLiteral("path"), folder }, { QStringLiteral("open"), false } });
        const QString file = AppPaths::obsidianRegistryCandidates().constFirst();
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QJsonDocument(QJsonObject { { QStringLiteral("vaults"), entries } }).toJson());
    }

private:
    RenderAppState m_app;
    QString m_home;
    ScriptedDialogs m_dialogs;
};

// The flow with a dialog over it, as the user sees a sheet.
QWidget* withSheet(OnboardingView* flow, QWidget* sheet, StyleState& style)
{
    // The host becomes the parent of the flow and the sheet and deletes both, so the scene must
    // have let go of the flow before.
    auto* host = new QWidget;
    host->setFixedSize(720, 424);
    flow->setParent(host);
    flow->move(0, 0);
    // setParent() hides a widget, so the flow has to be shown again.
    flow->show();
    // Siblings stack in the order they join the parent: flow, then dimming layer, then sheet.
    auto* dim = new QWidget(host);
    dim->setGeometry(host->rect());
    dim->setAutoFillBackground(true);
    QPalette dimPalette = dim->palette();
    dimPalette.setColor(QPalette::Window, QColor(0, 0, 0, style.appearance() == Appearance::Dark ? 110 : 40));
    dim->setPalette(dimPalette);
    // Qt::Widget takes away the dialog's window flag. As a window of its own it would not be part
    // of the host's grab.
    sheet->setParent(host, Qt::Widget);
    sheet->setPalette(paletteFor(style));
    sheet->setAutoFillBackground(true);
    sheet->adjustSize();
    // At least 380 wide: a hint of 300 gives 380 and places the sheet at x = (720 - 380) / 2 =
    // 170.
    const QSize size = sheet->sizeHint().expandedTo(QSize(380, 0));
    sheet->resize(size);
    sheet->move((host->width() - size.width()) / 2, 24);
    return host;
}

} // namespace

QStringList onboardingStates()
{
    return { QStringLiteral("onboarding-welcome"), QStringLiteral("onboarding-location"),
        QStringLiteral("onboarding-found"), QStringLiteral("onboarding-firsttask"), QStringLiteral("onboarding-allset"),
        QStringLiteral("onboarding-startfresh"), QStringLiteral("onboarding-error"), QStringLiteral("access-nogrants"),
        QStringLiteral("access-vaults"), QStringLiteral("access-ready") };
}

std::unique_ptr<RenderScene> renderOnboardingScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem)
{
    auto scene = std::make_unique<OnboardingScene>(today);
    AppState& app = scene->state();

    if (state.startsWith(QLatin1String("access-"))) {
        if (state == QLatin1String("access-nogrants")) {
            app.setNeedsObsidianConfigPermission(true);
        } else if (state == QLatin1String("access-vaults")) {
            // The registry has to be on disk before loadVaults() runs. The two folders are only
            // named in it, not created.
            scene->writeRegistry({ { QStringLiteral("r1"), scene->home() + QStringLiteral("/Vaults/Research") },
                { QStringLiteral("r2"), scene->home() + QStringLiteral("/Vaults/Journal 2024") } });
            app.setNeedsObsidianConfigPermission(false);
            app.loadVaults();
            app.refreshVaultsNeedingPermission();
        } else {
            if (vaultDir.isEmpty()) {
                problem = QStringLiteral("--vault DIR is required");
                return nullptr;
            }
            app.setNeedsObsidianConfigPermission(false);
            // An empty result means success; otherwise it holds the text to report.
            if (const std::optional<QString> failure = app.addManualVault(fileUrl(QDir(vaultDir).absolutePath()))) {
                problem = *failure;
                return nullptr;
            }
            app.refreshVaultsNeedingPermission();
        }
        auto* view = new PermissionRequestView(app, {}, nullptr, &style);
        view->setPalette(paletteFor(style));
        scene->setWidget(view);
        return scene;
    }

    OnboardingView* flow = scene->makeFlow(style);
    // Handed over at once, so every early return below frees the flow with the scene.
    scene->setWidget(flow);
    OnboardingFlow& steps = flow->flow();
    steps.start();
    if (state == QLatin1String("onboarding-welcome"))
        return scene;
    steps.getStarted();
    if (state == QLatin1String("onboarding-location"))
        return scene;
    if (state == QLatin1String("onboarding-startfresh")) {
        auto* dialog = new NewFolderDialog(steps.newFolderPanel());
        // Without this release, setWidget() would delete the flow, by then a child of the new
        // host, and the picture would show the sheet alone.
        scene->takeWidget();
        scene->setWidget(withSheet(flow, dialog, style));
        return scene;
    }
    if (state == QLatin1String("onboarding-error")) {
        // A real failure: a folder asked for below a regular file.
        const QString file = scene->home() + QStringLiteral("/notes.txt");
        QFile blocker(file);
        if (blocker.open(QIODevice::WriteOnly))
            blocker.write("x");
        blocker.close();
        // The parent of the wanted folder is a file, so creating it has to fail.
        scene->dialogs().newFolder = NewFolderChoice { file + QStringLiteral("/Tasks"), true };
        steps.startFresh();
        // Confirms that the failure was reported, and guards the first() below, which needs a list
        // that is not empty.
        if (scene->dialogs().alerts.isEmpty()) {
            problem = QStringLiteral("the folder was created after all");
            return nullptr;
        }
        QMessageBox* box = makeAlertBox(scene->dialogs().alerts.first());
        box->setStandardButtons(QMessageBox::Ok);
        scene->takeWidget();
        scene->setWidget(withSheet(flow, box, style));
        return scene;
    }

    // From here on the states work on the user's own folder; the ones above do without it.
    if (vaultDir.isEmpty()) {
        problem = QStringLiteral("--vault DIR is required");
        return nullptr;
    }
    steps.useFolder(QDir(vaultDir).absolutePath(), std::nullopt, false);
    // The step reached is how success is told: the flow moves on to Found only if it took the
    // folder.
    if (steps.step() != OnboardingFlow::Step::Found) {
        problem = QStringLiteral("the vault folder could not be added");
        return nullptr;
    }
    if (!scene->waitForScan()) {
        problem = QStringLiteral("the vault's scan did not finish");
        return nullptr;
    }
    if (state == QLatin1String("onboarding-found"))
        return scene;
    steps.continueFromFound();
    if (state == QLatin1String("onboarding-firsttask")) {
        if (auto* field = flow->page()->findChild<QLineEdit*>(QStringLiteral("firstTaskField"))) {
            // The cursor goes to the end, as if the text had just been typed.
            field->setText(QStringLiteral("Call the plumber 📅 tomorrow ⏫"));
            field->setCursorPosition(field->text().size());
        }
        return scene;
    }
    // The last state is reached by skipping the first task, not by adding it.
    steps.skipFirstTask();
    return scene;
}

} // namespace zembra
