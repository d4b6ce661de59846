/*
 * Holds the cache codec to a slow reference built on QJsonDocument and TaskItem's own JSON form.
 * What the codec writes must equal the reference bytes, and what it reads must equal the reference
 * reading or be refused along with it; an escaped lone surrogate is the one exception and has its
 * own test. Generated tables go through encode, decode, save and load, while hand-written
 * documents cover forms the encoder does not produce. Both kinds are also decoded in pieces of
 * chosen sizes, where neither the verdict nor the tasks may change.
 */
#include "index/TaskCache.h"
#include "index/TaskCacheCodec.h"

#include "platform/AppPaths.h"
#include "platform/Json.h"
#include "platform/fake/FakeClock.h"
#include "support/Scopes.h"
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// The cache document as QJsonDocument writes it and reads it: the form the fast codec must match.
QByteArray referenceEncode(const Vault& vault, const TasksByFile& table, const QDateTime& savedAt)
{
    // QJsonObject keeps its keys sorted, so the order in which the table is walked does not show
    // in the result. The root keys likewise come out as savedAt, tasksByFile, vaultId, version,
    // whatever the order of the inserts below. Byte comparison with the codec depends on this.
    QJsonObject files;
    for (auto it = table.begin(); it != table.end(); ++it) {
        QJsonArray tasks;
        for (const TaskItem& task : it.value()->items())
            tasks.append(task.toJson());
        // The encoded form is the key in the document: a space in My Notes becomes My%20Notes.
        // Looking a note up later needs the same form.
        files.insert(it.key().toString(QUrl::FullyEncoded), tasks);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 2);
    root.insert(QStringLiteral("savedAt"), savedAt.toUTC().toString(Qt::ISODate));
    root.insert(QStringLiteral("vaultId"), vault.id);
    root.insert(QStringLiteral("tasksByFile"), files);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Decides which documents are usable. One unreadable task refuses the whole document with nullopt,
// so a caller gets either the full table or nothing; only a note whose key is not a valid URL is
// passed over.
std::optional<TasksByFile> referenceDecode(const QByteArray& bytes, const Vault& vault)
{
    QJsonParseError error {};
    const QJsonDocument doc = json::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    const QJsonValue savedAt = root.value(QStringLiteral("savedAt"));
    const QJsonValue files = root.value(QStringLiteral("tasksByFile"));
    const QJsonValue vaultId = root.value(QStringLiteral("vaultId"));
    // The type checks come on top of the value checks: 2.0 is accepted as the version because it
    // is a number, the text "2" is not. A cache of another vault is refused here too.
    if (!version.isDouble() || !savedAt.isString() || !files.isObject()
        || !QDateTime::fromString(savedAt.toString(), Qt::ISODate).isValid() || version.toDouble() != 2
        || !vaultId.isString() || vaultId.toString() != vault.id)
        return std::nullopt;
    TasksByFile table;
    const QJsonObject object = files.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QUrl url(it.key(), QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            continue;
        if (!it.value().isArray())
            return std::nullopt;
        QList<TaskItem> tasks;
        for (const QJsonValue& element : it.value().toArray()) {
            auto task = element.isObject() ? TaskItem::fromJson(element.toObject()) : std::nullopt;
            if (!task)
                return std::nullopt;
            tasks.append(std::move(*task));
        }
        // A note with an empty array is inserted as well, so it stays in the table as a note
        // without tasks.
        table.insert(url, TaskBlock::fromItems(url, tasks));
    }
    return table;
}

// A table's blocks as items, for comparing tables.
QHash<QUrl, QList<TaskItem>> items(const TasksByFile& table)
{
    return itemsOfTasksByFile(table);
}

// Half of a UTF-16 pair on its own, a value that valid UTF-8 cannot express.
QString lone(char16_t surrogate)
{
    return QString(QChar(surrogate));
}

// Gives the tests one vault, a fixed save time and tables of awkward tasks. The quotes and the ü
// in the vault id make the document's header need escapes and multi-byte characters too, not just
// its notes.
class TaskCacheCodecTest : public ::testing::Test {
protected:
    TaskCacheCodecTest()
    {
        m_vault.id = QStringLiteral("vault-\"ü\"");
        m_vault.name = QStringLiteral("Notes");
        m_vault.path = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes"));
    }

    static TaskItem task(const QUrl& file, int line, const QString& text)
    {
        TaskItem t;
        t.sourceFile = file;
        t.lineIndex = line;
        t.text = text;
        t.rawText = QStringLiteral("- [ ] ") + text;
        return t;
    }

    // Every optional field present and absent, awkward characters, custom statuses and deep subtasks.
    static QList<TaskItem> trickyTasks(const QUrl& file)
    {
        QList<TaskItem> tasks;

        TaskItem full = task(file, 3, QStringLiteral("Ship \"v2\" \\ now 📅 2024-05-03"));
        full.lineCount = 4;
        full.indentLevel = 1;
        full.status = TaskStatus::done();
        full.descriptionLines = { QStringLiteral("  first line"), QStringLiteral("\tsecond\\line"), QString() };
        full.due = QDate(2024, 5, 3);
        full.scheduled = QDate(2024, 3, 31); // the clocks go forward that night
        // In much of Europe the clocks go back on this day. The documents give days as times with
        // an offset, and 2024-05-03T00:00:00+02:00 is 22:00 on 2 May in UTC, so a reading that
        // changes zones can land on the day before.
        full.start = QDate(2024, 10, 27);
        full.done = QDate(1999, 12, 31);
        full.priority = Priority::Highest;
        full.recurrence = RecurrenceRule { QStringLiteral("every week on Monday") };
        full.tags = { QStringLiteral("#work"), QStringLiteral("#ünï/cöde"), QString() };
        full.groupHeading = QStringLiteral("Week \"18\" ⏫");
        TaskItem child = task(file, 4, QStringLiteral("child"));
        child.indentLevel = 2;
        child.priority = Priority::Lowest;
        TaskItem grandchild = task(file, 5, QStringLiteral("grandchild 🔁"));
        grandchild.status = TaskStatus::cancelled();
        // A rule with an empty text must come back as a rule, not as a task without recurrence.
        grandchild.recurrence = RecurrenceRule { QString() };
        TaskItem great = task(file, 6, QStringLiteral("great-grandchild"));
        great.status = TaskStatus::custom(QStringLiteral("🙂"));
        great.groupHeading = QString();
        great.hasCheckbox = false;
        grandchild.subtasks = { great };
        child.subtasks = { grandchild, task(file, 7, QStringLiteral("second child")) };
        full.subtasks = { child };
        tasks.append(full);

        TaskItem bare = task(file, 0, QString());
        bare.rawText = QString();
        bare.hasCheckbox = false;
        tasks.append(bare);

        // JSON allows none of the characters U+0000 to U+001F unescaped in a string, so each one
        // needs an escape. The first is U+0000, which would also cut the text short if it were
        // handled as a C string. Of the four added after the loop, JSON requires an escape only
        // for the quote and the backslash.
        QString controls;
        for (char16_t c = 0; c < 0x20; ++c)
            controls.append(QChar(c));
        controls.append(QStringLiteral("\x7f\"\\/"));
        TaskItem control = task(file, 9, controls);
        control.rawText = QStringLiteral("- [ ] \r\n\t\"quoted\" back\\slash ") + controls;
        control.status = TaskStatus::inProgress();
        control.descriptionLines = { controls };
        control.tags = { QStringLiteral("#a\"b") };
        tasks.append(control);

        // Non-BMP, combining marks, right-to-left and a custom status of one combined character.
        TaskItem wide = task(file, 12,
            QStringLiteral("𝄞 music, e\u0301te\u0301, שלום, 👩‍👩‍👧 family, \uFEFF, \u2028"));
        wide.status = TaskStatus::custom(QStringLiteral("e\u0301"));
        wide.priority = Priority::Medium;
        wide.groupHeading = QStringLiteral("Ünïcödé 😀");
        wide.due = QDate(1900, 1, 1);
        tasks.append(wide);

        // Texts starting with U+FEFF, which QString::fromUtf8 would take for a byte order mark.
        const QString mark(QChar(0xFEFF));
        TaskItem marked = task(file, 14, mark + QStringLiteral("x"));
        marked.rawText = mark + mark;
        marked.status = TaskStatus::custom(mark);
        marked.descriptionLines = { mark, mark + QStringLiteral("line") };
        marked.tags = { mark + QStringLiteral("tag") };
        marked.groupHeading = mark;
        marked.recurrence = RecurrenceRule { mark + QStringLiteral("every day") };
        tasks.append(marked);

        for (const TaskStatus& status : { TaskStatus::forwarded(), TaskStatus::scheduled(), TaskStatus::question(),
                 TaskStatus::important(), TaskStatus::custom(QStringLiteral("~")) }) {
            TaskItem t = task(file, 20 + int(tasks.size()), QStringLiteral("status ") + status.marker());
            t.status = status;
            t.priority = Priority::Low;
            tasks.append(t);
        }

        // A task filed under another note than its own: in a block every task belongs to the block's note.
        TaskItem elsewhere = task(
            QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/Other place/ß.md")), 40, QStringLiteral("elsewhere"));
        elsewhere.priority = Priority::High;
        tasks.append(elsewhere);
        return tasks;
    }

    // Enough notes for the work to be split over several threads.
    static TasksByFile trickyTable()
    {
        TasksByFile table;
        // In a URL a bare percent sign, hash or question mark would start an escape, a fragment or
        // a query. They have to be written as %25, %23 and %3F for the path to come back whole
        // from the key.
        const QList<QUrl> odd { QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/Plan with space.md")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/Ünïcödé/日記 😀.md")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/50% #1 [a] {b}?.md")),
            QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/quote\" back\\slash.md")) };
        for (const QUrl& url : odd)
            table.insert(url, TaskBlock::fromItems(url, trickyTasks(url)));
        const QUrl empty = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/empty.md"));
        table.insert(empty, TaskBlock::fromItems(empty, {}));
        // Every third note, 234 of the 700, carries the full set of tricky tasks and the others a
        // single plain one, so the notes differ widely in size. With the five above, the table
        // holds 705 notes.
        for (int i = 0; i < 700; ++i) {
            const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/Area %1/note %2.md").arg(i % 7).arg(i));
            table.insert(url,
                TaskBlock::fromItems(
                    url, i % 3 == 0 ? trickyTasks(url) : QList<TaskItem> { task(url, i, QStringLiteral("t")) }));
        }
        return table;
    }

    Vault m_vault;
    const QDateTime m_savedAt = QDateTime(QDate(2024, 5, 3), QTime(9, 0), Qt::UTC);
};

// Compares parsed content first and bytes last. The first part names the note and the task that
// differ, which a mismatch between two whole documents would hardly show.
TEST_F(TaskCacheCodecTest, EncodingIsTheReferenceForm)
{
    const TasksByFile table = trickyTable();
    const QByteArray fast = TaskCache::encode(m_vault, table, m_savedAt);

    QJsonParseError error {};
    const QJsonDocument doc = json::parse(fast, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.size(), 4);
    EXPECT_EQ(root.value(QStringLiteral("version")), QJsonValue(2));
    EXPECT_EQ(root.value(QStringLiteral("savedAt")).toString(), QStringLiteral("2024-05-03T09:00:00Z"));
    EXPECT_EQ(root.value(QStringLiteral("vaultId")).toString(), m_vault.id);
    const QJsonObject files = root.value(QStringLiteral("tasksByFile")).toObject();
    EXPECT_EQ(files.size(), table.size());
    for (auto it = table.begin(); it != table.end(); ++it) {
        // A key that was not written gives an empty array here. The size check catches that for
        // notes with tasks, and the count of keys above covers the note without any.
        const QJsonArray written = files.value(it.key().toString(QUrl::FullyEncoded)).toArray();
        const QList<TaskItem> tasks = it.value()->items();
        ASSERT_EQ(written.size(), tasks.size()) << it.key().toString().toStdString();
        for (qsizetype i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i].toObject(), tasks[i].toJson()) << it.key().toString().toStdString() << " #" << i;
    }
    // Byte for byte what QJsonDocument writes: key order, escapes and numbers alike.
    EXPECT_EQ(fast, referenceEncode(m_vault, table, m_savedAt));
}

TEST_F(TaskCacheCodecTest, DecodingMatchesTheReferenceReading)
{
    const TasksByFile table = trickyTable();
    const QByteArray reference = referenceEncode(m_vault, table, m_savedAt);
    const auto expected = referenceDecode(reference, m_vault);
    ASSERT_TRUE(expected.has_value());
    // The reference has to reproduce the table first. Otherwise the comparison below would only
    // show that two readings share the same mistake.
    ASSERT_EQ(items(*expected), items(table));

    const auto fast = TaskCache::decode(reference, m_vault);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(items(*fast), items(*expected));
    // The same through the file: save, then the padded in-place read of load().
    test::TempVault root;
    // Declared after root, so it is destroyed before the TempVault whose path it was given.
    const test::AppPathsRoot appRoot(root.path());
    FakeClock clock;
    // The save time comes from this clock and not from m_savedAt. That does not disturb the
    // comparison, since items() holds only the tasks of each note.
    ASSERT_TRUE(TaskCache::save(m_vault, table, clock));
    EXPECT_EQ(items(TaskCache::load(m_vault)), items(table));
}

// load() parses the bytes where they were read into; a file filling its last page exactly leaves no slack.
TEST_F(TaskCacheCodecTest, FileEndingAtAPageBoundaryLoads)
{
    test::TempVault root;
    const test::AppPathsRoot appRoot(root.path());
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/a.md"));
    const TasksByFile table { { url, TaskBlock::fromItems(url, trickyTasks(url)) } };
    QByteArray bytes = TaskCache::encode(m_vault, table, m_savedAt);
    // Page sizes differ between systems, so the common ones are each tried. Each is a multiple of
    // the one before, so the padding can simply grow from round to round.
    for (const qsizetype page : { 4096, 16384, 65536 }) {
        // Spaces after the document are legal JSON whitespace and leave its content alone. For
        // 5000 bytes and a page of 4096, the remainder is 904, so 3192 spaces bring the file to
        // 8192. The outer remainder turns a full page of padding into none when the size already
        // fits.
        bytes.append(QByteArray((page - bytes.size() % page) % page, ' '));
        const QString path = *TaskCache::filePath(m_vault);
        // Nothing has been saved under this root yet, so the folder for the cache file may not
        // exist.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
        // Closing flushes what QFile still buffers; without it load() could find a shorter file
        // than the one meant.
        file.close();
        EXPECT_EQ(items(TaskCache::load(m_vault)), items(table)) << page;
    }
}

TEST_F(TaskCacheCodecTest, EmptyTableRoundTrips)
{
    const QByteArray bytes = TaskCache::encode(m_vault, {}, m_savedAt);
    EXPECT_EQ(bytes, referenceEncode(m_vault, {}, m_savedAt));
    const auto decoded = TaskCache::decode(bytes, m_vault);
    // An empty table is a successful reading, unlike nullopt, which stands for a refused document.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->isEmpty());
}

TEST_F(TaskCacheCodecTest, LoneSurrogatesAreWrittenAsReplacementCharacters)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/a.md"));
    // The first surrogate is a high one followed by a plain b, the second a low one with nothing
    // before it to complete. Neither forms a pair, so each must become its own U+FFFD and the
    // letters around them must stay. The tag below is a high surrogate that ends its string.
    TaskItem t = task(url, 0, QStringLiteral("a") + lone(0xD800) + QStringLiteral("b") + lone(0xDC00));
    t.tags = { lone(0xDBFF) };
    const QByteArray bytes
        = TaskCache::encode(m_vault, TasksByFile { { url, TaskBlock::fromItems(url, { t }) } }, m_savedAt);
    // Valid UTF-8: decoding and encoding again gives the same bytes.
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes);
    const auto decoded = TaskCache::decode(bytes, m_vault);
    ASSERT_TRUE(decoded.has_value());
    const TaskItem read = decoded->value(url)->item(0);
    EXPECT_EQ(read.text, QStringLiteral("a\uFFFDb\uFFFD"));
    EXPECT_EQ(read.tags, QStringList { QStringLiteral("\uFFFD") });
}

// QJsonDocument writes a lone surrogate as an escape ("\ud800") and reads it back; this reader refuses such a
// document as a whole (a rescan follows) rather than reading it wrongly. The writer above never produces one.
TEST_F(TaskCacheCodecTest, EscapedLoneSurrogateMakesTheDocumentUnusable)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/a.md"));
    const TaskItem t = task(url, 0, QStringLiteral("a") + lone(0xD800));
    const QByteArray reference
        = referenceEncode(m_vault, TasksByFile { { url, TaskBlock::fromItems(url, { t }) } }, m_savedAt);
    // Makes sure the reference really holds the escape; without it the refusal below would prove
    // nothing about surrogates.
    ASSERT_TRUE(reference.contains("\\ud800"));
    EXPECT_FALSE(TaskCache::decode(reference, m_vault).has_value());
}

// ---- the notes found by pieces of the document, on several threads ------------------------------------

// Piece sizes that put a boundary at every byte (1), inside every escape and multi-byte character, and on
// either side of the 64-byte blocks the pieces are read in.
const std::vector<qsizetype> kPieceSizes { 1, 2, 3, 5, 7, 13, 63, 64, 65, 127, 4096 };

// Goes to the codec itself because TaskCache::decode, as called in these tests, takes no piece
// size. The codec gets a bare pointer and length, so the byte array has to live until the call
// returns.
std::optional<TasksByFile> decodeInPieces(const QByteArray& bytes, const Vault& vault, qsizetype piece)
{
    return TaskCacheCodec::decode(bytes.constData(), bytes.size(), 0, vault, piece);
}

// Notes whose paths and texts hold quotes, brackets, braces and backslashes, cut at every place.
TEST_F(TaskCacheCodecTest, PiecesFindEveryNoteOfAWrittenDocument)
{
    const TasksByFile table = trickyTable();
    const QByteArray bytes = TaskCache::encode(m_vault, table, m_savedAt);
    // A piece size of 0 gives the in-order search, the measure for all the sizes below.
    const auto inOrder = TaskCacheCodec::findNoteValues(bytes.constData(), bytes.size(), 0);
    ASSERT_TRUE(inOrder.has_value());
    ASSERT_EQ(qsizetype(inOrder->size()), table.size());
    for (const qsizetype piece : kPieceSizes) {
        // The positions are compared before the decoded tasks, so a note cut at the wrong place
        // shows up as such and not as an odd difference in some task.
        const auto found = TaskCacheCodec::findNoteValues(bytes.constData(), bytes.size(), piece);
        ASSERT_TRUE(found.has_value()) << piece;
        EXPECT_EQ(*found, *inOrder) << piece;
        const auto decoded = decodeInPieces(bytes, m_vault, piece);
        ASSERT_TRUE(decoded.has_value()) << piece;
        EXPECT_EQ(items(*decoded), items(table)) << piece;
    }
}

// A damaged document reads the same whichever way its notes are found: refused, or read alike.
TEST_F(TaskCacheCodecTest, DamagedDocumentsReadAlikeInPieces)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/quote\" {a} [b].md"));
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/tmp/My Notes/other.md"));
    // Written as JSON, this text has one backslash before its first quote, three before its second
    // and four before the quote that closes the string. An odd run escapes the quote after it and
    // an even run does not, so a search that starts in the middle of a run must still work out how
    // long it is.
    TaskItem tricky = task(url, 2, QStringLiteral("]}\"[{\\ \\\" \\\\"));
    tricky.tags = { QStringLiteral("#a\"b"), QStringLiteral("#}") };
    tricky.subtasks = { task(url, 3, QStringLiteral("\"\"")) };
    const TasksByFile table { { url, TaskBlock::fromItems(url, { tricky }) },
        { other, TaskBlock::fromItems(other, { task(other, 1, QStringLiteral("\\\"\\")) }) } };
    const QByteArray bytes = TaskCache::encode(m_vault, table, m_savedAt);
    int refused = 0;
    for (qsizetype at = 0; at < bytes.size(); at += 3) {
        // The zero stands for removing the byte; the other two overwrite it. A quote or a
        // backslash in a new place changes what counts as inside a string for everything after it,
        // which is the hardest damage for a search that does not start at the beginning.
        for (const char replacement : { '\0', '"', '\\' }) {
            QByteArray damaged = bytes;
            if (replacement)
                damaged[at] = replacement;
            else
                damaged.remove(at, 1);
            const auto whole = TaskCache::decode(damaged, m_vault);
            refused += whole ? 0 : 1;
            for (const qsizetype piece : { 2, 9 }) {
                const auto found = TaskCacheCodec::findNoteValues(damaged.constData(), damaged.size(), piece);
                // The search in pieces may give up on a damaged document, so an empty result is
                // not held against it. A result it does return must be the in-order one. Whether
                // the document as a whole is refused or read is settled by the decode below.
                if (found) {
                    ASSERT_EQ(found, TaskCacheCodec::findNoteValues(damaged.constData(), damaged.size(), 0))
                        << at << " " << replacement << " " << piece;
                }
            }
            const auto inPieces = decodeInPieces(damaged, m_vault, 5);
            ASSERT_EQ(inPieces.has_value(), whole.has_value()) << at << " " << replacement;
            if (whole) {
                EXPECT_EQ(items(*inPieces), items(*whole)) << at << " " << replacement;
            }
        }
    }
    // Some damage leaves a readable document, such as a letter missing from a text. At least one
    // case must be refused, or the loop would have tested nothing but good documents.
    EXPECT_GT(refused, 0);
}

// ---- hand-written documents: the fast reading must agree with QJsonDocument + TaskItem::fromJson --------

constexpr const char* kHead = R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":)";

// A valid task of note file:///n.md, with `extra` spliced in after its last key.
std::string taskJson(const std::string& extra = {}, const std::string& drop = {})
{
    // These are the twelve keys a task cannot do without. Because extra goes last and the last of
    // equal keys counts, it can also override one of them: with "status":1 as extra, the status
    // above is still written, but the number is what gets read.
    const std::vector<std::pair<std::string, std::string>> fields { { "id", R"("x")" },
        { "sourceFile", R"("file:///n.md")" }, { "lineIndex", "0" }, { "lineCount", "1" }, { "indentLevel", "0" },
        { "status", R"(" ")" }, { "text", R"("a")" }, { "rawText", R"("- [ ] a")" }, { "descriptionLines", "[]" },
        { "subtasks", "[]" }, { "tags", "[]" }, { "hasCheckbox", "true" } };
    std::string out = "{";
    for (const auto& [key, value] : fields) {
        if (key == drop)
            continue;
        // The text starts as a single brace, so a length above 1 means a field is already there
        // and a comma is due. This keeps the list right even when the first key is dropped.
        if (out.size() > 1)
            out += ",";
        out += "\"" + key + "\":" + value;
    }
    if (!extra.empty())
        out += (out.size() > 1 ? "," : "") + extra;
    return out + "}";
}

// The head stops right after the tasksByFile key, so files must supply a complete JSON value. The
// last brace closes the root.
std::string document(const std::string& files)
{
    return kHead + files + "}";
}

// The note's key is the same URL as the sourceFile in taskJson(), so a task is filed under its own
// note unless a row overrides it.
std::string noteDocument(const std::string& task)
{
    return document(R"({"file:///n.md":[)" + task + "]}");
}

// One document and the verdict that both the reference and the codec must reach. The name also
// becomes part of the test's name, so it has to be unique even after spaces and signs are
// replaced.
struct DocumentRow {
    std::string name;
    std::string json;
    bool usable;
};

// The rows pin down the limits of what is accepted. Priorities run from 1 to 5, so 0 and 6 are
// refused. Whole numbers may be written as 7.0 but not as 1.5, and 3000000000 fails because it
// exceeds the largest int, 2147483647. A day needs a time with an offset or a Z.
std::vector<DocumentRow> documentRows()
{
    std::vector<DocumentRow> rows {
        // Readable.
        { "plain", noteDocument(taskJson()), true },
        { "optional keys null",
            noteDocument(taskJson(
                R"("due":null,"scheduled":null,"start":null,"done":null,"priority":null,"recurrence":null,"groupHeading":null)")),
            true },
        { "every optional key",
            noteDocument(taskJson(
                R"("due":"2024-05-03T00:00:00+02:00","scheduled":"2024-05-03T23:30:00-05:00","start":"2024-01-01T00:00:00Z","done":"2024-05-03T00:00:00+0200","priority":5,"recurrence":{"raw":"every day","other":1},"groupHeading":"H")")),
            true },
        { "numbers written as decimals", noteDocument(taskJson(R"("priority":2.0,"lineIndex":7.0,"indentLevel":-0)")),
            true },
        { "unknown keys", noteDocument(taskJson(R"("colour":"red","nested":{"a":[1,2,{}]})")), true },
        { "last of equal keys counts",
            noteDocument(taskJson(R"("text":"second","hasCheckbox":false,"priority":9,"priority":1)")), true },
        { "status longer than one character", noteDocument(taskJson(R"("status":"xyz")")), true },
        { "empty status is open", noteDocument(taskJson(R"("status":"")")), true },
        { "combined status character", noteDocument(taskJson(R"("status":"e\u0301!")")), true },
        { "escaped text", noteDocument(taskJson(R"("text":"\u00e9\ud83d\ude00\n\"\/")")), true },
        { "noncharacters and the last code point",
            noteDocument(taskJson(R"("text":"\uffff\ufdd0 \ufffe x\udbff\udfff","tags":["\u0080\u07ff\u0800"])")),
            true },
        { "raw multi-byte text",
            noteDocument(taskJson("\"text\":\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 a\xEF\xBB\xBF\"")), true },
        { "subtasks", noteDocument(taskJson(R"("subtasks":[)" + taskJson(R"("subtasks":[)" + taskJson() + "]") + "]")),
            true },
        { "task filed under another note", noteDocument(taskJson(R"("sourceFile":"file:///other%20place/%C3%A9.md")")),
            true },
        { "keys out of order and repeated",
            document(
                R"({"file:///z.md":[],"file:///a.md":[1],"file:///n.md":[)" + taskJson() + R"(],"file:///a.md":[]})"),
            true },
        { "invalid note URL skipped with its value",
            document(R"({"file:///%zz.md":{"not":"an array"},"":7,"file:///n.md":[)" + taskJson() + "]}"), true },
        { "pretty printed",
            "  {\n \"version\" : 2.0 ,\n\t\"savedAt\":\"2024-05-03T09:00:00Z\",\"vaultId\":\"v\",\"tasksByFile\":{ "
            "}\n}\n ",
            true },
        { "root keys in another order with extras",
            R"({"tasksByFile":{},"extra":[],"vaultId":"w","vaultId":"v","savedAt":"2024-05-03T11:00:00+02:00","version":2})",
            true },
        { "brackets and quotes inside strings",
            noteDocument(taskJson(R"("text":"]}\"[{\\","tags":["}","]\\"],"groupHeading":"\\\"")")), true },
        { "escaped note key", document(R"({"file:\/\/\/n.md":[)" + taskJson() + "]}"), true },
        { "tasks given twice, the last counts",
            R"({"version":2,"tasksByFile":{"file:///n.md":7},"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{"file:///n.md":[)"
                + taskJson() + "]}}",
            true },
        { "no notes", document("{}"), true },
        { "byte order mark first", "\xEF\xBB\xBF" + noteDocument(taskJson()), true },
        // Unusable.
        { "empty input", "", false },
        { "not json", "{oops", false },
        { "truncated", noteDocument(taskJson()).substr(0, 120), false },
        { "garbage after the document", noteDocument(taskJson()) + "x", false },
        { "trailing comma", document(R"({"file:///n.md":[],})"), false },
        { "root is an array", "[]", false },
        { "invalid UTF-8", noteDocument(taskJson("\"text\":\"a\xff\"")), false },
        { "version 1", R"({"version":1,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{}})", false },
        { "version as text", R"({"version":"2","savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{}})",
            false },
        { "no version", R"({"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{}})", false },
        { "no savedAt", R"({"version":2,"vaultId":"v","tasksByFile":{}})", false },
        { "savedAt not a time", R"({"version":2,"savedAt":"yesterday","vaultId":"v","tasksByFile":{}})", false },
        { "no vault id", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","tasksByFile":{}})", false },
        { "another vault", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"w","tasksByFile":{}})", false },
        { "vault id a number", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":1,"tasksByFile":{}})",
            false },
        { "tasks not an object", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":[]})",
            false },
        { "no tasks", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v"})", false },
        { "note not an array", document(R"({"file:///n.md":{}})"), false },
        { "note a number", document(R"({"file:///n.md":5})"), false },
        { "note a string of brackets", document(R"({"file:///n.md":"[{"})"), false },
        { "brackets crossed", document(R"({"file:///n.md":[})"), false },
        { "unclosed note", document(R"({"file:///n.md":[)" + taskJson()), false },
        { "garbage between notes", document(R"({"file:///a.md":[] x,"file:///b.md":[]})"), false },
        { "malformed value under a later equal key", document(R"({"file:///n.md":[tru],"file:///n.md":[]})"), false },
        { "malformed value under an invalid key", document(R"({"file:///%zz.md":[1,],"file:///n.md":[]})"), false },
        { "task not an object", document(R"({"file:///n.md":[[]]})"), false },
        { "line index as text", noteDocument(taskJson(R"("lineIndex":"1")")), false },
        { "line index fractional", noteDocument(taskJson(R"("lineCount":1.5)")), false },
        { "line index beyond int", noteDocument(taskJson(R"("indentLevel":3000000000)")), false },
        { "line index far beyond int", noteDocument(taskJson(R"("lineIndex":18446744073709551615)")), false },
        { "status a number", noteDocument(taskJson(R"("status":1)")), false },
        { "text null", noteDocument(taskJson(R"("text":null)")), false },
        { "priority 0", noteDocument(taskJson(R"("priority":0)")), false },
        { "priority 6", noteDocument(taskJson(R"("priority":6)")), false },
        { "priority fractional", noteDocument(taskJson(R"("priority":2.5)")), false },
        { "priority as text", noteDocument(taskJson(R"("priority":"3")")), false },
        { "day without offset", noteDocument(taskJson(R"("due":"2024-05-03T00:00:00")")), false },
        { "day as a date only", noteDocument(taskJson(R"("start":"2024-05-03")")), false },
        { "day a number", noteDocument(taskJson(R"("done":20240503)")), false },
        { "day not a day", noteDocument(taskJson(R"("scheduled":"2024-02-30T00:00:00Z")")), false },
        { "recurrence as text", noteDocument(taskJson(R"("recurrence":"every day")")), false },
        { "recurrence without raw", noteDocument(taskJson(R"("recurrence":{})")), false },
        { "recurrence raw a number", noteDocument(taskJson(R"("recurrence":{"raw":1})")), false },
        { "heading a number", noteDocument(taskJson(R"("groupHeading":3)")), false },
        { "checkbox as text", noteDocument(taskJson(R"("hasCheckbox":"true")")), false },
        { "description not strings", noteDocument(taskJson(R"("descriptionLines":[1])")), false },
        { "tags not an array", noteDocument(taskJson(R"("tags":"#a")")), false },
        { "subtasks an object", noteDocument(taskJson(R"("subtasks":{})")), false },
        { "subtask not an object", noteDocument(taskJson(R"("subtasks":[1])")), false },
        { "deep subtask unreadable",
            noteDocument(taskJson(R"("subtasks":[)" + taskJson(R"("subtasks":[)" + taskJson({}, "tags") + "]") + "]")),
            false },
        { "source file empty", noteDocument(taskJson(R"("sourceFile":"")")), false },
        { "source file not a URL", noteDocument(taskJson(R"("sourceFile":"file:///%zz.md")")), false },
        { "unreadable note among good ones",
            document(R"({"file:///a.md":[],"file:///b.md":[)" + taskJson() + R"(],"file:///c.md":[)"
                + taskJson(R"("priority":7)") + "]}"),
            false },
    };
    // Each required key missing in turn.
    for (const char* key : { "id", "sourceFile", "lineIndex", "lineCount", "indentLevel", "status", "text", "rawText",
             "descriptionLines", "subtasks", "tags", "hasCheckbox" })
        rows.push_back({ std::string("no ") + key, noteDocument(taskJson({}, key)), false });
    return rows;
}

// The fixture is empty because each row brings its own document; the tests build a vault with the
// id v to match the one in kHead.
class CacheDocument : public ::testing::TestWithParam<DocumentRow> { };

// The reference is checked against the row first, so a row with a wrong verdict is told apart from
// a fault in the codec. Tasks are compared only for usable rows, since a refused document has
// none.
TEST_P(CacheDocument, ReadsAsQJsonDocumentAndFromJsonDo)
{
    Vault vault;
    vault.id = QStringLiteral("v");
    vault.path = QUrl::fromLocalFile(QStringLiteral("/"));
    const QByteArray bytes = QByteArray::fromStdString(GetParam().json);
    const auto expected = referenceDecode(bytes, vault);
    ASSERT_EQ(expected.has_value(), GetParam().usable) << "the reference reading disagrees with the row";
    const auto fast = TaskCache::decode(bytes, vault);
    ASSERT_EQ(fast.has_value(), GetParam().usable);
    if (fast) {
        EXPECT_EQ(items(*fast), items(*expected));
    }
}

// Each row must get the same verdict and the same tasks at every piece size. The largest, 4096, is
// longer than any of these documents, so the case of a single piece covering everything is
// included.
TEST_P(CacheDocument, ReadsAlikeInPieces)
{
    Vault vault;
    vault.id = QStringLiteral("v");
    vault.path = QUrl::fromLocalFile(QStringLiteral("/"));
    const QByteArray bytes = QByteArray::fromStdString(GetParam().json);
    const auto whole = TaskCache::decode(bytes, vault);
    for (const qsizetype piece : kPieceSizes) {
        const auto inPieces = decodeInPieces(bytes, vault, piece);
        ASSERT_EQ(inPieces.has_value(), GetParam().usable) << piece;
        if (inPieces) {
            EXPECT_EQ(items(*inPieces), items(*whole)) << piece;
        }
        const auto found = TaskCacheCodec::findNoteValues(bytes.constData(), bytes.size(), piece);
        if (found) {
            EXPECT_EQ(found, TaskCacheCodec::findNoteValues(bytes.constData(), bytes.size(), 0)) << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CacheDocument, ::testing::ValuesIn(documentRows()), [](const ::testing::TestParamInfo<DocumentRow>& row) {
        // GoogleTest accepts only letters, digits and underscores in these names and rejects
        // duplicates, so "priority 0" becomes priority_0. The cast is needed because isalnum() is
        // undefined for negative values, which a plain char can hold.
        std::string name;
        for (const char c : row.param.name)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

} // namespace
