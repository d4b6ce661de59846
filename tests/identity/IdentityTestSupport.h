#pragma once

#include "engine/TaskModel.h"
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

// Checkbox tasks of a note, nested by indentation, with rawText taken as the note parser takes it. Enough for
// the identity tests, which care about line indexes and raw texts only.
inline QList<TaskItem> checkboxTasks(const QString& note, const QUrl& file)
{
    struct Node {
        TaskItem item;
        int indent = 0;
        QList<int> children;
    };
    QList<Node> nodes;
    QList<int> roots;
    QList<int> stack;
    const QStringList lines = text::splitLinesCopy(note);
    for (int index = 0; index < lines.size(); ++index) {
        const QString& line = lines[index];
        if (text::isBlank(line)) {
            stack.clear();
            continue;
        }
        const int indent = int(text::leadingSpacesAndTabs(line));
        while (!stack.isEmpty() && nodes[stack.last()].indent >= indent)
            stack.removeLast();
        const QString rest = line.mid(indent);
        if (rest.size() < 6 || !rest.startsWith(QLatin1String("- [")) || rest[4] != u']')
            continue;
        Node node;
        node.indent = indent;
        node.item.sourceFile = file;
        node.item.lineIndex = index;
        node.item.indentLevel = indent;
        node.item.status = TaskStatus::fromMarker(rest.mid(3, 1));
        node.item.rawText = text::trimmedSpaces(QStringView(rest).sliced(5)).toString();
        node.item.text = node.item.rawText;
        nodes.append(node);
        const int position = int(nodes.size() - 1);
        if (stack.isEmpty())
            roots.append(position);
        else
            nodes[stack.last()].children.append(position);
        stack.append(position);
    }
    const std::function<TaskItem(int)> make = [&](int position) {
        TaskItem item = nodes[position].item;
        for (int child : nodes[position].children)
            item.subtasks.append(make(child));
        return item;
    };
    QList<TaskItem> result;
    for (int root : roots)
        result.append(make(root));
    return result;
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
        return store->reconcileFile(vault.url(relative), ParseOutcome::parsed(checkboxTasks(note, vault.url(relative))));
    }

    QString identityFile() const { return identityDir.path() + QLatin1Char('/') + TaskIdentityStore::identityFileName(vaultID); }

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
    std::unique_ptr<TaskIdentityStore> store;
};

} // namespace zembra::test
