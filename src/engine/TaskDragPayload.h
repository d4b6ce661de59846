#pragma once

#include "engine/TaskModel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class QMimeData;

namespace zembra {

// What travels when a task row is dragged: the address of the task's line (its note's file URL string and the
// line index), so the receiver works on the line as it is at drop time. The app's own payloads also carry the
// line's body as it was read ("lineBody"), which a move checks the line against; payloads from elsewhere may lack it.
struct TaskDragPayload {
    QString fileURLString;
    int lineIndex = 0;
    std::optional<QString> lineBody;

    friend bool operator==(const TaskDragPayload&, const TaskDragPayload&) = default;

    static TaskDragPayload fromTask(const TaskItem& task);

    // The app's own drag type, and the MIME type the payload travels under on this platform.
    static QString utType();
    static QString mimeType();

    // {"fileURLString": "...", "lineIndex": n, "lineBody": "..."}. The first two keys are required when reading;
    // "lineBody" is read when it is a string; other keys are ignored.
    QByteArray toJson() const;
    // Fails when the data is not a JSON object, a key is missing, or a value has the wrong type (the line index
    // must be a whole number that fits an int).
    static std::optional<TaskDragPayload> fromJson(const QByteArray& data);

    // The note's URL, parsed from the string (not taken as a local path).
    QUrl fileURL() const;

    // The drag source offers the payload through this one representation.
    void writeTo(QMimeData& mime) const;
    // Reads the payload of a dropped item; none when the item carries no payload or it does not decode.
    static std::optional<TaskDragPayload> readFrom(const QMimeData& mime);
};

} // namespace zembra
