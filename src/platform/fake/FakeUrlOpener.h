/*
 * Stands in for the desktop in tests: each open request is judged first, then its URL is logged as
 * opened or refused, and the caller gets the verdict. Tests set up scheme handlers and application
 * names beforehand and read the logs afterwards. One mutex guards all the state, and the getters
 * return copies taken under it.
 */
#pragma once

#include "platform/UrlOpener.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringList>

namespace zembra {

// Records what would have been opened; applies the same refusals as the real openers.
class FakeUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        const bool allowed = mayOpenUrl(url); // asks hasSchemeHandler, which takes the lock itself
        // Locked only after the check: QMutex is not recursive, so holding it there would
        // deadlock.
        QMutexLocker lock(&m_mutex);
        if (!allowed) {
            m_refused.append(url);
            return false;
        }
        m_opened.append(url);
        return true;
    }
    bool openFile(const QString& path) override
    {
        const bool ok = !refusalForFile(path);
        QMutexLocker lock(&m_mutex);
        (ok ? m_opened : m_refused).append(QUrl::fromLocalFile(path));
        return ok;
    }
    std::optional<QString> defaultApplicationName(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_applicationLookups;
        // The text after the last dot, in lower case: "/tmp/Plan.PDF" looks up "pdf". A path
        // without a dot is looked up whole.
        const QString suffix = path.section(u'.', -1).toLower();
        const auto it = m_applications.constFind(suffix);
        if (it == m_applications.constEnd())
            return std::nullopt;
        return it.value();
    }

    bool hasSchemeHandler(const QString& scheme) override
    {
        QMutexLocker lock(&m_mutex);
        return m_schemeHandlers.contains(scheme.toLower());
    }
    // Makes a scheme handled (as an installed mail client handles "message").
    void setSchemeHandler(const QString& scheme)
    {
        QMutexLocker lock(&m_mutex);
        m_schemeHandlers.insert(scheme.toLower());
    }

    // The suffix is stored as given while lookups use lower case, so pass "pdf", not "PDF" or
    // ".pdf".
    void setApplication(const QString& suffix, const QString& name)
    {
        QMutexLocker lock(&m_mutex);
        m_applications.insert(suffix, name);
    }
    QList<QUrl> opened() const
    {
        QMutexLocker lock(&m_mutex);
        return m_opened;
    }
    QList<QUrl> refused() const
    {
        QMutexLocker lock(&m_mutex);
        return m_refused;
    }
    int applicationLookups() const
    {
        QMutexLocker lock(&m_mutex);
        return m_applicationLookups;
    }

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_opened;
    QList<QUrl> m_refused;
    QHash<QString, QString> m_applications;
    QSet<QString> m_schemeHandlers;
    int m_applicationLookups = 0;
};

} // namespace zembra
