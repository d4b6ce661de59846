#pragma once

#include "app/style/Motion.h"
#include "app/style/Transitions.h"

#include <QGraphicsEffect>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace zembra {

class StyleState;

// Draws its widget with a transition look: moved by the look's offset, at its opacity. At rest it draws the
// widget as it is.
class TransitionEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit TransitionEffect(QObject* parent = nullptr);
    void setLook(const TransitionLook& look);
    const TransitionLook& look() const { return m_look; }
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    TransitionLook m_look;
};

// Runs the change of a widget's content as a transition: a picture of what it showed stays behind under it and
// fades out, while the widget, with its new content, comes in from `travel` away and fades in. Call `begin()`
// just before changing the content. Under reduce motion, or while the widget is not on screen, the change
// shows at once. A change in the middle of another starts again from what is on screen: pictures already
// leaving keep fading, and the content that was arriving leaves from where it had got to.
class ContentSwap : public QObject {
    Q_OBJECT
public:
    ContentSwap(QWidget* target, const QPointF& travel, const Motion& motion, StyleState* style = nullptr);
    ~ContentSwap() override;

    void begin();
    bool isRunning() const { return m_progress.isAnimating(); }
    // 0 when the new content starts coming in, 1 once it is in place.
    qreal progress() const { return m_progress.value(); }
    // How the widget is drawn now.
    TransitionLook look() const;
    // How the pictures of earlier content still fading out are drawn now, oldest first.
    QList<TransitionLook> leavingLooks() const;
    // Stops the transition and every leaving picture at `progress` (to show one of its frames).
    void seek(qreal progress);
    // Puts the new content in place at once and drops the leaving pictures.
    void finish();

Q_SIGNALS:
    void changed();

private:
    StyleState& style() const;
    void apply();

    QPointer<QWidget> m_target;
    QPointer<StyleState> m_style;
    QPointF m_travel;
    const Motion& m_motion;
    MotionValue m_progress;
    TransitionEffect* m_effect;
    QList<QPointer<QWidget>> m_leaving; // the leaving pictures
};

// A place showing one of its pages at a time, each at the top at its natural height. Another page fades in
// over the fading picture of the one before while the place's height moves to the new page's with the motion
// (at once under reduce motion). The pages themselves switch at once, so a page that left never takes a key or
// a click.
class SwitchPlace : public QWidget {
    Q_OBJECT
public:
    explicit SwitchPlace(const Motion& motion, QWidget* parent = nullptr, StyleState* style = nullptr);

    void addPage(QWidget* page);
    void setCurrentPage(QWidget* page);
    QWidget* currentPage() const { return m_current; }
    bool isAnimating() const { return m_swap.isRunning(); }
    ContentSwap& swap() { return m_swap; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The place's height moved: its layout should place it again.
    void heightMoved();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePages();

    ContentSwap m_swap;
    QList<QWidget*> m_pages;
    QPointer<QWidget> m_current;
    qreal m_fromHeight = 0;
};

// A place for content that comes and goes: shown, the content moves in from the place's top edge while fading
// in and the place opens to its height; hidden, it leaves the same way and the place closes. A change of mind
// half-way turns back from where it is. Under reduce motion both happen at once.
class EdgeReveal : public QWidget {
    Q_OBJECT
public:
    explicit EdgeReveal(const Motion& motion, QWidget* parent = nullptr, StyleState* style = nullptr);

    // Takes `content`.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    // 0 closed .. 1 open.
    qreal progress() const { return m_progress.value(); }
    bool isAnimating() const { return m_progress.isAnimating(); }
    // How the content is drawn now.
    TransitionLook look() const;
    // Stops at `progress` (to show one of its frames).
    void seek(qreal progress);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Closed completely after being hidden.
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight(int width) const;
    void apply();

    const Motion& m_motion;
    MotionValue m_progress;
    QPointer<QWidget> m_content;
    TransitionEffect* m_effect = nullptr;
    bool m_shown = false;
    bool m_closedSent = true; // nothing to close before it was first shown
};

} // namespace zembra
