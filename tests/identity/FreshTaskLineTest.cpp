/*
 * Checks what the store reports when a task's note has changed on disk since it was last
 * reconciled. A test reconciles a note to get a task's id, rewrites or removes the file, then
 * resolves the id to the current line together with whether and why it has drifted. Two tables
 * cover the pieces beneath this: the body text taken from a line, and the extent of the indented
 * block under a task.
 */
#include "IdentityTestSupport.h"

#include "engine/TaskLine.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zembra;
using namespace zembra::test;
using Store = TaskIdentityStore;
using Drift = FreshTaskLine::DriftReason;

namespace {

class FreshTaskLineTest : public ::testing::Test {
protected:
    StoreFixture f;
    const QString path = QStringLiteral("todo.md");

    // Tells two kinds of failure apart: a read error fails the test here, while an empty optional
    // is a regular answer meaning that the task's line cannot be found. A test that expects an
    // error has to call the store directly.
    std::optional<FreshTaskLine> resolve(const QString& id)
    {
        const auto result = f.store->resolve(id);
        EXPECT_TRUE(result.hasValue());
        return result.hasValue() ? result.value() : std::nullopt;
    }
};

} // namespace

TEST_F(FreshTaskLineTest, ReportsWhetherTheLineStillHoldsTheTask)
{
    const QString note = QStringLiteral("# Today\n- [ ] Call Bob 📅 2024-05-01\n  - [ ] Find number\n");
    // The map goes from line index to id, so value(1) is the id of "Call Bob", not of the second
    // task.
    const QString id = f.reconcile(path, note).value(1);

    std::optional<FreshTaskLine> fresh = resolve(id);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->rawLine, QStringLiteral("- [ ] Call Bob 📅 2024-05-01"));
    EXPECT_EQ(fresh->lineIndex, 1);
    EXPECT_FALSE(fresh->hasDrifted);
    EXPECT_EQ(fresh->driftReason, Drift::none());
    EXPECT_EQ(fresh->block, (TaskBlockExtent { 1, 2, 1, false }));

    // Ticked in another editor without a date: the status lies outside the body.
    f.vault.writeText(path, QStringLiteral("# Today\n- [x] Call  Bob 📅 2024-05-01 \n"));
    // The doubled space and the trailing space are ignored as well as the new status.
    fresh = resolve(id);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->driftReason, Drift::none());

    // Ticked with a done date: the body changed.
    f.vault.writeText(path, QStringLiteral("# Today\n- [x] Call Bob 📅 2024-05-01 ✅ 2024-05-03\n"));
    fresh = resolve(id);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(fresh->hasDrifted);
    // The reason carries the recorded digest first and the digest of the line now on disk second.
    EXPECT_EQ(fresh->driftReason,
        Drift::contentChanged(IdentityText::digest(QStringLiteral("Call Bob 📅 2024-05-01")),
            IdentityText::digest(QStringLiteral("Call Bob 📅 2024-05-01 ✅ 2024-05-03"))));

    // Shortened past the line, then gone: no result.
    f.vault.writeText(path, QStringLiteral("# Today"));
    EXPECT_FALSE(resolve(id).has_value());
    QFile::remove(f.vault.filePath(path));
    // A missing file gives an empty result, not an error, unlike a file that cannot be decoded.
    EXPECT_FALSE(resolve(id).has_value());
    EXPECT_FALSE(resolve(QStringLiteral("unknown")).has_value());
}

TEST_F(FreshTaskLineTest, AFuzzyRecordIsUnconfirmedUntilConfirmed)
{
    const QString id = f.reconcile(path, QStringLiteral("- [ ] Write the quarterly report")).value(0);
    // One added letter is close enough for the record to keep its id, but only by similarity.
    f.reconcile(path, QStringLiteral("- [ ] Write the quarterly reports"));
    std::optional<FreshTaskLine> fresh = resolve(id);
    ASSERT_TRUE(fresh.has_value());
    // The line is just what was last reconciled, yet drift is reported until somebody confirms the
    // match.
    EXPECT_TRUE(fresh->hasDrifted);
    EXPECT_EQ(fresh->driftReason, Drift::unconfirmedFuzzyMatch());

    // The digest is made from the line that was just resolved, so the confirmation is tied to the
    // text the caller saw.
    f.store->confirmFuzzyMatch(id, IdentityText::digest(IdentityText::verificationText(lineBodyText(fresh->rawLine))));
    fresh = resolve(id);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_FALSE(fresh->hasDrifted);
    EXPECT_EQ(fresh->driftReason, Drift::none());
}

TEST_F(FreshTaskLineTest, AnUnreadableNoteIsAnError)
{
    const QString id = f.reconcile(path, QStringLiteral("- [ ] Task")).value(0);
    // The bytes FF and FE cannot occur in UTF-8. The task text before them is intact, but the note
    // is refused as a whole.
    f.vault.write(path, QByteArray("- [ ] Task \xff\xfe"));
    const auto result = f.store->resolve(id);
    ASSERT_FALSE(result.hasValue());
    EXPECT_EQ(result.error(), NoteReadError::InvalidUtf8);
}

TEST(LineBodyTextTest, TakesTheBodyAsTheParserTakesRawText)
{
    struct Row {
        QString line;
        QString body;
    };
    // With a checkbox, the body starts after the first "]", which is why "- []] Odd status" keeps
    // a bracket. Spaces at the end are trimmed, but a tab or carriage return stays.
    const Row rows[] = {
        { QStringLiteral("- [ ] Call Bob "), QStringLiteral("Call Bob") },
        { QStringLiteral("\t  - [x]   Done\t"), QStringLiteral("Done\t") },
        { QStringLiteral("- [ ]"), QString() },
        { QStringLiteral("- []] Odd status"), QStringLiteral("] Odd status") },
        { QStringLiteral("* [ ] Star [[Link]]"), QStringLiteral("Star [[Link]]") },
        { QStringLiteral("- [ ] Line\r"), QStringLiteral("Line\r") },
        // #todo lines: the whole line without its indentation, "]" or not.
        { QStringLiteral("  - buy milk #todo "), QStringLiteral("- buy milk #todo ") },
        { QStringLiteral("- see [[Plan]] #todo"), QStringLiteral("- see [[Plan]] #todo") },
        { QStringLiteral("\tcall [mum](tel:1) #todo"), QStringLiteral("call [mum](tel:1) #todo") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(lineBodyText(row.line), row.body) << qPrintable(row.line);
}

TEST_F(FreshTaskLineTest, AnUnchangedTodoLineWithABracketDoesNotDrift)
{
    ParserSettings settings;
    settings.includeTodoTaggedLines = true;
    const QString note = QStringLiteral("# Errands\n  - see [[Plan]] #todo\n- [ ] Call [mum](tel:1)");
    f.vault.writeText(path, note);
    const QUrl url = f.vault.url(path);
    const QList<TaskItem> tasks = tasksOf(note, url, settings);
    ASSERT_EQ(tasks.size(), 2);
    // The case is only of use if the parser took this line without a checkbox.
    ASSERT_FALSE(tasks[0].hasCheckbox);
    const QMap<int, QString> ids = f.store->reconcileFile(url, ParseOutcome::parsed(tasks));
    for (int line : { 1, 2 }) {
        const std::optional<FreshTaskLine> fresh = resolve(ids.value(line));
        ASSERT_TRUE(fresh.has_value()) << line;
        EXPECT_EQ(fresh->driftReason, Drift::none()) << line;
    }
}

TEST(BlockExtentTest, MeasuresTheIndentedBlock)
{
    // An extent lists the first line, the last line, the number of subtasks, and whether indented
    // text follows behind a blank line. An index past the end gives an empty block at that index.
    struct Row {
        const char* name;
        QStringList lines;
        int index;
        TaskBlockExtent extent;
    };
    // A tab counts as one column, so it is no deeper than a single space. The line "  - [ ]"
    // belongs to the block but is too short to count as a subtask, hence one subtask in that row.
    const Row rows[] = {
        { "subtask, description, blank, orphan", { "- [ ] Task", "  - [ ] Sub", "  description", "", "  - [ ] Orphan" },
            0, { 0, 2, 1, true } },
        { "last line", { "text", "- [ ] Task" }, 1, { 1, 1, 0, false } },
        { "out of range", { "- [ ] Task" }, 4, { 4, 4, 0, false } },
        { "tab is not deeper than one space", { " - [ ] Task", "\t- [ ] Tabbed" }, 0, { 0, 0, 0, false } },
        { "runs to the end", { "- [ ] Task", "    - [x] Deep", "  * [ ] Star", "  + [?] Plus" }, 0,
            { 0, 3, 3, false } },
        { "short lines are no tasks", { "- [ ] Task", "  - [ ]", "  - [ ] x" }, 0, { 0, 2, 1, false } },
        { "blank then shallow line", { "- [ ] Task", "  a", " \t ", "b" }, 0, { 0, 1, 0, false } },
        // A carriage return alone is not blank: it ends the block by its indentation only.
        { "carriage return lines", { "- [ ] Task\r", "  - [ ] Sub\r", "\r", "  - [ ] After\r" }, 0,
            { 0, 1, 1, false } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Store::blockExtent(row.lines, row.index), row.extent) << row.name;
}
