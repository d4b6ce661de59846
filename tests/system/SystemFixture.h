/*
 * Gives the system tests a temporary vault with real note files, an app whose answers they set,
 * and a way to read log messages. A test writes a note with writeNote, then calls indexNotes to
 * parse it into the app's table and to match its tasks with stable identifiers. The two steps are
 * separate: a note written without indexing leaves the table and the identifiers at the earlier
 * text, which is how tests imitate an edit made elsewhere. Actions reach the fake app through the
 * intent context, and it records their requests.
 */
#pragma once

#include "engine/TaskParser.h"
#include "identity/TaskIdentityStore.h"
#include "platform/AppPaths.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeCloudStorage.h"
#include "platform/fake/FakeDialogs.h"
#include "platform/fake/FakeFolderGrants.h"
#include "state/IntentAppServices.h"
#include "support/RecordingIntentDonor.h"
#include "support/Scopes.h"
#include "support/TempVault.h"
#include "system/IntentContext.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>

namespace zembra::test {

// The app state as the actions see it, with every answer set by the test. Main thread, except the ready flag
// and the observer registration.
class FakeIntentApp final : public QObject, public IntentAppServices {
    Q_OBJECT
public:
    // Both are kept by reference and must outlive this object.
    FakeIntentApp(VaultManager& manager, Preferences& preferences)
        : m_manager(manager)
        , m_preferences(preferences)
    {
    }

    std::optional<Vault> selectedVault() const override { return vault; }
    const TasksByFile& tasksByFile() const override { return table; }
    const ParserSettings& parserSettings() const override { return settings; }
    // Records the request and leaves the table alone. A test that wants the new text parsed calls
    // indexNotes itself.
    void reparseFile(const QUrl& file) override { reparsed.append(file); }
    VaultManager& vaultManager() override { return m_manager; }
    Preferences& preferences() override { return m_preferences; }
    const WaitingSettings& waitingSettings() const override { return waiting; }
    const std::optional<QSet<QString>>& peopleNames() const override { return people; }
    void setSelection(std::optional<TaskRef> ref) override { selection = ref; }
    void activateWindow() override { ++activations; }
    // The donor returns a text only on failure. That is logged and goes no further, so a failed
    // donation doesn't reach the caller.
    void donateIntent(IntentDonor::Intent intent, const QString& label) override
    {
        if (const std::optional<QString> failure = donor.donate(intent, label))
            IntentDonor::logFailure(label, *failure);
    }
    bool isScanReady() const override { return ready.load(); }
    QMetaObject::Connection observeScanComplete(std::function<void()> observer) override
    {
        observeCalls.fetch_add(1);
        // A direct connection runs the observer on the thread that calls finishPass, before that
        // call returns and without an event loop.
        return connect(
            this, &FakeIntentApp::scanCompleted, this, [observer] { observer(); }, Qt::DirectConnection);
    }

    // A reconciliation pass: the flag, then the signal (on the calling thread).
    void finishPass()
    {
        // Set before the signal, so an observer that asks isScanReady() is told yes.
        ready.store(true);
        Q_EMIT scanCompleted();
    }

    std::optional<Vault> vault;
    TasksByFile table;
    ParserSettings settings;
    WaitingSettings waiting;
    std::optional<QSet<QString>> people;
    QList<QUrl> reparsed;
    std::optional<TaskRef> selection;
    int activations = 0;
    RecordingIntentDonor donor;
    // Ready from the start; a test of the waiting path clears it first and later calls finishPass.
    // Atomic because it may be read from another thread.
    std::atomic<bool> ready { true };
    std::atomic<int> observeCalls { 0 };

Q_SIGNALS:
    void scanCompleted();

private:
    VaultManager& m_manager;
    Preferences& m_preferences;
};

// Collects the messages of one logging category ("zembra.Intents" unless told) for the test to read.
class LogCapture {
public:
    // The handler is installed first, then the category is set and older lines dropped, both under
    // the lock.
    explicit LogCapture(const char* category = "zembra.Intents")
        : m_scope(&LogCapture::handle)
    {
        QMutexLocker lock(&mutex());
        wanted() = category;
        lines().clear();
    }
    QStringList captured() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    // A Qt message handler is a plain function without a context argument, so its state has to be
    // static. Captures therefore share one category and one list and must not overlap.
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QByteArray& wanted()
    {
        static QByteArray w;
        return w;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    // May run on whichever thread logs, hence the lock. Messages of other categories are dropped,
    // not passed on.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker lock(&mutex());
        if (wanted() == context.category)
            lines().append(message);
    }
    MessageHandlerScope m_scope;
};

// A vault folder of real notes, the vault layers over fakes, a fake app and the intent context over them.
class SystemFixture : public ::testing::Test {
protected:
    SystemFixture()
    {
        // The members already exist when this runs. The identity store doesn't depend on it, as it
        // gets its folder from temp directly.
        AppPaths::setRootForTesting(temp.filePath(QStringLiteral("app")));
        temp.mkdir(QStringLiteral("vault"));
        vault.id = QStringLiteral("vault-1");
        vault.name = QStringLiteral("Work");
        vault.path = fileUrl(root());
        vault.isManual = true;
        // A copy: a test can reset app.vault and later restore it from vault.
        app.vault = vault;
    }
    ~SystemFixture() override { AppPaths::setRootForTesting(QString()); }

    QString root() const { return temp.filePath(QStringLiteral("vault")); }
    QString notePath(const QString& relative) const { return root() + u'/' + relative; }
    QUrl noteUrl(const QString& relative) const { return fileUrl(notePath(relative)); }
    QString writeNote(const QString& relative, const QString& text) const
    {
        return temp.writeText(QStringLiteral("vault/") + relative, text);
    }

    // Parses the notes into the app's table and gives their tasks stable identifiers.
    void indexNotes(const QStringList& relatives)
    {
        // Gathered for all the notes first, so that the identities are reconciled in one go.
        QHash<QUrl, ParseOutcome> outcomes;
        for (const QString& relative : relatives) {
            QFile file(notePath(relative));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
            const QString text = QString::fromUtf8(file.readAll());
            const QUrl url = noteUrl(relative);
            const TaskBlockPtr block = TaskParser::parseBlock(text, url);
            // Replaces the block of an earlier call, while the identity store still knows the
            // earlier tasks and can match the new ones to them.
            app.table.insert(url, block);
            outcomes.insert(url, ParseOutcome::parsed(block->items()));
        }
        // The store is pointed at the vault before it is given that vault's notes.
        identities.activate(vault);
        identities.reconcileAll(outcomes);
    }

    static TaskIdentityStore::Options identityOptions(const QString& dir)
    {
        TaskIdentityStore::Options o;
        o.identityDir = dir;
        // Drops the work it is asked to delay, so no timer fires during or after a test.
        o.scheduler = [](std::chrono::milliseconds, std::function<void()>) {};
        return o;
    }

    // The order of these members matters: later ones are built on earlier ones, and temp is
    // destroyed last, after everything that uses its folder.
    TempVault temp;
    Vault vault;
    Preferences prefs;
    FakeFolderGrants grants;
    FakeDialogs dialogs;
    FakeCloudStorage cloud;
    // Expected done dates come from this day, so a task completed in a test ends in ✅ 2024-05-03.
    FakeClock clock { QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC) };
    SandboxAccessManager sandbox { prefs, grants, dialogs };
    VaultManager manager { prefs, sandbox, cloud, clock };
    FakeIntentApp app { manager, prefs };
    IntentContext context { app, sandbox, clock };
    TaskIdentityStore identities { clock, QStringLiteral("TEST"),
        identityOptions(temp.filePath(QStringLiteral("id"))) };
};

} // namespace zembra::test
