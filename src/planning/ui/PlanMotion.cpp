/*
 * Builds each of the review's motions once, on first use, and hands out references that stay valid
 * while the program runs.
 */
#include "planning/ui/PlanMotion.h"

namespace zembra::PlanMotion {

const Motion& cardChange()
{
    static const Motion motion { 140, QEasingCurve(QEasingCurve::OutQuad) };
    return motion;
}

const Motion& datePanel()
{
    static const Motion motion = springMotion<180, 850>();
    return motion;
}

const Motion& banner()
{
    static const Motion motion = springMotion<200, 850>();
    return motion;
}

} // namespace zembra::PlanMotion
