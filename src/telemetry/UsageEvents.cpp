#include "telemetry/UsageEvents.h"

#include "telemetry/VotTelemetry.h"

namespace zembra {

void bootstrapTelemetry(TelemetryRole role)
{
    if (isRunningTests())
        return;
    const TelemetryConfiguration config = TelemetryConfiguration::fromBuild();
    VotTelemetry& telemetry = VotTelemetry::shared();
    if (role != TelemetryRole::WindowApp) {
        telemetry.startCrashCaptureOnly(config);
        return;
    }
    telemetry.start(config);
    telemetry.track(UsageEvent::appLaunched);
}

void trackQuickAddOpened()
{
    if (!isRunningTests())
        VotTelemetry::shared().track(
            UsageEvent::featureUsed, { { QStringLiteral("feature"), UsageFeature::quickAddOpened } });
}

void trackPlanTodayStarted()
{
    if (!isRunningTests())
        VotTelemetry::shared().track(
            UsageEvent::featureUsed, { { QStringLiteral("feature"), UsageFeature::planTodayStarted } });
}

void trackTaskCompleted(bool recurring)
{
    if (!isRunningTests())
        VotTelemetry::shared().track(UsageEvent::taskCompleted, { { QStringLiteral("recurring"), recurring } });
}

void trackTaskCreated(int count)
{
    if (count >= 1 && !isRunningTests())
        VotTelemetry::shared().track(UsageEvent::taskCreated, { { QStringLiteral("count"), count } });
}

} // namespace zembra
