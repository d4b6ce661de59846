#pragma once

#include "engine/SafeFileWriter.h"
#include "engine/SmartListDefinition.h"
#include "engine/TaskDragPayload.h"
#include "engine/TaskInsertion.h"
#include "engine/TaskList.h"
#include "engine/TaskModel.h"
#include "engine/Vault.h"
#include "index/DailyNoteResolver.h"
#include "index/TaskCache.h"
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
#include "state/NoteEditor.h"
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
// It owns its parts and wires them: navigation() (where the user is), listReader() (the lists, their index
// and the badge, read from this state's task table) and editor() (every note change, undo and redo, and the
// error banner).
class AppState final : public QObject, public AppStateServices, public IntentAppServices {
    Q_OBJECT
    Q_PROPERTY(QList<zembra::Vault> vaults READ vaults NOTIFY vaultsChanged)
    Q_PROPERTY(std::optional<zembra::Vault> selectedVault READ selectedVault NOTIFY selectedVaultChanged)
    Q_PROPERTY(zembra::TasksByFile tasksByFile READ tasksByFile NOTIFY tasksByFileChanged)
    Q_PROPERTY(std::optional<QString> pendingQuickAddText READ pendingQuickAddText WRITE setPendingQuickAddText NOTIFY
            pendingQuickAddTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<int> scannedNoteCount READ scannedNoteCount NOTIFY scannedNoteCountChanged)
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
        // Waits out the grace of a shown note another program emptied (none: one of the list reader's own).
        OneShotTimer* goneNoteTimer = nullptr;
        // Where completions and captures are donated (none: logged only).
        IntentDonor* intentDonor = nullptr;
        // Where usage events go (none: they are dropped; the window app sends them to its telemetry).
        std::function<void(const QString& name, const QVariantMap& properties)> trackEvent;
        // How often a vault whose folder went away is looked for again.
        std::chrono::milliseconds availabilityCheckInterval { std::chrono::seconds(5) };
        // Find the vaults and select one at construction.
        bool bootstrap = true;
        // Whether the first pass after the cache loaded matches the identities of every note again. Off: only
        // the notes that differ from the cache, and those the identity file holds no records for (it is saved
        // later than the cache, so after a kill it may lack them), so an unchanged note keeps its records as
        // they are (a fuzzy match stays unconfirmed).
        bool reconcileCachedNotes = true;
        // When the vault's cache file is written: soon after each change, or once, by waitUntilIdle (a
        // short-lived process that changes the table more than once writes the file once).
        TaskCacheSaver::Timing cacheSaves = TaskCacheSaver::Timing::Soon;
        // Runs a background index build; none: a thread of the list reader's pool. Tests step the builds by hand.
        std::function<void(std::function<void()>)> indexBuildExecutor;
        // Reads and decodes a selected vault's cache; none: on the caller's thread, before selectVault returns.
        // Given one, the vault shows its loading state until the cached table arrives, then the indexer starts.
        std::function<void(std::function<void()>)> cacheLoadExecutor;
        // Makes the note lists of a large vault and their folder tree; none: on the main thread, in step with
        // every table change. Given one, the sidebar's note lists of such a vault arrive after its other lists.
        std::function<void(std::function<void()>)> noteListExecutor;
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
    NoteEditor& editor() { return *m_editor; }

    VaultManager& vaultManager() override { return m_deps.vaultManager; }
    const Clock& clock() const { return m_deps.clock; }
    const ScanReadyFlag& scanReady() const { return *m_scanReady; }

    // ---- What the scriptable actions use
    Preferences& preferences() override;
    // Asks the indexer to parse a note of the selected vault again.
    void reparseFile(const QUrl& file) override;
    void noteWritten(const QUrl& file, const WrittenNote& written) override;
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
    // A scriptable action asks for the app's window.
    void activationRequested();

private:
    // The interfaces' way to the navigation; the app's own code goes to navigation() directly.
    void selectList(const QString& listId) override;
    void setSelection(std::optional<TaskRef> ref) override;
    QList<TaskList> lists() const override;
    // The scriptable actions donate through the editor.
    void donateIntent(IntentDonor::Intent intent, const QString& label) override;

    template <typename T, typename Equal> bool assign(T& field, T value, void (AppState::*changed)(), Equal equal);
    template <typename T> bool assign(T& field, T value, void (AppState::*changed)());

    void setVaults(QList<Vault> vaults);
    void setSelectedVault(std::optional<Vault> vault);
    // `known`, when given, is the difference from the current table to `table`.
    void setTasksByFile(TasksByFile table, const TaskTable::Diff* known = nullptr);
    void setIsLoading(bool loading);
    void setScannedNoteCount(std::optional<int> count);
    void setPeopleNames(std::optional<QSet<QString>> names);
    void setVaultsNeedingPermission(QList<PermissionEntry> entries);
    void setVaultUnavailableReason(std::optional<QString> reason);
    void clearShownVault();

    void openVaultAccess(const Vault& vault);
    void onIndexerTasks(quint64 generation, const Vault& vault, const TasksByFile& table);
    // Shows the vault's cached table (if any) and starts its indexer: the second half of startIndexing.
    void startIndexer(quint64 generation, const Vault& vault, TasksByFile cached, NoteScan::KnownNotes stamps);
    void onVaultUnavailable(quint64 generation, const QString& reason);
    // `unchecked`: notes taken as reconciled already, matched only when the identity file holds no records for them.
    void reconcileInBackground(
        TasksByFile changed, QList<QUrl> removed, bool searchIndexing, QUrl vaultFolder, TasksByFile unchecked = {});

    void armMidnightTimer();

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
    // The table the selected vault's cache file holds (as loaded, or as last handed to the saver): a result equal
    // to it is not saved again.
    TasksByFile m_cachedTable;
    NoteScan::KnownNotes m_cachedStamps;
    // Last: destroyed first, so no pass runs against a half-destroyed state.
    std::unique_ptr<SerialQueue> m_reconcileQueue;
    // Destroyed before everything else: its queued writes finish first, and they hold copies only.
    std::unique_ptr<NoteEditor> m_editor;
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
