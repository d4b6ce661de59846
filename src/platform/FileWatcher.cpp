#include "platform/FileWatcher.h"

#include "platform/Log.h"
#include "platform/VaultPath.h"

#include <QDir>
#include <QFile>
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
    addTree(m_root, false);
    if (m_rootWd < 0 && m_unwatched.isEmpty()) {
        qCWarning(lcFileWatcher, "Cannot watch %s", qUtf8Printable(log::priv(m_root)));
        stop();
        return false;
    }
    return true;
}

void FileWatcher::stop()
{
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
    // The same folder reached under another name (after a rename the kernel keeps the watch): rename it.
    const QString previous = m_pathOfWatch.value(wd);
    if (!previous.isEmpty())
        m_watchOfPath.remove(previous);
    m_pathOfWatch.insert(wd, dir);
    m_watchOfPath.insert(dir, wd);
    m_unwatched.remove(dir);
    if (dir == m_root)
        m_rootWd = wd;
    return true;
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
