/*
 * Exercises what IntentContext offers the actions: waiting for the first scan, turning the
 * selected vault into a usable context and finding the note that takes a capture. The waits run on
 * worker threads while the main thread plays the app, by ending a scan pass or moving the test
 * clock. Resolving a vault goes through onWorker, which keeps the main event loop turning
 * meanwhile. The expected failures are TaskIntentError values, whose sentences are checked first
 * on their own.
 */
#include "SystemFixture.h"

#include "index/DailyNoteResolver.h"
#include "system/TaskIntentError.h"

#include <QTest>
#include <future>
#include <thread>

using namespace zembra;
using namespace zembra::test;

namespace {

using Readiness = IntentContext::ScanReadiness;

// Generous: a wait that works answers in well under a second.
constexpr auto kLimit = std::chrono::seconds(10);

// Runs `fn` on a worker while the main thread keeps its event loop going (the actions' own setting).
template <typename Fn> auto onWorker(Fn fn) -> decltype(fn())
{
    // launch::async forces a thread of its own; with the default policy the function could be
    // deferred and run on the main thread inside get().
    auto future = std::async(std::launch::async, std::move(fn));
    // Polls with a zero wait while Qt handles events, so work the worker hands to the main thread
    // can finish; blocking in get() straight away would stop that. This is an EXPECT because
    // ASSERT needs a function that returns void. The limit is passed in milliseconds, so 10
    // seconds become 10000.
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        int(std::chrono::milliseconds(kLimit).count())));
    // Hands over the worker's result and also rethrows here an exception thrown on the worker.
    return future.get();
}

class IntentContextTest : public SystemFixture { };

TEST(TaskIntentErrorTest, EveryCaseHasItsSentence)
{
    // Pairs each error with the full sentence the user reads. The first argument of taskDrifted is
    // an id, which must not show up in its message; only the current line does.
    const std::pair<TaskIntentError, QString> rows[] = {
        { TaskIntentError::vaultAccessUnavailable(QStringLiteral("Work")),
            QStringLiteral("Zembra can no longer access the vault \u201CWork\u201D. Open the app and grant access to "
                           "that folder again.") },
        { TaskIntentError::taskDrifted(QStringLiteral("0123456789abcdef"), QStringLiteral("- [ ] Buy bread")),
            QStringLiteral("That task has changed since your Shortcut last saw it. The line now reads \u201C- [ ] Buy "
                           "bread\u201D. Find the task again and retry.") },
        { TaskIntentError::taskNeedsConfirmation(QStringLiteral("- [ ] Call")),
            QStringLiteral("Zembra is not certain which task this refers to. The closest match is \u201C- [ ] "
                           "Call\u201D. Confirm it before changing it.") },
        { TaskIntentError::fileNotFound(QStringLiteral("Inbox.md")),
            QStringLiteral("The file \u201CInbox.md\u201D is no longer in your vault.") },
        { TaskIntentError::writeFailed(QStringLiteral("notATaskLine(4)")),
            QStringLiteral("Zembra could not save the change: notATaskLine(4)") },
        { TaskIntentError::captureTargetUnavailable(QStringLiteral("why")),
            QStringLiteral("Zembra could not work out where to save this task: why") },
        { TaskIntentError::noVaultSelected(),
            QStringLiteral("No Obsidian vault is selected. Open Zembra and choose a vault, then try again.") },
        { TaskIntentError::taskNotFound(), QStringLiteral("That task no longer exists in your vault.") },
        { TaskIntentError::indexNotReady(),
            QStringLiteral("Zembra is still reading your vault. Try again in a moment.") },
    };
    QSet<QString> names;
    for (const auto& [error, message] : rows) {
        EXPECT_EQ(error.message(), message);
        names.insert(error.caseName());
    }
    // Nine rows have to give nine different names, so two cases that share one are noticed. A new
    // case needs a row here and a higher count.
    EXPECT_EQ(names.size(), 9);
    EXPECT_TRUE(names.contains(QStringLiteral("writeFailed")));
}

TEST_F(IntentContextTest, ReadyAtOnceWhenTheScanIsDone)
{
    app.ready = true;
    // A deadline already passed: the answer comes from the flag alone, with no pause.
    EXPECT_EQ(context.waitForInitialScan(clock.now().addSecs(-1)), Readiness::Ready);
    // The same answer with the default deadline.
    EXPECT_EQ(context.waitForInitialScan(), Readiness::Ready);
}

TEST_F(IntentContextTest, ReadyAsSoonAsAPassEnds)
{
    app.ready = false;
    // Signals that the worker is running and about to call the wait, so the pass does not end
    // before the thread has even started.
    std::promise<void> waiting;
    auto started = waiting.get_future();
    auto result = std::async(std::launch::async, [&] {
        waiting.set_value();
        return context.waitForInitialScan();
    });
    started.wait();
    // Whether the pass ends before or during the wait, the wait answers ready; the clock never reaches the deadline.
    app.finishPass();
    // The main thread runs no event loop while it blocks here, so the answer has to reach the
    // waiting worker without its help.
    ASSERT_EQ(result.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(result.get(), Readiness::Ready);
}

TEST_F(IntentContextTest, TimesOutOnceTheClockPassesTheDeadline)
{
    app.ready = false;
    // Measured on the test clock, not in real time: the two steps below add up to 11 seconds,
    // which passes the 10 allowed.
    const QDateTime deadline = clock.now().addSecs(10);
    auto result = std::async(std::launch::async, [&] { return context.waitForInitialScan(deadline); });
    // A zero wait only looks at the state and does not pause. With no time gone by the wait must
    // still be open.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(9);
    // Nine of the ten seconds are gone, so giving up now would be too early.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(2);
    // Here the limit is real time: the waiting thread needs a moment to notice that the clock has
    // moved.
    ASSERT_EQ(result.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(result.get(), Readiness::TimedOut);
    // Once the flag is set the next wait is ready at once, whatever the deadline.
    app.ready = true;
    EXPECT_EQ(context.waitForInitialScan(clock.now()), Readiness::Ready);
}

TEST_F(IntentContextTest, ConcurrentCallersShareOneObserver)
{
    app.ready = false;
    std::vector<std::future<Readiness>> waits;
    // Eight callers start at about the same time, so several can find that no observer is
    // installed yet.
    for (int i = 0; i < 8; ++i)
        waits.push_back(std::async(std::launch::async, [&] { return context.waitForInitialScan(); }));
    // Lets events run until the observer is in place; ending the pass earlier could let the
    // callers answer without ever needing one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.observeCalls.load() > 0; }, 10000));
    app.finishPass();
    // Some callers may begin their wait only after the pass has ended, and they must get Ready
    // too.
    for (auto& wait : waits) {
        ASSERT_EQ(wait.wait_for(kLimit), std::future_status::ready);
        EXPECT_EQ(wait.get(), Readiness::Ready);
    }
    // Counted on the app's side and again in the context: eight callers, one observer. One for
    // each caller would give 8.
    EXPECT_EQ(app.observeCalls.load(), 1);
    EXPECT_EQ(context.scanObserverInstalls(), 1);
}

TEST_F(IntentContextTest, ResolvesTheSelectedVaultOrSaysWhyNot)
{
    const QString granted = temp.filePath(QStringLiteral("granted"));
    temp.mkdir(QStringLiteral("granted"));
    const QString gone = temp.filePath(QStringLiteral("gone"));
    temp.mkdir(QStringLiteral("gone"));
    // The grants are saved while both folders still exist; the states that should fail are
    // produced afterwards.
    ASSERT_TRUE(sandbox.saveVaultBookmark(fileUrl(granted), QStringLiteral("granted")));
    ASSERT_TRUE(sandbox.saveVaultBookmark(fileUrl(gone), QStringLiteral("gone")));
    // Points at the same healthy folder as "granted", so the mark set below is the only thing that
    // can make this vault fail.
    ASSERT_TRUE(sandbox.saveVaultBookmark(fileUrl(granted), QStringLiteral("broken")));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    grants.makeUnresolvable(gone);
    sandbox.markVaultBroken(QStringLiteral("broken"));
    // Logged only when a stored grant fails to resolve. A vault that has no grant or is marked
    // broken fails without a log entry.
    const QString probeLine
        = QStringLiteral("Vault access probe failed: Failed to resolve bookmark: The item could not be "
                         "found.");

    // An empty error means that the vault must resolve. The log is compared in either case, so a
    // success has to stay silent.
    struct Row {
        const char* name;
        std::optional<Vault> selected;
        std::optional<TaskIntentError> error;
        QStringList log;
    };
    // The id links the vault to the grant saved under the same name above; "lost" has none on
    // purpose.
    const auto vaultAt = [](const QString& id, const QString& name, const QString& path) {
        Vault v;
        v.id = id;
        v.name = name;
        v.path = fileUrl(path);
        return v;
    };
    const Row rows[] = {
        { "no vault", std::nullopt, TaskIntentError::noVaultSelected(), {} },
        { "readable without a grant", vault, std::nullopt, {} },
        { "granted", vaultAt(QStringLiteral("granted"), QStringLiteral("Granted"), granted), std::nullopt, {} },
        { "no grant, folder gone", vaultAt(QStringLiteral("lost"), QStringLiteral("Lost"), temp.filePath("none")),
            TaskIntentError::vaultAccessUnavailable(QStringLiteral("Lost")), {} },
        { "marked broken", vaultAt(QStringLiteral("broken"), QStringLiteral("Broken"), granted),
            TaskIntentError::vaultAccessUnavailable(QStringLiteral("Broken")), {} },
        { "grant no longer resolves", vaultAt(QStringLiteral("gone"), QStringLiteral("Gone"), gone),
            TaskIntentError::vaultAccessUnavailable(QStringLiteral("Gone")), { probeLine } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Created anew for each row, so entries from one row cannot count for the next.
        LogCapture log;
        app.vault = row.selected;
        const auto result = onWorker([&] { return context.resolveVaultContext(); });
        if (row.error) {
            // Stops on an unexpected success, since error() may only be read from a failed result.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *row.error);
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->vaultId, row.selected->id);
            EXPECT_EQ(result->vaultName, row.selected->name);
            EXPECT_EQ(result->vaultPath, row.selected->path);
        }
        EXPECT_EQ(log.captured(), row.log);
        // Access opened during the check has to be closed again, after a success as much as after
        // a failure; otherwise each resolved vault would leave one open.
        EXPECT_EQ(grants.totalOpen(), 0);
    }
}

TEST_F(IntentContextTest, ProbeFailureOfAFolderThatCannotBeListedIsLogged)
{
    // A grant whose folder was replaced by a file: the grant resolves and starts, the listing fails.
    const QString path = temp.filePath(QStringLiteral("was-a-folder"));
    temp.mkdir(QStringLiteral("was-a-folder"));
    // The grant has to be saved before the folder is swapped for a file, as it is the folder that
    // is being granted.
    ASSERT_TRUE(sandbox.saveVaultBookmark(fileUrl(path), QStringLiteral("v")));
    ASSERT_TRUE(QDir(path).removeRecursively());
    temp.writeText(QStringLiteral("was-a-folder"), QStringLiteral("x"));
    Vault v;
    v.id = QStringLiteral("v");
    v.name = QStringLiteral("Notes");
    v.path = fileUrl(path);
    app.vault = v;
    LogCapture log;
    const auto result = onWorker([&] { return context.resolveVaultContext(); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), TaskIntentError::vaultAccessUnavailable(QStringLiteral("Notes")));
    // An ASSERT, because constFirst on an empty list is not allowed.
    ASSERT_EQ(log.captured().size(), 1);
    EXPECT_EQ(log.captured().constFirst(),
        QStringLiteral("Vault access probe failed: The folder \u201Cwas-a-folder\u201D could not be listed: Not a "
                       "directory"));
    // This grant was started before the listing failed, so the error path has to release it as
    // well.
    EXPECT_EQ(grants.totalOpen(), 0);
}

TEST_F(IntentContextTest, CaptureTargetIsTodaysDailyNoteCreatedWhenMissing)
{
    // A copy of the vault's details as an action holds them after resolving; the test then changes
    // the app's selection behind it.
    const VaultContext ctx { vault.id, vault.name, vault.path };
    // The day is taken in local time, because near midnight the UTC date can differ from the one
    // in the note's name.
    const QString todayName = clock.now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) + ".md";

    const auto created = onWorker([&] { return context.captureTarget(ctx); });
    ASSERT_TRUE(created);
    EXPECT_EQ(created->fileName(), todayName);
    EXPECT_TRUE(QFileInfo::exists(created->toLocalFile()));

    // Another vault selected meanwhile.
    Vault other = vault;
    // Only the id differs while name and path stay the same, so the id alone must reveal the
    // change.
    other.id = QStringLiteral("other");
    app.vault = other;
    const auto changed = context.captureTarget(ctx);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(),
        QStringLiteral("Zembra could not work out where to save this task: the selected vault changed while the "
                       "shortcut was running"));
    app.vault = std::nullopt;
    // A vault that was deselected counts as changed too and gives the same error, not the one for
    // no vault selected.
    EXPECT_EQ(context.captureTarget(ctx).error(), changed.error());

    // A daily-note folder that cannot be made (a file stands where it would go).
    app.vault = vault;
    // The original vault is selected again first, or the changed-vault error would hide this one.
    // The plain file takes the name the daily-note folder needs.
    writeNote(QStringLiteral("Daily"), QStringLiteral("not a folder"));
    DailyNoteResolver::setOverride(vault, prefs, QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"));
    // Called directly on the main thread, unlike the first capture above. The message names the
    // note's file only and leaves out the folder that could not be made.
    const auto blocked = context.captureTarget(ctx);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(),
        QStringLiteral("Zembra could not work out where to save this task: the capture target (") + todayName
            + QStringLiteral(") could not be created"));
}

} // namespace
