/*
 * Starts telemetry with a recording client, clicks the settings toggle off and on, and compares
 * the stored switch, the telemetry state and the client's counters after each click.
 */
#include "setup/TelemetrySettingsView.h"
#include "platform/Preferences.h"
#include "support/TempVault.h"
#include "telemetry/VotTelemetry.h"
#include "telemetry/fake/RecordingAnalyticsClient.h"

#include <QCheckBox>
#include <QLabel>
#include <gtest/gtest.h>

namespace zembra::test {
namespace {

TEST(TelemetrySettingsViewTest, TheToggleWritesTheSwitchThroughTheFacade)
{
    TempVault dir;
    Preferences prefs;
    auto analytics = std::make_shared<RecordingAnalyticsClient>();
    VotTelemetry telemetry;
    TelemetryConfiguration config;
    config.analyticsAppKey = QStringLiteral("abcdefghijklmno");
    config.analyticsHost = QUrl(QStringLiteral("https://analytics.invalid"));
    TelemetryServices services;
    services.preferences = &prefs;
    services.analytics = analytics;
    services.crashFolder = dir.filePath(QStringLiteral("Crashes"));
    services.crashSignalHandlers = false;
    telemetry.start(config, services);
    const int initialisedAtStart = analytics->initializations();

    TelemetrySettingsView view(telemetry, prefs);
    // In a Qt button text "&&" shows one ampersand; a single one would mark a shortcut key.
    EXPECT_EQ(view.toggle()->text(), QStringLiteral("Share anonymous usage && crash reports"));
    EXPECT_TRUE(view.toggle()->isChecked()); // never written before the start: on

    view.toggle()->click();
    EXPECT_FALSE(view.toggle()->isChecked());
    // Despite the key's name, the stored value is true while sharing is on.
    EXPECT_EQ(prefs.boolValue(config.optOutDefaultsKey), false);
    EXPECT_FALSE(telemetry.isEnabled());
    EXPECT_EQ(analytics->drops(), 1);

    view.toggle()->click();
    EXPECT_TRUE(view.toggle()->isChecked());
    EXPECT_EQ(prefs.boolValue(config.optOutDefaultsKey), true);
    EXPECT_TRUE(telemetry.isEnabled());
    // Switching on again initialises the client just when the start had not: a count of 1 stays 1,
    // and 0 becomes 1.
    EXPECT_EQ(analytics->initializations(), std::max(initialisedAtStart, 1));
    EXPECT_TRUE(view.problemLabel()->isHidden());
    // Waits while the preferences, client and folder still exist.
    telemetry.waitUntilIdle();
}

} // namespace
} // namespace zembra::test
