#pragma once

#include "app/ListArea.h"

#include <functional>

namespace zembra {

class Clock;
class PlanReviewController;
class Preferences;
class Scheduler;
class Sounds;
class UrlOpener;

// The list area of the rows: the shown list in sections of task rows with its header, search and empty state.
// Links in titles are reported to the window. Ticks play through `sounds` (none: silent). An open card's
// "More…" calls `openDetails` (the "Task Details" window; none: nothing opens). With `plan`, Today shows the
// morning banner and the Plan today button of that review. Ticks are written after their delay on `scheduler`
// (none: the main one).
ListAreaFactory taskListAreaFactory(const Clock& clock, Preferences& preferences, UrlOpener& opener,
    Sounds* sounds = nullptr, std::function<void()> openDetails = {}, PlanReviewController* plan = nullptr,
    Scheduler* scheduler = nullptr);

} // namespace zembra
