#include "app/QuickAddWindow.h"

#include "app/MenuBarPopover.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

QScreen* screenAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QuickAddWindow::QuickAddWindow(AppState& state, const Clock& clock, Role role, StyleState* style)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_role(role)
    , m_form(new MenuBarPopover(state, clock, this, style))
{
    setObjectName(role == Role::Panel ? QStringLiteral("quickAddPanel") : QStringLiteral("trayPopup"));
    setWindowTitle(QStringLiteral("Quick Add"));
    // Being up never keeps the app running once the last real window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_form->setShowsShowMainWindow(role == Role::TrayPopup);
    m_form->setShowsLastError(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Only a window that became active since it was shown hides with the app: a deactivation still on its way from
    // before the show (the window system's focus events come late when the shortcut is pressed again right after
    // a hide) would otherwise take the new show down at once.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
        if (appState != Qt::ApplicationActive && isVisible() && m_activeSinceShown)
            hide();
    });
}

void QuickAddWindow::presentCentred()
{
    adjustSize();
    const QRect area = screenAt(QCursor::pos())->availableGeometry();
    present(area.center() - QPoint(width() / 2, height() / 2));
}

void QuickAddWindow::presentBelow(const QRect& anchor)
{
    adjustSize();
    const QPoint reference = anchor.isValid() ? QPoint(anchor.center().x(), anchor.bottom() + 1) : QCursor::pos();
    const QRect area = screenAt(reference)->availableGeometry();
    QPoint topLeft(reference.x() - width() / 2, reference.y() + 4);
    // A tray at the bottom of the screen: above the icon instead.
    if (topLeft.y() + height() > area.bottom())
        topLeft.setY((anchor.isValid() ? anchor.top() : reference.y()) - height() - 4);
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    present(topLeft);
}

void QuickAddWindow::present(const QPoint& topLeft)
{
    if (!isVisible())
        m_activeSinceShown = false;
    move(topLeft);
    show();
    raise();
    activateWindow();
    m_form->field()->setFocus(Qt::OtherFocusReason);
}

void QuickAddWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickAddWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_activeSinceShown = true;
    QWidget::changeEvent(event);
}

void QuickAddWindow::closeEvent(QCloseEvent* event)
{
    if (m_closingForGood) {
        event->accept();
        return;
    }
    // Closing keeps the window and its draft for the next show.
    event->ignore();
    hide();
}

void QuickAddWindow::closeForGood()
{
    m_closingForGood = true;
    close();
}

} // namespace zembra
