#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The settings window over the vault folder: the General tab with nothing stored ("settings-general"), scrolled to
// its Detection and Waiting groups ("settings-general-detection") and, with the developer options revealed,
// scrolled down to the Demo group ("settings-general-dev").
QStringList settingsStates();
std::unique_ptr<RenderScene> renderSettingsScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem);

} // namespace zembra
