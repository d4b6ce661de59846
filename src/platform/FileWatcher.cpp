#include "platform/FileWatcher.h"

#include "platform/Log.h"
#include "platform/VaultPath.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace zembra {

namespace {

constexpr quint32 kDirectoryMask = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// While changes wait for delivery, the clock is looked at no less often than this.
constexpr int kClockPollMs = 100;
// How far before the walk's start a modification time still counts as written during the walk: file times lag
// the clock by the kernel's timer tick.
constexpr qint64 kWalkSlackMs = 1000;

} // namespace

struct FileWatcher::Walk {
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
};

struct FileWatcher::WalkResult {
    QList<QPair<QString, int>> watched; // folder, watch
    QStringList unwatched; // folders left to the rescans for want of watches
    QList<Event> found; // what changed since the walk began
};

namespace {

// The worker's walk below one watched folder: each subfolder gets its watch before it is listed, so what is
// written into it afterwards is reported by the kernel, and what was written before shows by its time.
struct TreeWalk {
    int fd;
    int budget; // watches still allowed (tests of the limit), or -1
    int limitError;
    std::function<bool(const QString&)> skip;
    QDateTime since;
    const std::atomic<bool>& cancelled;

    template <typename Result> void below(const QString& dir, Result& out)
    {
        if (cancelled.load())
            return;
        const QFileInfoList entries
            = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            const QString path = dir + QLatin1Char('/') + entry.fileName();
            const bool recent = entry.lastModified() >= since;
            if (!entry.isDir() || entry.isSymLink()) {
                if (recent)
                    out.found.append({ path, FileWatcher::Change::Created });
                continue;
            }
            if (skip && skip(entry.fileName()))
                continue;
            if (recent)
                out.found.append({ path, FileWatcher::Change::Created | FileWatcher::Change::Directory });
            const bool refused = budget == 0;
            const int wd = refused ? -1 : ::inotify_add_watch(fd, QFile::encodeName(path).constData(), kDirectoryMask);
            if (wd < 0) {
                const int error = refused ? limitError : errno;
                if (error == ENOSPC || error == ENOMEM)
                    out.unwatched.append(path);
                continue;
            }
            if (budget > 0)
                --budget;
            out.watched.append({ path, wd });
            below(path, out);
        }
    }
};

} // namespace

FileWatcher::FileWatcher(const QString& root, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_root(QDir::cleanPath(QDir(root).absolutePath()))
    , m_clock(clock)
{
    m_deliveryTimer.setSingleShot(true);
    connect(&m_deliveryTimer, &QTimer::timeout, this, &FileWatcher::scheduleDelivery);
    connect(&m_rescanTimer, &QTimer::timeout, this, &FileWatcher::rescanUnwatched);
}

FileWatcher::~FileWatcher()
{
    stop();
}

void FileWatcher::setRescanInterval(int milliseconds)
{
    m_rescanIntervalMs = milliseconds;
    if (m_rescanTimer.isActive())
        m_rescanTimer.start(m_rescanIntervalMs);
}

bool FileWatcher::start()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcFileWatcher, "Cannot watch %s: %s", qUtf8Printable(log::priv(m_root)), std::strerror(errno));
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatcher::readEvents);
    if (addWatch(m_root)) {
        startWalk();
    } else if (m_unwatched.isEmpty()) {
        qCWarning(lcFileWatcher, "Cannot watch %s", qUtf8Printable(log::priv(m_root)));
        stop();
        return false;
    }
    return true;
}

void FileWatcher::startWalk()
{
    m_walk = std::make_unique<Walk>();
    const int budget = m_watchLimit >= 0 ? std::max(0, m_watchLimit - int(m_pathOfWatch.size())) : -1;
    TreeWalk walk { m_fd, budget, m_watchLimitError, m_skip, QDateTime::currentDateTime().addMSecs(-kWalkSlackMs),
        *m_walk->cancelled };
    m_walk->thread = std::thread([this, walk, root = m_root, cancelled = m_walk->cancelled]() mutable {
        auto result = std::make_shared<WalkResult>();
        walk.below(root, *result);
        if (cancelled->load())
            return;
        // stop() waits for this thread before the watcher can go, so the call finds it, or is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, result, cancelled] {
                if (m_walk && m_walk->cancelled == cancelled)
                    finishWalk(result);
            },
            Qt::QueuedConnection);
    });
}

void FileWatcher::finishWalk(const std::shared_ptr<WalkResult>& result)
{
    m_walk->thread.join();
    m_walk.reset();
    for (const auto& [dir, wd] : std::as_const(result->watched))
        noteWatch(dir, wd);
    for (const QString& dir : std::as_const(result->unwatched))
        enterDegradedMode(dir);
    for (const Event& event : std::as_const(result->found))
        queue(event.path, event.changes);
    // What the kernel reported during the walk, in order, now that every watch it names is known.
    const QList<QList<RawEvent>> held = std::exchange(m_heldEvents, {});
    for (const QList<RawEvent>& read : held) {
        for (const RawEvent& event : read) {
            if (m_fd < 0)
                break;
            handleEvent(event.wd, event.mask, event.cookie, event.name);
        }
        if (m_fd < 0)
            break;
        finishUnpairedMoves();
    }
    scheduleDelivery();
    Q_EMIT treeWatched();
}

void FileWatcher::cancelWalk()
{
    if (!m_walk)
        return;
    m_walk->cancelled->store(true);
    m_walk->thread.join();
    m_walk.reset();
    m_heldEvents.clear();
}

void FileWatcher::stop()
{
    // The walk adds watches through the descriptor: it ends before the descriptor closes.
    cancelWalk();
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd); // closing drops every watch
    m_fd = -1;
    m_rootWd = -1;
    m_pathOfWatch.clear();
    m_watchOfPath.clear();
    m_unwatched.clear();
    m_pendingMoves.clear();
    m_pendingMoveOrder.clear();
    m_rescanTimer.stop();
    m_deliveryTimer.stop();
    m_pending.clear();
    m_pendingIndex.clear();
}

QStringList FileWatcher::pendingPaths() const
{
    QStringList paths;
    for (const Event& event : m_pending)
        paths << event.path;
    return paths;
}

bool FileWatcher::addWatch(const QString& dir)
{
    if (m_watchOfPath.contains(dir))
        return true;
    const bool refused = m_watchLimit >= 0 && m_pathOfWatch.size() >= m_watchLimit;
    const int wd = refused ? -1 : ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), kDirectoryMask);
    if (wd < 0) {
        const int error = refused ? m_watchLimitError : errno;
        // ENOSPC: the user's watch limit; ENOMEM: the kernel could not allocate another watch. Either way no
        // more folders can be watched, so rescans take over.
        if (error == ENOSPC || error == ENOMEM)
            enterDegradedMode(dir);
        // Otherwise the folder vanished or cannot be read: nothing under it can be watched.
        return false;
    }
    noteWatch(dir, wd);
    return true;
}

void FileWatcher::noteWatch(const QString& dir, int wd)
{
    // The same folder reached under another name (after a rename the kernel keeps the watch): rename it.
    const QString previous = m_pathOfWatch.value(wd);
    if (!previous.isEmpty())
        m_watchOfPath.remove(previous);
    m_pathOfWatch.insert(wd, dir);
    m_watchOfPath.insert(dir, wd);
    m_unwatched.remove(dir);
    if (dir == m_root)
        m_rootWd = wd;
}

// Watches `dir` and every folder below it. The watch comes first, then the listing, so nothing written after
// the listing goes unseen; with `reportContents` what the listing finds is reported as created.
void FileWatcher::addTree(const QString& dir, bool reportContents)
{
    if (!addWatch(dir))
        return;
    const QFileInfoList entries
        = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString path = dir + QLatin1Char('/') + entry.fileName();
        const bool isDirectory = entry.isDir() && !entry.isSymLink();
        if (isDirectory) {
            if (m_skip && m_skip(entry.fileName()))
                continue;
            if (reportContents)
                queue(path, Change::Created | Change::Directory);
            addTree(path, reportContents);
        } else if (reportContents) {
            queue(path, Change::Created);
        }
    }
}

void FileWatcher::forgetTree(const QString& dir, bool removeWatches)
{
    for (auto it = m_watchOfPath.begin(); it != m_watchOfPath.end();) {
        if (it.key() == dir || VaultPath::isBelow(it.key(), dir)) {
            if (removeWatches)
                ::inotify_rm_watch(m_fd, it.value());
            m_pathOfWatch.remove(it.value());
            it = m_watchOfPath.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_unwatched.begin(); it != m_unwatched.end();) {
        if (*it == dir || VaultPath::isBelow(*it, dir))
            it = m_unwatched.erase(it);
        else
            ++it;
    }
}

void FileWatcher::renameTree(const QString& from, const QString& to)
{
    QHash<QString, int> renamed;
    for (auto it = m_watchOfPath.begin(); it != m_watchOfPath.end();) {
        if (it.key() == from || VaultPath::isBelow(it.key(), from)) {
            const QString path = to + it.key().mid(from.size());
            renamed.insert(path, it.value());
            m_pathOfWatch.insert(it.value(), path);
            it = m_watchOfPath.erase(it);
        } else {
            ++it;
        }
    }
    m_watchOfPath.insert(renamed);
    QSet<QString> unwatched;
    for (const QString& path : std::as_const(m_unwatched))
        unwatched.insert(path == from || VaultPath::isBelow(path, from) ? to + path.mid(from.size()) : path);
    m_unwatched = unwatched;
}

void FileWatcher::enterDegradedMode(const QString& dir)
{
    m_unwatched.insert(dir);
    if (!m_loggedLimit) {
        m_loggedLimit = true;
        qCWarning(lcFileWatcher, "Watch limit reached under %s: rescanning unwatched folders every %d s instead",
            qUtf8Printable(log::priv(m_root)), m_rescanIntervalMs / 1000);
    }
    if (!m_rescanTimer.isActive())
        m_rescanTimer.start(m_rescanIntervalMs);
}

void FileWatcher::rescanUnwatched()
{
    if (m_fd < 0)
        return;
    const QSet<QString> folders = m_unwatched;
    for (const QString& dir : folders) {
        m_unwatched.remove(dir);
        if (!QFileInfo(dir).isDir())
            continue;
        // Watches may have been freed meanwhile; whatever still finds none stays on the list.
        addTree(dir, false);
        queue(dir, Change::RescanSubtree | Change::Directory);
    }
    if (m_unwatched.isEmpty())
        m_rescanTimer.stop();
    scheduleDelivery();
}

void FileWatcher::readEvents()
{
    if (m_fd < 0)
        return;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        if (m_walk) {
            // Watches the walk added are not known here yet: the events wait for it.
            QList<RawEvent> read;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
                read.append(
                    { event->wd, event->mask, event->cookie, event->len ? QFile::decodeName(event->name) : QString() });
                offset += ssize_t(sizeof(struct inotify_event) + event->len);
            }
            m_heldEvents.append(std::move(read));
            continue;
        }
        for (ssize_t offset = 0; offset < length && m_fd >= 0;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + offset);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            handleEvent(event->wd, event->mask, event->cookie, name);
            offset += ssize_t(sizeof(struct inotify_event) + event->len);
        }
        if (m_fd < 0)
            return;
        // A move's two halves come in one read; a half without its partner left or entered the tree.
        finishUnpairedMoves();
    }
    scheduleDelivery();
}

void FileWatcher::handleEvent(int wd, quint32 mask, quint32 cookie, const QString& name)
{
    if (mask & IN_Q_OVERFLOW) {
        // Events were dropped: pick up folders that appeared meanwhile and have the whole tree scanned.
        addTree(m_root, false);
        queue(m_root, Change::RescanSubtree | Change::Overflow | Change::Directory);
        return;
    }
    if (wd == m_rootWd && (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) {
        rootLost(mask & IN_UNMOUNT ? Change::RootUnmounted
                                   : (mask & IN_MOVE_SELF ? Change::RootMoved : Change::RootRemoved));
        return;
    }
    if (mask & IN_IGNORED) {
        const QString path = m_pathOfWatch.take(wd);
        if (!path.isEmpty() && m_watchOfPath.value(path) == wd)
            m_watchOfPath.remove(path);
        return;
    }
    const QString dir = m_pathOfWatch.value(wd);
    if (dir.isEmpty() || name.isEmpty())
        return; // a watch already dropped, or an event about a watched folder itself (its parent reports it)
    const QString path = dir + QLatin1Char('/') + name;
    const bool isDirectory = mask & IN_ISDIR;
    const Changes kind = isDirectory ? Changes(Change::Directory) : Changes();
    if (isDirectory && m_skip && m_skip(name))
        return;

    if (mask & IN_CREATE) {
        queue(path, kind | Change::Created);
        if (isDirectory)
            addTree(path, true); // files may have been written before the watch existed
    }
    if (mask & IN_CLOSE_WRITE)
        queue(path, Change::Modified);
    if (mask & IN_DELETE) {
        queue(path, kind | Change::Removed);
        if (isDirectory)
            forgetTree(path, false);
    }
    if (mask & IN_MOVED_FROM) {
        m_pendingMoves.insert(cookie, { path, isDirectory });
        m_pendingMoveOrder << cookie;
    }
    if (mask & IN_MOVED_TO) {
        const auto from = m_pendingMoves.find(cookie);
        if (from != m_pendingMoves.end()) {
            const PendingMove move = *from;
            m_pendingMoves.erase(from);
            m_pendingMoveOrder.removeOne(cookie);
            if (isDirectory) {
                queue(move.path, kind | Change::Removed | Change::Moved | Change::RescanSubtree);
                queue(path, kind | Change::Created | Change::Moved | Change::RescanSubtree);
                renameTree(move.path, path);
                addTree(path, true);
            } else {
                queue(move.path, Change::Removed | Change::Moved);
                queue(path, Change::Created | Change::Moved);
            }
        } else if (isDirectory) {
            queue(path, kind | Change::Created | Change::Moved | Change::RescanSubtree);
            addTree(path, true);
        } else {
            queue(path, Change::Created | Change::Moved);
        }
    }
}

void FileWatcher::finishUnpairedMoves()
{
    for (const quint32 cookie : std::as_const(m_pendingMoveOrder)) {
        const PendingMove move = m_pendingMoves.value(cookie);
        if (move.isDirectory) {
            queue(move.path, Change::Directory | Change::Removed | Change::Moved | Change::RescanSubtree);
            forgetTree(move.path, true); // moved out: its watches would report from outside the tree
        } else {
            queue(move.path, Change::Removed | Change::Moved);
        }
    }
    m_pendingMoves.clear();
    m_pendingMoveOrder.clear();
}

void FileWatcher::rootLost(Change why)
{
    qCWarning(lcFileWatcher, "The watched folder %s is %s", qUtf8Printable(log::priv(m_root)),
        why == Change::RootRemoved ? "gone" : (why == Change::RootMoved ? "moved" : "unmounted"));
    queue(m_root, Changes(why) | Change::Directory);
    QList<Event> last = std::move(m_pending);
    stop();
    m_lastDelivery = m_clock.now();
    Q_EMIT changed(last);
}

void FileWatcher::queue(const QString& path, Changes changes)
{
    const auto found = m_pendingIndex.constFind(path);
    if (found != m_pendingIndex.constEnd()) {
        m_pending[*found].changes |= changes;
        return;
    }
    m_pendingIndex.insert(path, m_pending.size());
    m_pending.append({ path, changes });
}

void FileWatcher::scheduleDelivery()
{
    if (m_pending.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    const qint64 elapsed = m_lastDelivery.isValid() ? m_lastDelivery.msecsTo(now) : m_latencyMs;
    if (elapsed >= m_latencyMs) {
        deliver();
        return;
    }
    if (!m_deliveryTimer.isActive())
        m_deliveryTimer.start(int(std::clamp<qint64>(m_latencyMs - elapsed, 1, kClockPollMs)));
}

void FileWatcher::deliver()
{
    m_deliveryTimer.stop();
    QList<Event> batch = std::move(m_pending);
    m_pending.clear();
    m_pendingIndex.clear();
    m_lastDelivery = m_clock.now();
    Q_EMIT changed(batch);
}

} // namespace zembra
