/*
 * Starts telemetry to suit the process's role and gives each usage event its name and properties,
 * so callers pass no event strings themselves.
 */
#include "telemetry/UsageEvents.h"

#include "telemetry/VotTelemetry.h"

namespace zembra {

void bootstrapTelemetry(TelemetryRole role, VotTelemetry& telemetry, Preferences& preferences)
{
    const TelemetryConfiguration config = TelemetryConfiguration::fromBuild();
    TelemetryServices services;
    services.preferences = &preferences;
    // Returning here keeps a run of a command or the search provider from counting as an app
    // launch.
    if (role != TelemetryRole::WindowApp) {
        telemetry.startCrashCaptureOnly(config, services);
        return;
    }
    telemetry.start(config, services);
    // Has to follow start, because track drops events while the facade has no configuration.
    telemetry.track(UsageEvent::appLaunched);
}

void trackQuickAddOpened(VotTelemetry& telemetry)
{
    telemetry.track(UsageEvent::featureUsed, { { QStringLiteral("feature"), UsageFeature::quickAddOpened } });
}

void trackPlanTodayStarted(VotTelemetry& telemetry)
{
    telemetry.track(UsageEvent::featureUsed, { { QStringLiteral("feature"), UsageFeature::planTodayStarted } });
}

void trackTaskCompleted(VotTelemetry& telemetry, bool recurring)
{
    telemetry.track(UsageEvent::taskCompleted, { { QStringLiteral("recurring"), recurring } });
}

void trackTaskCreated(VotTelemetry& telemetry, int count)
{
    if (count >= 1)
        telemetry.track(UsageEvent::taskCreated, { { QStringLiteral("count"), count } });
}

} // namespace zembra
