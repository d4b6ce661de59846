#pragma once

#include <QWidget>

namespace zembra {

class StyleState;

// Every piece of the style kit in each of its variants, every symbol and every illustration, on one page.
QWidget* buildGallery(StyleState& style);

} // namespace zembra
