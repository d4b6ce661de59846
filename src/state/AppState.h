#pragma once

#include "engine/SafeFileWriter.h"
#include "engine/SmartListDefinition.h"
#include "engine/TaskDragPayload.h"
#include "engine/TaskInsertion.h"
#include "engine/TaskList.h"
#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "index/DailyNoteResolver.h"
#include "index/TaskIndex.h"
#include "index/TasksByFile.h"
#include "index/VaultIndexer.h"
#include "index/WaitingOn.h"
#include "platform/OneShotTimer.h"
#include "state/AppTheme.h"
#include "state/EditError.h"
#include "state/FolderTree.h"
#include "state/IntentAppServices.h"
#include "state/IntentDonor.h"
#include "state/ListReader.h"
#include "state/Navigation.h"
#include "state/ObservedField.h"
#include "state/TaskRefState.h"
#include "state/TaskTable.h"
#include "state/UndoStep.h"
#include "vaults/VaultManager.h"
#include "vaults/WikiLinkHandler.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace zembra {

class Clock;
class DemoModeManager;
class DockBadge;
class Preferences;
class SandboxAccessManager;
class SerialQueue;
class SystemHooks;
class TaskCacheSaver;
class TaskIdentityStore;

// Whether the identities of the current vault have been reconciled since its index started: cleared when an
// index starts, set after every reconciliation pass of that index. A pass queued for an index that has been
// replaced since (another vault selected, the same one indexed again) never sets it. Read from any thread (the
// scriptable actions wait for it).
class ScanReadyFlag {
public:
    bool get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    // Clears the flag for a new index and returns the token its passes set it with.
    quint64 clear()
    {
        std::lock_guard lock(m_mutex);
        m_value = false;
        return ++m_generation;
    }
    // Sets the flag when `token` belongs to the current index; returns whether it did.
    bool setFor(quint64 token)
    {
        std::lock_guard lock(m_mutex);
        if (token != m_generation)
            return false;
        m_value = true;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    bool m_value = false;
    quint64 m_generation = 0;
};

// The one observable model of the window app, on the main thread: the vaults and the one shown, its tasks by
// note, the sidebar's lists, where the user is (list, history, selection) and the state of the shell's panels.
// It selects a vault, shows its cached tasks at once, follows the vault's indexer, and keeps identities, the
// cache, the launcher badge and the system hooks in step with every applied result.
//
// Every observed field is a Q_PROPERTY with its own change signal, written through one helper that compares
// first: an equal value is stored without a signal. Work that leaves the main thread carries copies.
//
// It owns its parts and wires them: navigation() (where the user is) and listReader() (the lists, their index
// and the badge, read from this state's task table).
class AppState final : public QObject, public AppStateServices, public IntentAppServices {
    Q_OBJECT
    Q_PROPERTY(QList<zembra::Vault> vaults READ vaults NOTIFY vaultsChanged)
    Q_PROPERTY(std::optional<zembra::Vault> selectedVault READ selectedVault NOTIFY selectedVaultChanged)
    Q_PROPERTY(zembra::TasksByFile tasksByFile READ tasksByFile NOTIFY tasksByFileChanged)
    Q_PROPERTY(std::optional<QString> pendingQuickAddText READ pendingQuickAddText WRITE setPendingQuickAddText NOTIFY
            pendingQuickAddTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<int> scannedNoteCount READ scannedNoteCount NOTIFY scannedNoteCountChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(bool isRestoringFiles READ isRestoringFiles NOTIFY isRestoringFilesChanged)
    Q_PROPERTY(
        zembra::ParserSettings parserSettings READ parserSettings WRITE setParserSettings NOTIFY parserSettingsChanged)
    Q_PROPERTY(zembra::WaitingSettings waitingSettings READ waitingSettings WRITE setWaitingSettings NOTIFY
            waitingSettingsChanged)
    Q_PROPERTY(std::optional<QSet<QString>> peopleNames READ peopleNames NOTIFY peopleNamesChanged)
    Q_PROPERTY(zembra::AppTheme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool needsObsidianConfigPermission READ needsObsidianConfigPermission WRITE
            setNeedsObsidianConfigPermission NOTIFY needsObsidianConfigPermissionChanged)
    Q_PROPERTY(QList<zembra::PermissionEntry> vaultsNeedingPermission READ vaultsNeedingPermission NOTIFY
            vaultsNeedingPermissionChanged)
    Q_PROPERTY(bool showPermissionSheet READ showPermissionSheet WRITE setShowPermissionSheet NOTIFY
            showPermissionSheetChanged)
    Q_PROPERTY(zembra::VaultIndexer* indexer READ indexer NOTIFY indexerChanged)
    Q_PROPERTY(
        std::optional<QString> vaultUnavailableReason READ vaultUnavailableReason NOTIFY vaultUnavailableReasonChanged)

public:
    // The services the state works with; the composition root owns them and they outlive the state.
    struct Dependencies {
        Preferences& preferences;
        const Clock& clock;
        VaultManager& vaultManager;
        SandboxAccessManager& sandbox;
        DemoModeManager& demoMode;
        TaskIdentityStore& identityStore;
        DockBadge& dockBadge;
        SystemHooks& systemHooks;
    };

    struct Options {
        // The indexer of each selected vault (tests switch watching off and drive events themselves).
        VaultIndexer::Options indexer;
        // How long the error banner shows a sentence, and the timer that clears it (none: one of the state's own).
        std::chrono::milliseconds errorDisplayTime { 4000 };
        OneShotTimer* errorClearTimer = nullptr;
        // Where completions and captures are donated (none: logged only).
        IntentDonor* intentDonor = nullptr;
        // Where usage events go (none: they are dropped; the window app sends them to its telemetry).
        std::function<void(const QString& name, const QVariantMap& properties)> trackEvent;
        // How often a vault whose folder went away is looked for again.
        std::chrono::milliseconds availabilityCheckInterval { std::chrono::seconds(5) };
        // Find the vaults and select one at construction.
        bool bootstrap = true;
        // Runs a background index build; none: a thread of the list reader's pool. Tests step the builds by hand.
        std::function<void(std::function<void()>)> indexBuildExecutor;
    };

    AppState(Dependencies dependencies, Options options, QObject* parent = nullptr);
    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    // ---- Observed fields
    const QList<Vault>& vaults() const { return m_vaults; }
    std::optional<Vault> selectedVault() const override { return m_selectedVault; }
    const TasksByFile& tasksByFile() const override { return m_tasksByFile; }
    const std::optional<QString>& pendingQuickAddText() const { return m_pendingQuickAddText; }
    void setPendingQuickAddText(std::optional<QString> text);
    bool isLoading() const { return m_isLoading; }
    std::optional<int> scannedNoteCount() const { return m_scannedNoteCount; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    bool isRestoringFiles() const { return m_isRestoringFiles; }
    const ParserSettings& parserSettings() const override { return m_parserSettings; }
    // Stores the options for this run only; the caller selects the vault again to re-index with them.
    void setParserSettings(ParserSettings settings);
    const WaitingSettings& waitingSettings() const override { return m_waitingSettings; }
    // Every assignment saves the settings and rebuilds the lists; a new people folder is listed again. When the
    // settings cannot be saved nothing changes and the answer is false.
    bool setWaitingSettings(WaitingSettings settings);
    const std::optional<QSet<QString>>& peopleNames() const override { return m_peopleNames; }
    AppTheme theme() const { return m_theme; }
    // Every assignment writes "zmb.theme"; when that write fails the theme stays and the answer is false.
    bool setTheme(AppTheme theme);
    bool needsObsidianConfigPermission() const { return m_needsObsidianConfigPermission; }
    void setNeedsObsidianConfigPermission(bool needs);
    const QList<PermissionEntry>& vaultsNeedingPermission() const { return m_vaultsNeedingPermission; }
    bool showPermissionSheet() const { return m_showPermissionSheet; }
    void setShowPermissionSheet(bool show);
    VaultIndexer* indexer() const { return m_indexer.get(); }
    // Why the selected vault's folder cannot be read; none while it can. Cleared when indexing restarts.
    const std::optional<QString>& vaultUnavailableReason() const { return m_vaultUnavailableReason; }

    // ---- The parts
    Navigation& navigation() { return *m_navigation; }
    ListReader& listReader() { return *m_listReader; }

    VaultManager& vaultManager() override { return m_deps.vaultManager; }
    const Clock& clock() const { return m_deps.clock; }
    const ScanReadyFlag& scanReady() const { return *m_scanReady; }

    // ---- What the scriptable actions use
    Preferences& preferences() override;
    // Asks the indexer to parse a note of the selected vault again.
    void reparseFile(const QUrl& file) override;
    void activateWindow() override;
    bool isScanReady() const override { return m_scanReady->get(); }
    QMetaObject::Connection observeScanComplete(std::function<void()> observer) override;

    // ---- Vaults: bootstrap and selection
    void bootstrapVaults();
    void loadVaults();
    void refreshVaultsNeedingPermission();
    void selectVault(const Vault& vault);
    void closePermissionSheetIfResolved();
    // Adds the folder and selects its vault. Gives why it could not be added (the manager's sentence); none when
    // it was added.
    std::optional<QString> addManualVault(const QUrl& folder);
    void removeManualVault(const QString& vaultId);
    void refreshPeopleNames();

    // ---- Index results
    void startIndexing(const Vault& vault);
    void stopIndexing();
    // One result of the indexer started for `vault`, on the main thread.
    void applyIndexResults(const TasksByFile& tasksByFile, const Vault& vault);
    // The entries of `table` not yet handed to identity reconciliation, or handed with other tasks.
    TasksByFile filesChangedSinceReconcile(const TasksByFile& table) const;
    bool isSpotlightIndexingOn() const;
    // After the search-index switch changed: forget every entry, then (when on) index every note again.
    void reindexSpotlight();
    // After the reminder time changed: sync the reminders with the current table.
    void rescheduleNotifications();
    // Looks for the folder of a vault that went away; restarts its indexing when it is back.
    void checkVaultAvailability();

    // ---- Error banner
    // Shows one sentence for the display time; a newer one replaces it and starts its own time.
    void showError(const QString& message);
    // Closes the banner at once.
    void dismissError();

    // ---- Note edits (AppStateEditing.cpp)
    // A pure change of a note's whole text. It depends on its input alone: after a write conflict it runs again
    // on the note's current text.
    using Transform = std::function<TaskWriter::Result(const QString& text)>;
    // Why an edit failed: the transform's own error, the note's read or write, or anything else (a sentence).
    using OtherEditError = zembra::OtherEditError;
    using EditError = zembra::EditError;

    // Every change to one note: read, transform, write under the read's check (redone once on a conflict),
    // parse; then one undo step and the lists updated. Runs on the file-writes queue, in request order.
    // What became of one edit: none when it was written (or changed nothing), else the banner's sentence.
    using EditDone = std::function<void(const std::optional<QString>& failure)>;
    void performFileEdit(const QUrl& url, Transform transform, EditDone done = {});
    // Hands the indexer a note's already-parsed tasks (null or empty: the note holds none).
    void applyParsedTasks(TaskBlockPtr block, const QUrl& url);
    // The banner sentence for a failed edit of `url`.
    static QString editFailureMessage(const EditError& error, const QUrl& url);

    // ---- Task edit operations (AppStateEditing.cpp). Each edit is bound to the task's line as it was read.
    // Ticks an open task (a recurring one also gets its next occurrence) or reopens a closed one.
    static TaskWriter::Result toggledContent(
        const QString& text, const TaskWriter::TaskAnchor& task, const QDate& today);
    void toggleCompletion(const TaskItem& task);
    void setStatus(const TaskItem& task, const TaskStatus& status);
    void setDue(const TaskItem& task, std::optional<QDate> date);
    void setScheduled(const TaskItem& task, std::optional<QDate> date);
    void setStart(const TaskItem& task, std::optional<QDate> date);
    void setPriority(const TaskItem& task, std::optional<Priority> priority);
    void setText(const TaskItem& task, const QString& text);
    void setNotes(const TaskItem& task, const QStringList& notes);
    // Donates off the main thread.
    void donateIntent(IntentDonor::Intent intent, const QString& label) override;

    // ---- Quick add and moves (AppStateCapture.cpp)
    // Hands the texts to the note the list takes new tasks in; false when it takes none or there is no note.
    bool quickAdd(const QStringList& texts, const TaskList& list);
    // One text from the quick-add form: today's daily note of an Obsidian vault, else the vault's Inbox.md.
    // False when the text was not handed to a note, so the form can keep it.
    bool quickAddFromPopover(const QString& text);
    // The same, telling `done` on the main thread whether the line reached the note (none) or why not. When
    // false is returned, `done` is never called.
    bool quickAddFromPopover(const QString& text, EditDone done);
    void addTasks(const QStringList& texts, const QUrl& url, EditDone done = {});
    // The note text with the texts inserted (under the heading when set and found, else at the end). Sets
    // `headingMissing` when the heading was not found.
    static QString insertedContent(const QString& text, const QStringList& texts,
        const std::optional<TaskInsertionSettings>& settings, bool* headingMissing = nullptr);
    std::optional<QUrl> inboxNoteURL();
    std::optional<QUrl> quickAddDailyNoteURL();
    // A task dropped on a task row: moved before that task within its note, or to the end of the row's note.
    void dropTaskOnRow(const TaskDragPayload& payload, const TaskItem& rowTask);
    // Tasks dropped on a note: each payload checked, moved to the end of `target`; several from one note go in
    // descending line order.
    void moveDroppedTask(const TaskDragPayload& payload, const QUrl& target);
    void moveDroppedTasks(const QList<TaskDragPayload>& payloads, const QUrl& target);
    // Why a dropped payload is not moved, or none when it may be: a file URL of a .md note inside the vault.
    static std::optional<QString> refusedDropReason(const TaskDragPayload& payload, const Vault& vault);
    struct MoveOutcome {
        bool moved = false;
        std::optional<QString> error; // the banner sentence
        QList<zembra::EditSnapshot> snapshots; // the undo step of a move: the source, then the target
    };
    // The body of a cross-note move, on the file-writes queue: the target written first, then the source under
    // its read check (once more on another program's newer save); when the source cannot be written the copy is
    // taken out of the target again.
    static MoveOutcome moveTaskBetweenNotes(const QUrl& source, int lineIndex, const std::optional<QString>& lineBody,
        const QUrl& target, const QUrl& vaultFolder);

    // ---- Undo and redo (AppStateUndo.cpp)
    using EditSnapshot = zembra::EditSnapshot;
    using UndoStep = zembra::UndoStep;
    struct RestoreFailure {
        QString message;
    };
    static constexpr qsizetype kUndoLimit = 50;

    const QList<UndoStep>& undoStack() const { return m_undoStack; }
    const QList<UndoStep>& redoStack() const { return m_redoStack; }
    // Records a step made in `vaultFolder` (none: the vault shown now).
    QUuid pushUndoStep(QList<EditSnapshot> snapshots, const QUrl& vaultFolder = {});
    std::optional<QUuid> lastUndoStepID() const;
    void performUndoRedo(bool undo);
    // On the file-writes queue: checks every note, then writes each within the step's vault; a failed write rolls
    // back the notes written before it that nobody touched since. The new snapshots turn the step around.
    static Expected<QList<EditSnapshot>, RestoreFailure> restoreSnapshots(
        const QList<EditSnapshot>& snapshots, const QString& verb, const QUrl& vaultFolder);

    // The queue every note edit and restore runs on, in request order; work of other layers that writes notes
    // (plan jobs) is posted here too, so it keeps its place among the edits.
    SerialQueue& fileWritesQueue() { return *m_fileWritesQueue; }
    // Sends a usage event (the test hook when set, else the telemetry facade, never under the test suite).
    void track(const QString& name, const QVariantMap& properties);

    // ---- Tests and benchmarks: blocks until the file-writes queue is idle (its results still need the loop).
    void waitForFileWrites();
    // Edits of this process whose first write met another program's save.
    static int fileEditConflictCount();

    // ---- Day and system changes
    // Compares the clock's day with the last one seen; a new day makes the lists read again (the midnight timer
    // and a one-minute check call it).
    void checkDay();
    // Connected by main() to the application's state changes: becoming active drops the daily-note caches.
    void applicationStateChanged(Qt::ApplicationState state);

    // ---- Tests and benchmarks
    // Blocks until queued reconciliation passes and cache saves are done.
    void waitUntilIdle();
    int reconcilePassCount() const { return m_reconcilePasses->load(); }

Q_SIGNALS:
    void vaultsChanged();
    void selectedVaultChanged();
    void tasksByFileChanged();
    void pendingQuickAddTextChanged();
    void isLoadingChanged();
    void scannedNoteCountChanged();
    void lastErrorChanged();
    void canUndoChanged();
    void canRedoChanged();
    void isRestoringFilesChanged();
    // Every assignment of a stack, also without a difference.
    void undoStackChanged();
    void redoStackChanged();
    void parserSettingsChanged();
    void waitingSettingsChanged();
    void peopleNamesChanged();
    void themeChanged();
    void needsObsidianConfigPermissionChanged();
    void vaultsNeedingPermissionChanged();
    void showPermissionSheetChanged();
    void indexerChanged();
    void vaultUnavailableReasonChanged();
    // After every reconciliation pass, on the main thread.
    void initialScanDidComplete();
    // An undo (`undo` true) or redo restored every note of `step`; not sent when a restore failed.
    void undoStepRestored(const zembra::AppState::UndoStep& step, bool undo);
    // A scriptable action asks for the app's window.
    void activationRequested();

private:
    // The interfaces' way to the navigation; the app's own code goes to navigation() directly.
    void selectList(const QString& listId) override;
    void setSelection(std::optional<TaskRef> ref) override;
    QList<TaskList> lists() const override;
    // For quick add, until the note edits have a home of their own.
    std::optional<DailyNoteResolver::Source> dailyNoteSource();

    template <typename T, typename Equal> bool assign(T& field, T value, void (AppState::*changed)(), Equal equal);
    template <typename T> bool assign(T& field, T value, void (AppState::*changed)());

    void setVaults(QList<Vault> vaults);
    void setSelectedVault(std::optional<Vault> vault);
    // `known`, when given, is the difference from the current table to `table`.
    void setTasksByFile(TasksByFile table, const TaskTable::Diff* known = nullptr);
    void setIsLoading(bool loading);
    void setScannedNoteCount(std::optional<int> count);
    void setLastError(std::optional<QString> error);
    void setPeopleNames(std::optional<QSet<QString>> names);
    void setVaultsNeedingPermission(QList<PermissionEntry> entries);
    void setVaultUnavailableReason(std::optional<QString> reason);
    void clearShownVault();

    void openVaultAccess(const Vault& vault);
    void onIndexerTasks(quint64 generation, const Vault& vault, const TasksByFile& table);
    void onVaultUnavailable(quint64 generation, const QString& reason);
    void reconcileInBackground(TasksByFile changed, QList<QUrl> removed, bool searchIndexing, QUrl vaultFolder);

    void armMidnightTimer();

    struct EditOutcome;
    static EditOutcome runFileEdit(const QUrl& url, const Transform& transform,
        const std::optional<ParserSettings>& settings, const QUrl& vaultFolder);
    void finishFileEdit(const EditOutcome& outcome);
    QUrl vaultFolder() const;
    void beginRestore(bool undo);
    void finishUndoRedo(const UndoStep& step, bool undo, const Expected<QList<EditSnapshot>, RestoreFailure>& outcome);
    void setUndoStack(QList<UndoStep> stack);
    void setRedoStack(QList<UndoStep> stack);
    void updateUndoFlags();
    void setIsRestoringFiles(bool restoring);

    Dependencies m_deps;
    Options m_options;

    QList<Vault> m_vaults;
    std::optional<Vault> m_selectedVault;
    TasksByFile m_tasksByFile;
    std::unique_ptr<Navigation> m_navigation;
    std::unique_ptr<ListReader> m_listReader;
    std::optional<QString> m_pendingQuickAddText;
    bool m_isLoading = false;
    std::optional<int> m_scannedNoteCount;
    std::optional<QString> m_lastError;
    std::unique_ptr<OneShotTimer> m_ownErrorClearTimer;
    OneShotTimer* m_errorClearTimer = nullptr;
    // Shared with donations still running when the state goes.
    std::shared_ptr<IntentDonor> m_intentDonor;
    QList<UndoStep> m_undoStack;
    QList<UndoStep> m_redoStack;
    bool m_canUndo = false;
    bool m_canRedo = false;
    bool m_isRestoringFiles = false;
    ParserSettings m_parserSettings;
    WaitingSettings m_waitingSettings;
    std::optional<QSet<QString>> m_peopleNames;
    AppTheme m_theme = AppTheme::Blue;
    bool m_needsObsidianConfigPermission = false;
    QList<PermissionEntry> m_vaultsNeedingPermission;
    bool m_showPermissionSheet = false;
    std::unique_ptr<VaultIndexer> m_indexer;
    quint64 m_indexerGeneration = 0;
    TasksByFile m_lastReconciledTasks;
    std::optional<QString> m_vaultUnavailableReason;
    QTimer m_availabilityTimer;

    QDate m_lastSeenDay;
    QTimer m_midnightTimer;
    QTimer m_dayCheckTimer;

    std::shared_ptr<ScanReadyFlag> m_scanReady;
    // The scan-ready flag's token of the running index.
    quint64 m_scanToken = 0;
    std::shared_ptr<std::atomic<int>> m_reconcilePasses;
    std::unique_ptr<TaskCacheSaver> m_cacheSaver;
    // Last: destroyed first, so no pass runs against a half-destroyed state.
    std::unique_ptr<SerialQueue> m_reconcileQueue;
    // Every note edit, move and restore, one at a time in request order. Destroyed before everything else: its
    // work holds copies only, and finishes what was queued.
    std::unique_ptr<SerialQueue> m_fileWritesQueue;
};

template <typename T, typename Equal> bool AppState::assign(T& field, T value, void (AppState::*changed)(), Equal equal)
{
    return assignObserved(*this, field, std::move(value), changed, equal);
}

template <typename T> bool AppState::assign(T& field, T value, void (AppState::*changed)())
{
    return assignObserved(*this, field, std::move(value), changed);
}

} // namespace zembra
