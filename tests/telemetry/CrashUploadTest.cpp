/*
 * Runs telemetry against a local test server and checks what reaches it and what stays in the
 * crash store. The stored-crash tests plant run files, then call start(), which turns them into
 * reports and tries to upload them, and waitUntilIdle(), which must come before requests or stored
 * reports are counted. Parameter rows vary the server's answer, the configuration and the enabled
 * preference. Issue and diagnostic tests pass their content in directly, with no run file planted.
 */
#include "TelemetryFixture.h"
#include "telemetry/CrashReporter.h"
#include "telemetry/HttpPoster.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace zembra;
using namespace zembra::test;

namespace {

class CrashUpload : public TelemetryFixture { };

// The stored report of an earlier crash goes out as one POST with the inbox's headers and a scrubbed envelope,
// and leaves the store once the inbox takes it.
TEST_F(CrashUpload, PostsTheEnvelopeWithTheIngestHeaders)
{
    plantCrashedRun();
    server.setStatus(201);
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    telemetry.waitUntilIdle();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto& request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/inbox/api/v1/crashes");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-ingest-token"), kIngestToken.toLatin1());

    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(body.value(QStringLiteral("app_id")).toString(), QStringLiteral("com.quarnel.zembra"));
    EXPECT_EQ(body.value(QStringLiteral("app_version")).toString(), QStringLiteral("0.1.0"));
    EXPECT_EQ(body.value(QStringLiteral("build_number")).toString(), QStringLiteral("0"));
    // The value depends on the machine, so only its shape is checked: 6.8.0 matches, 6.8.0-generic
    // does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))
                    .match(body.value(QStringLiteral("os_version")).toString())
                    .hasMatch());
    EXPECT_EQ(body.value(QStringLiteral("arch")).toString(), currentArchitecture());
    EXPECT_EQ(body.value(QStringLiteral("channel")).toString(), QStringLiteral("direct"));
    EXPECT_EQ(body.value(QStringLiteral("kind")).toString(), QStringLiteral("crashstore"));
    EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QString());
    EXPECT_FALSE(body.contains(QStringLiteral("fingerprint")));
    // The eight fields read above and the payload make nine. toString() also gives an empty string
    // for a missing key, so this count is what shows that title is present though empty.
    EXPECT_EQ(body.size(), 9);

    const QJsonObject payload = body.value(QStringLiteral("payload")).toObject();
    EXPECT_EQ(payload.value(QStringLiteral("signal")).toInt(), 11);
    EXPECT_EQ(payload.value(QStringLiteral("signal_name")).toString(), QStringLiteral("SIGSEGV"));
    EXPECT_EQ(payload.value(QStringLiteral("time")).toString(), QStringLiteral("2023-11-14T22:13:20Z"));
    EXPECT_EQ(payload.value(QStringLiteral("user_info")).toObject(),
        (QJsonObject { { QStringLiteral("channel"), QStringLiteral("direct") },
            { QStringLiteral("app_id"), QStringLiteral("com.quarnel.zembra") } }));
    const QJsonArray frames = payload.value(QStringLiteral("frames")).toArray();
    ASSERT_EQ(frames.size(), 3);
    // Only the module is masked; address and offset stay, so the frame can still be placed within
    // its binary.
    EXPECT_EQ(frames.at(0).toObject(),
        (QJsonObject { { QStringLiteral("address"), QStringLiteral("0x55d1c0a01234") },
            { QStringLiteral("module"), QStringLiteral("<redacted-path>") },
            { QStringLiteral("offset"), QStringLiteral("0x3234") } }));
    EXPECT_EQ(frames.at(1).toObject().value(QStringLiteral("module")).toString(),
        QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6"));
    EXPECT_EQ(frames.at(1).toObject().value(QStringLiteral("offset")).toString(), QStringLiteral("0x26100"));
    // This address matched no mapping, so the frame has neither module nor offset.
    EXPECT_EQ(frames.at(2).toObject(), (QJsonObject { { QStringLiteral("address"), QStringLiteral("0x1") } }));
    EXPECT_FALSE(request.body.contains("secret.md"));
    EXPECT_FALSE(request.body.contains("alice"));

    EXPECT_TRUE(storedReports().isEmpty());
    // Only this process's own run file is left.
    EXPECT_EQ(runFiles().size(), 1);
}

// What a row changes before start(): nothing, the switch that permits plain HTTP to loopback, the
// whole configuration, the saved preference, or the poster together with a silent server.
enum class Setup { Normal, HttpWithoutTestSwitch, Unset, TelemetryOff, NoAnswer };

// expectedKept tells whether the report is still stored afterwards; expectedRequests counts what
// reached the server, so a row can have one request and still keep its report.
struct PendingRow {
    const char* name;
    Setup setup;
    int status;
    const char* location; // a redirect's target path, or nullptr
    int expectedRequests;
    bool expectedKept;
};
void PrintTo(const PendingRow& row, std::ostream* os)
{
    *os << row.name;
}

class PendingReports : public TelemetryFixture, public ::testing::WithParamInterface<PendingRow> { };

// What becomes of a stored crash report at launch, by the inbox's answer and the configuration.
TEST_P(PendingReports, AreDeletedOnlyWhenTakenOrWhenTelemetryIsOff)
{
    const PendingRow& row = GetParam();
    plantCrashedRun();
    TelemetryConfiguration c = config();
    std::shared_ptr<HttpPoster> poster;
    switch (row.setup) {
    case Setup::Normal:
        break;
    case Setup::HttpWithoutTestSwitch:
        c.allowHttpToLoopbackForTesting = false;
        break;
    case Setup::Unset:
        c = TelemetryConfiguration();
        break;
    case Setup::TelemetryOff:
        setEnabledPreference(false);
        break;
    case Setup::NoAnswer:
        // The server stays silent in this row, so the 300 ms limit decides how long the test
        // waits. The other rows pass a null poster.
        poster = std::make_shared<NetworkHttpPoster>(std::chrono::milliseconds(300));
        break;
    }
    const QUrl elsewhere = server.url(QStringLiteral("/elsewhere"));
    // row refers to the suite's parameter, which outlives this body, and is captured by reference;
    // elsewhere is a local and is copied.
    server.setRule([&row, elsewhere](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.status = row.status;
        reply.silent = row.setup == Setup::NoAnswer;
        // The target is on the same server, so a followed redirect would be recorded there as a
        // second request with another path.
        if (row.location)
            reply.headers.append({ QByteArrayLiteral("Location"), elsewhere.toEncoded() });
        return reply;
    });

    VotTelemetry telemetry;
    telemetry.start(c, services(poster));
    telemetry.waitUntilIdle();

    // A failed upload is not repeated within the launch: a 500 gives one request and a kept
    // report.
    EXPECT_EQ(server.requests().size(), row.expectedRequests);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/inbox/api/v1/crashes");
    EXPECT_EQ(storedReports().size(), row.expectedKept ? 1 : 0);
}

// Of the answered rows, only 200 and 201 remove the report. A redirect counts as a refusal, even
// 308, which asks a client to repeat the POST at the new address. HttpsOnlyRefusesHttp and
// UnsetSendsNothing make no request and keep the report, while OffAtLaunchDeletesUnsent makes none
// and deletes it.
INSTANTIATE_TEST_SUITE_P(Rows, PendingReports,
    ::testing::Values(PendingRow { "Created201", Setup::Normal, 201, nullptr, 1, false },
        PendingRow { "Ok200", Setup::Normal, 200, nullptr, 1, false },
        PendingRow { "ServerError500", Setup::Normal, 500, nullptr, 1, true },
        PendingRow { "Unavailable503", Setup::Normal, 503, nullptr, 1, true },
        PendingRow { "NotFound404", Setup::Normal, 404, nullptr, 1, true },
        PendingRow { "RedirectNotFollowed", Setup::Normal, 302, "/elsewhere", 1, true },
        PendingRow { "PermanentRedirectNotFollowed", Setup::Normal, 308, "/elsewhere", 1, true },
        PendingRow { "NoAnswerTimesOut", Setup::NoAnswer, 200, nullptr, 1, true },
        PendingRow { "HttpsOnlyRefusesHttp", Setup::HttpWithoutTestSwitch, 200, nullptr, 0, true },
        PendingRow { "UnsetSendsNothing", Setup::Unset, 200, nullptr, 0, true },
        PendingRow { "OffAtLaunchDeletesUnsent", Setup::TelemetryOff, 200, nullptr, 0, false }),
    [](const ::testing::TestParamInfo<PendingRow>& row) { return std::string(row.param.name); });

// A report the inbox refused stays and goes out when telemetry is next switched on.
TEST_F(CrashUpload, SwitchingOnSendsWhatIsStillStored)
{
    plantCrashedRun();
    server.setStatus(500);
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    telemetry.waitUntilIdle();
    ASSERT_EQ(storedReports().size(), 1);

    // Set to accept before switching off, so an upload made while off would succeed and raise the
    // count above 1.
    server.setStatus(200);
    telemetry.setEnabled(false);
    telemetry.waitUntilIdle();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(prefs.boolValue(QStringLiteral("zmb.telemetry.enabled")), false);

    // Unlike a launch with telemetry off, switching off at run time kept the stored report; the
    // second request depends on that.
    telemetry.setEnabled(true);
    telemetry.waitUntilIdle();
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(storedReports().isEmpty());
}

// Run files of earlier runs: empty ones go, crashed ones become reports; at most the newest few are kept.
TEST_F(CrashUpload, StoreKeepsAtMostTheNewestReports)
{
    for (int i = 0; i < CrashReporter::kMaxStoredReports + 3; ++i)
        plantCrashedRun(QStringLiteral("%1-crashed").arg(i));
    plantCrashedRun(QStringLiteral("9999-clean"), QByteArray());
    VotTelemetry telemetry;
    // A default configuration sends nothing, as the UnsetSendsNothing row shows, so the reports
    // stay in the store and can be counted.
    telemetry.start(TelemetryConfiguration(), services());
    telemetry.waitUntilIdle();
    EXPECT_EQ(storedReports().size(), CrashReporter::kMaxStoredReports);
    EXPECT_EQ(runFiles().size(), 1);
    EXPECT_TRUE(server.requests().isEmpty());
}

// fingerprint has three cases: no value, an empty string and text. The first two must both leave
// the key out of the envelope.
struct IssueRow {
    const char* name;
    std::optional<IssueError> error;
    std::optional<QString> fingerprint;
    bool enabled;
};
void PrintTo(const IssueRow& row, std::ostream* os)
{
    *os << row.name;
}

class IssueReports : public TelemetryFixture, public ::testing::WithParamInterface<IssueRow> { };

// An issue report: title, context and error description scrubbed; "error_code" a number; the fingerprint only
// when not empty; nothing while telemetry is off.
TEST_P(IssueReports, CarryTheScrubbedIssue)
{
    const IssueRow& row = GetParam();
    setEnabledPreference(row.enabled);
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    // The same path goes in through title, context and, in some rows, the error description, so
    // each of them has to be scrubbed.
    telemetry.reportIssue(QStringLiteral("Write failed for /home/alice/Notes/a.md"), row.error,
        { { QStringLiteral("note"), QStringLiteral("/home/alice/Notes/a.md") } }, row.fingerprint);
    telemetry.waitUntilIdle();
    EXPECT_EQ(telemetry.reportedIssueCount(), 1);
    if (!row.enabled) {
        EXPECT_TRUE(server.requests().isEmpty());
        return;
    }
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonObject body = bodyOf(server.requests().first());
    EXPECT_EQ(body.value(QStringLiteral("kind")).toString(), QStringLiteral("issue"));
    // Scrubbing keeps the file extension: the folders and the name "a" become the placeholder,
    // followed by .md.
    EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QStringLiteral("Write failed for <redacted-path>.md"));
    if (row.fingerprint && !row.fingerprint->isEmpty())
        EXPECT_EQ(body.value(QStringLiteral("fingerprint")).toString(), *row.fingerprint);
    else
        EXPECT_FALSE(body.contains(QStringLiteral("fingerprint")));

    // The payload is compared whole, so without an error it must hold context alone, with no empty
    // error keys.
    QJsonObject expected { { QStringLiteral("context"),
        QJsonObject { { QStringLiteral("note"), QStringLiteral("<redacted-path>.md") } } } };
    if (row.error) {
        expected.insert(QStringLiteral("error_domain"), QStringLiteral("errno"));
        expected.insert(QStringLiteral("error_code"), 28);
        expected.insert(QStringLiteral("error_description"), QStringLiteral("No space left for <redacted-path>.md"));
    }
    EXPECT_EQ(body.value(QStringLiteral("payload")).toObject(), expected);
    // JSON has one number type and isDouble() covers whole numbers too; the string "28" would
    // fail. Rows without an error pass through the second operand.
    EXPECT_TRUE(
        body.value(QStringLiteral("payload")).toObject().value(QStringLiteral("error_code")).isDouble() || !row.error);
}

// The off row carries an error and a fingerprint like the first one, so the preference is what
// stops it.
INSTANTIATE_TEST_SUITE_P(Rows, IssueReports,
    ::testing::Values(
        IssueRow { "WithErrorAndFingerprint",
            IssueError { QStringLiteral("errno"), 28, QStringLiteral("No space left for /home/alice/Notes/a.md") },
            QStringLiteral("safefilewriter-atomic-write"), true },
        IssueRow { "WithoutError", std::nullopt, QStringLiteral("fp"), true },
        IssueRow { "EmptyFingerprintLeftOut", std::nullopt, QString(), true },
        IssueRow { "NoFingerprint", std::nullopt, std::nullopt, true },
        IssueRow { "OffSendsNothing",
            IssueError { QStringLiteral("errno"), 28, QStringLiteral("No space left for /home/alice/Notes/a.md") },
            QStringLiteral("fp"), false }),
    [](const ::testing::TestParamInfo<IssueRow>& row) { return std::string(row.param.name); });

// Before start there is no reporter: an issue is counted and dropped.
TEST_F(CrashUpload, IssueBeforeStartIsDropped)
{
    VotTelemetry telemetry;
    telemetry.reportIssue(QStringLiteral("t"), std::nullopt, {}, std::nullopt);
    // The count does not need a reporter, so it rises though nothing can be sent.
    EXPECT_EQ(telemetry.reportedIssueCount(), 1);
    EXPECT_FALSE(telemetry.isEnabled());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Diagnostic payloads given as JSON text: one scrubbed "metrickit" envelope each; text that does not parse is
// skipped; nothing while telemetry is off.
TEST_F(CrashUpload, DiagnosticPayloads)
{
    // An object, broken text and an array. The second yields no envelope, so index 1 below belongs
    // to the third payload.
    const QList<QByteArray> payloads { R"({"crash": {"path": "/home/alice/bin/zembra", "code": 1}})", "not json",
        R"([1, "bob@example.com"])" };
    const auto envelopes = CrashReporter::diagnosticEnvelopes(config(), payloads);
    ASSERT_EQ(envelopes.size(), 2);
    EXPECT_EQ(envelopes.at(0).kind, QStringLiteral("metrickit"));
    EXPECT_TRUE(envelopes.at(1).payload.isArray());

    VotTelemetry telemetry;
    telemetry.start(config(), services());
    telemetry.crashReporter()->handleDiagnostics(payloads);
    telemetry.waitUntilIdle();
    ASSERT_EQ(server.requests().size(), 2);
    const QJsonObject first = bodyOf(server.requests().at(0));
    EXPECT_EQ(first.value(QStringLiteral("kind")).toString(), QStringLiteral("metrickit"));
    EXPECT_EQ(first.value(QStringLiteral("payload")).toObject().value(QStringLiteral("crash")).toObject(),
        (QJsonObject { { QStringLiteral("path"), QStringLiteral("<redacted-path>") }, { QStringLiteral("code"), 1 } }));
    EXPECT_FALSE(first.contains(QStringLiteral("fingerprint")));
    EXPECT_EQ(bodyOf(server.requests().at(1)).value(QStringLiteral("payload")).toArray(),
        (QJsonArray { 1, QStringLiteral("<redacted-email>") }));

    telemetry.setEnabled(false);
    // The reporter is still reachable while telemetry is off, but it sends nothing: the count
    // stays at 2.
    telemetry.crashReporter()->handleDiagnostics(payloads);
    telemetry.waitUntilIdle();
    EXPECT_EQ(server.requests().size(), 2);
}

// An envelope whose payload cannot be written as JSON is not sent.
TEST_F(CrashUpload, UnwritablePayloadIsNotSent)
{
    CrashEnvelope envelope = CrashEnvelope::make(config(), QStringLiteral("issue"));
    // Undefined is Qt's marker for a missing value and has no JSON form, so jsonData() gives no
    // result.
    envelope.payload = QJsonValue(QJsonValue::Undefined);
    EXPECT_FALSE(envelope.jsonData());
    VotTelemetry telemetry;
    telemetry.start(config(), services());
    // upload() tells of the refusal through its return value, so the request check follows without
    // waitUntilIdle().
    EXPECT_FALSE(telemetry.crashReporter()->upload(envelope));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
