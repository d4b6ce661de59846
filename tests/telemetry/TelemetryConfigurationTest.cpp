/*
 * Checks the rules that decide whether telemetry has anywhere to send data, and the channel,
 * version and architecture values that describe the build and the machine. A destination comes
 * back as an optional URL: no value means that kind of sending is off. The crash endpoint is
 * tested by a table, the analytics endpoint by filling one configuration step by step. The last
 * test swaps Qt's message handler to read what refusals write to the log, and those captured lines
 * are the only changing state kept outside the tests.
 */
#include "telemetry/TelemetryConfiguration.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

using namespace zembra;

namespace {
// Sixty-four lower-case hexadecimal digits, a form the crash endpoint accepts; the table derives
// rejected tokens from it by upper-casing it and by cutting it to 63 characters.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
}

TEST(DistributionChannel, RawValuesRoundTripAndAreCaseSensitive)
{
    // A round trip alone would still pass if a spelling changed in both directions at once, so two
    // raw values are also compared with literals.
    for (DistributionChannel channel : { DistributionChannel::AppStore, DistributionChannel::Setapp,
             DistributionChannel::Direct, DistributionChannel::Debug })
        EXPECT_EQ(distributionChannelFromRawValue(rawValue(channel)), channel);
    EXPECT_EQ(rawValue(DistributionChannel::AppStore), QStringLiteral("appstore"));
    EXPECT_EQ(rawValue(DistributionChannel::Direct), QStringLiteral("direct"));
    // Neither case nor surrounding space is forgiven: "direct " with its trailing blank is as
    // unknown as "beta".
    for (const char* raw : { "AppStore", "APPSTORE", "direct ", "", "beta" })
        EXPECT_FALSE(distributionChannelFromRawValue(QString::fromLatin1(raw))) << raw;
}

namespace {
// Inbox, token and switch are copied into a fresh configuration; the expected text is the complete
// upload URL, path included.
struct EndpointRow {
    const char* name;
    QString inbox;
    QString token;
    bool allowLoopback;
    QString expected; // empty: no endpoint
};
// Keeps failure output to the row's name instead of a byte dump of the struct.
void PrintTo(const EndpointRow& row, std::ostream* os)
{
    *os << row.name;
}
class CrashEndpoint : public ::testing::TestWithParam<EndpointRow> { };
} // namespace

// Only https destinations (or http to 127.0.0.1 when a test allows it) with a well-formed token are used.
TEST_P(CrashEndpoint, IsHttpsWithAWellFormedToken)
{
    TelemetryConfiguration config;
    config.crashInboxURL = QUrl(GetParam().inbox);
    config.crashIngestToken = GetParam().token;
    config.allowHttpToLoopbackForTesting = GetParam().allowLoopback;
    const auto endpoint = config.crashUploadEndpoint();
    // The message dereferences the endpoint, which works because GoogleTest evaluates it only when
    // the check fails, that is, when there is an endpoint. In the other branch value_or turns a
    // missing endpoint into an empty URL, so the row fails by comparison and nothing empty is
    // dereferenced.
    if (GetParam().expected.isEmpty())
        EXPECT_FALSE(endpoint) << endpoint->toString().toStdString();
    else
        EXPECT_EQ(endpoint.value_or(QUrl()).toString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, CrashEndpoint,
    ::testing::Values(
        EndpointRow { "Https", "https://inbox.example", kToken, false, "https://inbox.example/api/v1/crashes" },
        EndpointRow {
            "HttpsWithBase", "https://inbox.example/base", kToken, false, "https://inbox.example/base/api/v1/crashes" },
        EndpointRow { "HttpsWithSlash", "https://inbox.example/base/", kToken, false,
            "https://inbox.example/base/api/v1/crashes" },
        EndpointRow { "Unset", "", "", false, "" },
        EndpointRow { "HttpRefused", "http://inbox.example", kToken, false, "" },
        EndpointRow { "HttpRefusedEvenWithTheSwitch", "http://inbox.example", kToken, true, "" },
        EndpointRow { "LoopbackHttpRefusedWithoutTheSwitch", "http://127.0.0.1:8080", kToken, false, "" },
        EndpointRow { "LoopbackHttpAllowedByTheSwitch", "http://127.0.0.1:8080", kToken, true,
            "http://127.0.0.1:8080/api/v1/crashes" },
        EndpointRow { "LocalhostNameIsNotLoopbackAddress", "http://localhost:8080", kToken, true, "" },
        EndpointRow { "UserInfoRefused", "https://user:pw@inbox.example", kToken, false, "" },
        EndpointRow { "OtherScheme", "ftp://inbox.example", kToken, false, "" },
        EndpointRow { "NoToken", "https://inbox.example", "", false, "" },
        EndpointRow { "UpperCaseToken", "https://inbox.example", kToken.toUpper(), false, "" },
        EndpointRow { "ShortToken", "https://inbox.example", kToken.left(63), false, "" }),
    [](const ::testing::TestParamInfo<EndpointRow>& row) { return std::string(row.param.name); });

TEST(TelemetryConfiguration, AnalyticsNeedsHostKeyAndHttps)
{
    // One object is filled in steps, so each check differs from the one before by a single
    // setting.
    TelemetryConfiguration config;
    EXPECT_FALSE(config.analyticsEndpoint());
    config.analyticsHost = QUrl(QStringLiteral("https://events.example"));
    EXPECT_FALSE(config.analyticsEndpoint());
    config.analyticsAppKey = QStringLiteral("abcdefghijklmno");
    EXPECT_EQ(
        config.analyticsEndpoint().value_or(QUrl()).toString(), QStringLiteral("https://events.example/api/v1/events"));
    // The key is still set, so the scheme alone is what turns the endpoint off.
    config.analyticsHost = QUrl(QStringLiteral("http://events.example"));
    EXPECT_FALSE(config.analyticsEndpoint());
}

// The test build is configured without destinations: it holds no key or token and sends nothing.
TEST(TelemetryConfiguration, BuildWithoutConfigurationSendsNothing)
{
    // These values depend on how the test binary is configured; building it with a destination or
    // another channel makes this test fail.
    const TelemetryConfiguration config = TelemetryConfiguration::fromBuild();
    EXPECT_TRUE(config.crashIngestToken.isEmpty());
    EXPECT_TRUE(config.analyticsAppKey.isEmpty());
    EXPECT_FALSE(config.crashUploadEndpoint());
    EXPECT_FALSE(config.analyticsEndpoint());
    EXPECT_FALSE(config.allowHttpToLoopbackForTesting);
    EXPECT_EQ(config.channel, DistributionChannel::Direct);
    EXPECT_EQ(config.appID, QStringLiteral("com.quarnel.zembra"));
    // TelemetryFixture writes the preference under this same literal, so a new key has to be
    // changed there too.
    EXPECT_EQ(config.optOutDefaultsKey, QStringLiteral("zmb.telemetry.enabled"));
    // The switch defaults to on even though nothing can be sent: the user's choice and the
    // presence of a destination are separate conditions.
    EXPECT_TRUE(config.defaultEnabled);
}

TEST(TelemetryConfiguration, VersionsAndArchitecture)
{
    const struct {
        const char* release;
        const char* expected;
    } rows[] = {
        { "6.1.0-18-amd64", "6.1.0" },
        { "5.15.133.1-microsoft-standard-WSL2", "5.15.133" },
        { "6.8", "6.8.0" },
        { "6.8-rc1", "6.8.0" },
        { "4", "4.0.0" },
        { "", "0.0.0" },
        { "weird", "0.0.0" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(osVersionFromKernelRelease(QString::fromLatin1(row.release)), QString::fromLatin1(row.expected))
            << row.release;
    // The version of the machine running the test is not known here, so only the three-number form
    // can be checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(currentOSVersion()).hasMatch());
    EXPECT_EQ(currentArchitecture(), QSysInfo::buildCpuArchitecture());
    EXPECT_EQ(currentAppVersion(), QStringLiteral("0.1.0"));
    EXPECT_EQ(currentBuildNumber(), QStringLiteral("0"));
}

namespace {
// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry
// captured state.
QStringList g_lines;
void captureLine(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category goes in front so the test can tell which logger wrote the line. No lock is
    // taken, so logging has to stay on one thread while this handler is installed.
    g_lines << QString::fromLatin1(context.category) + QLatin1Char(' ') + message;
}
} // namespace

// A refused destination turns sending off with one log line that names neither the token nor the key.
TEST(TelemetryConfiguration, RefusedDestinationsAreLoggedWithoutSecrets)
{
    TelemetryConfiguration config;
    config.crashInboxURL = QUrl(QStringLiteral("http://inbox.example"));
    config.crashIngestToken = kToken;
    config.analyticsHost = QUrl(QStringLiteral("http://events.example"));
    config.analyticsAppKey = QStringLiteral("abcdefghijklmno");
    g_lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureLine);
    const auto crashes = config.crashUploadEndpoint();
    const auto events = config.analyticsEndpoint();
    // The inbox is now acceptable, which leaves the malformed token as the sole reason for
    // refusal.
    config.crashInboxURL = QUrl(QStringLiteral("https://inbox.example"));
    config.crashIngestToken = QStringLiteral("not-a-token");
    const auto badToken = config.crashUploadEndpoint();
    // Restored before the first check, since a failing ASSERT returns from the test and would
    // leave the capturing handler installed.
    qInstallMessageHandler(previous);

    EXPECT_FALSE(crashes);
    EXPECT_FALSE(events);
    EXPECT_FALSE(badToken);
    // Three refused calls, one line each; a repeated line for the same refusal would fail as well.
    ASSERT_EQ(g_lines.size(), 3) << g_lines.join(u'\n').toStdString();
    for (const QString& line : g_lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("zembra.Telemetry "))) << line.toStdString();
        EXPECT_FALSE(line.contains(kToken) || line.contains(QStringLiteral("not-a-token"))
            || line.contains(QStringLiteral("abcdefghijklmno")))
            << line.toStdString();
    }
}
