/*
 * Sets up telemetry once per process, then passes events and issues on to the analytics client and
 * the crash reporter. start and startCrashCaptureOnly exclude each other: the first call wins.
 * Methods copy the members they need under m_lock and call the client or reporter after releasing
 * it, since isEnabled and initializeAnalytics take the lock themselves. An event passes the user's
 * switch, scrubbing and the added properties before it reaches the client.
 */
#include "telemetry/VotTelemetry.h"

#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "platform/SerialQueue.h"
#include "telemetry/AnalyticsClient.h"
#include "telemetry/HttpPoster.h"
#include "telemetry/PrivacyScrubber.h"

namespace zembra {

VotTelemetry::VotTelemetry() = default;

VotTelemetry::~VotTelemetry()
{
    // The worker's jobs use the reporter and the analytics client: finish them while both are still here.
    m_queue.reset();
    // From here on the reporter's callback cannot lock its weak pointer and answers false, even if
    // someone still holds the reporter.
    m_alive.reset();
}

std::shared_ptr<CrashReporter> VotTelemetry::makeReporter(
    const TelemetryConfiguration& config, const TelemetryServices& services, std::shared_ptr<HttpPoster> poster)
{
    std::weak_ptr<int> alive = m_alive;
    auto isEnabled = [this, alive] {
        const auto facade = alive.lock();
        return facade && this->isEnabled();
    };
    const QString folder
        = services.crashFolder.isEmpty() ? AppPaths::dataDir() + QStringLiteral("/Crashes") : services.crashFolder;
    return std::make_shared<CrashReporter>(config, std::move(isEnabled), std::move(poster), m_queue.get(), folder,
        CrashStore::Options { services.crashSignalHandlers });
}

void VotTelemetry::start(const TelemetryConfiguration& config, TelemetryServices services)
{
    std::shared_ptr<CrashReporter> reporter;
    {
        QMutexLocker lock(&m_lock);
        if (m_config || m_captureOnly)
            return;
        m_config = config;
        m_preferences = services.preferences;
        // Written only when absent, so a stored choice is kept and a later change of the default
        // does not override it.
        if (m_preferences && !m_preferences->contains(config.optOutDefaultsKey))
            m_preferences->set(config.optOutDefaultsKey, config.defaultEnabled);
        // Created before the client and the reporter, because both are given its raw pointer.
        m_queue = std::make_unique<SerialQueue>(QStringLiteral("com.quarnel.zembra.telemetry"));
        std::shared_ptr<HttpPoster> poster = services.poster ? services.poster : std::make_shared<NetworkHttpPoster>();
        if (services.analytics) {
            m_analytics = services.analytics;
        } else if (const std::optional<QUrl> endpoint = config.analyticsEndpoint()) {
            m_analytics = std::make_shared<HttpAnalyticsClient>(*endpoint, poster, m_queue.get());
        } else {
            m_analytics = std::make_shared<NullAnalyticsClient>();
        }
        m_crashReporter = makeReporter(config, services, poster);
        reporter = m_crashReporter;
    }
    if (isEnabled())
        initializeAnalytics(config);
    // Runs with the switch off too; the switch decides below whether pending reports are sent or
    // discarded.
    reporter->install();
    // No system delivers diagnostic payloads here; handleDiagnostics stays for callers that have some.
    if (isEnabled())
        reporter->sendPendingReports();
    else
        reporter->discardPendingReports();
}

// Leaves m_config and m_crashReporter unset, so in this process isEnabled stays false, setEnabled
// fails, track drops its events and reportIssue only counts.
void VotTelemetry::startCrashCaptureOnly(const TelemetryConfiguration& config, TelemetryServices services)
{
    std::shared_ptr<CrashReporter> reporter;
    {
        QMutexLocker lock(&m_lock);
        if (m_config || m_captureOnly)
            return;
        // Nothing is sent from this process: the reporter gets no worker.
        m_captureOnly = makeReporter(config, services, std::make_shared<NetworkHttpPoster>());
        reporter = m_captureOnly;
    }
    reporter->install();
}

bool VotTelemetry::isStarted() const
{
    QMutexLocker lock(&m_lock);
    return m_config || m_captureOnly;
}

// False until start has stored a configuration and a preferences store. The store is read on each
// call, so a changed switch applies to the next event; a missing or unreadable value means the
// default.
bool VotTelemetry::isEnabled() const
{
    std::optional<TelemetryConfiguration> config;
    Preferences* preferences = nullptr;
    {
        QMutexLocker lock(&m_lock);
        config = m_config;
        preferences = m_preferences;
    }
    if (!config || !preferences)
        return false;
    if (!preferences->contains(config->optOutDefaultsKey))
        return config->defaultEnabled;
    return preferences->boolValue(config->optOutDefaultsKey).value_or(config->defaultEnabled);
}

bool VotTelemetry::setEnabled(bool enabled)
{
    std::optional<TelemetryConfiguration> config;
    std::shared_ptr<CrashReporter> reporter;
    std::shared_ptr<AnalyticsClient> analytics;
    Preferences* preferences = nullptr;
    {
        QMutexLocker lock(&m_lock);
        config = m_config;
        reporter = m_crashReporter;
        analytics = m_analytics;
        preferences = m_preferences;
    }
    // The value is stored before anything acts on it, because the reporter's callback reads the
    // switch from the store. If the write fails, neither client nor reporter is touched.
    if (!config || !preferences || !preferences->set(config->optOutDefaultsKey, enabled))
        return false;
    if (enabled) {
        initializeAnalytics(*config);
        if (reporter)
            reporter->sendPendingReports();
    } else if (analytics) {
        // Pending crash reports are left alone here; the next start discards them if the switch is
        // still off.
        analytics->dropQueuedEvents();
    }
    return true;
}

void VotTelemetry::initializeAnalytics(const TelemetryConfiguration& config)
{
    std::shared_ptr<AnalyticsClient> analytics;
    {
        QMutexLocker lock(&m_lock);
        if (m_analyticsStarted || !m_analytics)
            return;
        // Set under the lock, so only one of several threads goes on to call initialize. With the
        // switch off at start, that waits until the switch is on.
        m_analyticsStarted = true;
        analytics = m_analytics;
    }
    analytics->initialize(config.analyticsAppKey, config.analyticsHost);
}

// The value of "os_version" is the kernel's version, not the distribution's.
QVariantMap VotTelemetry::addedProperties(const TelemetryConfiguration& config)
{
    return {
        { QStringLiteral("channel"), rawValue(config.channel) },
        { QStringLiteral("platform"), QStringLiteral("Linux") },
        { QStringLiteral("arch"), currentArchitecture() },
        { QStringLiteral("os_version"), currentOSVersion() },
    };
}

void VotTelemetry::track(const QString& name, const QVariantMap& properties)
{
    if (!isEnabled())
        return;
    std::optional<TelemetryConfiguration> config;
    std::shared_ptr<AnalyticsClient> analytics;
    {
        QMutexLocker lock(&m_lock);
        config = m_config;
        analytics = m_analytics;
    }
    if (!config || !analytics)
        return;
    initializeAnalytics(*config);
    QVariantMap scrubbed = PrivacyScrubber::scrubProperties(properties);
    const QVariantMap added = addedProperties(*config);
    // Inserted last, so these replace caller properties of the same name: a "channel" passed in
    // gives way to the build's channel.
    for (auto it = added.begin(); it != added.end(); ++it)
        scrubbed.insert(it.key(), it.value());
    analytics->track(name, scrubbed);
}

void VotTelemetry::reportIssue(const QString& title, const std::optional<IssueError>& error,
    const QMap<QString, QString>& context, const std::optional<QString>& fingerprint)
{
    std::shared_ptr<CrashReporter> reporter;
    {
        QMutexLocker lock(&m_lock);
        // Counts calls, not sent reports: it goes up even when there is no reporter.
        ++m_reportedIssues;
        reporter = m_crashReporter;
    }
    if (reporter)
        reporter->reportIssue(title, error, context, fingerprint);
}

std::shared_ptr<CrashReporter> VotTelemetry::crashReporter() const
{
    QMutexLocker lock(&m_lock);
    return m_crashReporter;
}

void VotTelemetry::waitUntilIdle()
{
    SerialQueue* queue = nullptr;
    {
        QMutexLocker lock(&m_lock);
        queue = m_queue.get();
    }
    // Waits without m_lock, because a job that calls isEnabled needs that lock and could otherwise
    // never finish. The facade must outlive this call, which holds only a raw pointer to the
    // queue.
    if (queue)
        queue->waitUntilIdle();
}

int VotTelemetry::reportedIssueCount() const
{
    QMutexLocker lock(&m_lock);
    return m_reportedIssues;
}

} // namespace zembra
