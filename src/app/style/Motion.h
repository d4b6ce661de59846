#pragma once

#include "app/style/Tokens.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

namespace zembra {

class StyleState;

// One animated number for painted views: `setTarget` moves it to a new end value with a motion token, or at
// once when the style's reduce-motion setting is on (or no motion is given). Views paint with `value()` and
// repaint on `valueChanged`.
class MotionValue : public QObject {
    Q_OBJECT
public:
    explicit MotionValue(qreal initial = 0, QObject* parent = nullptr, StyleState* style = nullptr);

    qreal value() const { return m_value; }
    qreal target() const { return m_target; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    void setTarget(qreal target, const Motion* motion);
    // Jumps to the value without animating.
    void setValue(qreal value);

Q_SIGNALS:
    void valueChanged();

private:
    StyleState& style() const;

    QPointer<StyleState> m_style;
    qreal m_value;
    qreal m_target;
    QVariantAnimation m_animation;
};

// Press feedback of a button (the "give" style): the label shrinks to 0.97 while pressed, eased in quickly and
// sprung back on release; never while reduce motion is on.
class GivePress : public QObject {
    Q_OBJECT
public:
    explicit GivePress(QObject* parent = nullptr, StyleState* style = nullptr);
    void setPressed(bool pressed);
    bool isPressed() const { return m_pressed; }
    qreal scale() const { return m_scale.value(); }

Q_SIGNALS:
    void changed();

private:
    QPointer<StyleState> m_style;
    bool m_pressed = false;
    MotionValue m_scale;
};

// The reveal of content put on screen: it starts `travel` points away (positive = below) at `startOpacity` and
// springs into place once; with reduce motion it is in place from the first frame.
class OpenInPlace : public QObject {
    Q_OBJECT
public:
    OpenInPlace(qreal travel, qreal startOpacity, QObject* parent = nullptr, StyleState* style = nullptr);
    // Call when the content is first shown.
    void reveal();
    qreal opacity() const;
    qreal offsetY() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<StyleState> m_style;
    qreal m_travel;
    qreal m_startOpacity;
    MotionValue m_progress;
};

} // namespace zembra
