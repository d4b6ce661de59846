/*
 * Pure arithmetic that turns a transition's progress into opacity, offset and height.
 */
#include "app/style/Transitions.h"

#include <algorithm>

namespace zembra {

TransitionLook arrivingLook(const QPointF& travel, qreal progress)
{
    // At progress 1.1 with travel 20 the offset is -2, while the opacity stays 1.
    return { std::clamp<qreal>(progress, 0, 1), travel * (1 - progress) };
}

TransitionLook leavingLook(const TransitionLook& from, qreal progress)
{
    return { std::clamp<qreal>(from.opacity * (1 - progress), 0, 1), from.offset };
}

qreal transitionHeight(qreal from, qreal to, qreal progress)
{
    return std::max<qreal>(0, from + (to - from) * progress);
}

} // namespace zembra
