/*
 * Takes a parsed command to an exit code, between a terminal and a transport. run() answers help,
 * version and shortcuts itself and sends other commands to the transport. While the outcome asks
 * for a value or a confirmation, it gets one from the user, or from the command's own yes, and
 * sends the command again. The last outcome becomes text or JSON on the output, or a sentence on
 * the error stream with a matching exit code.
 */
#include "cli/CliRunner.h"

#include "cli/ProgramHelp.h"
#include "system/QueryIntents.h"
#include "system/TasksShortcuts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace zembra {

namespace {

// Repeats after the first run, so one command reaches the transport at most 4 times.
constexpr int kConfirmationRounds = 3;

void write(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed each time so that text on stdout and stderr appears in the order it was written.
    std::fflush(stream);
}

QString missingValueSentence(CliCommand::Kind kind)
{
    switch (kind) {
    case CliCommand::Kind::Add:
        return QStringLiteral("add needs a title.");
    case CliCommand::Kind::Search:
        return QStringLiteral("search needs a text.");
    default:
        return QStringLiteral("The command needs a task id.");
    }
}

} // namespace

bool ProcessTerminal::canAsk() const
{
    return ::isatty(STDIN_FILENO) == 1;
}

bool ProcessTerminal::outputIsTerminal() const
{
    return ::isatty(STDOUT_FILENO) == 1;
}

void ProcessTerminal::out(const QString& text)
{
    write(stdout, text);
}

void ProcessTerminal::err(const QString& text)
{
    write(stderr, text);
}

std::optional<QString> ProcessTerminal::ask(const QString& question)
{
    // The question goes to stderr, so a redirected stdout holds only the answer.
    write(stderr, question);
    std::string line;
    // End of input with nothing read gives nullopt, while an empty line gives an empty string.
    if (!std::getline(std::cin, line))
        return std::nullopt;
    return QString::fromStdString(line);
}

QString escapeControlCharacters(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0x7F)
            escaped += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else if (u >= 0x80 && u <= 0x9F)
            escaped += QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0');
        else
            escaped += c;
    }
    return escaped;
}

ExitCode CliRunner::exitCodeOf(const IntentFailure& failure)
{
    // Checked first: an offer to continue in the app gives VaultAccess whatever the case name is.
    if (failure.offerContinueInApp || failure.caseName == u"sandboxAccess")
        return ExitCode::VaultAccess;
    if (failure.caseName == u"dataFolder")
        return ExitCode::DataFolder;
    return ExitCode::ActionError;
}

ExitCode CliRunner::fail(const QString& sentence, ExitCode code)
{
    m_terminal.err(QStringLiteral("zembra: ") + escapeControlCharacters(sentence) + u'\n');
    return code;
}

// Asks until the answer is clear: maybe asks again, YES with spaces around it is a yes, and an
// empty line is a no. End of input must count as no too, or a closed stdin would keep this loop
// going for ever.
bool CliRunner::confirm(const QString& prompt)
{
    for (;;) {
        const std::optional<QString> answer
            = m_terminal.ask(escapeControlCharacters(prompt) + QStringLiteral(" [yes/no] "));
        if (!answer)
            return false;
        const QString word = answer->trimmed().toLower();
        if (word == u"yes" || word == u"y" || word == u"confirm" || word == u"go ahead")
            return true;
        if (word == u"no" || word == u"n" || word == u"cancel" || word == u"stop" || word.isEmpty())
            return false;
    }
}

ExitCode CliRunner::run(CliCommand command, IntentTransport& transport)
{
    if (command.kind == CliCommand::Kind::Help) {
        m_terminal.out(cliUsage());
        return ExitCode::Ok;
    }
    if (command.kind == CliCommand::Kind::Version) {
        m_terminal.out(versionText() + u'\n');
        return ExitCode::Ok;
    }
    if (command.kind == CliCommand::Kind::Shortcuts) {
        m_terminal.out(shortcutsText(command.json));
        return ExitCode::Ok;
    }

    // Empty for the first run. Later it holds the digest of the prompt that was agreed to, and a
    // new prompt replaces it only after another yes or under --yes.
    std::optional<QString> digest;
    IntentOutcome outcome = transport.run(command, digest);
    for (int round = 0; round < kConfirmationRounds; ++round) {
        if (outcome.kind == IntentOutcome::Kind::NeedsValue) {
            if (!m_terminal.canAsk())
                return fail(missingValueSentence(command.kind), ExitCode::Usage);
            const std::optional<QString> value = m_terminal.ask(outcome.dialog + u' ');
            if (!value || value->trimmed().isEmpty())
                return fail(missingValueSentence(command.kind), ExitCode::Usage);
            // Trimming serves only the check for an empty value; the text goes on as typed, in
            // this function's own copy of the command.
            command.text = *value;
        } else if (outcome.kind == IntentOutcome::Kind::NeedsConfirmation) {
            if (command.yes) {
                digest = outcome.confirmationDigest;
            } else if (m_terminal.canAsk()) {
                if (!confirm(outcome.dialog))
                    return fail(QStringLiteral("Nothing was changed."), ExitCode::Declined);
                digest = outcome.confirmationDigest;
            } else {
                const QString why = outcome.failure ? outcome.failure->message : outcome.dialog;
                return fail(why + QStringLiteral(" (Run it again with --yes to confirm.)"), ExitCode::Declined);
            }
        } else {
            break;
        }
        outcome = transport.run(command, digest);
    }

    // A question gets here only when the rounds are used up, that is, when the fourth outcome
    // still asks for something.
    switch (outcome.kind) {
    case IntentOutcome::Kind::Answered:
        // Escaped for a terminal only; a pipe or a file gets the text unchanged.
        m_terminal.out(m_terminal.outputIsTerminal() ? escapeControlCharacters(answerText(command, outcome))
                                                     : answerText(command, outcome));
        return ExitCode::Ok;
    case IntentOutcome::Kind::Cancelled:
        return fail(QStringLiteral("Nothing was changed."), ExitCode::Declined);
    case IntentOutcome::Kind::NeedsValue:
        return fail(missingValueSentence(command.kind), ExitCode::Usage);
    case IntentOutcome::Kind::NeedsConfirmation:
        return fail(outcome.failure ? outcome.failure->message : outcome.dialog, ExitCode::Declined);
    case IntentOutcome::Kind::Failed:
        break;
    }
    const IntentFailure failure = outcome.failure.value_or(IntentFailure {});
    // Agreeing opens the app, but the command itself has still failed, so the failure is printed
    // and its code returned either way.
    if (failure.offerContinueInApp && m_terminal.canAsk() && m_hooks.openApp) {
        if (confirm(escapeControlCharacters(failure.message) + QStringLiteral(" Open Zembra?")))
            m_hooks.openApp();
    }
    return fail(failure.message, exitCodeOf(failure));
}

QString CliRunner::answerText(const CliCommand& command, const IntentOutcome& outcome)
{
    const bool isList = command.kind == CliCommand::Kind::Lists;
    const bool isQuery = command.kind == CliCommand::Kind::Today || command.kind == CliCommand::Kind::Overdue
        || command.kind == CliCommand::Kind::Search;
    // The JSON shape depends on the command alone: an array for lists and queries, an object with
    // the dialog for the rest. A query that finds nothing still prints an array.
    if (command.json) {
        QJsonDocument document;
        if (isList) {
            QJsonArray lists;
            for (const ListEntity& list : outcome.lists)
                lists.append(list.toJson());
            document.setArray(lists);
        } else if (isQuery && outcome.entitiesJson) {
            // Task JSON that came ready made is passed on as it is, without going through
            // TaskEntity.
            document.setArray(*outcome.entitiesJson);
        } else if (isQuery) {
            QJsonArray tasks;
            for (const TaskEntity& entity : outcome.entities)
                tasks.append(entity.toJson());
            document.setArray(tasks);
        } else {
            document.setObject(QJsonObject { { QStringLiteral("dialog"), outcome.dialog } });
        }
        return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    }
    // The order is fixed: the dialog, the list ids one per line, then the snippet. A missing piece
    // adds no blank line.
    QString text;
    if (!outcome.dialog.isEmpty())
        text += outcome.dialog + u'\n';
    if (isList) {
        for (const ListEntity& list : outcome.lists)
            text += list.id + u'\n';
    }
    if (outcome.snippet)
        text += TaskAnswerSnippetView::render(*outcome.snippet, outcome.entities);
    return text;
}

// Both forms walk the same shortcuts. The text form gives each a line with title and command, then
// its phrases, quoted and indented; a blank line goes before every shortcut but the first, so none
// trails at the end.
QString CliRunner::shortcutsText(bool json)
{
    const QString appName = QStringLiteral("Zembra");
    if (json) {
        QJsonArray shortcuts;
        for (const AppShortcut& shortcut : TasksShortcuts::appShortcuts()) {
            QJsonArray phrases;
            for (const QString& phrase : shortcut.phrases)
                phrases.append(TasksShortcuts::spokenPhrase(phrase, appName));
            shortcuts.append(QJsonObject { { QStringLiteral("title"), shortcut.shortTitle },
                { QStringLiteral("command"), TasksShortcuts::commandLine(shortcut.action) },
                { QStringLiteral("phrases"), phrases } });
        }
        return QString::fromUtf8(QJsonDocument(shortcuts).toJson(QJsonDocument::Indented));
    }
    QString text;
    for (const AppShortcut& shortcut : TasksShortcuts::appShortcuts()) {
        if (!text.isEmpty())
            text += u'\n';
        text += shortcut.shortTitle + QStringLiteral(": ") + TasksShortcuts::commandLine(shortcut.action) + u'\n';
        for (const QString& phrase : shortcut.phrases)
            text += QStringLiteral("  \u201C") + TasksShortcuts::spokenPhrase(phrase, appName)
                + QStringLiteral("\u201D\n");
    }
    return text;
}

} // namespace zembra
