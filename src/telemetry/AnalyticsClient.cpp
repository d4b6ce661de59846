/*
 * Buffers usage events in memory and posts them as JSON batches from a worker queue. The mutex
 * guards the buffer and flags, but is released while a post is under way, so a batch is taken out
 * first and put back if the failure is worth a retry. Events tracked before initialisation wait in
 * the buffer, and a generation counter tells a running post that the queue was cleared meanwhile.
 */
#include "telemetry/AnalyticsClient.h"

#include "platform/SerialQueue.h"
#include "telemetry/HttpPoster.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zembra {

namespace {
QString isoTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}
} // namespace

HttpAnalyticsClient::HttpAnalyticsClient(QUrl endpoint, std::shared_ptr<HttpPoster> poster, SerialQueue* queue,
    std::optional<std::chrono::milliseconds> flushDelay)
    : m_endpoint(std::move(endpoint))
    , m_poster(std::move(poster))
    , m_queue(queue)
    , m_flushDelay(flushDelay)
{
}

void HttpAnalyticsClient::initialize(const QString& appKey, const QUrl&)
{
    // The endpoint was derived from the host when the client was made; the host argument names the same place.
    QMutexLocker lock(&m_mutex);
    m_appKey = appKey;
    m_initialized = true;
    // Events tracked earlier set no timer, because track returns before that step while
    // uninitialised. Even a full batch waits for the delay here.
    if (!m_events.isEmpty())
        scheduleFlushLocked();
}

void HttpAnalyticsClient::track(const QString& name, const QVariantMap& properties)
{
    QMutexLocker lock(&m_mutex);
    m_events.append({ name, QDateTime::currentDateTimeUtc(), properties });
    // Trimming comes before the initialised check, so a long wait for the key cannot grow the
    // buffer past the limit: event 201 pushes out the first.
    while (m_events.size() > kMaxQueued)
        m_events.removeFirst();
    if (!m_initialized)
        return;
    if (m_events.size() >= kBatchSize) {
        std::weak_ptr<HttpAnalyticsClient> weak = weak_from_this();
        m_queue->async([weak] {
            if (auto self = weak.lock())
                self->sendQueued();
        });
        return;
    }
    scheduleFlushLocked();
}

// The caller must hold m_mutex. While a flush is pending, later events keep its deadline and do
// not push it back.
void HttpAnalyticsClient::scheduleFlushLocked()
{
    if (m_flushScheduled || !m_flushDelay)
        return;
    m_flushScheduled = true;
    std::weak_ptr<HttpAnalyticsClient> weak = weak_from_this();
    m_queue->asyncAfter(*m_flushDelay, [weak] {
        if (auto self = weak.lock())
            self->sendQueued();
    });
}

void HttpAnalyticsClient::dropQueuedEvents()
{
    QMutexLocker lock(&m_mutex);
    m_events.clear();
    // Marks a batch that is being posted as outdated, so a failed post does not put it back. The
    // post itself is not cancelled.
    ++m_generation;
}

void HttpAnalyticsClient::flush()
{
    std::weak_ptr<HttpAnalyticsClient> weak = weak_from_this();
    m_queue->async([weak] {
        if (auto self = weak.lock())
            self->sendQueued();
    });
}

QByteArray HttpAnalyticsClient::batchBody(const QList<Event>& events, const QDateTime& sentAt)
{
    QJsonArray list;
    for (const Event& event : events) {
        list.append(QJsonObject {
            { QStringLiteral("name"), event.name },
            { QStringLiteral("time"), isoTime(event.time) },
            { QStringLiteral("properties"), QJsonObject::fromVariantMap(event.properties) },
        });
    }
    const QJsonObject body {
        { QStringLiteral("sent_at"), isoTime(sentAt) },
        { QStringLiteral("events"), list },
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void HttpAnalyticsClient::sendQueued()
{
    // Goes on until the queue is empty or a post fails, so 45 events leave as 20, 20 and 5.
    for (;;) {
        QList<Event> batch;
        QString appKey;
        quint64 generation = 0;
        {
            QMutexLocker lock(&m_mutex);
            // Cleared on each pass, whatever started it, so the next event can schedule a new
            // flush.
            m_flushScheduled = false;
            if (!m_initialized || m_events.isEmpty())
                return;
            const qsizetype count = std::min<qsizetype>(kBatchSize, m_events.size());
            batch = m_events.mid(0, count);
            m_events.remove(0, count);
            appKey = m_appKey;
            // Read under the same lock that removes the batch, so a drop at any later moment shows
            // up as a different number.
            generation = m_generation;
        }
        HttpRequest request;
        request.url = m_endpoint;
        request.headers = {
            { QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json") },
            { QByteArrayLiteral("X-App-Key"), appKey.toUtf8() },
        };
        request.body = batchBody(batch, QDateTime::currentDateTimeUtc());
        const HttpResponse response = m_poster->post(request);
        if (response.isSuccess())
            continue;
        if (response.transportError || response.status >= 500) {
            QMutexLocker lock(&m_mutex);
            // Events dropped while the batch was on its way stay dropped.
            if (generation != m_generation)
                return;
            // The returned batch is older and goes in front, which also makes it the first to be
            // trimmed: 20 events put back before 195 make 215, and 15 of the batch are lost.
            m_events = batch + m_events;
            while (m_events.size() > kMaxQueued)
                m_events.removeFirst();
        }
        // Stopping after a failure avoids hitting an unreachable server in a tight loop.
        return;
    }
}

} // namespace zembra
