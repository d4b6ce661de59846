/*
 * Keeps the review's position in step with the app's undo and redo by moving one step at a time
 * between history and rewound.
 */
#include "planning/PlanReview.h"

#include <algorithm>

namespace zembra {

int PlanReview::outcomeCount(PlanToday::Outcome outcome) const
{
    return int(std::count_if(
        history.cbegin(), history.cend(), [outcome](const Step& step) { return step.outcome == outcome; }));
}

bool PlanReview::didUndo(const QUuid& stepID)
{
    if (history.isEmpty() || history.last().undoStepID != stepID)
        return false;
    // With steps A, B, C, undoing C leaves history A, B, rewound C and index 2.
    rewound.append(history.takeLast());
    index = std::max(0, index - 1);
    message.reset();
    canSkip = false;
    isOnlySkipAllowed = false;
    return true;
}

bool PlanReview::didRedo(const QUuid& stepID)
{
    if (rewound.isEmpty() || rewound.last().undoStepID != stepID)
        return false;
    history.append(rewound.takeLast());
    index += 1;
    message.reset();
    canSkip = false;
    isOnlySkipAllowed = false;
    return true;
}

} // namespace zembra
