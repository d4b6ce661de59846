/*
 * Stands in for the analytics client and keeps in memory what it is given, sending nothing. Calls
 * may come from a worker thread while another thread reads, so one mutex guards all the state and
 * the getters return copies.
 */
#pragma once

#include "telemetry/AnalyticsClient.h"

#include <QMutex>

namespace zembra {

// Records what the facade hands to the analytics client.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    // Name and properties exactly as received, so scrubbing and added properties can be checked
    // here.
    struct Event {
        QString name;
        QVariantMap properties;
    };

    void initialize(const QString& appKey, const QUrl& host) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_initializations;
        m_appKey = appKey;
        m_host = host;
    }
    void track(const QString& name, const QVariantMap& properties) override
    {
        QMutexLocker lock(&m_mutex);
        m_events.append({ name, properties });
    }
    void dropQueuedEvents() override
    {
        QMutexLocker lock(&m_mutex);
        ++m_drops;
    }

    // In order of arrival; dropQueuedEvents only counts and removes nothing from this list.
    QList<Event> events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    int initializations() const
    {
        QMutexLocker lock(&m_mutex);
        return m_initializations;
    }
    int drops() const
    {
        QMutexLocker lock(&m_mutex);
        return m_drops;
    }
    QString appKey() const
    {
        QMutexLocker lock(&m_mutex);
        return m_appKey;
    }
    QUrl host() const
    {
        QMutexLocker lock(&m_mutex);
        return m_host;
    }

private:
    // Mutable so the const getters can lock it.
    mutable QMutex m_mutex;
    QList<Event> m_events;
    int m_initializations = 0;
    int m_drops = 0;
    QString m_appKey;
    QUrl m_host;
};

} // namespace zembra
