#pragma once

#include "platform/PreferenceKey.h"
#include "setup/GeneralSettings.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <type_traits>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace zembra {

class AppState;
class AuroraButton;
class ClickableLabel;
class DemoModeManager;
class PlanReviewController;
class Preferences;
class QuickAddHotkey;
class SettingsCaption;
class SettingsGroup;
class SettingsPane;
class SettingsRow;
class StyleState;
class ThemeSwatches;
class VotTelemetry;

// The General tab of the settings: every app-wide preference. Each control stores its value the moment it
// changes and then asks the owner to react; values changed elsewhere show at once. A value that cannot be
// stored is reported in one sentence at the top and the control shows the stored value again.
class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        AppState& state;
        Preferences& preferences;
        DemoModeManager& demoMode;
        VotTelemetry& telemetry;
        // The global quick-add shortcut; null: the desktop grabs nothing.
        QuickAddHotkey* hotkey = nullptr;
        // Takes the morning banner down when the prompt is turned off; null: there is none.
        PlanReviewController* plan = nullptr;
        // Finds a program on the PATH (QStandardPaths::findExecutable when empty).
        std::function<QString(const QString&)> findExecutable;
        // Starts a program without a shell (QProcess::startDetached when empty).
        std::function<bool(const ProgramLaunch&)> launch;
        StyleState* style = nullptr;
    };

    explicit GeneralSettingsTab(Dependencies dependencies, QWidget* parent = nullptr);
    ~GeneralSettingsTab() override;

    // The controls (tests and the render tool).
    SettingsPane* pane() const { return m_pane; }
    SettingsGroup* group(const QString& title) const;
    QList<SettingsGroup*> groups() const { return m_groups; }
    ThemeSwatches* themeSwatches() const { return m_swatches; }
    QCheckBox* completionSoundSwitch() const { return m_completionSound; }
    QComboBox* detailModePicker() const { return m_detailMode; }
    QCheckBox* alternateBulletsSwitch() const { return m_alternateBullets; }
    QCheckBox* todoTaggedSwitch() const { return m_todoTagged; }
    QLineEdit* filterTagField() const { return m_filterTag; }
    QCheckBox* waitingTagSwitch() const { return m_waitingTag; }
    QLineEdit* waitingTagField() const { return m_waitingTagField; }
    QWidget* waitingTagRow() const { return m_waitingTagRow; }
    QCheckBox* mentionsSwitch() const { return m_mentions; }
    QCheckBox* linksSwitch() const { return m_links; }
    QLineEdit* peopleFolderField() const { return m_peopleFolder; }
    QWidget* peopleFolderRow() const { return m_peopleFolderRow; }
    SettingsCaption* waitingCaptionLabel() const { return m_waitingCaption; }
    QKeySequenceEdit* hotkeyRecorder() const { return m_recorder; }
    SettingsCaption* hotkeyProblemLabel() const { return m_hotkeyProblem; }
    QCheckBox* morningPromptSwitch() const { return m_morningPrompt; }
    AuroraButton* notificationSettingsButton() const { return m_notificationButton; }
    QTimeEdit* reminderTimeEdit() const { return m_reminderTime; }
    SettingsCaption* reminderCaptionLabel() const { return m_reminderCaption; }
    QCheckBox* searchIndexingSwitch() const { return m_searchIndexing; }
    QCheckBox* telemetrySwitch() const { return m_telemetry; }
    SettingsGroup* demoGroup() const { return m_demoGroup; }
    QCheckBox* demoModeSwitch() const { return m_demoMode; }
    AuroraButton* resetDemoButton() const { return m_resetDemo; }
    ClickableLabel* versionLabel() const { return m_version; }
    QLabel* unlockHintLabel() const { return m_unlockHint; }
    SettingsCaption* saveProblemLabel() const { return m_saveProblem; }
    int versionTaps() const { return m_versionTaps; }

    // One tap on the version text.
    void tapVersion();

private:
    void buildAppearance();
    void buildTaskDetails();
    void buildDetection();
    void buildWaiting();
    void buildQuickAdd();
    void buildPlanToday();
    void buildNotifications();
    void buildSearch();
    void buildPrivacy();
    void buildDemo();
    void buildVersion();
    SettingsGroup* addGroup(const QString& title);
    QCheckBox* addSwitch(SettingsGroup* group, const QString& label);
    SettingsCaption* addCaption(SettingsGroup* group);

    // Shows every value as stored.
    void refresh();
    void refreshWaiting();
    void refreshHotkey();
    void refreshVersion();
    // Stores a value; when that fails, reports it and shows the stored values again.
    template <typename T> bool store(const PreferenceKey<T>& key, const std::type_identity_t<T>& value);
    void reportNotSaved();

    void setDemoMode(bool on);
    void recordShortcut();
    void clearShortcut();

    bool eventFilter(QObject* watched, QEvent* event) override;

    Dependencies m_deps;
    bool m_syncing = false;
    bool m_inRecorderKey = false;
    int m_versionTaps = 0;
    std::optional<ProgramLaunch> m_notificationLauncher;

    SettingsPane* m_pane = nullptr;
    QList<SettingsGroup*> m_groups;
    SettingsCaption* m_saveProblem = nullptr;
    ThemeSwatches* m_swatches = nullptr;
    QCheckBox* m_completionSound = nullptr;
    QComboBox* m_detailMode = nullptr;
    QCheckBox* m_alternateBullets = nullptr;
    QCheckBox* m_todoTagged = nullptr;
    QLineEdit* m_filterTag = nullptr;
    QCheckBox* m_waitingTag = nullptr;
    QLineEdit* m_waitingTagField = nullptr;
    QWidget* m_waitingTagRow = nullptr;
    QCheckBox* m_mentions = nullptr;
    QCheckBox* m_links = nullptr;
    QLineEdit* m_peopleFolder = nullptr;
    QWidget* m_peopleFolderRow = nullptr;
    SettingsCaption* m_waitingCaption = nullptr;
    SettingsGroup* m_quickAddGroup = nullptr;
    QKeySequenceEdit* m_recorder = nullptr;
    SettingsCaption* m_hotkeyProblem = nullptr;
    QCheckBox* m_morningPrompt = nullptr;
    AuroraButton* m_notificationButton = nullptr;
    QTimeEdit* m_reminderTime = nullptr;
    SettingsCaption* m_reminderCaption = nullptr;
    QCheckBox* m_searchIndexing = nullptr;
    QCheckBox* m_telemetry = nullptr;
    SettingsGroup* m_demoGroup = nullptr;
    QCheckBox* m_demoMode = nullptr;
    AuroraButton* m_resetDemo = nullptr;
    SettingsCaption* m_resetCaption = nullptr;
    ClickableLabel* m_version = nullptr;
    QLabel* m_unlockHint = nullptr;
};

} // namespace zembra
