/*
 * Turns the data of a drag into items, and the items into task payloads or into task texts made
 * from mail. `fromMimeData` copies what is needed, so nothing later touches the drag.
 * `handleTaskAndMailDrop` then answers at once: it either posts the decoding of the task payloads
 * or starts one load per item, never both. Each load runs `loadMailTaskText`, and the results meet
 * in a `MailDropJob` that the completion callbacks share, where the last report triggers the
 * handler.
 */
#include "state/TaskMailDrop.h"

#include "engine/MailDropParser.h"
#include "platform/Concurrency.h"
#include "platform/Log.h"
#include "platform/NoteReader.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QMimeData>
#include <QObject>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace zembra {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kMozUrl = QStringLiteral("text/x-moz-url");
const QString kMessage = QStringLiteral("message/rfc822");
const QString kClientMessage = QStringLiteral("text/x-moz-message");

// "text/x-moz-url" holds lines of link, title, link, title ...; browsers write it as UTF-16 in the machine's
// order, some programs as UTF-8.
QList<std::pair<QUrl, QString>> titledLinks(const QByteArray& data)
{
    QString text;
    // Without a byte order mark, UTF-16 is recognised by an even size and a zero byte: "ab" is 61
    // 00 62 00 in little-endian order, which is assumed then.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") || (data.size() % 2 == 0 && data.contains('\0'))) {
        QStringDecoder decoder(data.startsWith("\xFE\xFF") ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
            QStringDecoder::Flag::ConvertInitialBom);
        text = decoder.decode(data);
    } else {
        text = QString::fromUtf8(data);
    }
    // Zero terminators at the end would otherwise stay attached to the last title or link.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = text.split(u'\n');
    QList<std::pair<QUrl, QString>> links;
    // Steps by pairs, so a skipped link takes its title with it. A last link without a title line
    // gets an empty title: three lines give two pairs.
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QUrl url(lines[i].trimmed());
        if (!url.isValid() || url.isEmpty())
            continue;
        links.append({ url, i + 1 < lines.size() ? lines[i + 1] : QString() });
    }
    return links;
}

class BackgroundDropLoading final : public DropLoading {
public:
    void load(QObject* context, std::function<std::optional<QString>()> work,
        std::function<void(std::optional<QString>)> done) override
    {
        runInBackground(context, std::move(work), std::move(done));
    }
    void post(QObject* context, std::function<void()> fn) override
    {
        // Queued even when called on the context's own thread, so `fn` never runs inside the
        // caller; Qt drops the call if `context` is destroyed first.
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    }
    std::optional<QByteArray> readMessageFile(const QString& path) const override
    {
        return readMessageHeaderBlock(path);
    }
};

// The loads of one mail drop: results are kept by item, whatever order they finish in, and handed on together
// once the last one is in.
struct MailDropJob {
    QList<DroppedItem> items;
    // The outer optional tells whether the item has reported, the inner one whether it gave a
    // text.
    std::vector<std::optional<std::optional<QString>>> results;
    qsizetype remaining = 0;
    DropHandlers handlers;

    void finish(qsizetype index, std::optional<QString> text)
    {
        // A second report for the same item is ignored, so `remaining` drops once per item and
        // cannot reach zero early.
        if (index < 0 || index >= qsizetype(results.size()) || results[size_t(index)])
            return;
        // Fills the outer optional even when `text` holds nothing, so an item without a text still
        // counts as reported.
        results[size_t(index)] = std::move(text);
        if (--remaining > 0)
            return;
        // Each slot is filled by now, so the dereference below holds. Three items finishing as 2,
        // 0, 1 take `remaining` from 3 to 0 and are still listed as 0, 1, 2.
        QStringList texts;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const std::optional<QString>& result = *results[size_t(i)];
            if (result)
                texts.append(*result);
            else
                qCInfo(lcMailDrop, "skipped item without a message id; types: %s",
                    qUtf8Printable(items[i].types.join(QStringLiteral(", "))));
        }
        if (!texts.isEmpty()) {
            if (handlers.onMail)
                handlers.onMail(texts);
        } else if (handlers.onNothing) {
            handlers.onNothing(noMailTaskSentence());
        }
    }
};

} // namespace

QStringList acceptedDropTypes(bool tasks, bool mail)
{
    QStringList types;
    if (tasks)
        types.append(TaskDragPayload::mimeType());
    if (mail)
        types << kUriList << kMozUrl << kMessage << kClientMessage;
    return types;
}

DropContents DropContents::fromMimeData(const QMimeData& mime)
{
    DropContents drop;
    const QString task = TaskDragPayload::mimeType();
    if (mime.hasFormat(task)) {
        DroppedItem item;
        item.types = QStringList { task };
        item.taskPayload = mime.data(task);
        drop.items.append(std::move(item));
    }

    // Index of the first item that is not the task payload: 1 when a payload was added above, else
    // 0.
    const qsizetype firstLink = drop.items.size();
    const QList<std::pair<QUrl, QString>> titled
        = mime.hasFormat(kMozUrl) ? titledLinks(mime.data(kMozUrl)) : QList<std::pair<QUrl, QString>>();
    if (mime.hasUrls()) {
        for (const QUrl& url : mime.urls()) {
            if (!url.isValid() || url.isEmpty())
                continue;
            DroppedItem item;
            item.types = QStringList { kUriList };
            item.url = url;
            // The titles are matched to the URL list by link, and the first match wins; a titled
            // link missing from the list adds no item.
            for (const auto& [link, title] : titled) {
                if (link == url) {
                    item.types.append(kMozUrl);
                    item.urlTitle = title;
                    break;
                }
            }
            drop.items.append(std::move(item));
        }
    } else {
        for (const auto& [link, title] : titled) {
            DroppedItem item;
            item.types = QStringList { kMozUrl };
            item.url = link;
            item.urlTitle = title;
            drop.items.append(std::move(item));
        }
    }

    const bool message = mime.hasFormat(kMessage);
    const bool clientMessage = mime.hasFormat(kClientMessage);
    if (message || clientMessage) {
        // With no link to attach to, an empty item is appended, so that `firstLink` is a valid
        // index below.
        if (drop.items.size() == firstLink)
            drop.items.append(DroppedItem {});
        DroppedItem& item = drop.items[firstLink];
        if (message) {
            item.types.append(kMessage);
            item.message = MailDropParser::headerBlock(mime.data(kMessage));
        }
        // Only the type's name is kept, not its data: an item with nothing else loads to no text.
        if (clientMessage)
            item.types.append(kClientMessage);
    }
    return drop;
}

bool DropContents::carriesTasks() const
{
    return std::any_of(items.cbegin(), items.cend(), [](const DroppedItem& item) { return item.carriesTask(); });
}

bool DropContents::carriesMail() const
{
    // A plain web link counts too; whether an item really yields a text shows only when it is
    // loaded.
    return std::any_of(items.cbegin(), items.cend(), [](const DroppedItem& item) { return !item.carriesTask(); });
}

std::shared_ptr<DropLoading> DropLoading::background()
{
    // The static pointer keeps the loading alive, so the weak pointers held by queued work can
    // still be locked.
    static const std::shared_ptr<DropLoading> loading = std::make_shared<BackgroundDropLoading>();
    return loading;
}

std::optional<QByteArray> readMessageHeaderBlock(const QString& path)
{
    auto bytes
        = NoteReader::readLeading(path, MailDropParser::kMaxHeaderBytes + 1, &MailDropParser::headerBlockComplete);
    if (!bytes)
        return std::nullopt;
    return MailDropParser::headerBlock(*bytes);
}

std::optional<QString> loadMailTaskText(const DroppedItem& item, const DropLoading& loading)
{
    if (item.url) {
        const QUrl& url = *item.url;
        // A message link settles the item here: a raw message in the same item is not consulted.
        if (url.scheme().toLower() == u"message") {
            std::optional<QString> title = item.urlTitle;
            // The file ending is cut from the title whatever its case: "Invoice.EML" becomes
            // "Invoice".
            if (title && title->toLower().endsWith(QStringLiteral(".eml")))
                title->chop(4);
            QString link = QString::fromUtf8(url.toEncoded());
            link.replace(u' ', QStringLiteral("%20"));
            // Parentheses are legal in a URL and survive the encoding, so they are escaped by
            // hand: "a(1)" becomes "a%281%29".
            link.replace(u'(', QStringLiteral("%28"));
            link.replace(u')', QStringLiteral("%29"));
            return MailDropParser::mailLinkText(title, link);
        }
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            const QString extension = QFileInfo(path).suffix().toLower();
            if (extension == u"eml" || extension == u"emlx") {
                // A file that cannot be read, or gives no text, falls through to the raw message
                // below.
                if (const auto bytes = loading.readMessageFile(path)) {
                    if (auto text = MailDropParser::mailTaskText(*bytes))
                        return text;
                }
            }
        }
    }
    if (item.message) {
        if (auto text = MailDropParser::mailTaskText(*item.message))
            return text;
    }
    return std::nullopt;
}

QString noMailTaskSentence()
{
    return QStringLiteral("No task was added: none of the dropped items is a mail message with a message ID.");
}

bool handleTaskAndMailDrop(const DropContents& drop, const DropHandlers& handlers, QObject* context,
    const std::shared_ptr<DropLoading>& loading)
{
    if (!context || !loading)
        return false;
    QList<DroppedItem> taskItems;
    for (const DroppedItem& item : drop.items) {
        if (item.carriesTask())
            taskItems.append(item);
    }

    if (handlers.onTasks && !taskItems.isEmpty()) {
        // The lambda holds its own copies of the items and the handler, since it runs after the
        // drop event has ended.
        loading->post(context, [taskItems, onTasks = handlers.onTasks] {
            QList<TaskDragPayload> payloads;
            for (const DroppedItem& item : taskItems) {
                // Payloads that fail to decode are left out; if none remains, `onTasks` is not
                // called although the drop was accepted.
                if (auto payload = TaskDragPayload::fromJson(*item.taskPayload))
                    payloads.append(std::move(*payload));
            }
            if (!payloads.isEmpty())
                onTasks(payloads);
        });
        return true;
    }
    // A target without a tasks handler refuses any drop holding a task, even with messages beside it.
    if (!handlers.onMail || drop.items.isEmpty() || !taskItems.isEmpty())
        return false;

    for (const DroppedItem& item : drop.items)
        qCInfo(lcMailDrop, "drop item types: %s", qUtf8Printable(item.types.join(QStringLiteral(", "))));
    auto job = std::make_shared<MailDropJob>();
    job->items = drop.items;
    job->results.resize(size_t(drop.items.size()));
    // Set to the full count before the first load starts, so a load that finishes at once cannot
    // complete the job while others are still to be started.
    job->remaining = drop.items.size();
    job->handlers = handlers;
    for (qsizetype i = 0; i < drop.items.size(); ++i) {
        // The work holds a copy of its item and only a weak pointer to the loading, so a loading
        // that stores its work does not keep itself alive. If the loading is gone, the item counts
        // as one without a text.
        loading->load(
            context,
            [item = drop.items[i], weak = std::weak_ptr<DropLoading>(loading)]() -> std::optional<QString> {
                const std::shared_ptr<DropLoading> source = weak.lock();
                return source ? loadMailTaskText(item, *source) : std::nullopt;
            },
            [job, i](std::optional<QString> text) { job->finish(i, std::move(text)); });
    }
    return true;
}

} // namespace zembra
