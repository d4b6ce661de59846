/*
 * Checks the path a drop takes from Qt MIME data to task payloads or mail task texts.
 * DropContents::fromMimeData copies a drag into DroppedItems, loadMailTaskText turns one item into
 * a Markdown link, and handleTaskAndMailDrop takes a whole drop and answers through the handlers
 * it is given. The small builders at the top make both the input and the expected values, so a
 * table row stays short. All handler tests but the last use a FakeDropLoading, whose posts and
 * loads the test runs itself, so it can check the state before and after each step.
 */
#include "state/TaskMailDrop.h"
#include "FakeDropLoading.h"
#include "support/TempVault.h"

#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// U+FE0E asks for the plain text glyph of the envelope instead of the emoji. QString compares code
// units, so the selector has to be part of the expected text.
const QString kEnvelope = QStringLiteral(u"\u2709\uFE0E");
const QString kTask = TaskDragPayload::mimeType();

QString u8(const char* s)
{
    return QString::fromUtf8(s);
}

QString mailText(const QString& title, const QString& link)
{
    return title + QStringLiteral(" [") + kEnvelope + QStringLiteral("](") + link + u')';
}

// A null subject or id leaves the whole header line out, which is how the tests make a message
// without an id.
QByteArray message(const char* subject, const char* id)
{
    QByteArray out = "From: a@b\r\n";
    if (subject)
        out += QByteArray("Subject: ") + subject + "\r\n";
    if (id)
        out += QByteArray("Message-ID: ") + id + "\r\n";
    // The last header line already ended with its own CRLF, so this CRLF forms the empty line that
    // closes the header block.
    return out + "\r\nBody\r\n";
}

QByteArray utf16(const QString& s)
{
    // size() counts UTF-16 code units of two bytes each, hence the factor. The result is in the
    // machine's byte order, has no byte order mark, and is a copy that stays valid after s is
    // gone.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

TaskDragPayload payload(const char* note, int line)
{
    return TaskDragPayload { QUrl::fromLocalFile(u8(note)).toString(), line, std::nullopt };
}

// Types holds the task type alone and the payload is its JSON form, so a row comparing this with
// fromMimeData also checks what writeTo put into the drag.
DroppedItem taskItem(const TaskDragPayload& p)
{
    DroppedItem item;
    item.types = { kTask };
    item.taskPayload = p.toJson();
    return item;
}

// Starts with text/uri-list as the only type. Rows whose drag offers more formats append to the
// list, and rows without a URL list replace it.
DroppedItem linkItem(const QUrl& url, std::optional<QString> title = std::nullopt)
{
    DroppedItem item;
    item.types = { QStringLiteral("text/uri-list") };
    item.url = url;
    item.urlTitle = std::move(title);
    return item;
}

// The bytes are stored as given: the MIME rows pass just a header block here, while the loading
// rows pass a whole message with its body.
DroppedItem messageItem(const QByteArray& bytes)
{
    DroppedItem item;
    item.types = { QStringLiteral("message/rfc822") };
    item.message = bytes;
    return item;
}

// List equality also checks order, so the task type has to come before the mail types, and the
// mail types have to keep their own order.
TEST(AcceptedDropTypes, TaskTypeFirstThenTheMailTypes)
{
    const QStringList mail { QStringLiteral("text/uri-list"), QStringLiteral("text/x-moz-url"),
        QStringLiteral("message/rfc822"), QStringLiteral("text/x-moz-message") };
    EXPECT_EQ(acceptedDropTypes(true, true), QStringList { kTask } + mail);
    EXPECT_EQ(acceptedDropTypes(false, true), mail);
    EXPECT_EQ(acceptedDropTypes(true, false), QStringList { kTask });
    EXPECT_TRUE(acceptedDropTypes(false, false).isEmpty());
}

// --- Copying the drag's data --------------------------------------------------------------------------------

struct MimeRow {
    const char* name;
    // A QMimeData is a QObject and can't be copied into a row, so the row carries a function that
    // fills the instance made by the test body.
    std::function<void(QMimeData&)> fill;
    QList<DroppedItem> items;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure. Without it
// the row would appear as raw bytes, and the tests are only numbered because the suite has no name
// generator.
void PrintTo(const MimeRow& row, std::ostream* os)
{
    *os << row.name;
}

class DropContentsFromMime : public testing::TestWithParam<MimeRow> { };

TEST_P(DropContentsFromMime, OneItemPerTaskAndPerLink)
{
    QMimeData mime;
    GetParam().fill(mime);
    EXPECT_EQ(DropContents::fromMimeData(mime).items, GetParam().items);
}

// These rows expect nothing but the URL from a file link, so no file has to exist at either path.
const QUrl kMailFile = QUrl::fromLocalFile(QStringLiteral("/tmp/in/Mail.eml"));
const QUrl kOtherFile = QUrl::fromLocalFile(QStringLiteral("/tmp/in/notes.txt"));

INSTANTIATE_TEST_SUITE_P(Rows, DropContentsFromMime,
    testing::Values(MimeRow { "Nothing", [](QMimeData& m) { m.setText(QStringLiteral("plain")); }, {} },
        MimeRow { "Task", [](QMimeData& m) { payload("/v/a.md", 3).writeTo(m); }, { taskItem(payload("/v/a.md", 3)) } },
        MimeRow { "LinksInOrder",
            [](QMimeData& m) {
                // The text file comes first and is kept. Copying a drag doesn't filter by suffix;
                // loadMailTaskText turns such links away later.
                m.setUrls({ kOtherFile, kMailFile });
            },
            { linkItem(kOtherFile), linkItem(kMailFile) } },
        MimeRow { "LinkTitleFromUtf16MozUrl",
            [](QMimeData& m) {
                // Two links but a single title entry: the first link gets the title and the extra
                // type, and the second stays a plain link without a title.
                m.setUrls({ QUrl(QStringLiteral("message:%3Ca@b%3E")), kOtherFile });
                // The value is a URL, a newline and the title, here in UTF-16. The accented letter
                // shows that the title is decoded and not just stripped of zero bytes.
                m.setData(QStringLiteral("text/x-moz-url"), utf16(QStringLiteral("message:%3Ca@b%3E\nRé: Invoice")));
            },
            { [] {
                 DroppedItem item = linkItem(QUrl(QStringLiteral("message:%3Ca@b%3E")), u8("Ré: Invoice"));
                 item.types.append(QStringLiteral("text/x-moz-url"));
                 return item;
             }(),
                linkItem(kOtherFile) } },
        MimeRow { "MozUrlAloneInUtf8",
            [](QMimeData& m) {
                // The same format as 8-bit text with CRLF and no URL list beside it. The four
                // lines are read as two pairs of URL and title, so they give two items.
                m.setData(QStringLiteral("text/x-moz-url"), "message:%3Cone%3E\r\nOne\r\nmessage:%3Ctwo%3E\r\nTwo");
            },
            { [] {
                 // linkItem assumes a URL list, which this drag doesn't have, so the type list is
                 // replaced and not extended.
                 DroppedItem item = linkItem(QUrl(QStringLiteral("message:%3Cone%3E")), QStringLiteral("One"));
                 item.types = { QStringLiteral("text/x-moz-url") };
                 return item;
             }(),
                [] {
                    DroppedItem item = linkItem(QUrl(QStringLiteral("message:%3Ctwo%3E")), QStringLiteral("Two"));
                    item.types = { QStringLiteral("text/x-moz-url") };
                    return item;
                }() } },
        // Only the header block of a raw message is kept.
        MimeRow { "RawMessage", [](QMimeData& m) { m.setData(QStringLiteral("message/rfc822"), message("S", "<i>")); },
            { messageItem("From: a@b\r\nSubject: S\r\nMessage-ID: <i>\r\n") } },
        MimeRow { "RawMessageBelongsToTheFirstLink",
            [](QMimeData& m) {
                // A drag holds one raw message however many links it has. The message and both
                // message types go to the first item, and the second link gets none of them.
                m.setUrls({ kMailFile, kOtherFile });
                // Bare LF line ends are accepted too: the block is cut at the empty line and keeps
                // the header's own newline, which leaves "Message-ID: <i>" and one LF.
                m.setData(QStringLiteral("message/rfc822"), "Message-ID: <i>\n\nBody");
                m.setData(QStringLiteral("text/x-moz-message"), "imap-message://x");
            },
            { [] {
                 DroppedItem item = linkItem(kMailFile);
                 // The types are listed in the same order as in acceptedDropTypes, whatever order
                 // the drag was filled in.
                 item.types << QStringLiteral("message/rfc822") << QStringLiteral("text/x-moz-message");
                 item.message = "Message-ID: <i>\n";
                 return item;
             }(),
                linkItem(kOtherFile) } },
        MimeRow { "MailClientMessageAlone",
            [](QMimeData& m) { m.setData(QStringLiteral("text/x-moz-message"), "imap-message://x"); },
            { DroppedItem { { QStringLiteral("text/x-moz-message") }, {}, {}, {}, {} } } },
        MimeRow { "TaskBeforeLinks",
            [](QMimeData& m) {
                // The links are set before the task, yet the task item is expected first, so the
                // order comes from fromMimeData and not from the drag.
                m.setUrls({ kMailFile });
                payload("/v/a.md", 1).writeTo(m);
            },
            { taskItem(payload("/v/a.md", 1)), linkItem(kMailFile) } }));

// --- One item to a task text --------------------------------------------------------------------------------

struct LoadRow {
    const char* name;
    DroppedItem item;
    // An empty optional means that the item gives no task text at all, which is different from an
    // empty text.
    std::optional<QString> text;
};

void PrintTo(const LoadRow& row, std::ostream* os)
{
    *os << row.name;
}

class LoadMailTaskText : public testing::TestWithParam<LoadRow> { };

TEST_P(LoadMailTaskText, TriesTheLinkThenTheFileThenTheRawMessage)
{
    test::FakeDropLoading loading;
    loading.files.insert(QStringLiteral("/in/Mail.eml"), message("From a file", "<f@x>"));
    // An .emlx file starts with a line holding a byte count, so the headers begin on the second
    // line. The upper case suffix checks that case is ignored.
    loading.files.insert(QStringLiteral("/in/mail.EMLX"), "120\n" + message("From emlx", "<x@x>"));
    loading.files.insert(QStringLiteral("/in/no-id.eml"), message("No id", nullptr));
    // This content has a valid id on purpose: when the row yields nothing, the reason can only be
    // the file's suffix.
    loading.files.insert(QStringLiteral("/in/notes.txt"), message("Not a message file", "<t@x>"));
    EXPECT_EQ(loadMailTaskText(GetParam().item, loading), GetParam().text);
}

const auto fileLink = [](const char* path) { return linkItem(QUrl::fromLocalFile(u8(path))); };

INSTANTIATE_TEST_SUITE_P(Rows, LoadMailTaskText,
    testing::Values(LoadRow { "MessageLinkWithTitle",
                        linkItem(QUrl(QStringLiteral("message:%3Ca@b%3E")), QStringLiteral("Hello [x]")),
                        mailText(QStringLiteral("Hello \\[x\\]"), QStringLiteral("message:%3Ca@b%3E")) },
        LoadRow { "EmlSuffixDroppedFromTitle",
            linkItem(QUrl(QStringLiteral("MESSAGE:%3Ca@b%3E")), QStringLiteral("Invoice.EML")),
            mailText(QStringLiteral("Invoice"), QStringLiteral("message:%3Ca@b%3E")) },
        LoadRow { "SpacesAndParenthesesEncoded", linkItem(QUrl(QStringLiteral("message:<a (b) c@x>"))),
            mailText(QStringLiteral("Email"), QStringLiteral("message:%3Ca%20%28b%29%20c@x%3E")) },
        LoadRow { "MessageFile", fileLink("/in/Mail.eml"),
            mailText(QStringLiteral("From a file"), QStringLiteral("message://%3Cf@x%3E")) },
        LoadRow { "EmlxFileAnyCase", fileLink("/in/mail.EMLX"),
            mailText(QStringLiteral("From emlx"), QStringLiteral("message://%3Cx@x%3E")) },
        LoadRow { "OtherFileYieldsNothing", fileLink("/in/notes.txt"), std::nullopt },
        LoadRow { "UnreadableFileYieldsNothing", fileLink("/in/gone.eml"), std::nullopt },
        LoadRow { "WebLinkYieldsNothing", linkItem(QUrl(QStringLiteral("https://example.com/a.eml"))), std::nullopt },
        LoadRow { "FileWithoutIdFallsBackToRawMessage",
            [] {
                // The file can be read but has no id, so the link leads nowhere and the message
                // attached to the same item is tried. Title and id then both come from that
                // message, giving "Raw" and not "No id".
                DroppedItem item = linkItem(QUrl::fromLocalFile(QStringLiteral("/in/no-id.eml")));
                item.message = message("Raw", "<r@x>");
                return item;
            }(),
            mailText(QStringLiteral("Raw"), QStringLiteral("message://%3Cr@x%3E")) },
        LoadRow { "RawMessageWithoutIdYieldsNothing", messageItem(message("Raw", nullptr)), std::nullopt },
        LoadRow { "MailClientReferenceYieldsNothing",
            DroppedItem { { QStringLiteral("text/x-moz-message") }, {}, {}, {}, {} }, std::nullopt }));

// --- The drop handler ---------------------------------------------------------------------------------------

struct Calls {
    // Each entry is one handler call with its whole argument, so the tests can tell one call with
    // two payloads from two calls with one.
    QList<QList<TaskDragPayload>> tasks;
    QList<QStringList> mail;
    QStringList sentences;
};

// Leaves a handler empty when its flag is false, which is how a target says that it doesn't take
// that kind. onNothing is set in each case. The lambdas hold calls by reference, so it has to
// outlive any pending delivery.
DropHandlers handlers(Calls& calls, bool tasks, bool mail)
{
    DropHandlers h;
    if (tasks)
        h.onTasks = [&calls](const QList<TaskDragPayload>& p) { calls.tasks.append(p); };
    if (mail)
        h.onMail = [&calls](const QStringList& t) { calls.mail.append(t); };
    h.onNothing = [&calls](const QString& s) { calls.sentences.append(s); };
    return h;
}

struct AcceptRow {
    const char* name;
    QList<DroppedItem> items;
    bool tasksHandler;
    bool mailHandler;
    // What the call returns at once, before any payload is delivered or any mail text is known.
    bool accepted;
    int loads; // mail loads started
};

void PrintTo(const AcceptRow& row, std::ostream* os)
{
    *os << row.name;
}

class DropAcceptance : public testing::TestWithParam<AcceptRow> { };

// The test never runs a post or finishes a load, so the checks see just what happened inside the
// call itself.
TEST_P(DropAcceptance, AnswersAtOnceBeforeAnyLoad)
{
    const AcceptRow& row = GetParam();
    auto loading = std::make_shared<test::FakeDropLoading>();
    QObject context;
    Calls calls;
    EXPECT_EQ(handleTaskAndMailDrop(
                  DropContents { row.items }, handlers(calls, row.tasksHandler, row.mailHandler), &context, loading),
        row.accepted);
    EXPECT_EQ(loading->loads.size(), row.loads);
    EXPECT_TRUE(calls.tasks.isEmpty());
    EXPECT_TRUE(calls.mail.isEmpty());
}

// Initialised at start-up from kTask, which has to stay defined above: namespace-scope variables
// in one source file are initialised in order of definition.
const DroppedItem kTaskItem = taskItem(payload("/v/a.md", 0));
const DroppedItem kMailItem = messageItem(message("S", "<i>"));

// A single task item makes the whole drop a task drop. A target that takes only mail therefore
// refuses a mixed drop, and one that takes both treats it as tasks and starts no mail load. Two
// mail items start two loads before the call returns. An onNothing handler alone doesn't make a
// target accept anything.
INSTANTIATE_TEST_SUITE_P(Rows, DropAcceptance,
    testing::Values(AcceptRow { "MailTargetTakesMail", { kMailItem, kMailItem }, false, true, true, 2 },
        AcceptRow { "MailTargetRefusesTasks", { kTaskItem }, false, true, false, 0 },
        AcceptRow { "MailTargetRefusesMixedDrop", { kMailItem, kTaskItem }, false, true, false, 0 },
        AcceptRow { "EmptyDropRefused", {}, true, true, false, 0 },
        AcceptRow { "TaskTargetRefusesMail", { kMailItem }, true, false, false, 0 },
        AcceptRow { "BothHandlersTakeMixedDropAsTasks", { kMailItem, kTaskItem }, true, true, true, 0 },
        AcceptRow { "NoHandlerRefuses", { kTaskItem, kMailItem }, false, false, false, 0 }));

TEST(HandleTaskAndMailDrop, TaskPayloadsArriveTogetherAfterTheEventInDropOrder)
{
    auto loading = std::make_shared<test::FakeDropLoading>();
    QObject context;
    Calls calls;
    DroppedItem broken;
    broken.types = { kTask };
    // The URL is a number where a string is needed, so this payload fails to decode. It is left
    // out without holding back the two good ones.
    broken.taskPayload = "{\"fileURLString\": 3}";
    const DropContents drop { { taskItem(payload("/v/a.md", 2)), kMailItem, broken, taskItem(payload("/v/b.md", 7)) } };
    ASSERT_TRUE(handleTaskAndMailDrop(drop, handlers(calls, true, true), &context, loading));
    EXPECT_TRUE(calls.tasks.isEmpty());
    // Task payloads are posted and not delivered inside the drop call, so they arrive only once
    // the posts run.
    loading->runPosts();
    ASSERT_EQ(calls.tasks.size(), 1);
    EXPECT_EQ(calls.tasks[0], (QList<TaskDragPayload> { payload("/v/a.md", 2), payload("/v/b.md", 7) }));
    EXPECT_TRUE(calls.mail.isEmpty());

    // Payloads that all fail to decode call nothing.
    ASSERT_TRUE(handleTaskAndMailDrop(DropContents { { broken } }, handlers(calls, true, false), &context, loading));
    // The drop was still accepted, because acceptance goes by the item types and not by whether a
    // payload decodes. The count of 1 is left from the first drop.
    loading->runPosts();
    EXPECT_EQ(calls.tasks.size(), 1);
}

// A global because qInstallMessageHandler takes a plain function pointer, which can't carry a
// captured list.
QStringList capturedMailLog;
void captureMailLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (QByteArrayView(context.category) == "zembra.MailDrop")
        capturedMailLog.append(message);
}

TEST(HandleTaskAndMailDrop, MailLoadsFinishingOutOfOrderKeepDropOrder)
{
    auto loading = std::make_shared<test::FakeDropLoading>();
    loading->files.insert(QStringLiteral("/in/b.eml"), message("Second", "<b@x>"));
    QObject context;
    Calls calls;
    const DropContents drop { { messageItem(message("First", "<a@x>")),
        linkItem(QUrl::fromLocalFile(QStringLiteral("/in/b.eml"))), messageItem(message("No id", nullptr)),
        linkItem(QUrl(QStringLiteral("message:%3Cd@x%3E")), QStringLiteral("Fourth")) } };

    capturedMailLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMailLog);
    ASSERT_TRUE(handleTaskAndMailDrop(drop, handlers(calls, false, true), &context, loading));
    ASSERT_EQ(loading->loads.size(), 4);
    // Load 0 is held back to the end. The later texts have to wait for it, so nothing may be
    // delivered after 3, 1 or 2.
    for (const qsizetype i : { 3, 1, 2 }) {
        loading->finish(i);
        EXPECT_TRUE(calls.mail.isEmpty()) << "after load " << i;
    }
    loading->finish(0);
    qInstallMessageHandler(previous);

    ASSERT_EQ(calls.mail.size(), 1);
    // Three texts for four items: the one without an id leaves no gap or empty entry, and the rest
    // keep their drop order.
    EXPECT_EQ(calls.mail[0],
        (QStringList { mailText(QStringLiteral("First"), QStringLiteral("message://%3Ca@x%3E")),
            mailText(QStringLiteral("Second"), QStringLiteral("message://%3Cb@x%3E")),
            mailText(QStringLiteral("Fourth"), QStringLiteral("message:%3Cd@x%3E")) }));
    EXPECT_TRUE(calls.sentences.isEmpty());
    // Only the file link needs a read; raw messages and message links already carry what is
    // needed.
    EXPECT_EQ(loading->readPaths, QStringList { QStringLiteral("/in/b.eml") });
    // The four type lines stand in drop order although the loads finished as 3, 1, 2, 0. The item
    // without an id adds one more line after them.
    EXPECT_EQ(capturedMailLog,
        (QStringList { QStringLiteral("drop item types: message/rfc822"),
            QStringLiteral("drop item types: text/uri-list"), QStringLiteral("drop item types: message/rfc822"),
            QStringLiteral("drop item types: text/uri-list"),
            QStringLiteral("skipped item without a message id; types: message/rfc822") }));
}

// Neither item can give a text, and still the user gets one sentence for the whole drop, not one
// for each item.
TEST(HandleTaskAndMailDrop, ADropWithoutAnyTextSaysSoOnce)
{
    auto loading = std::make_shared<test::FakeDropLoading>();
    QObject context;
    Calls calls;
    const DropContents drop { { DroppedItem { { QStringLiteral("text/x-moz-message") }, {}, {}, {}, {} },
        linkItem(QUrl(QStringLiteral("https://example.com"))) } };
    ASSERT_TRUE(handleTaskAndMailDrop(drop, handlers(calls, false, true), &context, loading));
    loading->finishAll();
    EXPECT_TRUE(calls.mail.isEmpty());
    EXPECT_EQ(calls.sentences, QStringList { noMailTaskSentence() });
}

TEST(HandleTaskAndMailDrop, NothingArrivesAfterTheTargetIsGone)
{
    auto loading = std::make_shared<test::FakeDropLoading>();
    Calls calls;
    {
        // The context dies at the end of this block with one mail load and one task post still
        // pending. calls is declared outside, so a late delivery would be seen in it.
        QObject context;
        ASSERT_TRUE(
            handleTaskAndMailDrop(DropContents { { kMailItem } }, handlers(calls, false, true), &context, loading));
        ASSERT_TRUE(
            handleTaskAndMailDrop(DropContents { { kTaskItem } }, handlers(calls, true, false), &context, loading));
    }
    loading->finishAll();
    loading->runPosts();
    EXPECT_TRUE(calls.mail.isEmpty());
    EXPECT_TRUE(calls.tasks.isEmpty());
    EXPECT_TRUE(calls.sentences.isEmpty());
}

// The real loading reads a dropped message file off the main thread, only its header block, and answers on the
// main thread.
TEST(HandleTaskAndMailDrop, BackgroundLoadingReadsTheHeaderBlockOfAFile)
{
    test::TempVault folder;
    QByteArray eml = message("Quarterly", "<q@x>");
    // The 8 MiB body makes the file far larger than its headers, and none of it may show up in the
    // block that is read.
    eml.append(QByteArray(8 * 1024 * 1024, 'b'));
    const QString path = folder.write(QStringLiteral("Big.eml"), eml);
    EXPECT_EQ(readMessageHeaderBlock(path), QByteArray("From: a@b\r\nSubject: Quarterly\r\nMessage-ID: <q@x>\r\n"));
    // A file that can't be read gives an empty optional and not an empty block.
    EXPECT_EQ(readMessageHeaderBlock(folder.filePath(QStringLiteral("missing.eml"))), std::nullopt);

    QObject context;
    Calls calls;
    // No loading is passed, so this call uses the default one, which reads the file in the
    // background.
    ASSERT_TRUE(handleTaskAndMailDrop(
        DropContents { { linkItem(QUrl::fromLocalFile(path)) } }, handlers(calls, false, true), &context));
    EXPECT_TRUE(calls.mail.isEmpty());
    // qWaitFor keeps the event loop running, which the answer needs to reach the main thread.
    // Blocking this thread instead would hold the answer back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.mail.isEmpty(); }, 10000));
    EXPECT_EQ(
        calls.mail[0], QStringList { mailText(QStringLiteral("Quarterly"), QStringLiteral("message://%3Cq@x%3E")) });
}

} // namespace
