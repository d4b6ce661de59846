#pragma once

#include "platform/Dialogs.h"
#include "setup/OnboardingRules.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace zembra {

class AppState;
class Clock;
class Preferences;

// The first-run flow's state and every step it takes, without widgets: OnboardingView draws it and forwards the
// user's input here. Lives as long as the flow; nothing of it is stored. Its lasting effects are those of the
// calls it makes on the app state (vaults, grants, the selected vault, folders and notes, the first task).
class OnboardingFlow : public QObject {
    Q_OBJECT
public:
    using Step = onboarding::Step;

    struct Services {
        AppState& state;
        Dialogs& dialogs;
        const Clock& clock;
        Preferences& preferences;
        // The user's home folder (Documents lives in it; display paths start with "~" below it).
        QString homePath;
        // The quick-add shortcut as it stands now; none: no line about it.
        std::function<onboarding::QuickAddHotkey()> hotkey;
    };

    OnboardingFlow(Services services, std::function<void()> onFinish, QObject* parent = nullptr);

    Step step() const { return m_step; }
    const std::optional<onboarding::Found>& found() const { return m_found; }
    std::optional<int> obsidianVaultCount() const { return m_obsidianVaultCount; }
    const std::optional<onboarding::Counts>& counts() const { return m_counts; }
    std::optional<double> scanSeconds() const { return m_scanSeconds; }
    std::optional<int> scannedNoteCount() const;
    const QString& firstTask() const { return m_firstTask; }
    // Why the first task was not written; cleared by the next attempt.
    const std::optional<QString>& firstTaskError() const { return m_firstTaskError; }
    // While the first task is being written.
    bool isWriting() const { return m_writing; }
    bool canAddFirstTask() const { return !m_writing && onboarding::canAddFirstTask(m_firstTask); }
    bool isFinished() const { return m_finished; }
    const QString& homePath() const { return m_s.homePath; }
    AppState& state() const { return m_s.state; }

    // Texts of the steps that depend on the app state.
    onboarding::TextRuns foundSubtitle() const;
    QString captureTarget() const;
    onboarding::Preview preview() const;
    std::optional<onboarding::TextRuns> readyLine() const;
    std::optional<QString> hotkeyLine() const;

    // The flow comes on screen: the permission sheet stays away, the numbers are read.
    void start();

    // Welcome
    void getStarted();
    // Location
    void backToWelcome();
    void chooseFolder();
    void allowObsidianAccess();
    void startFresh();
    void useFolder(const QString& folder, const std::optional<QString>& createdFolder, bool wroteInbox);
    void proceed(const QString& vaultId, bool addedManually, const std::optional<QString>& createdFolder,
        bool wroteInbox, const QDateTime& started);
    // Found
    void refreshCounts();
    void backFromFound();
    void continueFromFound();
    // First task
    void setFirstTask(const QString& text);
    void addFirstTask();
    void skipFirstTask();
    // All set
    void finish();
    // Return on the current step: its default action.
    void pressReturn();

    // The new folder's panel as the start-fresh tile opens it.
    NewFolderPanel newFolderPanel() const;

Q_SIGNALS:
    // Any field changed.
    void changed();
    void stepChanged(zembra::onboarding::Step step);

private:
    void setStep(Step step);
    void showError(const QString& message, const QString& detail);
    void reloadAfterGrant();

    Services m_s;
    std::function<void()> m_onFinish;
    Step m_step = Step::Welcome;
    std::optional<onboarding::Found> m_found;
    std::optional<int> m_obsidianVaultCount;
    std::optional<onboarding::Counts> m_counts;
    std::optional<double> m_scanSeconds;
    QString m_firstTask;
    std::optional<QString> m_firstTaskError;
    bool m_writing = false;
    bool m_finished = false;
};

} // namespace zembra
