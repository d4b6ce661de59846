#pragma once

#include "app/SidebarController.h"
#include "app/style/AccessibleParts.h"
#include "app/style/Components.h"
#include "app/style/Motion.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <vector>

class QStackedLayout;

namespace zembra {

class StyleState;

// The sidebar's scrolled rows: one custom-painted scroll area that hit-tests its lines. It draws the
// controller's layout and forwards pointer, keyboard and drag input to it; it holds no sidebar logic. Screen
// readers see its rows and section titles as parts of a list (the pies are drawn only, never read).
class SidebarView : public QAbstractScrollArea, public AccessiblePartsSource {
    Q_OBJECT
public:
    explicit SidebarView(SidebarController& controller, QWidget* parent = nullptr, StyleState* style = nullptr);

    QAccessible::Role accessibleWidgetRole() const override { return QAccessible::List; }
    int accessiblePartCount() const override;
    AccessiblePart accessiblePart(int index) const override;
    void doAccessiblePartAction(int index, const QString& action) override;

    SidebarController& controller() const { return m_controller; }
    // The row id under a viewport point; none between rows.
    std::optional<QString> rowAt(const QPoint& viewportPoint) const;
    int lineAt(const QPoint& viewportPoint) const;
    // The line's rectangle in viewport coordinates.
    QRectF lineRect(int line) const;
    // The content reaches more than 1 point below the visible area.
    bool rowsBelowBottom() const;
    void scrollToLineVisible(int line);

    // Paint record for tests: how often each row id was painted, and whether active the last time.
    int paintCount(const QString& rowId) const { return m_paints.value(rowId).count; }
    bool lastPaintedActive(const QString& rowId) const { return m_paints.value(rowId).active; }

Q_SIGNALS:
    void rowsBelowBottomChanged(bool below);
    // A context menu is about to open for a row (tests can close it); the menu is a QMenu child of the view.
    void contextMenuOpened(const QString& rowId);
    // Return or Tab: the keys go on to the shown list.
    void listFocusRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    StyleState& style() const;
    void onLayoutChanged(const QList<int>& lines, bool geometry);
    void recomputeGeometry();
    void updateScrollBars();
    void checkRowsBelow();
    void paintRow(QPainter& painter, const QRectF& rect, const SidebarRowSpec& row);
    void paintHeader(QPainter& painter, const QRectF& rect, const SidebarLine& line);
    void openRowMenu(const QString& rowId, const QPoint& globalPos);
    void openVaultMenu(const QPoint& globalPos);
    void updateFonts();
    // The line of a part a reader sees (rows and section titles; gaps are skipped), or -1.
    int partLine(int index) const;

    SidebarController& m_controller;
    QPointer<StyleState> m_style;
    std::vector<qreal> m_tops; // top of each line in content coordinates; one more entry for the end
    std::optional<QString> m_downRow; // row under the mouse-down of a plain left click
    bool m_rowsBelow = false;
    QFont m_nameFont;
    QFont m_activeNameFont;
    QFont m_countFont;
    QFont m_sectionFont;
    struct PaintRecord {
        int count = 0;
        bool active = false;
    };
    QHash<QString, PaintRecord> m_paints;
};

// The footer: "New Smart List" on the left, settings on the right, and a hairline on top while rows continue
// below it. Both are drawn; screen readers see them as two buttons.
class SidebarFooter : public StyledWidget, public AccessiblePartsSource {
    Q_OBJECT
public:
    explicit SidebarFooter(SidebarController& controller, QWidget* parent = nullptr, StyleState* style = nullptr);

    QAccessible::Role accessibleWidgetRole() const override { return QAccessible::ToolBar; }
    int accessiblePartCount() const override { return 2; }
    AccessiblePart accessiblePart(int index) const override;
    void doAccessiblePartAction(int index, const QString& action) override;
    QSize sizeHint() const override { return { 240, 44 }; }
    void setHairlineVisible(bool visible);
    qreal hairlineOpacity() const { return m_hairline.value(); }
    QRectF buttonRect(SidebarController::Footer button) const;
    void refresh();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<SidebarController::Footer> buttonAt(const QPointF& point) const;

    SidebarController& m_controller;
    MotionValue m_hairline;
    std::optional<SidebarController::Footer> m_hovered;
    std::optional<SidebarController::Footer> m_down;
    GivePress m_plusGive;
    GivePress m_settingsGive;
};

// The sidebar column: the rows (or the loading skeleton) over the footer, on the sidebar background.
class SidebarPanel : public StyledWidget {
    Q_OBJECT
public:
    explicit SidebarPanel(SidebarController& controller, QWidget* parent = nullptr, StyleState* style = nullptr);
    SidebarView* view() const { return m_view; }
    SkeletonView* skeleton() const { return m_skeleton; }
    SidebarFooter* footer() const { return m_footer; }
    // Shows the skeleton or the rows as the inputs say.
    void sync();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    SidebarController& m_controller;
    QStackedLayout* m_stack;
    SidebarView* m_view;
    SkeletonView* m_skeleton;
    SidebarFooter* m_footer;
};

} // namespace zembra
