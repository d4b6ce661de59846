#pragma once

#include "engine/TaskModel.h"
#include "engine/TaskParser.h"
#include "identity/IdentityFile.h"
#include "identity/IdentityText.h"
#include "identity/TaskIdentityStore.h"
#include "platform/Text.h"
#include "platform/fake/FakeClock.h"
#include "support/TempVault.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <utility>

namespace zembra::test {

// The tasks of a note as the app parses them.
inline QList<TaskItem> tasksOf(const QString& note, const QUrl& file, const ParserSettings& settings = {})
{
    return TaskParser::parse(note, file, settings);
}

// Messages of the identity store's log category, captured while the object lives.
class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker lock(&mutex());
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&mutex());
        instance() = nullptr;
    }
    QStringList messages() const
    {
        QMutexLocker lock(&mutex());
        return m_messages;
    }
    int count(const QString& fragment) const
    {
        int n = 0;
        for (const QString& message : messages())
            n += message.contains(fragment) ? 1 : 0;
        return n;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker lock(&mutex());
        if (instance() && context.category && QByteArray(context.category) == "zembra.TaskIdentityStore")
            instance()->m_messages.append(message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    QtMessageHandler m_previous = nullptr;
    QStringList m_messages;
};

// Collects delayed saves so a test decides when they run.
class ManualScheduler {
public:
    TaskIdentityStore::Scheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            QMutexLocker lock(&m_mutex);
            m_pending.append({ delay, std::move(work) });
            m_delays.append(delay);
        };
    }
    int pendingCount() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_pending.size());
    }
    QList<std::chrono::milliseconds> delays() const
    {
        QMutexLocker lock(&m_mutex);
        return m_delays;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_pending.clear();
    }
    // Runs the saves pending now (not those they arm).
    void runPending()
    {
        QList<std::pair<std::chrono::milliseconds, std::function<void()>>> due;
        {
            QMutexLocker lock(&m_mutex);
            due.swap(m_pending);
        }
        for (auto& item : due)
            item.second();
    }

private:
    mutable QMutex m_mutex;
    QList<std::pair<std::chrono::milliseconds, std::function<void()>>> m_pending;
    QList<std::chrono::milliseconds> m_delays;
};

// A vault folder, an identity folder, a fake clock and a store whose saves run when the test says so.
class StoreFixture {
public:
    explicit StoreFixture(QString launchID = QStringLiteral("LAUNCH-1"))
    {
        store = makeStore(std::move(launchID));
        store->activate(vaultID, vault.url(QString()));
    }

    std::unique_ptr<TaskIdentityStore> makeStore(QString launchID)
    {
        TaskIdentityStore::Options options;
        options.identityDir = identityDir.path();
        options.scheduler = scheduler.scheduler();
        return std::make_unique<TaskIdentityStore>(clock, std::move(launchID), options);
    }

    // A new process: the current store saves and goes away, a new one with another launch id takes over.
    void relaunch(QString launchID)
    {
        store->flush();
        scheduler.clear();
        store.reset();
        store = makeStore(std::move(launchID));
        store->activate(vaultID, vault.url(QString()));
    }

    // Writes the note and reconciles it alone; returns line -> id.
    QMap<int, QString> reconcile(const QString& relative, const QString& note)
    {
        vault.writeText(relative, note);
        return store->reconcileFile(vault.url(relative), outcomeOf(note, vault.url(relative)));
    }

    // The parse result of a note, as task items or, with `feedBlocks`, as the block the app hands over.
    ParseOutcome outcomeOf(const QString& note, const QUrl& file) const
    {
        if (feedBlocks)
            return ParseOutcome::parsed(TaskParser::parseBlock(note, file));
        return ParseOutcome::parsed(tasksOf(note, file));
    }

    QString identityFile() const { return identityDir.path() + QLatin1Char('/') + IdentityFile::fileName(vaultID); }

    QJsonObject identityJson() const
    {
        QFile file(identityFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    TempVault vault;
    QTemporaryDir identityDir;
    FakeClock clock;
    ManualScheduler scheduler;
    QString vaultID = QStringLiteral("0123abcd4567ef89");
    bool feedBlocks = false;
    std::unique_ptr<TaskIdentityStore> store;
};

} // namespace zembra::test
