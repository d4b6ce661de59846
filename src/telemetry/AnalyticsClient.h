#pragma once

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>

namespace zembra {

class HttpPoster;
class SerialQueue;

// The usage-analytics service as the telemetry facade sees it: initialised once with the app key and the host,
// then handed events. Properties arrive scrubbed.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void initialize(const QString& appKey, const QUrl& host) = 0;
    virtual void track(const QString& name, const QVariantMap& properties) = 0;
    // Forgets events not yet handed to the network (telemetry was switched off).
    virtual void dropQueuedEvents() = 0;
};

// The client of a build without an analytics destination: drops everything.
class NullAnalyticsClient final : public AnalyticsClient {
public:
    void initialize(const QString&, const QUrl&) override { }
    void track(const QString&, const QVariantMap&) override { }
    void dropQueuedEvents() override { }
};

// Queues events in memory and posts them in small JSON batches to `endpoint` on the telemetry worker:
//
//   POST <endpoint>            (the analytics host + "api/v1/events")
//   Content-Type: application/json
//   X-App-Key: <app key>
//   {"sent_at":"2026-05-03T10:15:00.000Z",
//    "events":[{"name":"app_launched","time":"2026-05-03T10:14:58.120Z","properties":{...}}, ...]}
//
// At most `kBatchSize` events go in one post; a batch is sent once it is full or `flushDelay` after its first
// event. A batch that met a transport error or a 5xx goes back to the front of the queue for the next flush;
// a batch refused for another reason (4xx, 3xx) is dropped. The queue keeps at most `kMaxQueued` events,
// dropping the oldest. Nothing is written to disk. Create it with std::make_shared (posted work holds it weakly);
// `queue` must outlive it.
class HttpAnalyticsClient final : public AnalyticsClient, public std::enable_shared_from_this<HttpAnalyticsClient> {
public:
    static constexpr int kBatchSize = 20;
    static constexpr int kMaxQueued = 200;

    // Without a flush delay, queued events go out only when a batch is full or `flush` is called.
    HttpAnalyticsClient(QUrl endpoint, std::shared_ptr<HttpPoster> poster, SerialQueue* queue,
        std::optional<std::chrono::milliseconds> flushDelay = std::chrono::seconds(10));

    void initialize(const QString& appKey, const QUrl& host) override;
    void track(const QString& name, const QVariantMap& properties) override;
    void dropQueuedEvents() override;
    // Posts what is queued, on the worker.
    void flush();

    // The body of one batch, as posted.
    struct Event {
        QString name;
        QDateTime time;
        QVariantMap properties;
    };
    static QByteArray batchBody(const QList<Event>& events, const QDateTime& sentAt);

private:
    void scheduleFlushLocked();
    void sendQueued();

    const QUrl m_endpoint;
    const std::shared_ptr<HttpPoster> m_poster;
    SerialQueue* const m_queue;
    const std::optional<std::chrono::milliseconds> m_flushDelay;
    QMutex m_mutex;
    QString m_appKey;
    bool m_initialized = false;
    bool m_flushScheduled = false;
    quint64 m_generation = 0;
    QList<Event> m_events;
};

} // namespace zembra
