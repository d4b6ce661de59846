/*
 * Follows a command from a process's arguments to the running app: it is parsed into a
 * LaunchCommand, handed over the bus by startInstance(), and answered by the owner's
 * AppBusService. The bus is a fake daemon that several fake connections can share, so two
 * processes can be played inside one test. A Recorder takes the app's place and notes each handler
 * call in order, which shows both what ran and what did not. Captured text is checked twice, by
 * the parser and again by the service, and the service answers only callers with its own user id.
 */
#include "app/AppBusService.h"
#include "app/AppInstance.h"
#include "app/CaptureInput.h"
#include "platform/fake/FakeAppBus.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// The user the service runs as. Calls from user 0, from user 1001 and from a user the bus cannot
// name must all be denied.
constexpr uint kUid = 1000;

// The app side of the bus: remembers what each command asked of it.
struct Recorder {
    QStringList events;
    // The lambdas are matched to the members of Handlers by position, and several share a
    // signature, so a swapped pair would still compile. They capture `this`, so the Recorder must
    // outlive the service and stay where it is.
    AppBusService::Handlers handlers()
    {
        return { [this] { events << QStringLiteral("activate"); }, [this] { events << QStringLiteral("showQuickAdd"); },
            [this](const QString& title) { events << QStringLiteral("fill:") + title; },
            [this](const QString& token) { events << QStringLiteral("token:") + token; },
            [this] { events << QStringLiteral("showToday"); } };
    }
};

// Builds a call as it would arrive from the bus, by default on the app's own interface. An empty
// `uid` means that the caller's user is not known.
BusCall callFrom(std::optional<uint> uid, const QString& method, QVariantList arguments = {},
    const QString& interface = QString::fromLatin1(AppBusService::kInterface))
{
    return BusCall { interface, method, std::move(arguments), QStringLiteral(":1.7"), uid };
}

} // namespace

struct ServiceRow {
    const char* name;
    std::optional<uint> uid;
    // Empty for a call that names no interface.
    QString interface;
    QString method;
    QVariantList arguments;
    // Expected error name, or empty for success.
    QString error;
    // The reply's values, compared only when no error is expected.
    QVariantList values;
    // What the app was asked to do, compared in every case; a refused call has to leave this
    // empty.
    QStringList events;
};

class AppBusServiceTest : public ::testing::TestWithParam<ServiceRow> { };

// A refused call must carry a message for people beside its error name, and must not have reached
// a handler. In textMultiLine, "  call\n\tBob  " is answered with true and arrives as the single
// line "call Bob".
TEST_P(AppBusServiceTest, AnswersEachCallAndRefusesOtherUsers)
{
    const ServiceRow& row = GetParam();
    Recorder recorder;
    AppBusService service(kUid, recorder.handlers());
    const BusReply reply = service.object().handle(callFrom(row.uid, row.method, row.arguments, row.interface));
    // Compared for successful calls as well, where both names have to be empty.
    EXPECT_EQ(reply.errorName, row.error) << reply.errorMessage.toStdString();
    if (row.error.isEmpty())
        EXPECT_EQ(reply.values, row.values);
    else
        EXPECT_FALSE(reply.errorMessage.isEmpty());
    EXPECT_EQ(recorder.events, row.events);
}

const QString kIface = QString::fromLatin1(AppBusService::kInterface);
const QString kDenied = QString::fromLatin1(AppBusService::kAccessDenied);

// Text that leaves no title, such as blanks or a lone "-", is answered with false and no error,
// while text over the limit is an error of its own. The list marker is taken off here, at the
// owner: "- [ ] Buy milk\n" fills "Buy milk". User 0 is refused like every other foreign user.
// Wrong and missing arguments give the same standard error, and a known method on a foreign
// interface counts as unknown.
INSTANTIATE_TEST_SUITE_P(Calls, AppBusServiceTest,
    ::testing::Values(ServiceRow { "activate", kUid, kIface, QStringLiteral("Activate"), {}, {}, {}, { "activate" } },
        ServiceRow { "quickAdd", kUid, kIface, QStringLiteral("ShowQuickAdd"), {}, {}, {}, { "showQuickAdd" } },
        ServiceRow { "showToday", kUid, kIface, QStringLiteral("ShowToday"), {}, {}, {}, { "showToday" } },
        ServiceRow { "text", kUid, kIface, QStringLiteral("AddTaskFromText"), { QStringLiteral("- [ ] Buy milk\n") },
            {}, { true }, { "fill:Buy milk" } },
        ServiceRow { "textMultiLine", kUid, kIface, QStringLiteral("AddTaskFromText"),
            { QStringLiteral("  call\n\tBob  ") }, {}, { true }, { "fill:call Bob" } },
        ServiceRow {
            "blank", kUid, kIface, QStringLiteral("AddTaskFromText"), { QStringLiteral(" \n\t ") }, {}, { false }, {} },
        ServiceRow { "onlyAMarker", kUid, kIface, QStringLiteral("AddTaskFromText"), { QStringLiteral("-") }, {},
            { false }, {} },
        ServiceRow { "tooLong", kUid, kIface, QStringLiteral("AddTaskFromText"),
            { QString(kCaptureLimitBytes + 1, u'a') }, QString::fromLatin1(AppBusService::kTextTooLong), {}, {} },
        ServiceRow { "token", kUid, kIface, QStringLiteral("SetActivationToken"), { QStringLiteral("abc") }, {}, {},
            { "token:abc" } },
        // A call without an interface name finds the method.
        ServiceRow { "noInterface", kUid, QString(), QStringLiteral("Activate"), {}, {}, {}, { "activate" } },
        ServiceRow { "otherUser", 1001u, kIface, QStringLiteral("Activate"), {}, kDenied, {}, {} },
        ServiceRow {
            "otherUserText", 0u, kIface, QStringLiteral("AddTaskFromText"), { QStringLiteral("x") }, kDenied, {}, {} },
        ServiceRow { "unknownUser", std::nullopt, kIface, QStringLiteral("ShowQuickAdd"), {}, kDenied, {}, {} },
        ServiceRow { "wrongArguments", kUid, kIface, QStringLiteral("AddTaskFromText"), { 5 },
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), {}, {} },
        ServiceRow { "missingArgument", kUid, kIface, QStringLiteral("AddTaskFromText"), {},
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), {}, {} },
        ServiceRow { "unknownMethod", kUid, kIface, QStringLiteral("Quit"), {},
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {}, {} },
        ServiceRow { "otherInterface", kUid, QStringLiteral("org.example.Other"), QStringLiteral("Activate"), {},
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), {}, {} }),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AppBusServiceTest, AnAddedInterfaceIsServedAndIntrospectedBesideTheCommands)
{
    Recorder recorder;
    AppBusService service(kUid, recorder.handlers());
    const QString name = QStringLiteral("com.quarnel.Zembra.Test1");
    // One method is given by its name, its argument signature, the XML for its description and the
    // function that answers it.
    service.addInterface({ name,
        { { QStringLiteral("Echo"), QStringLiteral("s"), QStringLiteral(R"(<arg type="s" direction="in"/>)"),
            [](const BusCall& call) { return BusReply::ok({ call.arguments.constFirst() }); } } } });
    const BusReply echo = service.handle(callFrom(kUid, QStringLiteral("Echo"), { QStringLiteral("hi") }, name));
    EXPECT_EQ(echo.values, QVariantList { QStringLiteral("hi") });
    // The added method has no user check of its own, so the denial shows that the service checks
    // the caller for added interfaces too.
    EXPECT_EQ(
        service.handle(callFrom(1001u, QStringLiteral("Echo"), { QStringLiteral("hi") }, name)).errorName, kDenied);
    // The description must list the built-in commands and the added interface side by side.
    const QString xml = service.introspection();
    EXPECT_TRUE(xml.contains(QStringLiteral("<interface name=\"com.quarnel.Zembra\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"AddTaskFromText\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<interface name=\"com.quarnel.Zembra.Test1\">")));
}

TEST(CaptureInputTest, TheLimitCountsUtf8BytesOfTheWholeText)
{
    struct Row {
        QString text;
        bool exceeds;
    };
    // The limit is 65,536 bytes, and 65,536 / 3 rounds down to 21,845 signs or 65,535 bytes. One
    // "a" therefore still fits and "ab" goes over.
    const QString euro = QStringLiteral("€"); // three bytes
    const QString face = QStringLiteral("😀"); // four bytes, two UTF-16 units
    // Exactly the limit passes and one byte more does not. The last row tells bytes from
    // characters: 32,769 times "é" is 65,538 bytes, although the string is only 32,769 units long,
    // far below the limit if units were counted.
    const QList<Row> rows {
        { QString(kCaptureLimitBytes, u'a'), false },
        { QString(kCaptureLimitBytes + 1, u'a'), true },
        { euro.repeated(kCaptureLimitBytes / 3), false }, // 65,535 bytes
        { euro.repeated(kCaptureLimitBytes / 3) + QStringLiteral("a"), false }, // 65,536
        { euro.repeated(kCaptureLimitBytes / 3) + QStringLiteral("ab"), true },
        { face.repeated(kCaptureLimitBytes / 4), false },
        { face.repeated(kCaptureLimitBytes / 4) + QStringLiteral("a"), true },
        { QStringLiteral("é").repeated(kCaptureLimitBytes / 2 + 1), true },
    };
    for (const Row& row : rows)
        EXPECT_EQ(exceedsCaptureLimit(row.text), row.exceeds) << row.text.size();
}

struct ParseRow {
    const char* name;
    QStringList arguments;
    // What standard input holds. The rows that fill it pass "-" as the text.
    QByteArray input;
    std::optional<LaunchCommand::Kind> kind; // none: refused
    QString text;
    // Compared only for refused rows: 1 when the text itself cannot be used, 2 when the arguments
    // do not fit together.
    int exitCode = 0;
};

class LaunchCommandTest : public ::testing::TestWithParam<ParseRow> { };

TEST_P(LaunchCommandTest, ParsesTheArgumentsAndRefusesUnusableText)
{
    const ParseRow& row = GetParam();
    QBuffer input;
    input.setData(row.input);
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    // The input is always passed in, also in rows whose arguments do not ask for it, where it is
    // empty.
    const Expected<LaunchCommand, LaunchError> command = parseLaunchCommand(row.arguments, &input);
    // A refusal needs its exit code and a sentence to show; there is no command to look at, so the
    // row ends here.
    if (!row.kind) {
        ASSERT_FALSE(command);
        EXPECT_EQ(command.error().exitCode, row.exitCode);
        EXPECT_FALSE(command.error().sentence.isEmpty());
        return;
    }
    ASSERT_TRUE(command) << command.error().sentence.toStdString();
    EXPECT_EQ(command->kind, *row.kind);
    EXPECT_EQ(command->text, row.text);
}

using Kind = LaunchCommand::Kind;
// The parser refuses unusable text but does not tidy what it accepts: "- [ ] Buy milk" keeps its
// marker and the lines from standard input keep their breaks, since the owner makes the title. A
// lone "-" is no text here but means reading standard input, unlike in a call to the service.
// Bytes that are not valid UTF-8 are refused and not replaced by other characters.
INSTANTIATE_TEST_SUITE_P(Arguments, LaunchCommandTest,
    ::testing::Values(ParseRow { "none", {}, {}, Kind::Open, {} },
        ParseRow { "quickAdd", { "--quick-add" }, {}, Kind::QuickAdd, {} },
        ParseRow { "help", { "--help" }, {}, Kind::Help, {} },
        ParseRow { "showToday", { "--show-today" }, {}, Kind::ShowToday, {} },
        ParseRow { "text", { "--add-text", "- [ ] Buy milk" }, {}, Kind::AddText, "- [ ] Buy milk" },
        ParseRow { "stdin", { "--add-text", "-" }, "Call Bob\nabout the ❤️ plan\n", Kind::AddText,
            "Call Bob\nabout the ❤️ plan\n" },
        ParseRow { "stdinAtTheLimit", { "--add-text", "-" }, QByteArray(kCaptureLimitBytes, 'a'), Kind::AddText,
            QString(kCaptureLimitBytes, u'a') },
        ParseRow {
            "stdinTooLong", { "--add-text", "-" }, QByteArray(kCaptureLimitBytes + 1, 'a'), std::nullopt, {}, 1 },
        ParseRow { "stdinNotUtf8", { "--add-text", "-" }, QByteArray("abc\xff\xfe"), std::nullopt, {}, 1 },
        ParseRow { "stdinBlank", { "--add-text", "-" }, " \n\n\t", std::nullopt, {}, 1 },
        ParseRow { "blank", { "--add-text", "   " }, {}, std::nullopt, {}, 1 },
        ParseRow { "onlyAMarker", { "--add-text", "- [ ] " }, {}, std::nullopt, {}, 1 },
        ParseRow {
            "argumentTooLong", { "--add-text", QString(kCaptureLimitBytes + 1, u'a') }, {}, std::nullopt, {}, 1 },
        ParseRow { "textMissing", { "--add-text" }, {}, std::nullopt, {}, 2 },
        ParseRow { "twoTexts", { "--add-text", "a", "b" }, {}, std::nullopt, {}, 2 },
        ParseRow { "unknown", { "--frobnicate" }, {}, std::nullopt, {}, 2 },
        ParseRow { "quickAddWithExtra", { "--quick-add", "x" }, {}, std::nullopt, {}, 2 }),
    [](const auto& row) { return std::string(row.param.name); });

// Two processes on one bus: the first owns the name, the second hands its command over.
class InstanceTest : public ::testing::Test {
protected:
    // The order of these members matters: the service takes handlers that point into `first`, and
    // the connection uses the daemon, so each is built after what it needs and destroyed before
    // it.
    FakeAppBus::Daemon daemon;
    Recorder first;
    AppBusService firstService { kUid, first.handlers() };
    FakeAppBus firstBus { &daemon, kUid };

    void SetUp() override
    {
        // The name is still free, so the first process is told to run the app and serve the bus.
        // If one of these checks fails, gtest does not run the test body.
        const InstanceStart start = startInstance(firstBus, firstService.object(), LaunchCommand {}, QString());
        ASSERT_EQ(start.next, InstanceStart::Next::RunApp);
        ASSERT_TRUE(start.servesBus);
        ASSERT_TRUE(start.message.isEmpty());
    }

    // Plays a whole later process with its own service and its own connection to the same daemon,
    // both gone when it returns. The owner has handled the calls by then, so the caller can read
    // first.events at once.
    InstanceStart second(const LaunchCommand& command, const QString& token = QString(), uint uid = kUid)
    {
        Recorder unused;
        AppBusService service(uid, unused.handlers());
        FakeAppBus bus(&daemon, uid);
        const InstanceStart start = startInstance(bus, service.object(), command, token);
        EXPECT_TRUE(unused.events.isEmpty()) << "the second process's own object never serves";
        return start;
    }
};

TEST_F(InstanceTest, ALaterProcessHandsItsCommandToTheOwnerAndExits)
{
    struct Row {
        LaunchCommand command;
        QString token;
        int exitCode;
        QStringList events;
        bool saysSomething;
    };
    // The activation token has to arrive before the command, so that it is already there when the
    // app shows a window. "* [x] done" arrives as "done", so a star and a ticked box are taken off
    // as well. The row without a token must send no token call.
    const QList<Row> rows {
        { LaunchCommand {}, QString(), 0, { "activate" }, false },
        { LaunchCommand {}, QStringLiteral("tok-1"), 0, { "token:tok-1", "activate" }, false },
        { LaunchCommand { Kind::QuickAdd, {} }, QString(), 0, { "showQuickAdd" }, false },
        { LaunchCommand { Kind::ShowToday, {} }, QStringLiteral("t"), 0, { "token:t", "showToday" }, false },
        { LaunchCommand { Kind::AddText, QStringLiteral("* [x] done") }, QStringLiteral("t"), 0,
            { "token:t", "fill:done" }, false },
        // Blank text (refused earlier by the parser, but the owner decides too): a sentence and a failure.
        { LaunchCommand { Kind::AddText, QStringLiteral("  ") }, QString(), 1, {}, true },
        { LaunchCommand { Kind::AddText, QString(kCaptureLimitBytes + 1, u'x') }, QString(), 1, {}, true },
    };
    for (const Row& row : rows) {
        // One owner serves all the rows, so what the row before left behind is cleared.
        first.events.clear();
        const InstanceStart start = second(row.command, row.token);
        EXPECT_EQ(start.next, InstanceStart::Next::Exit);
        EXPECT_FALSE(start.servesBus);
        // Only the first 20 characters go into the message, because one row's text is longer than
        // the capture limit.
        EXPECT_EQ(start.exitCode, row.exitCode) << row.command.text.left(20).toStdString();
        EXPECT_EQ(first.events, row.events);
        EXPECT_EQ(!start.message.isEmpty(), row.saysSomething) << start.message.toStdString();
    }
}

TEST_F(InstanceTest, AnotherUsersProcessIsRefusedAndSaysSo)
{
    // The user differs for the later process's service and its connection alike. The refused
    // process must exit with a sentence and not start a second app.
    const InstanceStart start = second(LaunchCommand { Kind::AddText, QStringLiteral("hello") }, QString(), 1001);
    EXPECT_EQ(start.next, InstanceStart::Next::Exit);
    EXPECT_EQ(start.exitCode, 1);
    EXPECT_TRUE(start.message.contains(QStringLiteral("only from the user"))) << start.message.toStdString();
    EXPECT_TRUE(first.events.isEmpty());
}

TEST(InstanceWithoutBusTest, TheAppRunsAloneAndACommandSaysWhy)
{
    for (const LaunchCommand& command : { LaunchCommand {}, LaunchCommand { Kind::QuickAdd, {} },
             LaunchCommand { Kind::AddText, QStringLiteral("hello") } }) {
        Recorder recorder;
        AppBusService service(kUid, recorder.handlers());
        // A connection without a daemon; the text is the reason it gives for having no bus.
        FakeAppBus bus(nullptr, kUid, QStringLiteral("No session bus is running."));
        const InstanceStart start = startInstance(bus, service.object(), command, QStringLiteral("tok"));
        EXPECT_EQ(start.next, InstanceStart::Next::RunApp);
        EXPECT_FALSE(start.servesBus);
        // A plain launch stays silent because the app opens as asked. A command could not be
        // handed to anyone, so its message has to begin with the reason from the bus.
        if (command.kind == Kind::Open) {
            EXPECT_TRUE(start.message.isEmpty());
        } else {
            EXPECT_TRUE(start.message.startsWith(QStringLiteral("No session bus is running.")))
                << start.message.toStdString();
        }
        // With no bus there must be no attempt at a call, not even to pass on the token.
        EXPECT_TRUE(bus.calls.isEmpty());
    }
}
