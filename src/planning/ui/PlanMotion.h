#pragma once

#include "app/style/Tokens.h"

namespace zembra::PlanMotion {

// A new card in the review sheet: it comes in from this far to the right while fading in, the card before it
// fades out; ease-out, 0.14 s.
inline constexpr qreal kCardTravel = 12;
const Motion& cardChange();
// The date panel taking the action grid's place, and back: a spring of response 0.18 s, damping 0.85.
const Motion& datePanel();
// The morning banner coming and going over the Today list: a spring of response 0.2 s, damping 0.85.
const Motion& banner();

} // namespace zembra::PlanMotion
