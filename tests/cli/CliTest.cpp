/*
 * Exercises the command line front end from argument words to printed text and exit code. The
 * parser cases pass word lists and a fixed date to parseCliCommand, then look at the command it
 * yields or at the sentence of its error. The runner cases put a scripted terminal on one side of
 * CliRunner and a fake transport on the other, so a question, its answer and the second attempt
 * run in memory. The index search case fills a real SQLite file in a temporary folder and reads it
 * back through runIndexSearch with the same kind of terminal.
 */
#include "cli/CliRunner.h"
#include "cli/CommandLine.h"
#include "cli/IndexSearch.h"
#include "platform/Preferences.h"
#include "platform/SqliteSearchIndex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Relative dates are resolved against this day and not the clock, so "tomorrow" is 4 May 2024
// whenever the tests run.
const QDate kToday(2024, 5, 3);

TEST(CliCommandLine, ParsesEachCommand)
{
    // A repeated --tag adds to the list in the order given, and "big project" stays one tag
    // because the words arrive already split. The priority is accepted with a capital letter.
    const auto add = parseCliCommand({ "add", "Buy milk", "--due", "tomorrow", "--priority", "High", "--tag", "home",
                                         "--tag", "big project", "--list", "Projects/Work.md", "--json" },
        kToday);
    // The parse result holds either a command or an error, so the fatal check has to come before
    // the first access through the arrow.
    ASSERT_TRUE(add);
    EXPECT_EQ(add->kind, CliCommand::Kind::Add);
    EXPECT_EQ(add->text, QStringLiteral("Buy milk"));
    EXPECT_EQ(add->date, QDate(2024, 5, 4));
    EXPECT_EQ(add->priority, TaskPriorityAppEnum::High);
    EXPECT_EQ(add->tags, (QStringList { "home", "big project" }));
    EXPECT_EQ(add->list, QStringLiteral("Projects/Work.md"));
    EXPECT_TRUE(add->json);
    EXPECT_FALSE(add->isReadOnly());

    // Completing and reopening share one kind: value holds the state to set, and --reopen turns it
    // to false.
    const auto reopen = parseCliCommand({ "complete", "ID", "--reopen", "--yes" }, kToday);
    ASSERT_TRUE(reopen);
    EXPECT_EQ(reopen->id, QStringLiteral("ID"));
    EXPECT_FALSE(reopen->value);
    EXPECT_TRUE(reopen->yes);

    const auto due = parseCliCommand({ "due", "ID", "2024-06-01" }, kToday);
    ASSERT_TRUE(due);
    EXPECT_EQ(due->date, QDate(2024, 6, 1));
    // Clearing is expressed by the absence of a date. That is why "due ID" with neither a date nor
    // --clear must be refused by the parser, as a row of the next test checks: it would otherwise
    // read as a request to clear.
    const auto cleared = parseCliCommand({ "due", "ID", "--clear" }, kToday);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->date, std::nullopt);
    const auto priority = parseCliCommand({ "priority", "ID", "--clear" }, kToday);
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->priority, std::nullopt);
    const auto off = parseCliCommand({ "flag", "ID", "--off" }, kToday);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->value);
    // The --match value lands in text, the field that also carries a new task's title and the
    // search words.
    const auto lists = parseCliCommand({ "lists", "--match", "work" }, kToday);
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->text, QStringLiteral("work"));
    EXPECT_TRUE(lists->isReadOnly());
    // A bare "--" ends the options, so the following "--json" is the text to search for and the
    // json flag stays off.
    const auto dashed = parseCliCommand({ "search", "--", "--json" }, kToday);
    ASSERT_TRUE(dashed);
    EXPECT_EQ(dashed->text, QStringLiteral("--json"));
    EXPECT_FALSE(dashed->json);
    EXPECT_FALSE(dashed->index);
    // Options are recognised on both sides of the text, here --index before it and --json after
    // it.
    const auto indexed = parseCliCommand({ "search", "--index", "milk", "--json" }, kToday);
    ASSERT_TRUE(indexed);
    EXPECT_TRUE(indexed->index);
    EXPECT_TRUE(indexed->json);
    EXPECT_EQ(indexed->text, QStringLiteral("milk"));
    EXPECT_TRUE(indexed->isReadOnly());
}

TEST(CliCommandLine, RefusesBadArguments)
{
    // The whole sentence is compared, so rewording an error in the parser means changing its row
    // here. The date 2024-02-30 has the right form but names no real day; it must be refused and
    // not roll over into March.
    const struct {
        QStringList arguments;
        QString sentence;
    } rows[] = {
        { { "frobnicate" }, "Unknown command “frobnicate”." },
        { { "due", "ID", "someday" }, "“someday” is not a date." },
        { { "due", "ID", "2024-02-30" }, "“2024-02-30” is not a date." },
        { { "add", "x", "--due", "soon" }, "“soon” is not a date." },
        { { "priority", "ID", "urgent" }, "“urgent” is not a priority (lowest, low, medium, high, highest)." },
        { { "add", "x", "--priority" }, "--priority needs a value." },
        { { "complete" }, "complete needs a task id." },
        { { "complete", "a", "b" }, "Too many arguments for complete." },
        { { "due", "ID" }, "due needs a task id and a date, or --clear." },
        { { "today", "--reopen" }, "Unknown option “--reopen” for today." },
        { { "today", "--index" }, "Unknown option “--index” for today." },
        { { "add", "a", "b" }, "Too many arguments for add (quote the text)." },
    };
    for (const auto& row : rows) {
        const auto parsed = parseCliCommand(row.arguments, kToday);
        // The check is fatal because error() below may be read only from a failed parse.
        ASSERT_FALSE(parsed) << row.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.error().sentence, row.sentence);
    }
}

// "--version" is a request of its own: alone it asks for the version, with anything else it is a usage error.
TEST(CliCommandLine, VersionStandsAlone)
{
    // A row without a kind is one that must be refused, and its sentence is then the expected
    // error. Rows with a kind leave the sentence empty.
    const struct {
        QStringList arguments;
        std::optional<CliCommand::Kind> kind;
        QString sentence;
    } rows[] = {
        { { "--version" }, CliCommand::Kind::Version, {} },
        { { "--version", "--json" }, std::nullopt, "Too many arguments for --version." },
        { { "--version", "today" }, std::nullopt, "Too many arguments for --version." },
        { { "today", "--version" }, std::nullopt, "Unknown option “--version” for today." },
        { { "help", "--version" }, std::nullopt, "Unknown option “--version” for help." },
        { { "-v" }, std::nullopt, "Unknown command “-v”." },
        { { "version" }, std::nullopt, "Unknown command “version”." },
    };
    for (const auto& row : rows) {
        const auto parsed = parseCliCommand(row.arguments, kToday);
        const std::string context = row.arguments.join(' ').toStdString();
        if (row.kind) {
            ASSERT_TRUE(parsed) << context;
            EXPECT_EQ(parsed->kind, *row.kind) << context;
            EXPECT_TRUE(parsed->isReadOnly()) << context;
        } else {
            ASSERT_FALSE(parsed) << context;
            EXPECT_EQ(parsed.error().sentence, row.sentence) << context;
        }
    }
}

// Arguments are strict UTF-8: bytes that are not (a stray byte, an overlong form, an encoded surrogate, a cut
// sequence) are refused with the place of the first such argument, never read as replacement characters.
TEST(CliCommandLine, ArgumentsMustBeUtf8)
{
    // Each argv starts with the program name, as main receives it. The number in a sentence is
    // therefore the index in argv: in the row with "--list" the bad bytes are at index 4, reported
    // as argument 4. Escape and bell characters are valid UTF-8 and pass through here; they are
    // dealt with on output.
    const struct {
        std::vector<const char*> argv;
        std::optional<QStringList> arguments; // none: refused
        QString sentence;
    } rows[] = {
        { { "zembra" }, QStringList {}, {} },
        { { "zembra", "add", "Caf\xc3\xa9 \xf0\x9f\x99\x82" }, QStringList { "add", "Café 🙂" }, {} },
        { { "zembra", "add", "\x1b]0;t\x07x" }, QStringList { "add", "\x1b]0;t\x07x" }, {} },
        { { "zembra", "add", "a\xff" }, std::nullopt, "Argument 2 is not valid UTF-8 text, so nothing was done." },
        { { "zembra", "\xc0\xaf", "x" }, std::nullopt, "Argument 1 is not valid UTF-8 text, so nothing was done." },
        { { "zembra", "add", "x", "--list", "\xed\xa0\x80.md" }, std::nullopt,
            "Argument 4 is not valid UTF-8 text, so nothing was done." },
        { { "zembra", "add", "cut \xe2\x82" }, std::nullopt,
            "Argument 2 is not valid UTF-8 text, so nothing was done." },
    };
    for (const auto& row : rows) {
        // The vector has no null pointer after its last element, so the decoder has to go by the
        // count it is given.
        const auto decoded = argumentsFromUtf8(int(row.argv.size()), row.argv.data());
        // Both sides are compared as "has a value". The program name alone must decode to an empty
        // list, which is a success and not a refusal.
        ASSERT_EQ(bool(decoded), bool(row.arguments)) << row.argv.back();
        if (decoded)
            EXPECT_EQ(*decoded, *row.arguments);
        else
            EXPECT_EQ(decoded.error().sentence, row.sentence);
    }
}

TEST(CliOutput, EscapesControlCharacters)
{
    // Tab and newline are left alone because they lay out the output; other control characters,
    // carriage return included, become visible text such as \x0D.
    EXPECT_EQ(escapeControlCharacters(QStringLiteral("a\tb\nc")), QStringLiteral("a\tb\nc"));
    EXPECT_EQ(escapeControlCharacters(QStringLiteral("\x1B[31mred\r\x07")), QStringLiteral("\\x1B[31mred\\x0D\\x07"));
    // U+009B is the one-character form of ESC [, so it needs escaping as well, in the four-digit
    // form. U+00A0 comes just after that control range and is printed as it is.
    EXPECT_EQ(
        escapeControlCharacters(QString(QChar(0x9B)) + QStringLiteral("x\u00A0é")), QStringLiteral("\\u009Bx\u00A0é"));
}

// A terminal with scripted answers.
class ScriptedTerminal final : public CliTerminal {
public:
    // One flag answers both questions, so a test is either fully on a terminal or fully piped.
    bool canAsk() const override { return interactive; }
    bool outputIsTerminal() const override { return interactive; }
    void out(const QString& text) override { stdoutText += text; }
    void err(const QString& text) override { stderrText += text; }
    std::optional<QString> ask(const QString& question) override
    {
        // The question goes to the error text, which keeps the standard output of a command down
        // to its result.
        stderrText += question;
        // Running out of answers stands for closed input, which differs from an empty answer.
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
    bool interactive = false;
    QStringList answers;
    QString stdoutText;
    QString stderrText;
};

// An action that asks once for confirmation, and records the digests it was run with.
class PromptingTransport final : public IntentTransport {
public:
    // An add without a title asks for a value and one with a title succeeds at once. Other kinds
    // get a prompt until they are run with the digest D1.
    IntentOutcome run(const CliCommand& command, const std::optional<QString>& confirmedDigest) override
    {
        // A run without a digest is recorded as "-", so the list shows how many attempts were made
        // and in which order.
        digests.append(confirmedDigest.value_or(QStringLiteral("-")));
        if (command.kind == CliCommand::Kind::Add && command.text.trimmed().isEmpty())
            return IntentOutcome::needsValue(QStringLiteral("What's the task?"));
        if (command.kind == CliCommand::Kind::Add)
            return IntentOutcome::answered(QStringLiteral("Added “") + command.text + QStringLiteral("” to Inbox.md."));
        // A missing digest and a wrong one both bring the prompt back, so the runner succeeds only
        // by returning the digest that came with it. The escape character in the prompt is there
        // for the check of terminal output.
        if (confirmedDigest != QStringLiteral("D1"))
            return IntentOutcome::needsConfirmation(QStringLiteral("Complete “x\x1B” in Inbox.md? (changed)"),
                QStringLiteral("D1"), IntentFailure::of(TaskIntentError::taskNeedsConfirmation(QStringLiteral("x"))));
        return IntentOutcome::answered(QStringLiteral("Completed “x”."));
    }
    QStringList digests;
};

TEST(CliRunnerTest, ConfirmationsAndMissingValues)
{
    const auto complete = *parseCliCommand({ "complete", "ID" }, kToday);
    struct Row {
        const char* name;
        bool interactive;
        bool yes;
        QStringList answers;
        ExitCode code;
        QStringList digests;
        QString stdoutText;
    };
    // The digests tell whether a second run took place. "maybe" is no accepted answer, so the
    // question is put again without another run, and "Go ahead" then sends D1. A closed input ends
    // like "stop", with a single run and the Declined code.
    const Row rows[] = {
        { "NoTerminal", false, false, {}, ExitCode::Declined, { "-" }, {} },
        { "NoTerminalWithYes", false, true, {}, ExitCode::Ok, { "-", "D1" }, "Completed “x”.\n" },
        { "TerminalYes", true, false, { "maybe", "Go ahead" }, ExitCode::Ok, { "-", "D1" }, "Completed “x”.\n" },
        { "TerminalStop", true, false, { "stop" }, ExitCode::Declined, { "-" }, {} },
        { "TerminalClosed", true, false, {}, ExitCode::Declined, { "-" }, {} },
    };
    for (const Row& row : rows) {
        ScriptedTerminal terminal;
        terminal.interactive = row.interactive;
        terminal.answers = row.answers;
        PromptingTransport transport;
        // The parsed command is copied so that a row can set its own yes flag.
        CliCommand command = complete;
        command.yes = row.yes;
        CliRunner runner(terminal, {});
        EXPECT_EQ(runner.run(command, transport), row.code) << row.name;
        EXPECT_EQ(transport.digests, row.digests) << row.name;
        EXPECT_EQ(terminal.stdoutText, row.stdoutText) << row.name;
        // With nobody to ask, the refusal has to explain itself, so the failure's sentence and the
        // closest match appear in the error text.
        if (row.code == ExitCode::Declined && !row.interactive) {
            EXPECT_TRUE(terminal.stderrText.contains(
                QStringLiteral("Zembra is not certain which task this refers to. The closest match is “x”.")))
                << terminal.stderrText.toStdString();
        }
        if (row.interactive) {
            // The prompt's note text is escaped on a terminal.
            EXPECT_TRUE(terminal.stderrText.contains(QStringLiteral("“x\\x1B”"))) << row.name;
        }
    }

    // A missing title: asked on a terminal, a usage error without one.
    const auto add = *parseCliCommand({ "add" }, kToday);
    ScriptedTerminal quiet;
    PromptingTransport transport;
    EXPECT_EQ(CliRunner(quiet, {}).run(add, transport), ExitCode::Usage);
    EXPECT_EQ(quiet.stderrText, QStringLiteral("zembra: add needs a title.\n"));
    ScriptedTerminal asked;
    asked.interactive = true;
    // The typed answer becomes the title for the second run, which is how "Buy milk" reaches the
    // transport and the printed result.
    asked.answers = { QStringLiteral("Buy milk") };
    EXPECT_EQ(CliRunner(asked, {}).run(add, transport), ExitCode::Ok);
    EXPECT_EQ(asked.stdoutText, QStringLiteral("Added “Buy milk” to Inbox.md.\n"));
    EXPECT_TRUE(asked.stderrText.startsWith(QStringLiteral("What's the task?")));
}

TEST(CliRunnerTest, VaultMissingOffersTheAppOnATerminal)
{
    class NoVault final : public IntentTransport {
    public:
        IntentOutcome run(const CliCommand&, const std::optional<QString>&) override
        {
            return IntentOutcome::failed(TaskIntentError::noVaultSelected());
        }
    } transport;
    for (const bool interactive : { false, true }) {
        ScriptedTerminal terminal;
        terminal.interactive = interactive;
        terminal.answers = { QStringLiteral("yes") };
        int opened = 0;
        // The hook counts calls in place of opening the app.
        CliRunner runner(terminal, CliRunner::Hooks { [&opened] { ++opened; } });
        // The exit code stays VaultAccess even after the user agrees to open the app, because the
        // command itself was not carried out.
        EXPECT_EQ(runner.run(*parseCliCommand({ "today" }, kToday), transport), ExitCode::VaultAccess);
        EXPECT_EQ(opened, interactive ? 1 : 0);
        EXPECT_TRUE(terminal.stderrText.endsWith(QStringLiteral(
            "zembra: No Obsidian vault is selected. Open Zembra and choose a vault, then try again.\n")));
    }
}

TEST(CliRunnerTest, ShortcutsListEveryPhraseWithTheAppName)
{
    const QString text = CliRunner::shortcutsText(false);
    EXPECT_TRUE(text.startsWith(QStringLiteral("New Task: zembra add TITLE\n  “Add a task to Zembra”\n")));
    // Phrases are counted by their indent and opening quote, so adding or removing one means
    // changing this number.
    EXPECT_EQ(text.count(QStringLiteral("  “")), 49);
    EXPECT_FALSE(text.contains(QStringLiteral("${")));
}

TEST(CliIndexSearch, PrintsPlainLinesOrJsonAndEscapesForATerminal)
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    // The writing index is a temporary that is destroyed at the end of this statement, before the
    // searches use the path. B goes in first with its fields filled, and A has just an id and a
    // title.
    SqliteSearchIndex(path).indexEntries({
        SearchEntry { QStringLiteral("B"), QStringLiteral("Red \x1B[31m milk"), QStringLiteral("Shop\tlist"),
            QDate(2024, 5, 6), { QStringLiteral("errand") } },
        SearchEntry { QStringLiteral("A"), QStringLiteral("Almond milk"), std::nullopt, {}, {} },
    });
    Preferences preferences;
    // Set here so that the test does not rest on the switch's default.
    preferences.set(QStringLiteral("spotlightIndexingEnabled"), true);
    CliCommand command;
    command.kind = CliCommand::Kind::Search;
    command.index = true;
    // Upper case on purpose: both titles contain "milk" in lower case and must still match.
    command.text = QStringLiteral("MILK");

    ScriptedTerminal pipe;
    EXPECT_EQ(runIndexSearch(command, pipe, preferences, path), ExitCode::Ok);
    // Tabs separate the fields, so the tab inside the description is printed as a space and cannot
    // start a new column. A has no description and ends after its title, and it comes first
    // although B was indexed first. The escape character goes into a pipe unchanged.
    EXPECT_EQ(pipe.stdoutText, QStringLiteral("A\tAlmond milk\nB\tRed \x1B[31m milk\tShop list\n"));
    ScriptedTerminal terminal;
    terminal.interactive = true;
    EXPECT_EQ(runIndexSearch(command, terminal, preferences, path), ExitCode::Ok);
    EXPECT_EQ(terminal.stdoutText, QStringLiteral("A\tAlmond milk\nB\tRed \\x1B[31m milk\tShop list\n"));

    command.json = true;
    // This word occurs in B's keywords alone, so finding B shows that keywords are searched too.
    command.text = QStringLiteral("errand");
    ScriptedTerminal json;
    EXPECT_EQ(runIndexSearch(command, json, preferences, path), ExitCode::Ok);
    const QJsonArray found = QJsonDocument::fromJson(json.stdoutText.toUtf8()).array();
    ASSERT_EQ(found.size(), 1);
    // JSON keeps the tab and the escape character as they were stored. Comparing parsed objects
    // leaves key order and spacing out of the test.
    EXPECT_EQ(found[0].toObject(),
        (QJsonObject { { "id", "B" }, { "title", "Red \x1B[31m milk" }, { "description", "Shop\tlist" },
            { "dueDate", "2024-05-06" }, { "keywords", QJsonArray { "errand" } } }));
    command.text = QStringLiteral("nothing");
    ScriptedTerminal none;
    EXPECT_EQ(runIndexSearch(command, none, preferences, path), ExitCode::Ok);
    // No match is still a success, and the output remains a valid, empty JSON array.
    EXPECT_EQ(none.stdoutText, QStringLiteral("[\n]\n"));
}

} // namespace
