/*
 * Paints one capsule per onboarding step and glides the wide shape between them. setCurrent()
 * moves the integer step at once and gives m_position a new target; each value it then reports
 * repaints the widget, and paintEvent() derives the widths from that fractional position.
 */
#include "setup/StepDots.h"

#include "setup/OnboardingRules.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace zembra {

namespace {
constexpr qreal kDot = 6;
constexpr qreal kWide = 18;
constexpr qreal kSpacing = 6;
} // namespace

StepDots::StepDots(int current, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_current(current)
    , m_position(current, this, style)
{
    setAccessibleName(onboarding::stepDotsLabel(current));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_position, &MotionValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void StepDots::setCurrent(int current)
{
    if (current == m_current)
        return;
    m_current = current;
    setAccessibleName(onboarding::stepDotsLabel(current));
    m_position.setTarget(current, &MotionToken::snappy());
    update();
}

QSize StepDots::sizeHint() const
{
    const int count = onboarding::kStepCount;
    return { int(kWide + (count - 1) * kDot + (count - 1) * kSpacing), int(kDot) };
}

void StepDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal position = m_position.value();
    const qreal top = (height() - kDot) / 2;
    qreal x = 0;
    for (int i = 0; i < onboarding::kStepCount; ++i) {
        // Full width at the position itself, falling to a plain dot one step away. At 1.25, dot 1
        // is 6 + 12 * 0.75 = 15 wide and dot 2 is 9: together 24, as at rest, so the row keeps the
        // width sizeHint() gives.
        const qreal closeness = qMax<qreal>(0, 1 - std::abs(i - position));
        const qreal width = kDot + (kWide - kDot) * closeness;
        const QColor fill = i > m_current ? color(ColorToken::muted()) : style().accent();
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(x, top, width, kDot), kDot / 2, kDot / 2);
        painter.fillPath(capsule, fill);
        x += width + kSpacing;
    }
}

} // namespace zembra
