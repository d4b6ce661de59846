#pragma once

#include "engine/TaskDragPayload.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QObject;

namespace zembra {

// Drops of tasks dragged inside the app and of mail messages dragged from a mail client or a file manager.
//
// A drag's data lives only while its drop event lasts: the target copies what it needs into `DropContents`,
// answers at once whether it takes the drop (`handleTaskAndMailDrop`), and the items are loaded afterwards (the
// message files off the main thread), each item into at most one task payload or task text. One handler then
// gets all results of the drop, once, in drop order.

// The drag types a target registers: the task payload type with `tasks`; with `mail` the link list
// ("text/uri-list"), the link with a title ("text/x-moz-url"), a raw message ("message/rfc822") and a mail
// client's own message type ("text/x-moz-message").
QStringList acceptedDropTypes(bool tasks, bool mail);

// One dropped item, copied out of the drag: a task payload, or a link (with its title) and a raw message's
// header block, one or both. `types` names the drag types it came from, in order, for the log.
struct DroppedItem {
    QStringList types;
    std::optional<QByteArray> taskPayload;
    std::optional<QUrl> url;
    std::optional<QString> urlTitle;
    std::optional<QByteArray> message;

    bool carriesTask() const { return taskPayload.has_value(); }
    friend bool operator==(const DroppedItem&, const DroppedItem&) = default;
};

// The items of one drop, in drop order: the task payload first, then one item per dropped link. A raw message
// or a mail client's own message type belongs to the first link (a mail client offers one message as its file
// and its data at once), or makes an item of its own when no link came with it.
struct DropContents {
    QList<DroppedItem> items;

    static DropContents fromMimeData(const QMimeData& mime);
    bool carriesTasks() const;
    // An item a mail target would take (anything but a task payload).
    bool carriesMail() const;
};

// Where the loads of a drop run. The default reads message files on the shared thread pool and answers on the
// main thread; tests put in one that finishes loads when and in the order they choose.
class DropLoading {
public:
    virtual ~DropLoading() = default;
    // Runs `work` away from the main thread, then `done` with its result on the main thread, but only while
    // `context` lives. `work` must reach nothing but what it holds.
    virtual void load(QObject* context, std::function<std::optional<QString>()> work,
        std::function<void(std::optional<QString>)> done)
        = 0;
    // Runs `fn` on the main thread once the current event is over, while `context` lives.
    virtual void post(QObject* context, std::function<void()> fn) = 0;
    // The header block of the message file at `path` (called from `work`, on any thread); none when unreadable.
    virtual std::optional<QByteArray> readMessageFile(const QString& path) const = 0;

    // The loading every target uses unless told otherwise.
    static std::shared_ptr<DropLoading> background();
};

// Reads a message file's header block only: up to its first empty line, at most 256 KiB, never the body.
std::optional<QByteArray> readMessageHeaderBlock(const QString& path);

// The task text of one dropped mail item, trying in order: a "message:" link (its title and the link), a dropped
// .eml or .emlx file, the raw message. None when no source yields a text (no Message-ID, unreadable file, no
// message at all).
std::optional<QString> loadMailTaskText(const DroppedItem& item, const DropLoading& loading);

struct DropHandlers {
    // The decoded task payloads of one drop, in drop order.
    std::function<void(const QList<TaskDragPayload>&)> onTasks;
    // The task texts made from one drop's mail items, in drop order.
    std::function<void(const QStringList&)> onMail;
    // One sentence for a mail drop none of whose items gave a task text.
    std::function<void(const QString&)> onNothing;
};

// The sentence a mail drop without any task text reports.
QString noMailTaskSentence();

// Takes a drop or refuses it, at once. With `onTasks` and task items, the task payloads are delivered (other
// items are ignored); else a drop with any task item, or with no items, or to a target without `onMail` is
// refused; else every item is loaded into a task text, and `onMail` gets the texts (or `onNothing` the sentence).
// Results reach the handlers on the main thread after this returns, while `context` lives.
bool handleTaskAndMailDrop(const DropContents& drop, const DropHandlers& handlers, QObject* context,
    const std::shared_ptr<DropLoading>& loading = DropLoading::background());

} // namespace zembra
