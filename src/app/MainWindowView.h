#pragma once

#include "app/ListArea.h"
#include "app/MainWindowRules.h"
#include "app/style/Components.h"
#include "platform/OneShotTimer.h"

#include <QHash>
#include <memory>

class QStackedWidget;

namespace zembra {

class AppState;
class Clock;
class DetailPaneHost;
class ErrorToast;
class ListSwitcherOverlay;
class PlanReviewController;
class PlanSheetHost;
class Preferences;
class SidebarBinding;
class SidebarController;
class SidebarPanel;
class UrlOpener;
class WindowRegistry;

// The main window: the sidebar (240 points) beside the chosen list or the reason there is none, the drawer with
// the selected task in drawer mode, the error toast at the bottom and the list switcher over everything. It
// reads the app state through its change signals and sends the user's choices back; the decisions are the
// rules of MainWindowRules.h.
class MainWindowView : public StyledWidget {
    Q_OBJECT
public:
    struct Options {
        // The list column while a list is shown; the plain list area when empty.
        ListAreaFactory listArea;
        // Opens the "Task Details" window in window mode; none: nothing opens.
        WindowRegistry* windows = nullptr;
        // Where links that leave the app go; none: they are refused (and the detail pane has no open button).
        UrlOpener* urlOpener = nullptr;
        // Today for the detail pane's dates and the review's cards; none: the system clock.
        const Clock* clock = nullptr;
        // The sidebar's timers (tests pass fakes).
        OneShotTimerFactory timers;
        // Where the list content's facts are read; the app state when empty. Whoever replaces it calls
        // refreshContent() after a change.
        std::function<ListContentInputs()> contentInputs;
        // The morning review whose sheet the window presents; none: no sheet.
        PlanReviewController* plan = nullptr;
    };

    MainWindowView(AppState& state, Preferences& preferences, Options options, QWidget* parent = nullptr,
        StyleState* style = nullptr);
    ~MainWindowView() override;

    static constexpr int kSidebarWidth = 240;
    static constexpr int kDrawerWidth = 340;

    ListContent listContent() const { return m_content; }
    // The mode in effect: the stored one, or the details window while the window is too narrow for the drawer.
    DetailMode detailMode() const { return m_mode; }
    bool isDrawerOpen() const;
    // The widget shown for the list content now.
    QWidget* currentContent() const;
    ListArea* listArea() const { return m_listArea; }
    SidebarPanel* sidebar() const { return m_sidebar; }
    SidebarController& sidebarController() const { return *m_controller; }
    SidebarBinding& sidebarBinding() const { return *m_binding; }
    DetailPaneHost* drawer() const { return m_drawer; }
    ErrorToast* toast() const { return m_toast; }
    ListSwitcherOverlay* switcher() const { return m_switcher; }
    // The plan-today sheet's host (none without a review).
    PlanSheetHost* planSheetHost() const { return m_planHost; }
    // The empty state shown for a content (null for Loading and List).
    EmptyStateView* emptyState(ListContent content) const { return m_empty.value(content); }

    // Closes the drawer as the user does: the selection is cleared.
    void closeDrawer();
    // Routes a link activated in the list: a note's list is selected, other links go to the system through the
    // link gate, and a refusal's sentence is shown as an error.
    void openLink(const QUrl& url);
    // Reads the content decision now (the event loop does it after each change otherwise).
    void refreshContent();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleContent();
    // Gives the shown list the keyboard focus when a list was shown by other means than the sidebar (or at
    // launch) and the list is on screen now.
    void focusListIfPending();
    ListContentInputs readContentInputs() const;
    void refreshDetailMode();
    void refreshDrawer();
    void onSelectionChanged();
    void placeToast();
    void syncSwitcher();

    AppState& m_state;
    Preferences& m_preferences;
    Options m_options;
    std::unique_ptr<SidebarController> m_controller;
    std::unique_ptr<SidebarBinding> m_binding;
    SidebarPanel* m_sidebar = nullptr;
    QWidget* m_column = nullptr;
    QStackedWidget* m_stack = nullptr;
    SkeletonView* m_skeleton = nullptr;
    QHash<ListContent, EmptyStateView*> m_empty;
    ListArea* m_listArea = nullptr;
    QWidget* m_drawerColumn = nullptr;
    DetailPaneHost* m_drawer = nullptr;
    ErrorToast* m_toast = nullptr;
    ListSwitcherOverlay* m_switcher = nullptr;
    PlanSheetHost* m_planHost = nullptr;
    ListContent m_content = ListContent::NoVault;
    DetailMode m_mode = DetailMode::Card;
    bool m_contentPending = false;
    bool m_listFocusPending = true; // the list takes the focus the first time it shows
    bool m_choosingInSidebar = false;
};

} // namespace zembra
