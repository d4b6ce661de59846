/*
 * Checks the values of the task model and their stored form: tasks to and from JSON, calendar days
 * as instants with an offset, identifiers, equality and hashing, statuses, priorities, frontmatter
 * and notes. Many tests start from sampleTask(), change one thing and compare the result with the
 * original. JSON passes from toJson() through text and back to fromJson(), which gives no value
 * when a key is missing or malformed in a way it doesn't accept. Tests that depend on local
 * midnight set the time zone before they write a day.
 */
#include "engine/TaskModel.h"
#include "platform/Json.h"

#include "platform/fake/FakeClock.h"
#include "support/Scopes.h"
#include "support/TempVault.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <ctime>

using namespace zembra;

namespace {

const QUrl kFile = QUrl(QStringLiteral("file:///vault/My%20Notes/Plan.md"));

// Builds a finished task with one subtask and values in its optional fields. Each call returns a
// new value, so a test can change its copy freely. Tests below rely on details such as line index
// 1, Highest priority and the raw text, so edits here reach far.
TaskItem sampleTask()
{
    TaskItem sub;
    sub.sourceFile = kFile;
    sub.lineIndex = 4;
    sub.lineCount = 2;
    sub.indentLevel = 2;
    // The emoji lies outside the basic plane and takes two UTF-16 units, so code that keeps just
    // the first unit would damage it.
    sub.status = TaskStatus::custom(QStringLiteral("\U0001F525"));
    sub.text = sub.rawText = QStringLiteral("child");
    sub.descriptionLines = { QStringLiteral("under child") };

    TaskItem t;
    t.sourceFile = kFile;
    t.lineIndex = 1;
    t.lineCount = 5;
    t.indentLevel = 0;
    t.status = TaskStatus::done();
    t.text = QStringLiteral("Pay #bills");
    // The raw text still holds the date that the text has lost. The identifier's hash is taken
    // from this string.
    t.rawText = QStringLiteral("Pay #bills 📅 2024-05-03");
    t.descriptionLines = { QStringLiteral("one"), QStringLiteral("two") };
    t.subtasks = { sub };
    t.due = QDate(2024, 5, 3);
    t.scheduled = QDate(2024, 3, 31); // the day Berlin moves its clocks forward
    t.start = QDate(2024, 10, 27); // and back
    t.done = QDate(2024, 1, 1);
    t.priority = Priority::Highest;
    t.recurrence = RecurrenceRule { QStringLiteral("every month when done") };
    // The two tags differ in case alone, so folding case or removing duplicates on the way through
    // JSON would make the round trip fail.
    t.tags = { QStringLiteral("bills"), QStringLiteral("Bills") };
    t.groupHeading = QStringLiteral("Money");
    t.hasCheckbox = true;
    return t;
}

TEST(TaskItemJson, RoundTripsEveryField)
{
    // The zone must be set before toJson(), because a day is written as local midnight with the
    // offset of that date: +02:00 for 3 May and +01:00 for 1 January.
    test::ZoneSwitch zone("Europe/Berlin");
    const TaskItem t = sampleTask();
    const QJsonObject o = t.toJson();
    EXPECT_EQ(o.value(QLatin1StringView("status")).toString(), QStringLiteral("x"));
    EXPECT_EQ(o.value(QLatin1StringView("sourceFile")).toString(), QStringLiteral("file:///vault/My%20Notes/Plan.md"));
    // The identifier is derived from other fields but is still written as a key of its own, and
    // reading refuses an object without it.
    EXPECT_EQ(o.value(QLatin1StringView("id")).toString(), t.id());
    EXPECT_EQ(o.value(QLatin1StringView("priority")).toInt(), 5);
    EXPECT_EQ(o.value(QLatin1StringView("recurrence")).toObject().value(QLatin1StringView("raw")).toString(),
        QStringLiteral("every month when done"));
    EXPECT_EQ(o.value(QLatin1StringView("due")).toString(), QStringLiteral("2024-05-03T00:00:00+02:00"));
    EXPECT_EQ(o.value(QLatin1StringView("done")).toString(), QStringLiteral("2024-01-01T00:00:00+01:00"));

    // Through text, as the cache stores it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(o).toJson()).object();
    const std::optional<TaskItem> back = TaskItem::fromJson(reread);
    ASSERT_TRUE(back.has_value());
    // Equality covers the nested subtask as well, so one comparison checks the whole tree.
    EXPECT_EQ(*back, t);
    EXPECT_EQ(back->subtasks[0].status.customCharacter(), QStringLiteral("\U0001F525"));
}

// QJsonDocument alone drops a U+FEFF that starts a string (it reads it as a byte order mark); the JSON
// reader of the app keeps every text as it was written.
TEST(TaskItemJson, TextsStartingWithFeffSurviveTheJsonText)
{
    const QString mark(QChar(0xFEFF));
    TaskItem t = sampleTask();
    t.text = mark + QStringLiteral("x");
    // The mark stands twice at the start and once at the end, and the description below has a line
    // that is the mark alone. Dropping one leading mark, or trimming the end, changes the text.
    t.rawText = mark + mark + QStringLiteral("x ") + mark;
    t.descriptionLines = { mark, mark + QStringLiteral("note") };
    t.tags = { mark + QStringLiteral("tag") };
    t.groupHeading = mark + QStringLiteral("Heading");
    t.recurrence = RecurrenceRule { mark + QStringLiteral("every day") };
    for (const QJsonDocument::JsonFormat format : { QJsonDocument::Compact, QJsonDocument::Indented }) {
        // A byte order mark before the document is still read past.
        for (const QByteArray& before : { QByteArray(), QByteArray("\xEF\xBB\xBF") }) {
            // The error is created anew in each pass, so a result from an earlier combination
            // can't decide this one.
            QJsonParseError error {};
            const QJsonDocument doc = json::parse(before + QJsonDocument(t.toJson()).toJson(format), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError);
            const std::optional<TaskItem> back = TaskItem::fromJson(doc.object());
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, t);
            // The identifier hashes the raw text, so a lost mark would also give the task another
            // identity.
            EXPECT_EQ(back->id(), t.id());
        }
    }
    // A stray mark outside a string is still invalid JSON.
    QJsonParseError error {};
    // The literal is split before the 1 because a hex escape takes all the hex digits that follow:
    // in one piece, \xBF1 would be read as a single escape.
    json::parse(QByteArray("{\"a\":\xEF\xBB\xBF"
                           "1}"),
        &error);
    EXPECT_NE(error.error, QJsonParseError::NoError);
    // Six bytes of marks must give two U+FEFF characters: neither is taken for a byte order mark
    // when plain text is converted.
    EXPECT_EQ(json::fromUtf8("\xEF\xBB\xBF\xEF\xBB\xBFx"), mark + mark + QStringLiteral("x"));
}

TEST(TaskItemJson, NoneFieldsAreAbsentKeys)
{
    // Apart from the source file this is a default task, so the optional fields are unset. They
    // must be left out of the object, and reading must turn the absent keys back into unset
    // fields.
    TaskItem t;
    t.sourceFile = kFile;
    const QJsonObject o = t.toJson();
    for (const char* key : { "due", "scheduled", "start", "done", "priority", "recurrence", "groupHeading" })
        EXPECT_FALSE(o.contains(QLatin1StringView(key))) << key;
    const std::optional<TaskItem> back = TaskItem::fromJson(o);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, t);
}

TEST(TaskItemJson, CalendarDaysSurviveAZoneChange)
{
    test::ZoneSwitch zone("Europe/Berlin");
    const TaskItem t = sampleTask();
    // The text is written once in Berlin and then read in the other zones, as happens when a user
    // travels with a stored cache.
    const QByteArray written = QJsonDocument(t.toJson()).toJson();
    // Converting to the reader's zone would move days: midnight of 3 May at +02:00 is still 2 May,
    // 18:00, in New York. Kiritimati and Pago Pago lie at the two ends of the offset range, so a
    // shift in either direction would show.
    for (const char* reader : { "America/New_York", "Pacific/Kiritimati", "Pacific/Pago_Pago", "UTC" }) {
        zone.set(reader);
        const std::optional<TaskItem> back = TaskItem::fromJson(QJsonDocument::fromJson(written).object());
        ASSERT_TRUE(back.has_value()) << reader;
        EXPECT_EQ(back->due, t.due) << reader;
        EXPECT_EQ(back->scheduled, t.scheduled) << reader;
        EXPECT_EQ(back->start, t.start) << reader;
        EXPECT_EQ(back->done, t.done) << reader;
    }
}

TEST(DayInstant, WritesLocalMidnightWithOffsetAndReadsTheWrittenDay)
{
    test::ZoneSwitch zone("America/New_York");
    // The offset belongs to the date and not to the present moment: New York gives -04:00 in May
    // and -05:00 in January.
    EXPECT_EQ(dayToIsoInstant(QDate(2024, 5, 3)), QStringLiteral("2024-05-03T00:00:00-04:00"));
    EXPECT_EQ(dayToIsoInstant(QDate(2024, 1, 3)), QStringLiteral("2024-01-03T00:00:00-05:00"));
    zone.set("Asia/Kolkata");
    EXPECT_EQ(dayToIsoInstant(QDate(2024, 5, 3)), QStringLiteral("2024-05-03T00:00:00+05:30"));
    // A zone whose clocks skipped midnight still writes a moment of that day.
    zone.set("America/Sao_Paulo");
    // Compares the day after a round trip and not the text, so the clock time written for the
    // skipped midnight is left open.
    EXPECT_EQ(dayFromIsoInstant(dayToIsoInstant(QDate(2018, 11, 4))), QDate(2018, 11, 4));

    struct Row {
        const char* text;
        std::optional<QDate> day;
    };
    // The day is the one spelled in the text and is not converted. The first and third rows are
    // the same instant, since midnight at +02:00 is 22:00Z on the day before, yet they give 3 May
    // and 2 May. Fractions of a second are accepted; a missing offset or an impossible date such
    // as 30 February gives no day.
    const Row rows[] = {
        { "2024-05-03T00:00:00+02:00", QDate(2024, 5, 3) },
        { "2024-05-03T00:00:00-10:00", QDate(2024, 5, 3) },
        { "2024-05-02T22:00:00Z", QDate(2024, 5, 2) },
        { "2024-05-03T00:00:00.000+14:00", QDate(2024, 5, 3) },
        { "2024-05-03T00:00:00", std::nullopt }, // no offset: not an instant
        { "2024-05-03", std::nullopt },
        { "2024-02-30T00:00:00Z", std::nullopt },
        { "soon", std::nullopt },
        { "", std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(dayFromIsoInstant(QString::fromLatin1(row.text)), row.day) << row.text;
}

// One key of a valid task changed (or removed when the value is undefined) and whether it still reads.
struct JsonEditRow {
    const char* name;
    const char* key;
    // Undefined means that the key is removed, while a JSON null is inserted as a value. The
    // GroupHeadingNull row depends on this difference.
    QJsonValue value;
    bool readable;
};

class TaskItemJsonEdits : public ::testing::TestWithParam<JsonEditRow> { };

TEST_P(TaskItemJsonEdits, ReadsOrRefuses)
{
    const JsonEditRow& row = GetParam();
    // Starts from a task that reads correctly, so a refusal can come from nothing but the one
    // edited key.
    QJsonObject o = sampleTask().toJson();
    if (row.value.isUndefined())
        o.remove(QLatin1StringView(row.key));
    else
        o.insert(QLatin1StringView(row.key), row.value);
    EXPECT_EQ(TaskItem::fromJson(o).has_value(), row.readable);
}

// A priority must be a whole number from 1 to 5: 0, 6, 2.5 and the text "3" are refused. Priority
// and due may be absent, but a due that is present and unreadable refuses the whole task. A single
// broken subtask or a number among the tags does the same, so nothing is dropped silently. Unknown
// keys are ignored. The last argument turns each name into a test name, so names must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Keys, TaskItemJsonEdits,
    ::testing::Values(JsonEditRow { "PriorityZero", "priority", 0, false },
        JsonEditRow { "PrioritySix", "priority", 6, false }, JsonEditRow { "PriorityFraction", "priority", 2.5, false },
        JsonEditRow { "PriorityText", "priority", "3", false },
        JsonEditRow { "PriorityMissing", "priority", QJsonValue(QJsonValue::Undefined), true },
        JsonEditRow { "PriorityOne", "priority", 1, true },
        JsonEditRow { "IdMissing", "id", QJsonValue(QJsonValue::Undefined), false },
        JsonEditRow { "TextMissing", "text", QJsonValue(QJsonValue::Undefined), false },
        JsonEditRow { "LineIndexText", "lineIndex", "1", false },
        JsonEditRow { "SubtasksMissing", "subtasks", QJsonValue(QJsonValue::Undefined), false },
        JsonEditRow { "SubtaskBroken", "subtasks", QJsonArray { QJsonObject {} }, false },
        JsonEditRow { "TagsWithNumber", "tags", QJsonArray { "a", 1 }, false },
        JsonEditRow { "HasCheckboxMissing", "hasCheckbox", QJsonValue(QJsonValue::Undefined), false },
        JsonEditRow { "DueMissing", "due", QJsonValue(QJsonValue::Undefined), true },
        JsonEditRow { "DueNotADate", "due", "tomorrow", false },
        JsonEditRow { "RecurrenceWithoutRaw", "recurrence", QJsonObject {}, false },
        JsonEditRow { "GroupHeadingNull", "groupHeading", QJsonValue(QJsonValue::Null), true },
        JsonEditRow { "SourceFileNotAUrl", "sourceFile", "", false },
        JsonEditRow { "UnknownKeyIgnored", "colour", "red", true }),
    [](const ::testing::TestParamInfo<JsonEditRow>& row) { return std::string(row.param.name); });

TEST(TaskItemJson, StatusIsReadByItsFirstCharacter)
{
    struct Row {
        const char16_t* written;
        TaskStatus status;
    };
    // The first character is the first one a reader sees, not the first UTF-16 unit or code point:
    // e with a combining accent stays whole, and the emoji is kept while the "!" after it is
    // dropped. "X" and "xyz" both mean done, and an empty text or a space means open.
    const Row rows[] = { { u"xyz", TaskStatus::done() }, { u"X", TaskStatus::done() }, { u"", TaskStatus::open() },
        { u" ", TaskStatus::open() }, { u"~", TaskStatus::custom(QStringLiteral("~")) },
        { u"\U0001F525!", TaskStatus::custom(QStringLiteral("\U0001F525")) },
        { u"e\u0301", TaskStatus::custom(QStringLiteral("e\u0301")) } };
    for (const Row& row : rows) {
        QJsonObject o = sampleTask().toJson();
        o.insert(QLatin1StringView("status"), QString::fromUtf16(row.written));
        const std::optional<TaskItem> back = TaskItem::fromJson(o);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->status, row.status) << QString::fromUtf16(row.written).toStdString();
    }
}

TEST(TaskItem, EqualityAndHashCoverEveryField)
{
    const TaskItem base = sampleTask();
    // Each copy gets exactly one change below. The vector's size must match the highest index
    // used, and a copy left unchanged would equal the base and fail. A new field of TaskItem needs
    // a variant here to be covered.
    std::vector<TaskItem> variants(11, base);
    variants[0].due = QDate(2024, 5, 4);
    variants[1].priority.reset();
    variants[2].recurrence = RecurrenceRule { QStringLiteral("every day") };
    variants[3].groupHeading.reset();
    variants[4].tags.removeLast();
    variants[5].hasCheckbox = false;
    variants[6].subtasks[0].descriptionLines.clear();
    variants[7].descriptionLines.removeLast();
    variants[8].done.reset();
    // The base is done, whose marker is also "x". A custom status with the same character must
    // still differ, so comparing markers isn't enough.
    variants[9].status = TaskStatus::custom(QStringLiteral("x"));
    // The change sits one level down, so it is found only if equality and the hash go into the
    // subtasks.
    variants[10].subtasks[0].status = TaskStatus::custom(QStringLiteral("~"));
    QSet<size_t> hashes { qHash(base) };
    for (const TaskItem& v : variants) {
        EXPECT_FALSE(v == base);
        hashes.insert(qHash(v));
    }
    // Eleven variants and the base must give twelve different hashes.
    EXPECT_EQ(hashes.size(), qsizetype(variants.size() + 1)); // a seeded 64-bit hash: collisions are negligible
    EXPECT_EQ(qHash(TaskItem(base)), qHash(base));
}

TEST(TaskItem, IdIsFileLineAndHashOfRawText)
{
    TaskItem a = sampleTask();
    TaskItem b = a;
    b.lineIndex = 7;
    // The identifier is the encoded URL, the line index and a hash, joined by "#". The file name
    // has no "#", so the parts can be told apart.
    EXPECT_TRUE(a.id().startsWith(QStringLiteral("file:///vault/My%20Notes/Plan.md#1#")));
    EXPECT_TRUE(b.id().startsWith(QStringLiteral("file:///vault/My%20Notes/Plan.md#7#")));
    EXPECT_EQ(a.id().section(u'#', 2), b.id().section(u'#', 2));
    // One more character in the raw text is enough to change the hash part, so an edited line gets
    // a new identifier even at the same place.
    b.rawText += QLatin1Char('!');
    EXPECT_NE(a.id().section(u'#', 2), b.id().section(u'#', 2));
    // The id of a task read from a block is the item's id.
    EXPECT_EQ(taskItemId(b.sourceFile, b.lineIndex, QStringView(b.rawText)), b.id());
}

TEST(TaskStatusAndPriority, MarkersAndOrder)
{
    // An upper-case X is normalized, so a task read with "X" has the marker "x".
    EXPECT_EQ(TaskStatus::fromMarker(QStringLiteral("X")).marker(), QStringLiteral("x"));
    // Forwarded counts as closed, while a custom marker with no known meaning does not.
    EXPECT_TRUE(TaskStatus::forwarded().isClosed());
    EXPECT_FALSE(TaskStatus::custom(QStringLiteral("~")).isClosed());
    // 0 and 6 lie just outside the range of 1 to 5 and give no priority; neither is clamped.
    EXPECT_EQ(priorityFromRaw(0), std::nullopt);
    EXPECT_EQ(priorityFromRaw(6), std::nullopt);
    // The order of the enumerators carries meaning, since comparisons between priorities use it
    // directly.
    EXPECT_LT(Priority::Lowest, Priority::Low);
    EXPECT_LT(Priority::High, Priority::Highest);
}

TEST(TaskStatusAndPriority, MenusListPrioritiesHighestFirstByName)
{
    QStringList names;
    for (Priority p : priorityMenuOrder())
        names << priorityName(p) + priorityEmoji(p);
    // The menu runs from highest to lowest, the reverse of the enum's order. Name and emoji are
    // joined, so a swapped pair shows as well.
    EXPECT_EQ(names, (QStringList { "Highest🔺", "High⏫", "Medium🔼", "Low🔽", "Lowest⏬" }));
}

struct FrontmatterRow {
    const char* name;
    QString text;
    QMap<QString, QString> expected;
};

class Frontmatter : public ::testing::TestWithParam<FrontmatterRow> { };

TEST_P(Frontmatter, ReadsKeys)
{
    EXPECT_EQ(parseFrontmatter(GetParam().text), GetParam().expected);
}

// A line splits at its first colon after any leading ones: "a::b" gives a and ":b", ":x: y" gives
// x and y. Lines without both parts add nothing. The text must begin with "---", and more may
// follow on that line, but the closing line must be exactly "---". With CRLF endings it is "---\r"
// and doesn't close, so b is read too, and values keep their "\r" because trimming takes spaces
// and tabs alone.
INSTANTIATE_TEST_SUITE_P(Texts, Frontmatter,
    ::testing::Values(FrontmatterRow { "Closed", "---\ntitle: Plan\ntags: a, b\n---\nBody: no",
                          { { "title", "Plan" }, { "tags", "a, b" } } },
        FrontmatterRow { "ColonsInValue", "---\nurl: file:///x:1\na::b\n:x: y\n",
            { { "url", "file:///x:1" }, { "a", ":b" }, { "x", "y" } } },
        FrontmatterRow { "OnePartLinesAddNothing", "---\nkey:\n:value\nplain\n::\n---", {} },
        FrontmatterRow {
            "NeverClosedReadsToTheEnd", "---\na: 1\n\nb: 2\nc: 3", { { "a", "1" }, { "b", "2" }, { "c", "3" } } },
        FrontmatterRow { "LaterKeyWins", "---\na: 1\na: 2\n---", { { "a", "2" } } },
        FrontmatterRow { "SpacesAndTabsTrimmed", "---\n \tk \t:\t v  \n---", { { "k", "v" } } },
        FrontmatterRow { "CarriageReturnsStay", "---\r\na: 1\r\n---\r\nb: 2\r\n", { { "a", "1\r" }, { "b", "2\r" } } },
        FrontmatterRow { "DotsDoNotClose", "---\na: 1\n...\nb: 2", { { "a", "1" }, { "b", "2" } } },
        FrontmatterRow { "FirstLineMayHaveMore", "----\na: 1\n---\nb: 2", { { "a", "1" } } },
        FrontmatterRow { "LeadingBlankLineMeansNone", "\n---\na: 1\n---", {} },
        FrontmatterRow { "ClosingWithSpaceDoesNotClose", "---\na: 1\n--- \nb: 2", { { "a", "1" }, { "b", "2" } } }),
    [](const ::testing::TestParamInfo<FrontmatterRow>& row) { return std::string(row.param.name); });

TEST(NoteTest, FillsFieldsFromTextAndFile)
{
    test::TempVault vault;
    const QString path = vault.writeText(QStringLiteral("Projects/Plan v2.md"), QStringLiteral("---\na: 1\n---\n"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QDateTime stamp = QDateTime(QDate(2023, 6, 1), QTime(12, 0), Qt::UTC);
    // The file time is set after the content is written, since a later write would replace it. A
    // fixed time in the past can't be confused with the moment the test runs.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();

    const QUrl url = vault.url(QStringLiteral("Projects/Plan v2.md"));
    const FakeClock clock;
    // The text is handed over separately, while title, id and path follow from the URL: the title
    // drops the extension and the id keeps the space as %20. A clock is passed too, but the date
    // expected is the file's own.
    const Note note(QStringLiteral("---\na: 1\n---\n"), url, clock);
    EXPECT_EQ(note.title, QStringLiteral("Plan v2"));
    EXPECT_TRUE(note.id.endsWith(QStringLiteral("/Projects/Plan%20v2.md")));
    EXPECT_EQ(note.path, url);
    EXPECT_EQ(note.modifiedDate, stamp);
    EXPECT_EQ(note.frontmatter, (QMap<QString, QString> { { "a", "1" } }));
}

TEST(NoteTest, UnreadableFileIsDatedByTheClock)
{
    const FakeClock clock(QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6), Qt::UTC));
    // No such file exists, so there is no modification time to read and the clock's time is used.
    // Of "a.b.md" just the last suffix is removed, which leaves "a.b".
    const Note note(QStringLiteral("x"), QUrl(QStringLiteral("file:///no/such/dir/a.b.md")), clock);
    EXPECT_EQ(note.title, QStringLiteral("a.b"));
    EXPECT_EQ(note.modifiedDate, clock.now());
}

} // namespace
