/*
 * Builds the app state, tears it down in a fixed order and holds the setters behind its observed
 * fields. The setters store through one comparing helper, and four of the change signals tell the
 * list reader that its inputs moved. A new task table goes to the list reader, then to the
 * signal's listeners, then to the navigation. Two timers feed one day check, which makes the lists
 * read again.
 */
#include "state/AppState.h"

#include "identity/TaskIdentityStore.h"
#include "index/TaskCache.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/SerialQueue.h"
#include "state/SystemHooks.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <functional>
#include <utility>

namespace zembra {

namespace {

// The accent theme's raw value ("blue", "coral", "obsidian"); blue for anything else.
const PreferenceKey<QString> kTheme { "zmb.theme", QString() };

bool sameVaults(const QList<Vault>& a, const QList<Vault>& b)
{
    return a == b;
}

} // namespace

AppState::AppState(Dependencies dependencies, QObject* parent)
    : AppState(dependencies, Options {}, parent)
{
}

// Members are built in the order the class declares them, so the list reader can take the
// navigation and the editor can take the reader. The reader's sources include fields declared
// after it, such as m_waitingSettings: its constructor may keep those references but must not read
// through them.
AppState::AppState(Dependencies dependencies, Options options, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_options(std::move(options))
    , m_navigation(std::make_unique<Navigation>())
    , m_listReader(std::make_unique<ListReader>(
          ListReader::Dependencies { dependencies.preferences, dependencies.clock, dependencies.dockBadge,
              *m_navigation, m_options.goneNoteTimer, m_options.noteListExecutor },
          ListReader::Sources { m_tasksByFile, m_selectedVault, m_waitingSettings, m_peopleNames },
          m_options.indexBuildExecutor))
    , m_scanReady(std::make_shared<ScanReadyFlag>())
    , m_reconcilePasses(std::make_shared<std::atomic<int>>(0))
    , m_cacheSaver(std::make_unique<TaskCacheSaver>(dependencies.clock, m_options.cacheSaves))
    , m_reconcileQueue(std::make_unique<SerialQueue>(QStringLiteral("com.quarnel.zembra.identity.reconcile")))
    , m_editor(std::make_unique<NoteEditor>(
          NoteEditor::Dependencies { dependencies.preferences, dependencies.clock, *m_listReader },
          NoteEditor::Sources { m_selectedVault, m_tasksByFile, m_waitingSettings, m_indexer },
          NoteEditor::Options {
              m_options.errorDisplayTime, m_options.errorClearTimer, m_options.intentDonor, m_options.trackEvent }))
{
    // The theme as stored; nothing is written back until it is set.
    m_theme = appThemeFromRaw(m_deps.preferences.get(kTheme));
    m_waitingSettings = WaitingSettings::load(m_deps.preferences);

    // Only set up here: the timer starts when the indexer reports the vault unavailable, and an
    // interval of zero leaves it off.
    m_availabilityTimer.setInterval(int(m_options.availabilityCheckInterval.count()));
    connect(&m_availabilityTimer, &QTimer::timeout, this, &AppState::checkVaultAvailability);

    // Day changes: a timer to the next midnight, and a check each minute for clock or zone changes.
    m_lastSeenDay = m_deps.clock.today();
    m_midnightTimer.setSingleShot(true);
    connect(&m_midnightTimer, &QTimer::timeout, this, [this] {
        checkDay();
        armMidnightTimer();
    });
    armMidnightTimer();
    m_dayCheckTimer.setInterval(60 * 1000);
    connect(&m_dayCheckTimer, &QTimer::timeout, this, &AppState::checkDay);
    m_dayCheckTimer.start();
    // The reader is the context object, so the connection ends with it although the preferences
    // outlive this state. The key is ignored: a change to any preference drops the caches.
    ListReader* lists = m_listReader.get();
    connect(
        &m_deps.preferences, &Preferences::changed, lists, [lists](const QString&) { lists->clearDailyNoteCaches(); });

    for (auto signal : { &AppState::tasksByFileChanged, &AppState::selectedVaultChanged,
             &AppState::waitingSettingsChanged, &AppState::peopleNamesChanged })
        connect(this, signal, lists, &ListReader::indexInputsChanged);

    if (m_options.bootstrap)
        bootstrapVaults();
}

AppState::~AppState()
{
    // The editor holds a reference to m_indexer, so its queued writes finish while the indexer
    // still exists.
    m_editor->waitForFileWrites();
    if (m_indexer) {
        // Disconnected before it stops, so nothing it sends while stopping reaches a state that is
        // being destroyed.
        m_indexer->disconnect(this);
        m_indexer->stop();
        m_indexer.reset();
    }
    // Queued passes use the identity store and the system hooks by reference, so they must end
    // before the owner can destroy those.
    m_reconcileQueue->waitUntilIdle();
    m_cacheSaver->waitUntilIdle();
}

// ---- Observed fields

void AppState::setVaults(QList<Vault> vaults)
{
    assign(m_vaults, std::move(vaults), &AppState::vaultsChanged, sameVaults);
}

void AppState::setSelectedVault(std::optional<Vault> vault)
{
    assign(m_selectedVault, std::move(vault), &AppState::selectedVaultChanged);
}

void AppState::setTasksByFile(TasksByFile table, const TaskTable::Diff* known)
{
    std::optional<TaskTable::Diff> computed;
    if (!known) {
        computed = TaskTable::diff(m_tasksByFile, table);
        known = &*computed;
    }
    // No note differs: the new table is kept, but no signal goes out and the navigation is not
    // asked to follow.
    if (known->isEmpty()) {
        m_tasksByFile = std::move(table);
        return;
    }
    // The old table is held to the end because followTasks needs both. The reader hears of the
    // difference before the signal, so a listener that asks it for lists meets a reader already
    // told.
    const TasksByFile before = std::exchange(m_tasksByFile, std::move(table));
    m_listReader->tableChanged(*known);
    Q_EMIT tasksByFileChanged();
    // After the views heard of the new table: the references then point into it.
    m_navigation->followTasks(before, m_tasksByFile, *known);
}

void AppState::setPendingQuickAddText(std::optional<QString> text)
{
    assign(m_pendingQuickAddText, std::move(text), &AppState::pendingQuickAddTextChanged, sameOptionalText);
}

void AppState::setIsLoading(bool loading)
{
    assign(m_isLoading, loading, &AppState::isLoadingChanged);
}

void AppState::setScannedNoteCount(std::optional<int> count)
{
    assign(m_scannedNoteCount, count, &AppState::scannedNoteCountChanged);
}

void AppState::setParserSettings(ParserSettings settings)
{
    assign(m_parserSettings, std::move(settings), &AppState::parserSettingsChanged);
}

bool AppState::setWaitingSettings(WaitingSettings settings)
{
    if (!settings.save(m_deps.preferences))
        return false;
    // Copied before the assignment overwrites it. Names from a new folder are loaded before
    // buildLists runs, so the lists are made with them.
    const QString oldFolder = m_waitingSettings.peopleFolder;
    assign(m_waitingSettings, std::move(settings), &AppState::waitingSettingsChanged);
    if (m_waitingSettings.peopleFolder != oldFolder)
        refreshPeopleNames();
    m_listReader->buildLists();
    return true;
}

void AppState::setPeopleNames(std::optional<QSet<QString>> names)
{
    assign(m_peopleNames, std::move(names), &AppState::peopleNamesChanged);
}

bool AppState::setTheme(AppTheme theme)
{
    // Written even when the theme is already in use: with nothing stored the theme reads as blue,
    // and setting blue then stores it without a change signal.
    if (!m_deps.preferences.set(kTheme, rawValue(theme)))
        return false;
    assign(m_theme, theme, &AppState::themeChanged);
    return true;
}

void AppState::setNeedsObsidianConfigPermission(bool needs)
{
    assign(m_needsObsidianConfigPermission, needs, &AppState::needsObsidianConfigPermissionChanged);
}

void AppState::setVaultsNeedingPermission(QList<PermissionEntry> entries)
{
    assign(m_vaultsNeedingPermission, std::move(entries), &AppState::vaultsNeedingPermissionChanged, NeverEqual {});
}

void AppState::setShowPermissionSheet(bool show)
{
    assign(m_showPermissionSheet, show, &AppState::showPermissionSheetChanged);
}

void AppState::setVaultUnavailableReason(std::optional<QString> reason)
{
    assign(m_vaultUnavailableReason, std::move(reason), &AppState::vaultUnavailableReasonChanged, sameOptionalText);
}

void AppState::refreshPeopleNames()
{
    // Stays none, not an empty set, when no vault is selected or links are off; the folder is then
    // not read.
    std::optional<QSet<QString>> names;
    if (m_selectedVault && m_waitingSettings.linksEnabled)
        names = WaitingRule::loadPeopleNames(m_waitingSettings.peopleFolder, m_selectedVault->path);
    setPeopleNames(std::move(names));
}

// ---- The interfaces' way to the parts

void AppState::selectList(const QString& listId)
{
    m_navigation->selectList(listId);
}

void AppState::setSelection(std::optional<TaskRef> ref)
{
    m_navigation->setSelection(std::move(ref));
}

QList<TaskList> AppState::lists() const
{
    return m_listReader->lists();
}

void AppState::reparseFile(const QUrl& url)
{
    // There is also no indexer while a worker still reads the vault's cache; a request made then
    // is dropped, not kept for later.
    if (!m_selectedVault || !m_selectedVault->contains(url) || !m_indexer)
        return;
    m_indexer->reparse({ url });
}

void AppState::noteWritten(const QUrl& url, const WrittenNote& written)
{
    if (!m_selectedVault || !m_selectedVault->contains(url) || !m_indexer)
        return;
    m_indexer->setWrittenNote(written, url);
}

void AppState::donateIntent(IntentDonor::Intent intent, const QString& label)
{
    m_editor->donateIntent(intent, label);
}

// ---- Day and system changes

void AppState::checkDay()
{
    const QDate today = m_deps.clock.today();
    if (today == m_lastSeenDay)
        return;
    // Stored first, so the two timers together report a new day once. The test is for a
    // difference, so a clock set back a day counts too.
    m_lastSeenDay = today;
    m_listReader->dayDidChange();
}

void AppState::armMidnightTimer()
{
    const QDateTime now = m_deps.clock.now().toLocalTime();
    const QDateTime midnight(now.date().addDays(1), QTime(0, 0), now.timeZone());
    // A second past midnight, so the new day has begun when the timer fires; never sooner than a second.
    const qint64 ms = std::max<qint64>(now.msecsTo(midnight), 0) + 1000;
    // At 23:59:30 the wait is 30,000 + 1,000 = 31,000 ms. The cap is 86,401,000 ms: on a 25-hour
    // day, arming at 00:00 fires at 23:00:01 by the clock, checkDay finds the same day, and the
    // timer is armed again for the hour left.
    m_midnightTimer.start(int(std::min<qint64>(ms, qint64(24) * 3600 * 1000 + 1000)));
}

void AppState::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        m_listReader->clearDailyNoteCaches();
}

void AppState::waitUntilIdle()
{
    // The passes hand initialScanDidComplete to the main thread, so those signals may still be due
    // when this returns.
    m_reconcileQueue->waitUntilIdle();
    m_cacheSaver->waitUntilIdle();
}

} // namespace zembra
