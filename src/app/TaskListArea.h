#pragma once

#include "app/ListArea.h"

#include <functional>

namespace zembra {

class Clock;
class Preferences;
class Sounds;
class UrlOpener;

// The list area of the rows: the shown list in sections of task rows with its header, search and empty state.
// Links in titles are reported to the window. Ticks play through `sounds` (none: silent). An open card's
// "More…" calls `openDetails` (the "Task Details" window; none: nothing opens).
ListAreaFactory taskListAreaFactory(const Clock& clock, Preferences& preferences, UrlOpener& opener,
    Sounds* sounds = nullptr, std::function<void()> openDetails = {});

} // namespace zembra
