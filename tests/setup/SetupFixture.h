/*
 * Builds an app state over real files below a temporary home, with only the clock, the panels and
 * the dock badge faked. The members are wired together by reference in declaration order, and the
 * state, made on request, borrows them all. A test therefore prepares files and queued panel
 * answers, calls makeState(), and only then uses helpers that read the state. Teardown runs the
 * other way round, with the state going first.
 */
#pragma once

#include "Printers.h"

#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
#include "platform/CloudStorage.h"
#include "platform/FileUrl.h"
#include "platform/FolderGrants.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeDockBadge.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "support/Scopes.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace zembra::test {

// The app state over a temporary home (Documents, Obsidian's registry under ~/.config and the app's own folders
// live there), the real folder grants and vault manager, a clock standing on 2024-05-03 09:00 UTC and fake panels.
class SetupFixture : public ::testing::Test {
protected:
    SetupFixture() { clock.setTimeZone(QTimeZone::utc()); }
    // Work still under way is allowed to finish while the members it uses exist. The null check
    // covers a test that never made a state.
    ~SetupFixture() override
    {
        if (state)
            state->waitUntilIdle();
        state.reset();
    }

    // Sets these two options on each call, overriding what a test put there; other options are
    // kept. On a second call the new state is built before the old one is destroyed.
    AppState& makeState()
    {
        options.indexer.watch = false;
        options.bootstrap = true;
        state = std::make_unique<AppState>(
            AppState::Dependencies { prefs, clock, manager, sandbox, demo, identity, badge, hooks }, options);
        return *state;
    }

    QString homePath() const { return home.path(); }
    QString path(const QString& relative) const { return home.path() + QLatin1Char('/') + relative; }

    // Writes a note (and its folders) under the home folder.
    QString writeNote(const QString& relative, const QString& text) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return file;
    }
    // A file that cannot be opened gives an empty string, which compares equal to the content of
    // an empty file.
    static QString read(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    // Obsidian's registry in ~/.config/obsidian: id -> (folder, open).
    void writeRegistry(const QList<std::tuple<QString, QString, bool>>& vaults) const
    {
        // Entries are keyed by id, so a repeated id replaces the earlier one. The result has the
        // form {"vaults": {"aaa": {"path": "…", "open": true}}}.
        QJsonObject entries;
        for (const auto& [id, folder, open] : vaults)
            entries.insert(id, QJsonObject { { QStringLiteral("path"), folder }, { QStringLiteral("open"), open } });
        const QString file = registryFile();
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(QJsonObject { { QStringLiteral("vaults"), entries } }).toJson());
    }
    // Where this system reads Obsidian's registry.
    static QString registryFile() { return AppPaths::obsidianRegistryCandidates().constFirst(); }
    // A folder with a ".obsidian" folder and one note.
    QString makeObsidianVault(const QString& relative, const QString& note) const
    {
        QDir().mkpath(path(relative + QStringLiteral("/.obsidian")));
        writeNote(relative + QStringLiteral("/Projects.md"), note);
        return path(relative);
    }

    // Runs the event loop for up to 20 seconds and returns false on timeout. Needs makeState()
    // first.
    bool waitForScan()
    {
        return QTest::qWaitFor([this] { return state->scannedNoteCount().has_value(); }, 20000);
    }

    // Static, so the identity member can call it in its initializer, before the constructor body
    // runs.
    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }

    // Must stay above identity, whose initializer asks for the home path. Standing first, it is
    // also destroyed last.
    EmptyHome home;
    Preferences prefs;
    FakeClock clock { QDateTime(QDate(2024, 5, 3), QTime(9, 0), QTimeZone::utc()) };
    LocalFolderGrants grants;
    FakeDialogs dialogs;
    LocalCloudStorage cloud;
    SandboxAccessManager sandbox { prefs, grants, dialogs };
    VaultManager manager { prefs, sandbox, cloud, clock };
    DemoModeManager demo { prefs, clock };
    TaskIdentityStore identity { clock, QStringLiteral("SETUP"), identityOptions(home.path() + QStringLiteral("/id")) };
    FakeDockBadge badge;
    SystemHooks hooks;
    AppState::Options options;
    std::unique_ptr<AppState> state;
};

} // namespace zembra::test
