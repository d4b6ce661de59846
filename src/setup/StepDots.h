#pragma once

#include "app/style/Components.h"
#include "app/style/Motion.h"

namespace zembra {

// The step indicator: one capsule per step, the current one wide; earlier ones in the accent, later ones faint.
// Moving to another step springs the wide capsule across, at once with reduce motion on.
class StepDots : public StyledWidget {
    Q_OBJECT
public:
    explicit StepDots(int current, QWidget* parent = nullptr, StyleState* style = nullptr);
    void setCurrent(int current);
    int current() const { return m_current; }
    // The animated position of the wide capsule.
    qreal position() const { return m_position.value(); }
    bool isAnimating() const { return m_position.isAnimating(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_current;
    MotionValue m_position;
};

} // namespace zembra
