#pragma once

#include <QWidget>

namespace zembra {

class AppState;
class Clock;
class MenuBarPopover;
class StyleState;

// A frameless, always-on-top window around the quick-add form, with the app's current error sentence under it.
// The panel (hotkey, bus, "Quick Add…") is centred; the tray popup adds "Show Main Window" and sits under the
// tray icon. Either hides when the app stops being active (once the window has been active since its show) or on
// Escape; closing only hides it, and the form keeps its draft between shows, until the app ends.
class QuickAddWindow : public QWidget {
    Q_OBJECT
public:
    enum class Role { Panel, TrayPopup };

    QuickAddWindow(AppState& state, const Clock& clock, Role role, StyleState* style = nullptr);

    Role role() const { return m_role; }
    MenuBarPopover* form() const { return m_form; }

    // Shows the window centred on the screen under the cursor, in front, with the text field focused.
    void presentCentred();
    // Shows the window below `anchor` (a tray icon's rectangle on screen), or below the cursor when it is empty.
    void presentBelow(const QRect& anchor);
    // Closes the window for good, without asking and without keeping the draft (the app is ending).
    void closeForGood();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void present(const QPoint& topLeft);

    Role m_role;
    MenuBarPopover* m_form;
    bool m_activeSinceShown = false;
    bool m_closingForGood = false;
};

} // namespace zembra
