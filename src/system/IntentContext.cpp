#include "system/IntentContext.h"

#include "index/DailyNoteResolver.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "state/IntentAppServices.h"
#include "system/MainThread.h"
#include "vaults/SandboxAccessManager.h"
#include "vaults/VaultManager.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace zembra {

namespace {

// Opens the folder and reads one entry: proof that it can be listed, without reading any file. The reason
// when it cannot.
std::optional<QString> listFolder(const QUrl& folder)
{
    const QByteArray path = QFile::encodeName(folder.toLocalFile());
    DIR* dir = ::opendir(path.constData());
    if (!dir) {
        const int error = errno;
        return QStringLiteral("The folder \u201C") + QFileInfo(folder.toLocalFile()).fileName()
            + QStringLiteral("\u201D could not be listed: ") + QString::fromLocal8Bit(std::strerror(error));
    }
    errno = 0;
    const bool failed = ::readdir(dir) == nullptr && errno != 0;
    const int error = errno;
    ::closedir(dir);
    if (failed)
        return QStringLiteral("The folder \u201C") + QFileInfo(folder.toLocalFile()).fileName()
            + QStringLiteral("\u201D could not be listed: ") + QString::fromLocal8Bit(std::strerror(error));
    return std::nullopt;
}

} // namespace

IntentContext::IntentContext(IntentAppServices& app, SandboxAccessManager& sandbox, const Clock& clock)
    : m_app(app)
    , m_sandbox(sandbox)
    , m_clock(clock)
    , m_sandboxQueue(std::make_unique<SerialQueue>(kSandboxQueueName.toString()))
{
}

IntentContext::~IntentContext()
{
    // The queue first: nothing of an action runs once the rest goes.
    m_sandboxQueue.reset();
    QObject::disconnect(m_scanObserver);
}

void IntentContext::installScanObserver()
{
    {
        std::lock_guard lock(m_scanLock);
        if (m_observerInstalled)
            return;
        // Claimed under the lock, so callers arriving together register one observer between them.
        m_observerInstalled = true;
        ++m_observerInstalls;
    }
    QMetaObject::Connection connection = m_app.observeScanComplete([this] {
        {
            std::lock_guard lock(m_scanLock);
            ++m_passesSeen;
        }
        m_scanWake.notify_all();
    });
    std::lock_guard lock(m_scanLock);
    m_scanObserver = connection;
}

int IntentContext::scanObserverInstalls() const
{
    std::lock_guard lock(m_scanLock);
    return m_observerInstalls;
}

IntentContext::ScanReadiness IntentContext::waitForInitialScan()
{
    return waitForInitialScan(m_clock.now().addMSecs(kScanWaitLimit.count()));
}

IntentContext::ScanReadiness IntentContext::waitForInitialScan(const QDateTime& deadline)
{
    installScanObserver();
    if (m_app.isScanReady())
        return ScanReadiness::Ready;
    while (m_clock.now() < deadline) {
        std::unique_lock lock(m_scanLock);
        const quint64 seen = m_passesSeen;
        // Looked at after the pass count was taken, so a pass that ends now wakes the wait below at once.
        if (m_app.isScanReady())
            return ScanReadiness::Ready;
        m_scanWake.wait_for(lock, kScanPollInterval, [&] { return m_passesSeen != seen; });
    }
    return m_app.isScanReady() ? ScanReadiness::Ready : ScanReadiness::TimedOut;
}

Expected<VaultContext, TaskIntentError> IntentContext::resolveVaultContext()
{
    struct Selected {
        std::optional<Vault> vault;
        QSet<QString> broken;
    };
    const Selected selected = callOnMain([this] {
        return Selected { m_app.selectedVault(), m_sandbox.vaultsWithBrokenBookmarks() };
    });
    if (!selected.vault)
        return unexpected(TaskIntentError::noVaultSelected());
    const VaultContext context { selected.vault->id, selected.vault->name, selected.vault->path };

    Expected<VaultContext, TaskIntentError> result
        = unexpected(TaskIntentError::vaultAccessUnavailable(context.vaultName));
    m_sandboxQueue->sync([&] {
        // A stored grant must not be marked broken; a vault without one must be readable as it is.
        const bool usable = m_sandbox.hasVaultBookmark(context.vaultId)
            ? !selected.broken.contains(context.vaultId)
            : isReadableFolder(context.vaultPath.toLocalFile());
        if (!usable)
            return;
        const auto probe = m_sandbox.withVaultAccess(context.vaultId, context.vaultPath, listFolder);
        const std::optional<QString> failure = probe ? *probe : std::optional<QString>(probe.error().message());
        if (failure) {
            qCCritical(lcIntents).noquote() << "Vault access probe failed:" << *failure;
            return;
        }
        result = context;
    });
    return result;
}

Expected<QUrl, TaskIntentError> IntentContext::captureTarget(const VaultContext& context)
{
    return callOnMain([&]() -> Expected<QUrl, TaskIntentError> {
        const std::optional<Vault> vault = m_app.selectedVault();
        if (!vault || vault->id != context.vaultId)
            return unexpected(TaskIntentError::captureTargetUnavailable(
                QStringLiteral("the selected vault changed while the shortcut was running")));
        const QDateTime moment = m_clock.now();
        const std::optional<QUrl> note = DailyNoteResolver::ensureNote(*vault, m_app.preferences(), moment);
        if (!note || !QFileInfo::exists(note->toLocalFile())) {
            // Without a note (one that would lie outside the vault) its name is still the one the day would have.
            const QUrl named = note.value_or(
                DailyNoteResolver::noteURL(*vault, DailyNoteResolver::source(*vault, m_app.preferences()), moment));
            return unexpected(TaskIntentError::captureTargetUnavailable(
                QStringLiteral("the capture target (") + named.fileName() + QStringLiteral(") could not be created")));
        }
        return *note;
    });
}

} // namespace zembra
