/*
 * Turns the words typed after the program name into a CliCommand, or into a usage error holding
 * one sentence for the user. Raw arguments are first decoded strictly as UTF-8; the parser then
 * picks the command from a name table, walks the remaining words to separate options from
 * positional ones, and finally checks the positional count and converts the values for that
 * command. Parsing stops at the first error and returns no partial command. Nothing here reads a
 * vault or the clock: the caller passes in the day that date words count from.
 */
#include "cli/CommandLine.h"

#include "engine/DatePhrases.h"

#include <QHash>
#include <QStringDecoder>

namespace zembra {

namespace {

// The lookup is exact, so "Add" is no command. Version is absent on purpose of the table: only
// --version reaches it, and isCliCommandName() is false for every word starting with dashes.
const QHash<QString, CliCommand::Kind>& commandNames()
{
    static const QHash<QString, CliCommand::Kind> names {
        { QStringLiteral("add"), CliCommand::Kind::Add },
        { QStringLiteral("complete"), CliCommand::Kind::Complete },
        { QStringLiteral("due"), CliCommand::Kind::Due },
        { QStringLiteral("priority"), CliCommand::Kind::Priority },
        { QStringLiteral("flag"), CliCommand::Kind::Flag },
        { QStringLiteral("open"), CliCommand::Kind::Open },
        { QStringLiteral("today"), CliCommand::Kind::Today },
        { QStringLiteral("overdue"), CliCommand::Kind::Overdue },
        { QStringLiteral("search"), CliCommand::Kind::Search },
        { QStringLiteral("lists"), CliCommand::Kind::Lists },
        { QStringLiteral("shortcuts"), CliCommand::Kind::Shortcuts },
        { QStringLiteral("help"), CliCommand::Kind::Help },
    };
    return names;
}

CliUsageError usage(const QString& sentence)
{
    return CliUsageError { sentence };
}

// Tries the strict date form first, then date words relative to `today`. A well-formed but
// impossible day such as 2025-02-30 is invalid in the first step and goes on to the phrase reader;
// an empty result means neither step understood the text.
std::optional<QDate> parseDay(const QString& text, const QDate& today)
{
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid() && text.size() == 10)
        return day;
    return datePhraseDate(text.trimmed(), today);
}

} // namespace

// Lists the reading kinds, so a kind added later counts as writing until it is named here. Open is
// left out and so is not read-only.
bool CliCommand::isReadOnly() const
{
    return kind == Kind::Today || kind == Kind::Overdue || kind == Kind::Search || kind == Kind::Lists
        || kind == Kind::Shortcuts || kind == Kind::Help || kind == Kind::Version;
}

Expected<QStringList, CliUsageError> argumentsFromUtf8(int argc, const char* const* argv)
{
    QStringList arguments;
    // Index 0 is the program name, so the number in the error sentence counts from the first word
    // typed after it.
    for (int i = 1; i < argc; ++i) {
        // A fresh decoder for each argument keeps an error from carrying over. Stateless makes a
        // sequence cut off at the end of an argument an error, instead of holding it back for more
        // input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The explicit QString matters: decode() returns a lazy result, and the conversion is what
        // runs the decoder. hasError() tells nothing before that.
        QString argument = decoder.decode(QByteArrayView(argv[i]));
        if (decoder.hasError())
            return unexpected(
                usage(QStringLiteral("Argument %1 is not valid UTF-8 text, so nothing was done.").arg(i)));
        arguments.append(std::move(argument));
    }
    return arguments;
}

bool isCliCommandName(const QString& word)
{
    return commandNames().contains(word);
}

Expected<CliCommand, CliUsageError> parseCliCommand(const QStringList& arguments, const QDate& today)
{
    CliCommand command;
    if (arguments.isEmpty())
        return unexpected(usage(QStringLiteral("No command was given.")));
    const QString name = arguments.first();
    // The command still has its default kind, Help, and whatever follows is ignored.
    if (name == u"--help" || name == u"-h")
        return command;
    if (name == u"--version") {
        if (arguments.size() > 1)
            return unexpected(usage(QStringLiteral("Too many arguments for --version.")));
        command.kind = CliCommand::Kind::Version;
        return command;
    }
    // Checked before the lookup below, since value() gives a zero Kind for a missing key, and zero
    // is Add.
    if (!commandNames().contains(name))
        return unexpected(usage(QStringLiteral("Unknown command \u201C") + name + QStringLiteral("\u201D.")));
    command.kind = commandNames().value(name);

    QStringList positional;
    bool clear = false;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Steps the loop's own index past the value, so the value is not parsed again as a word.
        // It is taken whatever it looks like: "--tag --json" adds the tag "--json" and leaves JSON
        // output off.
        const auto valueOf = [&](const QString& option) -> Expected<QString, CliUsageError> {
            if (i + 1 >= arguments.size())
                return unexpected(usage(option + QStringLiteral(" needs a value.")));
            return arguments[++i];
        };
        // Only a double dash marks an option, so "-5" is positional. After the first bare "--"
        // everything is positional: "add -- --json" has the title "--json".
        if (optionsEnded || !arg.startsWith(QStringLiteral("--")) || arg == u"--") {
            if (arg == u"--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            positional.append(arg);
        } else if (arg == u"--json") {
            command.json = true;
        } else if (arg == u"--yes") {
            command.yes = true;
        } else if (arg == u"--help") {
            // Returns at once, so later words go unchecked, while a bad option before it has
            // already failed.
            command.kind = CliCommand::Kind::Help;
            // Options tied to a kind test it in their condition; used with another command they
            // fall through to the unknown option error.
            return command;
        } else if (arg == u"--index" && command.kind == CliCommand::Kind::Search) {
            command.index = true;
        } else if (arg == u"--reopen" && command.kind == CliCommand::Kind::Complete) {
            command.value = false;
        } else if (arg == u"--off" && command.kind == CliCommand::Kind::Flag) {
            command.value = false;
        } else if (arg == u"--clear"
            && (command.kind == CliCommand::Kind::Due || command.kind == CliCommand::Kind::Priority)) {
            clear = true;
        } else if (arg == u"--due" && command.kind == CliCommand::Kind::Add) {
            auto value = valueOf(arg);
            if (!value)
                return unexpected(value.error());
            // A repeated --due replaces the earlier date, whereas each --tag is appended.
            command.date = parseDay(*value, today);
            if (!command.date)
                return unexpected(usage(QStringLiteral("\u201C") + *value + QStringLiteral("\u201D is not a date.")));
        } else if (arg == u"--priority" && command.kind == CliCommand::Kind::Add) {
            auto value = valueOf(arg);
            if (!value)
                return unexpected(value.error());
            // Lowercased first, so "High" and "high" are the same priority.
            command.priority = taskPriorityFromCaseName(value->toLower());
            if (!command.priority)
                return unexpected(usage(QStringLiteral("\u201C") + *value
                    + QStringLiteral("\u201D is not a priority (lowest, low, medium, high, highest).")));
        } else if (arg == u"--tag" && command.kind == CliCommand::Kind::Add) {
            auto value = valueOf(arg);
            if (!value)
                return unexpected(value.error());
            command.tags.append(*value);
        } else if (arg == u"--list" && command.kind == CliCommand::Kind::Add) {
            auto value = valueOf(arg);
            if (!value)
                return unexpected(value.error());
            command.list = *value;
        } else if (arg == u"--match" && command.kind == CliCommand::Kind::Lists) {
            auto value = valueOf(arg);
            if (!value)
                return unexpected(value.error());
            command.text = *value;
        } else {
            return unexpected(
                usage(QStringLiteral("Unknown option \u201C") + arg + QStringLiteral("\u201D for ") + name + u'.'));
        }
    }

    // Checks for an exact count. `what` is used only when words are missing, which cannot happen
    // with a count of 0.
    const auto expect = [&](qsizetype count, const QString& what) -> std::optional<CliUsageError> {
        if (positional.size() > count)
            return usage(QStringLiteral("Too many arguments for ") + name + u'.');
        if (positional.size() < count)
            return usage(name + QStringLiteral(" needs ") + what + u'.');
        return std::nullopt;
    };
    std::optional<CliUsageError> error;
    switch (command.kind) {
    case CliCommand::Kind::Add:
    case CliCommand::Kind::Search:
        // The text may be missing: a terminal asks for it.
        if (positional.size() > 1)
            error = usage(QStringLiteral("Too many arguments for ") + name + QStringLiteral(" (quote the text)."));
        else if (!positional.isEmpty())
            command.text = positional.first();
        break;
    case CliCommand::Kind::Complete:
    case CliCommand::Kind::Flag:
    case CliCommand::Kind::Open:
        error = expect(1, QStringLiteral("a task id"));
        if (!error)
            command.id = positional.first();
        break;
    case CliCommand::Kind::Due:
    case CliCommand::Kind::Priority: {
        const bool isDue = command.kind == CliCommand::Kind::Due;
        // With --clear the id stands alone, so "due ID tomorrow --clear" is refused as too many
        // arguments.
        error = expect(clear ? 1 : 2,
            clear ? QStringLiteral("a task id")
                  : (isDue ? QStringLiteral("a task id and a date, or --clear")
                           : QStringLiteral("a task id and a priority, or --clear")));
        if (error)
            break;
        command.id = positional.first();
        // Leaves date and priority empty, which is how the command says to clear them.
        if (clear)
            break;
        const QString value = positional.at(1);
        if (isDue) {
            command.date = parseDay(value, today);
            if (!command.date)
                error = usage(QStringLiteral("\u201C") + value + QStringLiteral("\u201D is not a date."));
        } else {
            command.priority = taskPriorityFromCaseName(value.toLower());
            if (!command.priority)
                error = usage(QStringLiteral("\u201C") + value
                    + QStringLiteral("\u201D is not a priority (lowest, low, medium, high, highest)."));
        }
        break;
    }
    case CliCommand::Kind::Today:
    case CliCommand::Kind::Overdue:
    case CliCommand::Kind::Lists:
    case CliCommand::Kind::Shortcuts:
    case CliCommand::Kind::Help:
    case CliCommand::Kind::Version:
        error = expect(0, QString());
        break;
    }
    if (error)
        return unexpected(*error);
    return command;
}

} // namespace zembra
