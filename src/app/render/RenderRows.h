#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The list states: "rows-note" (a note with headings and every kind of row), "rows-today",
// "rows-today-expanded", "rows-upcoming", "rows-waiting", "rows-search", "rows-menu", "rows-empty" (every
// empty state and "No matches"), and the composer open at the top, at the bottom, and after a line was added
// ("list-composer-top", "list-composer-bottom", "list-composer-added"), and a task open inline as a card,
// alone and with its When popover ("list-card", "list-card-when"). They run over a vault of their own,
// written for `today`.
QStringList rowStates();
std::unique_ptr<RenderScene> renderRowsScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem);

} // namespace zembra
