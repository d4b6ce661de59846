#pragma once

#include "identity/TaskIdentityStore.h"
#include "planning/PlanReviewController.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeCloudStorage.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeDockBadge.h"
#include "platform/fake/FakeFolderGrants.h"
#include "platform/fake/FakeGlobalHotkey.h"
#include "setup/GeneralSettingsTab.h"
#include "setup/QuickAddHotkey.h"
#include "state/AppState.h"
#include "support/TempVault.h"
#include "telemetry/VotTelemetry.h"
#include "telemetry/fake/RecordingAnalyticsClient.h"
#include "tests/state/StateFixture.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace zembra::test {

// The preferences of a settings test: in memory, or a file whose folder is a regular file, so no write lands.
struct SettingsPreferences {
    explicit SettingsPreferences(bool unwritable)
    {
        if (unwritable) {
            folder.write(QStringLiteral("blocker"), "not a folder");
            owner = std::make_unique<Preferences>(folder.filePath(QStringLiteral("blocker/Preferences.json")));
        } else {
            owner = std::make_unique<Preferences>();
        }
    }
    TempVault folder;
    std::unique_ptr<Preferences> owner;
};

// The General tab over a real app state on a temporary vault (the real indexer without watching, the real
// identity store and vault manager), the demo vault in a temporary data folder, recording system hooks, a
// telemetry facade with a recording analytics client, a fake global hotkey and a recording program launcher.
class SettingsFixture : public ::testing::Test {
protected:
    explicit SettingsFixture(bool unwritablePreferences = false)
        : m_prefs(unwritablePreferences)
        , prefs(*m_prefs.owner)
    {
        AppPaths::setRootForTesting(temp.filePath(QStringLiteral("app")));
        options.indexer.watch = false;
        options.indexer.scanThreads = 2;
        quickAdd.apply();
    }
    ~SettingsFixture() override
    {
        tab.reset();
        plan.reset();
        state.reset();
        AppPaths::setRootForTesting(QString());
    }

    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }

    // A vault of notes added by hand, then the state over it, its first scan applied.
    void openVault(const QList<std::pair<QString, QString>>& notes)
    {
        const QString root = temp.filePath(QStringLiteral("vaults/Notes"));
        temp.mkdir(QStringLiteral("vaults/Notes"));
        for (const auto& [file, text] : notes)
            temp.writeText(QStringLiteral("vaults/Notes/") + file, text);
        ASSERT_TRUE(manager.addManualVault(fileUrl(root)).hasValue());
        makeState();
        ASSERT_TRUE(waitForScan());
    }
    void makeState()
    {
        state = std::make_unique<AppState>(
            AppState::Dependencies { prefs, clock, manager, sandbox, demo, identity, badge, hooks }, options);
        plan = std::make_unique<PlanReviewController>(PlanReviewController::Dependencies { *state, prefs, clock });
    }
    bool waitForScan()
    {
        return QTest::qWaitFor([this] { return state->scannedNoteCount().has_value(); }, 10000);
    }
    // Waits for the scan a re-selection started (the count goes back to none first).
    bool waitForRescan()
    {
        QCoreApplication::processEvents();
        return waitForScan();
    }

    GeneralSettingsTab& makeTab()
    {
        GeneralSettingsTab::Dependencies deps { *state, prefs, demo, telemetry };
        deps.hotkey = &quickAdd;
        deps.plan = plan.get();
        deps.findExecutable = [this](const QString& name) { return executables.value(name); };
        deps.launch = [this](const ProgramLaunch& launch) {
            launched.append(launch);
            return true;
        };
        tab = std::make_unique<GeneralSettingsTab>(std::move(deps));
        tab->resize(500, 400);
        return *tab;
    }

    // Starts the telemetry facade over the test's preferences (it writes its switch when absent).
    void startTelemetry()
    {
        TelemetryServices services;
        services.preferences = &prefs;
        services.analytics = analytics;
        services.crashFolder = temp.filePath(QStringLiteral("Crashes"));
        services.crashSignalHandlers = false;
        telemetry.start(TelemetryConfiguration {}, services);
    }

    // Every task text of the state's table.
    QStringList taskTexts() const
    {
        QStringList texts;
        for (auto it = state->tasksByFile().cbegin(); it != state->tasksByFile().cend(); ++it) {
            if (!it.value())
                continue;
            for (const TaskItem& task : it.value()->items())
                texts.append(task.text);
        }
        texts.sort();
        return texts;
    }

    TempVault temp;

private:
    SettingsPreferences m_prefs;

protected:
    Preferences& prefs;
    FakeClock clock { QDateTime(QDate(2024, 5, 3), QTime(7, 0), Qt::UTC) };
    FakeFolderGrants grants;
    FakeDialogs dialogs;
    FakeCloudStorage cloud;
    SandboxAccessManager sandbox { prefs, grants, dialogs };
    VaultManager manager { prefs, sandbox, cloud, clock };
    DemoModeManager demo { prefs, clock };
    TaskIdentityStore identity { clock, QStringLiteral("LAUNCH"),
        identityOptions(temp.filePath(QStringLiteral("app/Identity"))) };
    FakeDockBadge badge;
    RecordingHooks hooks;
    AppState::Options options;
    std::shared_ptr<RecordingAnalyticsClient> analytics = std::make_shared<RecordingAnalyticsClient>();
    VotTelemetry telemetry;
    FakeGlobalHotkey globalHotkey;
    QuickAddHotkey quickAdd { prefs, &globalHotkey };
    QHash<QString, QString> executables;
    QList<ProgramLaunch> launched;
    std::unique_ptr<AppState> state;
    std::unique_ptr<PlanReviewController> plan;
    std::unique_ptr<GeneralSettingsTab> tab;
};

} // namespace zembra::test
