#pragma once

#include "platform/PreferenceKey.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>

#include <QDialog>
class QWidget;

namespace zembra {

class AppState;
class Preferences;

// The first-run gate of the main window. Until kFirstRunComplete is set, the first-run flow covers the whole
// window; finishing it sets the key (it persists) and uncovers the lists at once. Once the first run is complete,
// the permission sheet is presented while the app state asks for it, and dismissing it clears that request.
// The sheet opens only over the shown window, in front of it. Either view comes from a factory: without an onboarding
// view the window shows its lists (the key stays unset so the flow still runs once one exists); without a permission
// view no sheet is shown. While the flow covers the window, the window is titled "Welcome to Zembra" and fixed at 720 ×
// 424; afterwards it gets its title back and becomes resizable at the main window's size, centred (a compositor may
// refuse the centring).
class FirstRunGate : public QObject {
    Q_OBJECT
public:
    static inline const PreferenceKey<bool> kFirstRunComplete { "zmb.firstRunComplete", false };
    // The hosting window while the flow covers it, and the main window's size it gets back afterwards.
    static constexpr QSize kOnboardingSize { 720, 424 };
    static constexpr QSize kMainWindowSize { 1100, 720 };

    struct Views {
        // The first-run flow; it calls `finish` when the user is done.
        std::function<QWidget*(std::function<void()> finish)> onboarding;
        // The content of the permission sheet.
        std::function<QWidget*()> permissionRequest;
    };

    // Whether the first-run flow covers the window.
    static bool showsOnboarding(bool firstRunComplete, bool hasOnboardingView);
    // Whether the permission sheet is up: asked for, and past the first run (a run without a first-run flow
    // counts as past it).
    static bool presentsPermissionSheet(bool showPermissionSheet, bool firstRunComplete, bool hasOnboardingView);

    FirstRunGate(QWidget& window, AppState& state, Preferences& preferences, Views views);
    ~FirstRunGate() override;

    bool firstRunComplete() const;
    // The first-run flow's widget while it covers the window.
    QWidget* onboarding() const { return m_onboarding; }
    // The permission sheet while it is up.
    QDialog* permissionSheet() const { return m_sheet; }
    // What the flow's finish action does: sets the key and shows the lists.
    void finishFirstRun();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void dressForOnboarding();
    void restoreWindow();

    QWidget& m_window;
    AppState& m_state;
    Preferences& m_preferences;
    Views m_views;
    QPointer<QWidget> m_onboarding;
    QPointer<QDialog> m_sheet;
    QString m_savedTitle;
    QSize m_savedMinimum;
    QSize m_savedMaximum;
};

} // namespace zembra
