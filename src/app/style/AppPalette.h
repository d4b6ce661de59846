#pragma once

#include "app/style/Theme.h"
#include "app/style/Tokens.h"

#include <QPalette>

namespace zembra {

// The palette the stock Qt parts draw with (menus, dialogs, combo boxes, the calendar, scroll bars), made from the
// style's tokens so they match the app's own views: window, base, text and buttons for the appearance, selection
// and links in the theme's accent, the mid tone of a hairline. Every role is opaque, as styles blend them freely.
QPalette applicationPalette(Appearance appearance, AppTheme theme);

} // namespace zembra
