#pragma once

#include "platform/Expected.h"
#include "platform/SerialQueue.h"
#include "system/TaskIntentError.h"

#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zembra {

class Clock;
class IntentAppServices;
class SandboxAccessManager;

// The vault an action works in, taken once at its start after its folder was proven readable.
struct VaultContext {
    QString vaultId;
    QString vaultName; // for messages
    QUrl vaultPath; // file URL of the vault folder
    friend bool operator==(const VaultContext&, const VaultContext&) = default;
};

// What every scriptable action shares: the app it reads, the wait for the selected vault's first reconciled scan,
// the serial queue all actions' file work runs on, the proof that the selected vault can be reached, and where a
// new task goes when no list was chosen. The composition root makes one and keeps it for the life of the app.
//
// Actions run on threads of their own, never on the main thread: they read the app in one blocking hop to the main
// thread and do their file work synchronously on `sandboxQueue()`. The main thread never waits on that queue, and
// work on that queue never waits on the main thread.
class IntentContext {
public:
    enum class ScanReadiness { Ready, TimedOut };

    static constexpr std::chrono::milliseconds kScanWaitLimit { 10000 };
    static constexpr std::chrono::milliseconds kScanPollInterval { 100 };
    static constexpr QStringView kSandboxQueueName = u"com.quarnel.zembra.intents.sandbox";

    // `clock` decides the readiness wait's deadline.
    IntentContext(IntentAppServices& app, SandboxAccessManager& sandbox, const Clock& clock);
    ~IntentContext();
    IntentContext(const IntentContext&) = delete;
    IntentContext& operator=(const IntentContext&) = delete;

    IntentAppServices& app() { return m_app; }
    SandboxAccessManager& sandbox() { return m_sandbox; }
    const Clock& clock() const { return m_clock; }
    SerialQueue& sandboxQueue() { return *m_sandboxQueue; }

    // Makes sure the one observer of the app's reconciliation passes exists; cheap when it does.
    void installScanObserver();
    // Waits until the selected vault's scan has been reconciled: at once when it has, else checking every
    // kScanPollInterval (and at every pass) until `deadline` on the clock, then once more. Never fails; the
    // answer only tells whether an empty result may be because the index is not built yet.
    ScanReadiness waitForInitialScan();
    ScanReadiness waitForInitialScan(const QDateTime& deadline);

    // The selected vault, once its folder was listed under its access: noVaultSelected or vaultAccessUnavailable.
    Expected<VaultContext, TaskIntentError> resolveVaultContext();
    // Today's daily note of the context's vault, created when missing; the file exists when this answers a URL.
    Expected<QUrl, TaskIntentError> captureTarget(const VaultContext& context);

    // Tests: how many times the observer was registered (once for the life of the context).
    int scanObserverInstalls() const;

private:
    IntentAppServices& m_app;
    SandboxAccessManager& m_sandbox;
    const Clock& m_clock;

    // Guards the observer and the pass counter; held only for one read or write of them.
    mutable std::mutex m_scanLock;
    std::condition_variable m_scanWake;
    QMetaObject::Connection m_scanObserver;
    bool m_observerInstalled = false;
    int m_observerInstalls = 0;
    quint64 m_passesSeen = 0;

    std::unique_ptr<SerialQueue> m_sandboxQueue;
};

} // namespace zembra
