#pragma once

#include "RenderSidebar.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>

namespace zembra {

class StyleState;

// The first-run flow at 720 × 424: "onboarding-welcome", "-location", "-found", "-firsttask", "-allset" (the last
// three over the vault folder), "onboarding-startfresh" (the new-folder dialog over the location step) and
// "onboarding-error" (the alert of a folder that could not be created). The folder-access window at 400 × 500:
// "access-nogrants", "access-vaults" (two vaults waiting for a grant) and "access-ready" (the vault folder usable).
QStringList onboardingStates();
std::unique_ptr<RenderScene> renderOnboardingScene(
    const QString& state, StyleState& style, const QString& vaultDir, const QDate& today, QString& problem);

} // namespace zembra
