#pragma once

#include "platform/AppBus.h"
#include "system/IntentOutcome.h"
#include "system/TaskEntityQuery.h"

#include <QHash>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <mutex>

namespace zembra {

class IntentContext;
class TaskIdentityStore;

// The scriptable actions and the task and list queries as the object /com/quarnel/Zembra/Intents on the session
// bus (interface com.quarnel.Zembra.Intents1). Answers only callers of the user it runs as. Each call is checked
// against the interface's signatures on the main thread and then runs on a worker of its own, since the actions
// block on the vault and hop to the main thread; its reply is sent from there.
class IntentBusService {
public:
    explicit IntentBusService(uint ownUid);
    // Waits for the calls still running (the main thread keeps answering their hops meanwhile).
    ~IntentBusService();
    IntentBusService(const IntentBusService&) = delete;
    IntentBusService& operator=(const IntentBusService&) = delete;

    // The app the calls run on. Until then every call is told to try again. `hasWindow`: OpenTask may select and
    // raise.
    void attach(IntentContext& context, TaskIdentityStore& identities, bool hasWindow);

    // Lets go of the app: waits for the calls still running; later calls are told the app is not there.
    void detach();

    BusObject object();

    // Runs one call on the calling thread (never the main thread), after the checks object() makes.
    BusReply answer(const BusCall& call);
    // The calls answered so far, refusals included.
    int answeredCalls() const { return m_answered.load(); }

    // The comparators, mode and sorts of QueryTasks from their bus values (a(sv), s, a(sb)); the sentence of an
    // InvalidArgs error for a case, value, mode or date that does not parse.
    static Expected<QList<TaskQueryComparator>, QString> comparatorsOf(const QVariant& value);
    static Expected<TaskEntityQuery::ComparatorMode, QString> modeOf(const QString& mode);
    static Expected<QList<TaskQuerySort>, QString> sortsOf(const QVariant& value);

private:
    // The refusal or argument error a call gets before it runs; none when it may run.
    std::optional<BusReply> precheck(const BusCall& call) const;

    // The prompt a caller's connection was last asked about a task, for PendingConfirmation.
    void rememberConfirmation(const QString& sender, const QString& id, const IntentOutcome& outcome);
    std::optional<IntentOutcome> pendingConfirmation(const QString& sender, const QString& id) const;

    uint m_ownUid;
    mutable std::mutex m_pendingLock;
    // By caller and task id; the oldest goes first when it is full.
    QHash<QString, IntentOutcome> m_pending;
    QStringList m_pendingOrder;
    std::mutex m_attachLock;
    IntentContext* m_context = nullptr;
    TaskIdentityStore* m_identities = nullptr;
    bool m_hasWindow = false;
    std::atomic<int> m_answered { 0 };
    QThreadPool m_workers;
};

} // namespace zembra
