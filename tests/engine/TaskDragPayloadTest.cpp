/*
 * Checks the JSON payload that describes a dragged task: built from a TaskItem, written to
 * QMimeData under its own type and read back. Decoding needs a file URL string and an integer line
 * index, while the line's text is optional. Refused input gives an empty optional, not a
 * half-filled payload.
 */
#include "engine/TaskDragPayload.h"

#include "platform/FileUrl.h"

#include <QMimeData>
#include <gtest/gtest.h>

using namespace zembra;

TEST(TaskDragPayloadTest, TaskWithSpacesInPathSurvivesTheRoundTrip)
{
    TaskItem task;
    task.sourceFile = fileUrl(QStringLiteral("/home/me/My Notes/Ünïcode plan.md"));
    task.lineIndex = 17;
    task.rawText = QStringLiteral("Call \"Ann\" 📅 2024-05-03");

    const TaskDragPayload payload = TaskDragPayload::fromTask(task);
    EXPECT_EQ(payload.lineBody, task.rawText);
    // The URL travels as an encoded string, with the space as %20; fileURL() has to undo that, or
    // the path below would not name the same file.
    EXPECT_TRUE(payload.fileURLString.startsWith(QLatin1String("file:///home/me/My%20Notes/")));
    EXPECT_EQ(payload.lineIndex, 17);

    QMimeData mime;
    payload.writeTo(mime);
    const std::optional<TaskDragPayload> back = TaskDragPayload::readFrom(mime);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, payload);
    EXPECT_EQ(back->fileURL(), task.sourceFile);
    EXPECT_EQ(back->fileURL().toLocalFile(), QStringLiteral("/home/me/My Notes/Ünïcode plan.md"));
}

TEST(TaskDragPayloadTest, DecodingIsStrictAboutTheTwoKeys)
{
    struct Row {
        const char* json;
        bool decodes;
        // Left empty where the decoded payload is expected to have no lineBody.
        std::optional<QString> body = std::nullopt;
    };
    // Unknown keys are ignored, and a lineBody of the wrong type counts as absent instead of
    // refusing the payload. The index has to be a whole number that fits an int: 3.5 and 1e12 (a
    // 32-bit int ends at 2147483647) are refused, and so is "3" as a string.
    const Row rows[] = {
        { R"({"fileURLString":"file:///a.md","lineIndex":3})", true },
        { R"({"fileURLString":"file:///a.md","lineIndex":3,"extra":[1]})", true },
        { R"({"fileURLString":"file:///a.md","lineIndex":3,"lineBody":"- x"})", true, QStringLiteral("- x") },
        { R"({"fileURLString":"file:///a.md","lineIndex":3,"lineBody":4})", true },
        { R"({"fileURLString":"file:///a.md"})", false },
        { R"({"fileURLString":"file:///a.md","lineIndex":"3"})", false },
        { R"({"fileURLString":"file:///a.md","lineIndex":3.5})", false },
        { R"({"fileURLString":"file:///a.md","lineIndex":1e12})", false },
        { R"({"lineIndex":3})", false },
        { R"({"fileURLString":7,"lineIndex":3})", false },
        { R"([1,2])", false },
        { "not json", false },
        { "", false },
    };
    for (const Row& row : rows) {
        const std::optional<TaskDragPayload> payload = TaskDragPayload::fromJson(QByteArray(row.json));
        EXPECT_EQ(payload.has_value(), row.decodes) << row.json;
        if (payload && row.decodes) {
            EXPECT_EQ(payload->fileURLString, QStringLiteral("file:///a.md"));
            EXPECT_EQ(payload->lineIndex, 3);
            EXPECT_EQ(payload->lineBody, row.body);
        }
    }
}

TEST(TaskDragPayloadTest, ItemsWithoutThePayloadTypeAreSkipped)
{
    QMimeData plain;
    // Valid payload JSON, but offered as plain text: the type decides, not the content.
    plain.setText(QStringLiteral(R"({"fileURLString":"file:///a.md","lineIndex":3})"));
    EXPECT_FALSE(TaskDragPayload::readFrom(plain).has_value());

    QMimeData broken;
    // Right type, but lineIndex is missing.
    broken.setData(TaskDragPayload::mimeType(), QByteArray("{\"fileURLString\":\"file:///a.md\"}"));
    EXPECT_FALSE(TaskDragPayload::readFrom(broken).has_value());
    EXPECT_EQ(TaskDragPayload::utType(), QStringLiteral("com.quarnel.zembra.task"));
}
