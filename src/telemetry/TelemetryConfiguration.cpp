/*
 * Turns the values compiled into the build into checked endpoints, and reports the version and
 * platform of the running program. fromBuild only copies the values; the checks run when an
 * endpoint is asked for, so a bad value shows up then, as a log line and no endpoint. Both
 * endpoint methods look for missing settings first, then ask isAllowedDestination, and append
 * their fixed path last.
 */
#include "telemetry/TelemetryConfiguration.h"

#include "platform/Log.h"
#include "telemetry/TelemetryBuildConfig.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>

namespace zembra {

namespace {

const QString kCrashesPath = QStringLiteral("api/v1/crashes");
const QString kEventsPath = QStringLiteral("api/v1/events");

// The paths "/in" and "/in/" both give "/in/api/v1/events"; an empty path gives "/api/v1/events".
QUrl withPathAppended(QUrl base, const QString& path)
{
    QString basePath = base.path();
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    base.setPath(basePath + path);
    return base;
}

// Takes lower-case hex digits only, so the same token in upper case is refused.
bool isWellFormedToken(const QString& token)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{64}$"));
    return form.match(token).hasMatch();
}

} // namespace

QString rawValue(DistributionChannel channel)
{
    switch (channel) {
    case DistributionChannel::AppStore:
        return QStringLiteral("appstore");
    case DistributionChannel::Setapp:
        return QStringLiteral("setapp");
    case DistributionChannel::Direct:
        return QStringLiteral("direct");
    case DistributionChannel::Debug:
        return QStringLiteral("debug");
    }
    return QStringLiteral("direct");
}

// Compares against rawValue, so both directions share one spelling; a new channel has to join this
// list or its name is not recognized.
std::optional<DistributionChannel> distributionChannelFromRawValue(const QString& raw)
{
    for (DistributionChannel channel : { DistributionChannel::AppStore, DistributionChannel::Setapp,
             DistributionChannel::Direct, DistributionChannel::Debug }) {
        if (raw == rawValue(channel))
            return channel;
    }
    return std::nullopt;
}

TelemetryConfiguration TelemetryConfiguration::fromBuild()
{
    TelemetryConfiguration config;
    config.analyticsAppKey = QStringLiteral(ZEMBRA_CFG_ANALYTICS_KEY);
    // Strict parsing leaves a malformed URL invalid instead of repairing it, and
    // isAllowedDestination then refuses it.
    config.analyticsHost = QUrl(QStringLiteral(ZEMBRA_CFG_ANALYTICS_HOST), QUrl::StrictMode);
    config.crashInboxURL = QUrl(QStringLiteral(ZEMBRA_CFG_CRASH_INBOX_URL), QUrl::StrictMode);
    config.crashIngestToken = QStringLiteral(ZEMBRA_CFG_CRASH_INGEST_TOKEN);
    config.channel
        = distributionChannelFromRawValue(QStringLiteral(ZEMBRA_CFG_CHANNEL)).value_or(DistributionChannel::Direct);
    return config;
}

bool TelemetryConfiguration::isAllowedDestination(const QUrl& url) const
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // The host must parse to the IPv4 loopback address, so the name "localhost" is refused.
    return allowHttpToLoopbackForTesting && url.scheme() == QLatin1String("http")
        && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
}

std::optional<QUrl> TelemetryConfiguration::crashUploadEndpoint() const
{
    // With both values empty the inbox counts as not configured and nothing is logged; with only
    // one of them set, a check below fails and logs why.
    if (crashInboxURL.isEmpty() && crashIngestToken.isEmpty())
        return std::nullopt;
    if (!isAllowedDestination(crashInboxURL)) {
        qCWarning(lcTelemetry, "The crash inbox URL is not an https URL; crash and issue reports are not sent");
        return std::nullopt;
    }
    if (!isWellFormedToken(crashIngestToken)) {
        qCWarning(lcTelemetry, "The crash inbox has no well-formed ingest token; crash and issue reports are not sent");
        return std::nullopt;
    }
    return withPathAppended(crashInboxURL, kCrashesPath);
}

std::optional<QUrl> TelemetryConfiguration::analyticsEndpoint() const
{
    // One missing value is enough for a silent none here, unlike the crash inbox.
    if (analyticsHost.isEmpty() || analyticsAppKey.isEmpty())
        return std::nullopt;
    if (!isAllowedDestination(analyticsHost)) {
        qCWarning(lcTelemetry, "The analytics host is not an https URL; usage events are not sent");
        return std::nullopt;
    }
    return withPathAppended(analyticsHost, kEventsPath);
}

QString currentAppVersion()
{
    const QString version = QStringLiteral(ZEMBRA_CFG_APP_VERSION);
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QString currentBuildNumber()
{
    const QString build = QStringLiteral(ZEMBRA_CFG_BUILD_NUMBER);
    return build.isEmpty() ? QStringLiteral("0") : build;
}

QString osVersionFromKernelRelease(const QString& release)
{
    int numbers[3] = { 0, 0, 0 };
    int index = 0;
    bool inNumber = false;
    for (QChar c : release) {
        if (c >= u'0' && c <= u'9') {
            const int digit = c.unicode() - u'0';
            // Stops before the number can overflow: the largest value stored is 99999 * 10 + 9 =
            // 999999.
            if (numbers[index] > 99999)
                break;
            numbers[index] = numbers[index] * 10 + digit;
            inNumber = true;
        } else if (c == u'.' && inNumber && index < 2) {
            // A dot counts only after a digit: "6.8-rc1" gives 6.8.0, and "6..1" stops at the
            // second dot with 6.0.0.
            ++index;
            inNumber = false;
        } else {
            break;
        }
    }
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QString currentOSVersion()
{
    return osVersionFromKernelRelease(QSysInfo::kernelVersion());
}

QString currentArchitecture()
{
    return QSysInfo::buildCpuArchitecture();
}

} // namespace zembra
