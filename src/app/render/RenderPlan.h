#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The morning review over a vault of its own whose tasks slipped from the days before `today`: the sheet on its
// first card ("plan-card"), with the date panel open ("plan-date"), with a card whose task went missing, its
// message and Skip ("plan-message"), the summary after every card was handled ("plan-finished"), the morning
// banner over Today ("plan-banner") and Today's Overdue heading with its Plan today button ("plan-overdue"); and
// transitions stopped half-way: the next card coming in after Done ("plan-card-moving") and the date panel
// taking the grid's place ("plan-date-opening"), and the morning banner half open ("plan-banner-opening").
QStringList planStates();
std::unique_ptr<RenderScene> renderPlanScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem);

} // namespace zembra
