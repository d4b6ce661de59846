// The process's one preferences store, put together as main() does it: made first, telemetry started with it, then
// the window app on the same store; and the file shared with other processes (a command) as the user meets it.
#include "app/MainWindowView.h"
#include "app/WindowApp.h"
#include "app/WindowRegistry.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "setup/GeneralSettingsTab.h"
#include "setup/OnboardingView.h"
#include "setup/SettingsView.h"
#include "support/Scopes.h"
#include "support/TempVault.h"
#include "telemetry/UsageEvents.h"
#include "telemetry/VotTelemetry.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace zembra;

namespace {

// One launch of the window app in main()'s order, each part with the store it gets in the real app.
class Launch {
public:
    Launch()
        : m_preferences(AppPaths::preferencesFile())
    {
        bootstrapTelemetry(TelemetryRole::WindowApp, m_telemetry, m_preferences);
        WindowApp::Options options;
        options.followDesktop = false;
        options.state.indexer.watch = false;
        m_app = std::make_unique<WindowApp>(m_preferences, m_telemetry, options);
    }
    ~Launch()
    {
        m_app->state().waitUntilIdle();
        m_app.reset();
    }

    WindowApp& app() { return *m_app; }
    Preferences& preferences() { return m_preferences; }

    // Flips "Share anonymous usage & crash reports" in the General settings.
    void clickTelemetrySwitch()
    {
        auto* settings = qobject_cast<SettingsView*>(m_app->windows().open(QStringLiteral("settings")));
        ASSERT_NE(settings, nullptr);
        settings->generalTab()->telemetrySwitch()->click();
    }

private:
    Preferences m_preferences;
    VotTelemetry m_telemetry;
    std::unique_ptr<WindowApp> m_app;
};

QJsonObject preferencesOnDisk()
{
    QFile file(AppPaths::preferencesFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class SettingsStoreTest : public ::testing::Test {
protected:
    test::EmptyHome home;
    test::TempVault vault;
};

} // namespace

// The first run as a new user makes it, then the telemetry switch off and on again: every key the setup wrote is
// still in the file, and the next launch starts on the vault, past the first run.
TEST_F(SettingsStoreTest, FlippingTelemetryKeepsTheSetup)
{
    vault.write(QStringLiteral("Inbox.md"), "- [ ] Call Ann\n");
    {
        Launch launch;
        AppState& state = launch.app().state();
        MainWindowView* window = launch.app().mainWindow();
        auto* flow = window->findChild<OnboardingView*>();
        ASSERT_NE(flow, nullptr) << "a new user meets the first-run flow";
        ASSERT_TRUE(state.setTheme(AppTheme::Coral));
        ASSERT_EQ(state.addManualVault(QUrl::fromLocalFile(vault.path())), std::nullopt);
        flow->flow().finish();

        const QJsonObject setup = preferencesOnDisk();
        for (const char* key : { "zmb.theme", "manualVaultEntries", "VaultBookmarks", "defaultVaultId",
                 "zmb.firstRunComplete", "zmb.telemetry.enabled" })
            ASSERT_TRUE(setup.contains(QLatin1String(key))) << key;

        launch.clickTelemetrySwitch();
        EXPECT_EQ(preferencesOnDisk().value(QStringLiteral("zmb.telemetry.enabled")), false);
        launch.clickTelemetrySwitch();

        QJsonObject expected = setup;
        expected.insert(QStringLiteral("zmb.telemetry.enabled"), true);
        EXPECT_EQ(preferencesOnDisk(), expected);
        window->close();
    }
    Launch next;
    ASSERT_TRUE(next.app().state().selectedVault().has_value());
    EXPECT_EQ(next.app().state().selectedVault()->name, QDir(vault.path()).dirName());
    EXPECT_EQ(next.app().state().theme(), AppTheme::Coral);
    EXPECT_EQ(next.app().mainWindow()->findChild<OnboardingView*>(), nullptr);
    next.app().mainWindow()->close();
}

// The window app and another process's store over one file, each writing and removing keys of its own: no key
// is lost, none comes back, and each store ends up holding what the file holds.
TEST_F(SettingsStoreTest, TheAppAndACommandNeverDropEachOthersKeys)
{
    {
        Preferences seeded(AppPaths::preferencesFile());
        ASSERT_TRUE(seeded.set(QStringLiteral("zmb.today.overdueExpanded"), true));
        ASSERT_TRUE(seeded.set(QStringLiteral("zmb.vault.v1.insertPosition"), QStringLiteral("top")));
        ASSERT_TRUE(seeded.set(QStringLiteral("zmb.firstRunComplete"), true));
    }
    Launch launch;
    Preferences command(AppPaths::preferencesFile());

    ASSERT_TRUE(launch.app().state().setTheme(AppTheme::Obsidian));
    ASSERT_TRUE(command.set(QStringLiteral("zmb.vault.v1.insertUnderHeading"), QStringLiteral("Tasks")));
    ASSERT_TRUE(launch.preferences().remove(QStringLiteral("zmb.today.overdueExpanded")));
    ASSERT_TRUE(command.remove(QStringLiteral("zmb.vault.v1.insertPosition")));
    launch.clickTelemetrySwitch();

    const QJsonObject onDisk = preferencesOnDisk();
    const QJsonObject expected {
        { QStringLiteral("zmb.firstRunComplete"), true },
        { QStringLiteral("zmb.theme"), QStringLiteral("obsidian") },
        { QStringLiteral("zmb.vault.v1.insertUnderHeading"), QStringLiteral("Tasks") },
        { QStringLiteral("zmb.telemetry.enabled"), false },
    };
    EXPECT_EQ(onDisk, expected);
    EXPECT_EQ(launch.preferences().keys(), expected.keys()) << "the app's last save brought the command's keys in";
    launch.app().mainWindow()->close();
}

// A damaged file met first by a command: the command says so before its own answer, and the window app tells it
// once, at its next launch only.
TEST_F(SettingsStoreTest, AKeptAsideFileIsToldByTheCommandAndOnceByTheApp)
{
    const QString sentence = QStringLiteral("Zembra couldn't read its settings file, so it started with default "
                                            "settings. The old file is kept as preferences.json.unusable.");
    QDir().mkpath(QFileInfo(AppPaths::preferencesFile()).absolutePath());
    {
        QFile damaged(AppPaths::preferencesFile());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"zmb.theme\": \"coral\", ");
    }

    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A command run alone: no session bus to find an app on.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(ZEMBRA_PATH), { QStringLiteral("lists") });
    ASSERT_TRUE(command.waitForFinished(60000));
    const QString err = QString::fromUtf8(command.readAllStandardError());
    EXPECT_EQ(command.exitCode(), 4) << err.toStdString();
    const qsizetype told = err.indexOf(QStringLiteral("zembra: ") + sentence);
    ASSERT_GE(told, 0) << err.toStdString();
    EXPECT_GT(err.indexOf(QStringLiteral("No Obsidian vault is selected")), told) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(AppPaths::preferencesFile() + QStringLiteral(".unusable")));

    {
        Launch launch;
        EXPECT_EQ(launch.app().state().editor().lastError(), sentence);
        EXPECT_FALSE(preferencesOnDisk().contains(Preferences::kUnusableFileKept.name()))
            << "told once: the record is cleared";
        launch.app().mainWindow()->close();
    }
    Launch again;
    EXPECT_EQ(again.app().state().editor().lastError(), std::nullopt);
    again.app().mainWindow()->close();
}
