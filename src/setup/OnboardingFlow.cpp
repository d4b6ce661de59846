/*
 * Runs a step-by-step setup, from Welcome through Location, Found and FirstTask to AllSet, with no
 * widgets of its own: methods check the current step, act on AppState and announce the result
 * through stepChanged and changed. Choosing a folder, taking an Obsidian vault and creating a
 * starter folder all end in proceed(), which stores the vault in m_found and enters Found.
 * AppState's scan signals then drive refreshCounts(), which fills in the task counts and the scan
 * time for that vault.
 */
#include "setup/OnboardingFlow.h"

#include "index/StarterFolder.h"
#include "platform/Clock.h"
#include "platform/FileUrl.h"
#include "platform/Preferences.h"
#include "state/AppState.h"
#include "vaults/SandboxAccessManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace zembra {

using namespace onboarding;

namespace {

// Brings two spellings of one folder to the same form for comparing. canonicalFilePath() resolves
// symlinks but is empty for a path that does not exist; then the given path is only cleaned, so
// "/a/./b/" becomes "/a/b".
QString standardPath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? path : canonical);
}

} // namespace

OnboardingFlow::OnboardingFlow(Services services, std::function<void()> onFinish, QObject* parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_onFinish(std::move(onFinish))
{
    connect(&m_s.state, &AppState::scannedNoteCountChanged, this, &OnboardingFlow::refreshCounts);
    connect(&m_s.state, &AppState::tasksByFileChanged, this, &OnboardingFlow::refreshCounts);
}

std::optional<int> OnboardingFlow::scannedNoteCount() const
{
    return m_s.state.scannedNoteCount();
}

void OnboardingFlow::start()
{
    m_s.state.setShowPermissionSheet(false);
    refreshCounts();
}

void OnboardingFlow::setStep(Step step)
{
    // Setting the current step again emits nothing, so callers that changed other state must emit
    // changed() themselves.
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged(step);
    Q_EMIT changed();
}

void OnboardingFlow::getStarted()
{
    if (m_step == Step::Welcome)
        setStep(Step::Location);
}

void OnboardingFlow::backToWelcome()
{
    if (m_step == Step::Location)
        setStep(Step::Welcome);
}

void OnboardingFlow::showError(const QString& message, const QString& detail)
{
    m_s.dialogs.showAlert({ message, detail, Alert::Style::Warning });
}

void OnboardingFlow::chooseFolder()
{
    FolderPanel panel;
    panel.title = QStringLiteral("Choose a Folder");
    panel.message = QStringLiteral("Choose your Obsidian vault or any folder of Markdown files.");
    panel.prompt = QStringLiteral("Open");
    const std::optional<QString> folder = m_s.dialogs.chooseFolder(panel);
    if (!folder || folder->isEmpty())
        return;
    useFolder(*folder, std::nullopt, false);
}

// Both grants in allowObsidianAccess() come through here, so the vault list and the list of vaults
// needing permission are read again before that method goes on to use them.
void OnboardingFlow::reloadAfterGrant()
{
    m_s.state.loadVaults();
    m_s.state.refreshVaultsNeedingPermission();
    m_s.state.closePermissionSheetIfResolved();
}

void OnboardingFlow::allowObsidianAccess()
{
    AppState& state = m_s.state;
    if (state.needsObsidianConfigPermission()) {
        if (state.vaultManager().requestObsidianConfigAccess()) {
            state.setNeedsObsidianConfigPermission(false);
            reloadAfterGrant();
        }
        // The flag is read again instead of trusting the request's result: a refusal leaves it
        // set, and the reload may have changed it.
        if (state.needsObsidianConfigPermission())
            return;
    }
    QList<Vault> registry;
    for (const Vault& vault : state.vaults()) {
        if (vault.isObsidian && !vault.isManual)
            registry.append(vault);
    }
    // Vaults still waiting for permission count too: 2 waiting and 3 readable give 5. The count is
    // announced before a vault is chosen, so it shows even when the flow stays on this step.
    m_obsidianVaultCount = int(state.vaultsNeedingPermission().size() + registry.size());
    Q_EMIT changed();

    const std::optional<QString> openId = VaultManager::readOpenVaultID(SandboxAccessManager::registryFilePath());
    const ObsidianChoice choice = chooseObsidianVault(registry, state.vaultsNeedingPermission(), openId);
    if (choice.proceedWith) {
        // False for addedManually keeps backFromFound() from removing a vault that was already
        // registered.
        proceed(*choice.proceedWith, false, std::nullopt, false, m_s.clock.now());
        return;
    }
    if (!choice.regrant)
        return;
    const PermissionEntry entry = *choice.regrant;
    if (state.vaultManager().regrantVaultAccess(entry.id, entry.path, entry.name))
        reloadAfterGrant();
    // Runs whether or not the grant succeeded; if the vault is still not listed, the step does not
    // change.
    for (const Vault& vault : state.vaults()) {
        if (vault.id == entry.id) {
            proceed(vault.id, false, std::nullopt, false, m_s.clock.now());
            return;
        }
    }
}

NewFolderPanel OnboardingFlow::newFolderPanel() const
{
    NewFolderPanel panel;
    panel.title = QStringLiteral("Create a Tasks Folder");
    panel.prompt = QStringLiteral("Create");
    panel.nameLabel = QStringLiteral("Save As:");
    panel.proposedName = QStringLiteral("Tasks");
    panel.startFolder = QDir::cleanPath(m_s.homePath + QStringLiteral("/Documents"));
    panel.checkboxTitle = QStringLiteral("Add an Inbox with a few example tasks");
    panel.checkboxCaption = QStringLiteral("One file, Inbox.md. Delete it whenever you like.");
    panel.checkboxOn = true;
    return panel;
}

void OnboardingFlow::startFresh()
{
    const std::optional<NewFolderChoice> choice = m_s.dialogs.chooseNewFolder(newFolderPanel());
    if (!choice || choice->path.isEmpty())
        return;
    const Expected<bool, StarterFolderError> created
        = StarterFolder::createStarterFolder(choice->path, choice->checkboxOn, m_s.clock);
    // Tests only whether the call worked. The bool inside tells whether the Inbox was written, so
    // a success holding false is no error.
    if (!created) {
        showError(StarterFolderError::title(), created.error().description);
        return;
    }
    useFolder(choice->path, choice->path, *created);
}

void OnboardingFlow::useFolder(const QString& folder, const std::optional<QString>& createdFolder, bool wroteInbox)
{
    AppState& state = m_s.state;
    // Taken before the vault is added, so the scan time shown later includes the adding.
    const QDateTime started = m_s.clock.now();
    // The ids from before the attempt are what tells a new vault from an old one. With A known and
    // B added, a failure removes only B; choosing A again leaves addedManually false, so going
    // back keeps A.
    QSet<QString> known;
    for (const Vault& vault : state.vaults())
        known.insert(vault.id);

    const QUrl url = fileUrl(QDir::cleanPath(folder));
    if (const std::optional<QString> failure = state.addManualVault(url)) {
        showError(QStringLiteral("The folder couldn’t be added"), *failure);
        return;
    }
    const std::optional<Vault> selected = state.selectedVault();
    // Adding without an error is not enough: the selected vault must also be this folder, compared
    // with symlinks resolved.
    if (!selected || standardPath(selected->path.toLocalFile()) != standardPath(folder)) {
        // Leave things as they were: a vault this attempt added is forgotten again.
        const QList<Vault> vaults = state.vaults();
        for (const Vault& vault : vaults) {
            if (vault.isManual && !known.contains(vault.id))
                state.removeManualVault(vault.id);
        }
        showError(QStringLiteral("The folder couldn’t be added"),
            QStringLiteral("“%1” was not opened as your tasks folder. Try choosing it again.")
                .arg(QFileInfo(QDir::cleanPath(folder)).fileName()));
        return;
    }
    const bool addedManually = selected->isManual && !known.contains(selected->id);
    proceed(selected->id, addedManually, createdFolder, wroteInbox, started);
}

void OnboardingFlow::proceed(const QString& vaultId, bool addedManually, const std::optional<QString>& createdFolder,
    bool wroteInbox, const QDateTime& started)
{
    AppState& state = m_s.state;
    std::optional<Vault> vault;
    for (const Vault& candidate : state.vaults()) {
        if (candidate.id == vaultId) {
            vault = candidate;
            break;
        }
    }
    if (!vault)
        return;
    // useFolder() arrives with the vault already selected, so it is not selected a second time.
    if (!state.selectedVault() || state.selectedVault()->id != vault->id)
        state.selectVault(*vault);
    m_found = Found { vault->id, vault->name, vault->isObsidian, addedManually, createdFolder, wroteInbox, started };
    m_counts.reset();
    // Must be emptied for each attempt, because refreshCounts() sets the time only when there is
    // none.
    m_scanSeconds.reset();
    setStep(Step::Found);
    refreshCounts();
    // Needed when the step was already Found and refreshCounts() returned early, as neither emits
    // then.
    Q_EMIT changed();
}

void OnboardingFlow::refreshCounts()
{
    if (m_step != Step::Found && m_step != Step::AllSet)
        return;
    if (!m_found)
        return;
    AppState& state = m_s.state;
    // Counts of another selected vault must not be shown for the one in m_found.
    if (!state.selectedVault() || state.selectedVault()->id != m_found->vaultId)
        return;
    // Only a missing count stops here; a count of 0 passes, so an empty folder still gets its
    // numbers.
    if (!state.scannedNoteCount())
        return;
    const auto [open, due]
        = StarterFolder::countOpenTasks(state.tasksByFile(), state.listReader().todayDailyNoteURL(), m_s.clock.today());
    m_counts = Counts { open, due };
    // Set once, at the first count: 1250 ms after the start gives 1.25. Later changes update the
    // counts but not the time.
    if (!m_scanSeconds && m_step == Step::Found)
        m_scanSeconds = double(m_found->started.msecsTo(m_s.clock.now())) / 1000.0;
    Q_EMIT changed();
}

void OnboardingFlow::backFromFound()
{
    if (m_step != Step::Found)
        return;
    // Comes before the reset, which drops the id needed here. The old counts stay until proceed()
    // clears them.
    if (m_found && m_found->addedManually)
        m_s.state.removeManualVault(m_found->vaultId);
    m_found.reset();
    setStep(Step::Location);
    Q_EMIT changed();
}

void OnboardingFlow::continueFromFound()
{
    if (m_step == Step::Found)
        setStep(Step::FirstTask);
}

void OnboardingFlow::setFirstTask(const QString& text)
{
    if (m_firstTask == text)
        return;
    m_firstTask = text;
    Q_EMIT changed();
}

void OnboardingFlow::addFirstTask()
{
    if (m_step != Step::FirstTask || !canAddFirstTask())
        return;
    const QString text = StarterFolder::prepareFirstTaskText(trimBlanks(m_firstTask), m_s.clock);
    m_firstTaskError.reset();
    // Set before the call, since the callback may run inside it and its reset would otherwise be
    // overwritten.
    m_writing = true;
    Q_EMIT changed();
    // The step moves on only once the line is in the note; a failed write keeps the text and says why.
    QPointer<OnboardingFlow> self(this);
    // The callback may outlive the flow; the QPointer is null by then and the result is dropped.
    const bool handed = m_s.state.editor().quickAddFromPopover(text, [self](const std::optional<QString>& failure) {
        if (!self)
            return;
        self->m_writing = false;
        if (failure) {
            self->m_firstTaskError = *failure;
            Q_EMIT self->changed();
            return;
        }
        self->setStep(Step::AllSet);
        // Task changes that arrived during FirstTask were ignored by refreshCounts(), so the
        // numbers catch up here.
        self->refreshCounts();
        Q_EMIT self->changed();
    });
    if (!handed) {
        // Without this reset skipFirstTask() would keep refusing and the flow could not leave the
        // step.
        m_writing = false;
        m_firstTaskError = QStringLiteral("The task could not be saved: there is no note to write it to.");
        Q_EMIT changed();
    }
}

void OnboardingFlow::skipFirstTask()
{
    if (m_step != Step::FirstTask || m_writing)
        return;
    setStep(Step::AllSet);
    refreshCounts();
}

void OnboardingFlow::finish()
{
    if (m_finished)
        return;
    // Set before the callback, so a finish() called from inside it does nothing and m_onFinish
    // runs at most once.
    m_finished = true;
    if (m_onFinish)
        m_onFinish();
}

void OnboardingFlow::pressReturn()
{
    switch (m_step) {
    case Step::Welcome:
        getStarted();
        break;
    case Step::Location:
        // Return on this step creates a new folder; it does not open the chooser for an existing
        // one.
        startFresh();
        break;
    case Step::Found:
        continueFromFound();
        break;
    case Step::FirstTask:
        addFirstTask();
        break;
    case Step::AllSet:
        finish();
        break;
    }
}

TextRuns OnboardingFlow::foundSubtitle() const
{
    if (!m_found)
        return {};
    // The namespace is spelled out because the member of the same name hides the free function.
    // The scan time may still be empty here.
    return onboarding::foundSubtitle(*m_found, m_scanSeconds, m_s.homePath);
}

QString OnboardingFlow::captureTarget() const
{
    return StarterFolder::captureTargetLabel(m_s.state, m_s.preferences, m_s.clock);
}

Preview OnboardingFlow::preview() const
{
    return firstTaskPreview(m_firstTask, captureTarget(), m_s.clock);
}

std::optional<TextRuns> OnboardingFlow::readyLine() const
{
    return onboarding::readyLine(m_found, m_counts);
}

std::optional<QString> OnboardingFlow::hotkeyLine() const
{
    if (!m_s.hotkey)
        return std::nullopt;
    // Asked anew on each call, so the line follows a shortcut that changes while the flow is open.
    return onboarding::hotkeyLine(m_s.hotkey());
}

} // namespace zembra
