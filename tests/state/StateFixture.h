/*
 * Runs a real AppState over temporary folders, with fakes standing in for the system around it,
 * and records what the state asks of its hooks. A test adds a vault with its notes, builds the
 * state with makeState(), waits for the first scan, and after each change calls settle() before it
 * looks at results. The members are wired to each other by reference in their declaration order,
 * and the state comes last.
 */
#pragma once

#include "engine/TaskParser.h"
#include "identity/TaskIdentityStore.h"
#include "index/TaskCache.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeCloudStorage.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeDockBadge.h"
#include "platform/fake/FakeFolderGrants.h"
#include "state/AppState.h"
#include "state/SystemHooks.h"
#include "support/TempVault.h"
#include "vaults/DemoModeManager.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace zembra::test {

// Records the calls the state makes on the system hooks, in order, from any thread.
class RecordingHooks final : public SystemHooks {
public:
    // Keeps only the counts: two changed files and one removed are recorded as "search:2/1".
    void updateSearchIndex(
        const TasksByFile& changed, const QList<QUrl>& removed, const QUrl&, TaskIdentityStore&) override
    {
        record(QStringLiteral("search:%1/%2").arg(changed.size()).arg(removed.size()));
    }
    void clearSearchIndex() override { record(QStringLiteral("clear")); }
    void syncReminders(const TasksByFile& table) override { record(QStringLiteral("reminders:%1").arg(table.size())); }

    QStringList calls() const
    {
        // The list is copied under the lock, so a test can read it while other threads go on
        // recording.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
    }

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    // Mutable because calls() is const but still has to lock.
    mutable QMutex m_mutex;
    QStringList m_calls;
};

// The state over temp folders, the real indexer (no watching: tests drive changes), the real identity store and
// vault manager, and fakes for the clock, grants, dialogs, cloud and badge.
class StateFixture : public ::testing::Test {
protected:
    StateFixture()
    {
        // The members are already built when this body runs. The identity store therefore gets its
        // folder explicitly, below the same "app" folder.
        AppPaths::setRootForTesting(temp.filePath(QStringLiteral("app")));
        // Without watching, a file written by a test is not picked up by itself; the test has to
        // report the change.
        options.indexer.watch = false;
        options.indexer.scanThreads = 2;
    }
    ~StateFixture() override
    {
        // The state goes first, while the app root still points into the temp folder, so nothing
        // it does on shutdown reaches the real one.
        state.reset();
        AppPaths::setRootForTesting(QString());
    }

    // Static because it is called in the initializer of `identity`, while the fixture is still
    // being constructed.
    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        return o;
    }

    AppState::Dependencies deps() { return { prefs, clock, manager, sandbox, demo, identity, badge, hooks }; }
    AppState& makeState(bool bootstrap = true)
    {
        options.bootstrap = bootstrap;
        // The new state is built before the assignment destroys the old one. Call state.reset()
        // first when the two must not overlap.
        state = std::make_unique<AppState>(deps(), options);
        return *state;
    }

    // A folder of notes added by hand (as the user would), its vault as the manager lists it.
    Vault addVault(const QString& name, const QList<std::pair<QString, QString>>& notes = {})
    {
        const QString root = temp.filePath(QStringLiteral("vaults/") + name);
        temp.mkdir(QStringLiteral("vaults/") + name);
        for (const auto& [file, text] : notes)
            writeNote(root, file, text);
        const auto id = manager.addManualVault(fileUrl(root));
        EXPECT_TRUE(id.hasValue());
        for (const Vault& vault : manager.loadVaults()) {
            // `id` is tested again because a failed EXPECT doesn't stop the function, and reading
            // an id that isn't there would be invalid. The loop then finds nothing and an empty
            // vault is returned along with a failure.
            if (id && vault.id == *id)
                return vault;
        }
        ADD_FAILURE() << "vault not listed: " << name.toStdString();
        return {};
    }
    static QString writeNote(const QString& root, const QString& file, const QString& text)
    {
        const QString path = root + QLatin1Char('/') + file;
        // Creates missing parent folders, so `file` may be a path such as "sub/note.md".
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // No text mode, so "\n" reaches the disk unchanged on every platform and texts compare
        // exactly.
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
        return path;
    }
    static QUrl noteURL(const Vault& vault, const QString& file)
    {
        return QUrl::fromLocalFile(vault.path.toLocalFile() + QLatin1Char('/') + file);
    }

    // Runs the event loop until the state has applied its indexer's first scan.
    bool waitForScan()
    {
        // Gives up after ten seconds and returns false, so callers should check the result.
        return QTest::qWaitFor([this] { return state->scannedNoteCount().has_value(); }, 10000);
    }
    // Lets queued deliveries run, then waits for reconciliation and cache saves.
    void settle()
    {
        QCoreApplication::processEvents();
        if (state && state->indexer())
            state->indexer()->waitForParseQueue();
        // Two rounds, so that parse results are delivered and work queued while handling them gets
        // its turn before the wait for idle.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (state)
            state->waitUntilIdle();
        QCoreApplication::processEvents();
    }

    // Order matters here: members are built from top to bottom and destroyed in reverse. `sandbox`
    // needs the preferences, grants and dialogs above it, `manager` needs `sandbox`, and the
    // folder in `temp` must outlast them all.
    TempVault temp;
    Preferences prefs;
    // Fixed at 09:00 UTC on 3 May 2024. Expected daily note names and due dates in tests depend on
    // this day.
    FakeClock clock { QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC) };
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
    std::unique_ptr<AppState> state;
};

} // namespace zembra::test
