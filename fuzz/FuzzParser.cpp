// Fuzz target over the line scanner and the task parser. Every input is decoded as UTF-8, scanned and parsed with
// several settings; the invariants below must hold for any text. Built as a libFuzzer target with clang and as a
// corpus replayer (FuzzCorpusDriver.cpp) for ctest.

#include "engine/MarkdownScanner.h"
#include "engine/TaskParser.h"
#include "platform/Json.h"

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zembra;

namespace {

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

const QUrl kFile = QUrl(QStringLiteral("file:///fuzz/Note%20One.md"));

struct Context {
    const QList<QStringView>& lines;
    const QList<bool>& candidate;
};

void checkTask(const TaskItem& task, const Context& context, int parentLine, int parentIndent)
{
    FUZZ_CHECK(task.lineIndex >= 0 && task.lineIndex < context.lines.size());
    FUZZ_CHECK(task.lineIndex > parentLine);
    FUZZ_CHECK(context.candidate[task.lineIndex]);
    FUZZ_CHECK(task.indentLevel > parentIndent);
    FUZZ_CHECK(task.sourceFile == kFile);
    FUZZ_CHECK(!task.text.contains(u'\n') && !task.rawText.contains(u'\n'));
    const QStringView line = context.lines[task.lineIndex];
    FUZZ_CHECK(line.contains(task.rawText));
    FUZZ_CHECK(task.rawText.isEmpty() || task.hasCheckbox || line.endsWith(task.rawText));

    int expectedCount = 1 + int(task.descriptionLines.size());
    int previousLine = task.lineIndex;
    for (const TaskItem& sub : task.subtasks) {
        FUZZ_CHECK(sub.lineIndex > previousLine);
        previousLine = sub.lineIndex;
        checkTask(sub, context, task.lineIndex, task.indentLevel);
        expectedCount += sub.lineCount;
    }
    FUZZ_CHECK(task.lineCount == expectedCount);
    FUZZ_CHECK(task.hasCheckbox || (task.subtasks.isEmpty() && task.descriptionLines.isEmpty()));
    for (const std::optional<QDate>* day : { &task.due, &task.scheduled, &task.start, &task.done })
        FUZZ_CHECK(!day->has_value() || (*day)->isValid());
}

void checkJsonRoundTrip(const TaskItem& task)
{
    const QByteArray bytes = QJsonDocument(task.toJson()).toJson(QJsonDocument::Compact);
    const std::optional<TaskItem> back = TaskItem::fromJson(json::parse(bytes).object());
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == task);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // Scanner: one call per line, in order, lines exactly as split at "\n".
    QList<QStringView> lines;
    QList<bool> candidate;
    scanMarkdownLines(text, [&](int index, QStringView line, bool isCandidate) {
        FUZZ_CHECK(index == lines.size());
        lines.append(line);
        candidate.append(isCandidate);
        return true;
    });
    FUZZ_CHECK(lines.size() == text.count(u'\n') + 1);
    qsizetype joined = 0;
    for (QStringView line : lines)
        joined += line.size() + 1;
    FUZZ_CHECK(joined - 1 == text.size());

    // A visitor that stops sees exactly the lines up to where it stopped.
    const int stopAt = int(size % 7);
    int visited = 0;
    scanMarkdownLines(text, [&](int index, QStringView, bool) {
        ++visited;
        return index < stopAt;
    });
    FUZZ_CHECK(visited == std::min<int>(stopAt + 1, int(lines.size())));

    // Parser under every switch combination, and with a filter tag.
    const Context context { lines, candidate };
    for (int variant = 0; variant < 5; ++variant) {
        ParserSettings settings;
        settings.allowAlternateBullets = variant & 1;
        settings.includeTodoTaggedLines = variant & 2;
        if (variant == 4)
            settings.globalFilterTag = QStringLiteral("work");
        const QList<TaskItem> tasks = TaskParser::parse(text, kFile, settings);
        int previousLine = -1;
        for (const TaskItem& task : tasks) {
            FUZZ_CHECK(task.lineIndex > previousLine);
            previousLine = task.lineIndex;
            checkTask(task, context, -1, -1);
            if (variant == 0)
                checkJsonRoundTrip(task);
        }
        FUZZ_CHECK(TaskParser::parse(text, kFile, settings) == tasks);
        // The block the indexer keeps holds exactly the parser's tasks.
        FUZZ_CHECK(TaskParser::parseBlock(text, kFile, settings)->items() == tasks);
    }

    // The extractor on each line: the clean text is trimmed and never longer than its input.
    for (QStringView line : lines) {
        const MetadataExtractor::Result m = MetadataExtractor::extract(line);
        FUZZ_CHECK(m.cleanText.size() <= line.size());
        FUZZ_CHECK(m.cleanText.isEmpty() || (m.cleanText.front() != u' ' && m.cleanText.back() != u' '));
    }
    return 0;
}
