/*
 * Answers cloud queries from values a test sets beforehand and logs download requests. Each method
 * takes the one mutex and returns copies, so results stay valid after the lock is released.
 */
#pragma once

#include "platform/CloudStorage.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace zembra {

// Cloud items by path; records download requests. Thread-safe (note listing runs off the main thread).
class FakeCloudStorage final : public CloudStorage {
public:
    std::optional<CloudDownloadStatus> downloadStatus(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_status.constFind(path);
        // A path without a set status gives none, which differs from any status value.
        if (it == m_status.constEnd())
            return std::nullopt;
        return it.value();
    }
    // Only logs the path, repeats included. The status stays as it was until the test calls
    // `setStatus`, so a download's progress is played by hand.
    bool startDownloading(const QString& path) override
    {
        QMutexLocker lock(&m_mutex);
        m_requests.append(path);
        return true;
    }
    std::optional<QString> driveFolder() override
    {
        QMutexLocker lock(&m_mutex);
        return m_drive;
    }

    void setStatus(const QString& path, CloudDownloadStatus status)
    {
        QMutexLocker lock(&m_mutex);
        m_status.insert(path, status);
    }
    void setDriveFolder(const QString& folder)
    {
        QMutexLocker lock(&m_mutex);
        m_drive = folder;
    }
    QStringList downloadRequests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    // Mutable so that the const `downloadRequests` can lock it.
    mutable QMutex m_mutex;
    QHash<QString, CloudDownloadStatus> m_status;
    QStringList m_requests;
    std::optional<QString> m_drive;
};

} // namespace zembra
