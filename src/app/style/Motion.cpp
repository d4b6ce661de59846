/*
 * Moves single numbers for painted views over time and derives press feedback and a reveal from
 * them. A MotionValue holds the current number and its target; GivePress and OpenInPlace each own
 * one, give it new targets and forward its change signal as their own. Reduce motion is read from
 * the style at each call, with the shared style standing in when none is set.
 */
#include "app/style/Motion.h"

#include "app/style/StyleState.h"

namespace zembra {

MotionValue::MotionValue(qreal initial, QObject* parent, StyleState* style)
    : QObject(parent)
    , m_style(style)
    , m_value(initial)
    , m_target(initial)
{
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // A stopped animation reports a value when its end points are set for the next run (the new end, at the
        // time where the last run stopped); only a running one moves the value.
        if (m_animation.state() != QAbstractAnimation::Running)
            return;
        m_value = v.toReal();
        Q_EMIT valueChanged();
    });
}

StyleState& MotionValue::style() const
{
    // The QPointer turns null when the style object is destroyed, so the fallback also covers a
    // style that dies before this value.
    return m_style ? *m_style : StyleState::shared();
}

void MotionValue::setTarget(qreal target, const Motion* motion)
{
    // Asking again for the target already reached or under way must not restart the run.
    if (target == m_target && (isAnimating() || m_value == target))
        return;
    m_target = target;
    m_animation.stop();
    if (!motion || motion->durationMs <= 0 || style().reduceMotion()) {
        setValue(target);
        return;
    }
    // Starting from the current value avoids a jump: a run from 0 to 1 turned back at 0.4 animates
    // from 0.4 to 0.
    m_animation.setStartValue(m_value);
    m_animation.setEndValue(target);
    m_animation.setDuration(motion->durationMs);
    m_animation.setEasingCurve(motion->easing);
    m_animation.start();
}

void MotionValue::setValue(qreal value)
{
    m_animation.stop();
    // Stopping and retargeting come before the equality check, so setting the current value still
    // cancels a run.
    m_target = value;
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

GivePress::GivePress(QObject* parent, StyleState* style)
    : QObject(parent)
    , m_style(style)
    , m_scale(1.0, this, style)
{
    connect(&m_scale, &MotionValue::valueChanged, this, &GivePress::changed);
}

void GivePress::setPressed(bool pressed)
{
    m_pressed = pressed;
    StyleState& s = m_style ? *m_style : StyleState::shared();
    if (s.reduceMotion()) {
        m_scale.setValue(1.0);
        return;
    }
    m_scale.setTarget(pressed ? 0.97 : 1.0, pressed ? &MotionToken::quickEase() : &MotionToken::snappy());
}

OpenInPlace::OpenInPlace(qreal travel, qreal startOpacity, QObject* parent, StyleState* style)
    : QObject(parent)
    , m_style(style)
    , m_travel(travel)
    , m_startOpacity(startOpacity)
    , m_progress(0.0, this, style)
{
    connect(&m_progress, &MotionValue::valueChanged, this, &OpenInPlace::changed);
}

void OpenInPlace::reveal()
{
    m_progress.setTarget(1.0, &MotionToken::snappy());
}

qreal OpenInPlace::opacity() const
{
    const StyleState& s = m_style ? *m_style : StyleState::shared();
    if (s.reduceMotion())
        return 1.0;
    const qreal p = m_progress.value();
    // A start opacity of 0.4 at progress 0.5 gives 0.4 + 0.6 × 0.5 = 0.7.
    return m_startOpacity + (1.0 - m_startOpacity) * p;
}

qreal OpenInPlace::offsetY() const
{
    const StyleState& s = m_style ? *m_style : StyleState::shared();
    if (s.reduceMotion())
        return 0.0;
    return m_travel * (1.0 - m_progress.value());
}

} // namespace zembra
