#pragma once

#include <QString>

namespace zembra {

class Preferences;
class VotTelemetry;

// The usage events and the "feature" values of "feature_used".
namespace UsageEvent {
inline const QString appLaunched = QStringLiteral("app_launched");
inline const QString featureUsed = QStringLiteral("feature_used");
inline const QString taskCompleted = QStringLiteral("task_completed");
inline const QString taskCreated = QStringLiteral("task_created");
} // namespace UsageEvent

namespace UsageFeature {
inline const QString quickAddOpened = QStringLiteral("quick_add_opened");
inline const QString planTodayStarted = QStringLiteral("plan_today_started");
} // namespace UsageFeature

// Which process starts telemetry. Only the window app sends events and reports; commands and the search
// provider record their crashes for the window app to send.
enum class TelemetryRole { WindowApp, Command, SearchProvider };

// First thing at launch: starts the process's telemetry with the build's configuration for the given process,
// the switch read from and written to the process's preferences store. The window app also sends
// "app_launched". A build that names no destination sends nothing.
void bootstrapTelemetry(TelemetryRole role, VotTelemetry& telemetry, Preferences& preferences);

// The app's events, one line each.
// The quick-add panel was shown (hotkey, menu command, desktop service).
void trackQuickAddOpened(VotTelemetry& telemetry);
// A Plan today review started with slipped tasks to go through.
void trackPlanTodayStarted(VotTelemetry& telemetry);
// The app's completion toggle closed a task that was not closed.
void trackTaskCompleted(VotTelemetry& telemetry, bool recurring);
// The app inserted `count` new task lines into a note at once (nothing for fewer than one).
void trackTaskCreated(VotTelemetry& telemetry, int count);

} // namespace zembra
