/*
 * Brings the first-run flow and the permission sheet in line with the stored key and the app
 * state's request. All triggers lead to sync(), which compares what should be up with m_onboarding
 * and m_sheet and creates or removes only the difference, so calling it again is harmless. The
 * window's title and size limits are saved before the flow covers it and put back afterwards.
 */
#include "app/FirstRunGate.h"

#include "platform/Preferences.h"
#include "state/AppState.h"

#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace zembra {

bool FirstRunGate::showsOnboarding(bool firstRunComplete, bool hasOnboardingView)
{
    return !firstRunComplete && hasOnboardingView;
}

bool FirstRunGate::presentsPermissionSheet(bool showPermissionSheet, bool firstRunComplete, bool hasOnboardingView)
{
    // Never true together with showsOnboarding(): an incomplete first run with a flow gives true
    // there and false here. Without a flow, an incomplete first run still lets the sheet through.
    return showPermissionSheet && (firstRunComplete || !hasOnboardingView);
}

FirstRunGate::FirstRunGate(QWidget& window, AppState& state, Preferences& preferences, Views views)
    : QObject(&window)
    , m_window(window)
    , m_state(state)
    , m_preferences(preferences)
    , m_views(std::move(views))
{
    m_window.installEventFilter(this);
    connect(&m_state, &AppState::showPermissionSheetChanged, this, &FirstRunGate::sync);
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == kFirstRunComplete.name())
            sync();
    });
    // The key and the request may have been set before the gate existed, with no change signal to
    // follow.
    sync();
}

FirstRunGate::~FirstRunGate()
{
    m_window.removeEventFilter(this);
}

bool FirstRunGate::firstRunComplete() const
{
    return m_preferences.get(kFirstRunComplete);
}

void FirstRunGate::finishFirstRun()
{
    m_preferences.set(kFirstRunComplete, true);
    // If set() already led to sync() through the changed signal, this call finds nothing left to
    // do.
    sync();
}

void FirstRunGate::sync()
{
    const bool complete = firstRunComplete();
    const bool hasOnboarding = bool(m_views.onboarding);
    if (showsOnboarding(complete, hasOnboarding)) {
        if (!m_onboarding) {
            m_onboarding = m_views.onboarding([this] { finishFirstRun(); });
            // The window takes its fixed size first, so rect() below already gives the size the
            // flow has to fill.
            dressForOnboarding();
            m_onboarding->setParent(&m_window);
            m_onboarding->setObjectName(QStringLiteral("firstRun"));
            m_onboarding->setGeometry(m_window.rect());
            m_onboarding->show();
            m_onboarding->raise();
            m_onboarding->setFocus();
        }
    } else if (m_onboarding) {
        // This can run inside the flow's own finish callback, so the widget is deleted later and
        // not under its running code. The pointer is cleared by hand because a QPointer empties
        // only on the actual deletion, and the resize in restoreWindow() must not reach the old
        // widget.
        m_onboarding->hide();
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
        restoreWindow();
    }

    const bool present
        = m_views.permissionRequest && presentsPermissionSheet(m_state.showPermissionSheet(), complete, hasOnboarding);
    // The sheet opens over a shown window only: shown first, it would end up behind the window and block it.
    if (present && !m_sheet && m_window.isVisible()) {
        auto* sheet = new QDialog(&m_window);
        sheet->setObjectName(QStringLiteral("permissionSheet"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_views.permissionRequest());
        // However the sheet goes (its own buttons, Escape, the window's close button), the request ends with it.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            sheet->deleteLater();
            // m_sheet is cleared before the request, since clearing the request leads back into
            // sync(), which then finds no sheet to close.
            if (m_sheet == sheet)
                m_sheet = nullptr;
            m_state.setShowPermissionSheet(false);
        });
        m_sheet = sheet;
        sheet->open();
    } else if (!present && m_sheet) {
        QDialog* sheet = m_sheet;
        m_sheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

namespace {
void centre(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        return;
    // The frame geometry includes the title bar, and move() places the frame as well, so the
    // window is centred with its decoration.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}
} // namespace

void FirstRunGate::dressForOnboarding()
{
    // setFixedSize() overwrites both the minimum and the maximum, so both are saved beforehand.
    m_savedTitle = m_window.windowTitle();
    m_savedMinimum = m_window.minimumSize();
    m_savedMaximum = m_window.maximumSize();
    m_window.setWindowTitle(QStringLiteral("Welcome to Zembra"));
    m_window.setFixedSize(kOnboardingSize);
    centre(m_window);
}

void FirstRunGate::restoreWindow()
{
    m_window.setWindowTitle(m_savedTitle.isEmpty() ? QStringLiteral("Zembra") : m_savedTitle);
    m_window.setMinimumSize(m_savedMinimum);
    m_window.setMaximumSize(m_savedMaximum.isValid() ? m_savedMaximum : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The size limits are restored first; the fixed maximum of 720 × 424 would otherwise cut 1100
    // × 720 down.
    m_window.resize(kMainWindowSize);
    centre(m_window);
}

bool FirstRunGate::eventFilter(QObject* watched, QEvent* event)
{
    // The flow lies over the window outside any layout, so it has to follow the window's size by
    // hand.
    if (watched == &m_window && event->type() == QEvent::Resize && m_onboarding)
        m_onboarding->setGeometry(m_window.rect());
    // A sheet asked for while the window was hidden opens once the window is up and has taken the focus.
    if (watched == &m_window && event->type() == QEvent::Show && !m_sheet)
        QMetaObject::invokeMethod(this, &FirstRunGate::sync, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

} // namespace zembra
