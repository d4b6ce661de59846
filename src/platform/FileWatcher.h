#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QFlags>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace zembra {

// Follows every change under one folder with inotify: each directory is watched, new ones as they appear. The
// folders below the root are walked on a worker thread when watching starts; what the system reports meanwhile is
// held and handled once the walk is in, and every file or folder the walk finds changed since it began is reported
// as created, so nothing written during the walk goes unseen.
// Changes are gathered per path and delivered in batches: the first change after a quiet spell goes out at
// once, later ones wait until `latency` has passed since the last batch. Lives on the thread that created it.
class FileWatcher : public QObject {
    Q_OBJECT
public:
    enum class Change : quint32 {
        Created = 0x1, // a file or folder appeared (also: found by the scan of a folder that appeared)
        Modified = 0x2, // a file was written and closed
        Removed = 0x4,
        Moved = 0x8, // with Removed at the old path and Created at the new one
        Directory = 0x10, // the path is a folder
        RescanSubtree = 0x20, // per-path events under this folder may be missing: scan it again
        Overflow = 0x40, // the kernel dropped events (comes with RescanSubtree on the root)
        RootRemoved = 0x100, // the watched folder itself is gone
        RootMoved = 0x200, // the watched folder itself was renamed or moved
        RootUnmounted = 0x400, // the file system holding it was unmounted
    };
    Q_DECLARE_FLAGS(Changes, Change)

    struct Event {
        QString path;
        Changes changes;
        bool operator==(const Event&) const = default;
    };

    static constexpr int kDefaultLatencyMs = 500;
    static constexpr int kDefaultRescanIntervalMs = 30'000;

    explicit FileWatcher(const QString& root, const Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~FileWatcher() override;

    void setLatency(int milliseconds) { m_latencyMs = milliseconds; }
    int latency() const { return m_latencyMs; }
    // Period of the rescans that stand in for watches the system could not give.
    void setRescanInterval(int milliseconds);
    // Folders for which this returns true (given the folder's name) are neither watched nor scanned.
    void setSkipDirectory(std::function<bool(const QString& name)> skip) { m_skip = std::move(skip); }
    // Acts as if the system refused every watch beyond this many with `error` (tests of the watch-limit
    // fallback).
    void setWatchLimitForTesting(int watches, int error = ENOSPC)
    {
        m_watchLimit = watches;
        m_watchLimitError = error;
    }

    // Starts watching: the root's own watch at once, the folders below it on a worker (treeWatched() when every
    // one has its watch or went to the rescans). False when the folder cannot be watched at all.
    bool start();
    void stop();
    bool isWatching() const { return m_fd >= 0; }
    // True while some folders have no watch (the system's watch limit) and periodic rescans stand in.
    bool isDegraded() const { return !m_unwatched.isEmpty(); }
    // True from start() until the walk of the folders below the root is in.
    bool isWalking() const { return m_walk != nullptr; }
    QString root() const { return m_root; }
    // Paths gathered and not yet delivered.
    QStringList pendingPaths() const;

Q_SIGNALS:
    void changed(const QList<zembra::FileWatcher::Event>& batch);
    // The walk that start() began is in: every folder has its watch, or waits for rescans.
    void treeWatched();

private:
    struct PendingMove {
        QString path;
        bool isDirectory;
    };
    struct RawEvent {
        int wd;
        quint32 mask;
        quint32 cookie;
        QString name;
    };
    struct Walk;
    struct WalkResult;

    void readEvents();
    void handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name);
    void finishUnpairedMoves();
    bool addWatch(const QString& dir);
    void addTree(const QString& dir, bool reportContents);
    void startWalk();
    void finishWalk(const std::shared_ptr<WalkResult>& result);
    void cancelWalk();
    // Records a watch the kernel gave for `dir`.
    void noteWatch(const QString& dir, int wd);
    void forgetTree(const QString& dir, bool removeWatches);
    void renameTree(const QString& from, const QString& to);
    void enterDegradedMode(const QString& dir);
    void rescanUnwatched();
    void queue(const QString& path, Changes changes);
    void scheduleDelivery();
    void deliver();
    void rootLost(Change why);

    QString m_root;
    const Clock& m_clock;
    int m_latencyMs = kDefaultLatencyMs;
    int m_rescanIntervalMs = kDefaultRescanIntervalMs;
    int m_watchLimit = -1;
    int m_watchLimitError = ENOSPC;
    std::function<bool(const QString&)> m_skip;

    int m_fd = -1;
    int m_rootWd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<int, QString> m_pathOfWatch;
    QHash<QString, int> m_watchOfPath;
    QSet<QString> m_unwatched;
    QHash<quint32, PendingMove> m_pendingMoves;
    QList<quint32> m_pendingMoveOrder;

    QList<Event> m_pending;
    QHash<QString, qsizetype> m_pendingIndex;
    QDateTime m_lastDelivery;
    QTimer m_deliveryTimer;
    QTimer m_rescanTimer;
    bool m_loggedLimit = false;
    // The walk below the root while it runs, and the events read meanwhile (one list per read).
    std::unique_ptr<Walk> m_walk;
    QList<QList<RawEvent>> m_heldEvents;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileWatcher::Changes)

} // namespace zembra

Q_DECLARE_METATYPE(zembra::FileWatcher::Event)
