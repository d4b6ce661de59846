#pragma once

#include "app/style/Motion.h"
#include "app/style/StyleState.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QMargins>
#include <QPointer>
#include <QToolButton>
#include <functional>
#include <optional>

class QCalendarWidget;
class QGraphicsOpacityEffect;
class QPushButton;

namespace zembra {

// A small rounded chip showing one property of a task: an optional icon (a symbol, or a short text) and one
// line of text, 22 points high, outlined in the hairline colour. A ghost chip (the property is not set) has
// no fill and secondary text; hovering fills any chip. It is a tool button, so the card can give it an action
// or a menu (an instant popup without indicator); it has none of its own. Texts are drawn as plain text.
class CardChip : public QToolButton {
    Q_OBJECT
public:
    enum class IconKind { None, Symbol, Text };
    struct Look {
        QString text;
        IconKind icon = IconKind::None;
        QString iconName; // a symbol's name, or the text drawn as the icon
        std::optional<QColor> iconTint; // none: secondary
        std::optional<QColor> textTint; // none: primary, or secondary when ghost
        bool ghost = false;
    };

    // The widest a chip's text is drawn before it is cut with an ellipsis.
    static constexpr int kMaxTextWidth = 220;

    explicit CardChip(QWidget* parent = nullptr, StyleState* style = nullptr);

    void setLook(const Look& look);
    const Look& look() const { return m_look; }
    bool isHovered() const { return m_hovered; }
    // The colours the chip draws with now.
    QColor fillColor() const;
    QColor textColor() const;
    QColor iconColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }

    QPointer<StyleState> m_style;
    Look m_look;
    bool m_hovered = false;
    MotionValue m_hover; // 0 resting, 1 hovered
};

// The content of the When chip's popover: a calendar of the days with the due day (else today) selected, and
// the buttons Today, Tomorrow, Next week and, for a task with a due day, Clear. Picking another day in the
// calendar or pressing a button calls `onPick` with that day (none for Clear); the popover does not close
// itself. It is a popup frame placed against the chip.
class WhenPopover : public QFrame {
    Q_OBJECT
public:
    using Pick = std::function<void(std::optional<QDate>)>;

    WhenPopover(std::optional<QDate> due, const QDate& today, Pick onPick, QWidget* parent = nullptr,
        StyleState* style = nullptr);

    QCalendarWidget* calendar() const { return m_calendar; }
    QPushButton* todayButton() const { return m_today; }
    QPushButton* tomorrowButton() const { return m_tomorrow; }
    QPushButton* nextWeekButton() const { return m_nextWeek; }
    // None when the task has no due day.
    QPushButton* clearButton() const { return m_clear; }

    // The see-through space around the rounded card that holds its shadow.
    static QMargins shadowMargins();
    // The card inside the popover's rectangle.
    QRect cardRect() const;

    // Shows the popover's card under the chip (above it when the screen has no room below), kept on the screen.
    void showAgainst(QWidget* anchor);
    // Where it goes for an anchor rectangle (global) on a screen's available area.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyStyle();
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }

    QPointer<StyleState> m_style;
    Pick m_onPick;
    QCalendarWidget* m_calendar;
    QPushButton* m_today;
    QPushButton* m_tomorrow;
    QPushButton* m_nextWeek;
    QPushButton* m_clear = nullptr;
};

// The card's opening: the content fades in from 0.4 and slides down 3 points into place as `progress` goes
// from 0 to 1, with a slightly overshooting ease of 0.28 s. Dropped under reduce motion: the content is in
// place and opaque from the start. The effect moves nothing itself; the holder reads `offsetY()`.
class CardOpenEffect : public QObject {
    Q_OBJECT
public:
    CardOpenEffect(QWidget* target, StyleState* style = nullptr);

    static qreal opacityAt(qreal progress);
    static qreal offsetAt(qreal progress);

    // Starts the opening (at once in place with reduce motion).
    void start();
    qreal progress() const { return m_progress.value(); }
    qreal opacity() const { return opacityAt(progress()); }
    qreal offsetY() const { return offsetAt(progress()); }
    bool isRunning() const { return m_progress.isAnimating(); }
    // Holds the effect at a progress (render tool, tests).
    void setProgress(qreal progress);

Q_SIGNALS:
    void changed();

private:
    void apply();
    StyleState& style() const { return m_style ? *m_style : StyleState::shared(); }

    QPointer<QWidget> m_target;
    QPointer<StyleState> m_style;
    MotionValue m_progress;
    QPointer<QGraphicsOpacityEffect> m_opacity;
};

} // namespace zembra
