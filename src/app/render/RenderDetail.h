#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The detail pane at the drawer's width: "pane-full" (a task with every section: flag, status, three dates,
// priority, tags, notes, subtasks and the open button) and "pane-nodates" (a task without dates, offering
// "Add date"). They run over a vault of their own, written for `today`.
QStringList detailStates();
std::unique_ptr<RenderScene> renderDetailScene(
    const QString& state, StyleState& style, const QDate& today, QString& problem);

} // namespace zembra
