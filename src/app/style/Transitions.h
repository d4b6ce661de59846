#pragma once

#include <QPointF>

namespace zembra {

// How a piece of content in a transition is drawn: its opacity and how far it is moved from its place.
struct TransitionLook {
    qreal opacity = 1;
    QPointF offset;

    bool isAtRest() const { return opacity >= 1 && offset.isNull(); }
    friend bool operator==(const TransitionLook&, const TransitionLook&) = default;
};

// Content coming in from `travel` away while it fades in, at `progress` (0 where it starts, 1 in its place). A
// spring may carry the progress a little past 1: the content then moves a little past its place, but its opacity
// stays within 0 and 1.
TransitionLook arrivingLook(const QPointF& travel, qreal progress);

// Content fading out where it stands: `from` is how it looked when it began to leave (content that was still
// arriving leaves from where it had got to, without a jump).
TransitionLook leavingLook(const TransitionLook& from, qreal progress);

// The height of a place moving from `from` to `to`, at `progress`; never below 0.
qreal transitionHeight(qreal from, qreal to, qreal progress);

} // namespace zembra
