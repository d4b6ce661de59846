/*
 * Turns a dragged task into JSON inside a QMimeData and back. The source side runs fromTask,
 * toJson and writeTo; the drop side runs readFrom, which hands the bytes to fromJson and yields
 * nothing unless they pass its checks. What comes out is only an address, and whether that line
 * still exists is not looked at here.
 */
#include "engine/TaskDragPayload.h"

#include "platform/FileUrl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMimeData>
#include <cmath>
#include <limits>

namespace zembra {

TaskDragPayload TaskDragPayload::fromTask(const TaskItem& task)
{
    return TaskDragPayload { fileUrlString(task.sourceFile), task.lineIndex, task.rawText };
}

QString TaskDragPayload::utType()
{
    static const QString type = QStringLiteral("com.quarnel.zembra.task");
    return type;
}

QString TaskDragPayload::mimeType()
{
    static const QString type = QStringLiteral("application/x-zembra-task");
    return type;
}

QByteArray TaskDragPayload::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("fileURLString"), fileURLString);
    object.insert(QStringLiteral("lineIndex"), lineIndex);
    // Leaving the key out, rather than writing a null, keeps "no body" distinct from an empty
    // body.
    if (lineBody)
        object.insert(QStringLiteral("lineBody"), *lineBody);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TaskDragPayload> TaskDragPayload::fromJson(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing key gives an undefined value, which fails the type tests below just as a wrong
    // type does.
    const QJsonValue file = object.value(QLatin1String("fileURLString"));
    const QJsonValue line = object.value(QLatin1String("lineIndex"));
    if (!file.isString() || !line.isDouble())
        return std::nullopt;
    const double number = line.toDouble();
    // These tests must precede the int cast, which is undefined for a value out of range. 3.0
    // passes as 3; 3.5 and 2147483648 are refused. Negative whole numbers pass.
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    const QJsonValue body = object.value(QLatin1String("lineBody"));
    return TaskDragPayload { file.toString(), int(number),
        body.isString() ? std::optional<QString>(body.toString()) : std::nullopt };
}

QUrl TaskDragPayload::fileURL() const
{
    // Strict parsing gives an invalid QUrl for a malformed string instead of repairing it.
    return QUrl(fileURLString, QUrl::StrictMode);
}

void TaskDragPayload::writeTo(QMimeData& mime) const
{
    mime.setData(mimeType(), toJson());
}

std::optional<TaskDragPayload> TaskDragPayload::readFrom(const QMimeData& mime)
{
    if (!mime.hasFormat(mimeType()))
        return std::nullopt;
    return fromJson(mime.data(mimeType()));
}

} // namespace zembra
