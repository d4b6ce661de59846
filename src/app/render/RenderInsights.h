#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The done-task figures: "caughtup-late" and "caughtup" (the all-caught-up card of an empty Today list, with a
// task done late today and with none), "recap-week", "recap-month", "recap-year" (over a vault with ✅ dates
// spread over the year before `today`) and "recap-empty" (nothing done).
QStringList insightStates();
std::unique_ptr<RenderScene> renderInsightsScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem);

} // namespace zembra
