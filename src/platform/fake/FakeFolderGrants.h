/*
 * Imitates the life of a folder grant: a path becomes a bookmark, the bookmark resolves back to
 * the path, and access to that path is started and stopped. The test setters decide which steps
 * fail, and the counters and logs show what the code under test did. One mutex guards all state.
 * It is not recursive, so no method may call another locking one while holding it.
 */
#pragma once

#include "platform/FolderGrants.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

namespace zembra {

// Grants kept in memory. A bookmark is "fake-grant:" + generation + ":" + path; tests can make a path refuse
// bookmarks, fail to resolve, resolve stale, or refuse the next N starts. Counts every start and stop.
class FakeFolderGrants final : public FolderGrants {
public:
    Expected<QByteArray, GrantFailure> makeBookmark(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        if (m_refuseBookmark.contains(path))
            return unexpected(GrantFailure { QStringLiteral("Cannot make a bookmark of ") + path });
        // The rising number makes two bookmarks of one path differ, so `makeStale` can mark the
        // older one alone. A refused path uses up no number.
        ++m_made;
        return QByteArray("fake-grant:") + QByteArray::number(m_made) + ':' + path.toUtf8();
    }
    Expected<ResolvedGrant, GrantFailure> resolve(const QByteArray& bookmark) override
    {
        QMutexLocker lock(&m_mutex);
        // Counted before the checks, so failed attempts are included.
        ++m_resolves;
        const QString path = pathOf(bookmark);
        if (path.isEmpty() || m_unresolvable.contains(path))
            return unexpected(GrantFailure { QStringLiteral("The item could not be found.") });
        return ResolvedGrant { path, m_stale.contains(bookmark) };
    }
    bool startAccess(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        // Refused starts are logged too, so this log can be longer than the number of accesses
        // opened.
        m_startLog.append(path);
        int& refusals = m_refuseStarts[path];
        // After `refuseStarts(path, 2)` two calls return false and the third opens access.
        if (refusals > 0) {
            --refusals;
            return false;
        }
        ++m_open[path];
        return true;
    }
    void stopAccess(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        m_stopLog.append(path);
        // Starts nest: after two starts, one stop leaves the count at 1. A stop without a start
        // reaches -1 and drops the entry, so counts do not stay negative.
        if (--m_open[path] <= 0)
            m_open.remove(path);
    }

    // The path a bookmark made by this fake points to (empty for foreign bytes).
    static QString pathOf(const QByteArray& bookmark)
    {
        if (!bookmark.startsWith("fake-grant:"))
            return {};
        // 11 is the length of the prefix, so the search finds the colon after the number. Later
        // colons belong to the path: "fake-grant:3:/a:b" gives "/a:b".
        const qsizetype colon = bookmark.indexOf(':', 11);
        return colon < 0 ? QString() : QString::fromUtf8(bookmark.mid(colon + 1));
    }

    void refuseBookmark(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        m_refuseBookmark.insert(path);
    }
    void makeUnresolvable(const QString& path)
    {
        QMutexLocker lock(&m_mutex);
        m_unresolvable.insert(path);
    }
    void makeStale(const QByteArray& bookmark)
    {
        QMutexLocker lock(&m_mutex);
        m_stale.insert(bookmark);
    }
    // Replaces what is left of an earlier count instead of adding to it; 0 lifts the refusal.
    void refuseStarts(const QString& path, int times)
    {
        QMutexLocker lock(&m_mutex);
        m_refuseStarts[path] = times;
    }

    int openCount(const QString& path) const
    {
        QMutexLocker lock(&m_mutex);
        // `value` gives 0 for an unknown path and, unlike `[]`, adds no entry.
        return m_open.value(path);
    }
    int totalOpen() const
    {
        QMutexLocker lock(&m_mutex);
        int total = 0;
        for (const int n : m_open)
            total += n;
        return total;
    }
    QStringList startLog() const
    {
        QMutexLocker lock(&m_mutex);
        return m_startLog;
    }
    QStringList stopLog() const
    {
        QMutexLocker lock(&m_mutex);
        return m_stopLog;
    }
    int resolveCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_resolves;
    }

private:
    mutable QMutex m_mutex;
    int m_made = 0;
    int m_resolves = 0;
    QSet<QString> m_refuseBookmark;
    QSet<QString> m_unresolvable;
    QSet<QByteArray> m_stale;
    QHash<QString, int> m_refuseStarts;
    // Starts not yet stopped, by path.
    QHash<QString, int> m_open;
    QStringList m_startLog;
    QStringList m_stopLog;
};

} // namespace zembra
