#pragma once

#include "platform/Expected.h"
#include "system/TaskEntity.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace zembra {

// Exit codes of the `zembra` commands, one per kind of failure.
enum class ExitCode : int {
    Ok = 0,
    ActionError = 1, // the action ran and failed (task not found, changed, could not be written)
    Usage = 2, // bad arguments or a missing value; nothing was written
    Declined = 3, // a confirmation was declined or could not be asked; nothing was written
    VaultAccess = 4, // no vault selected, or its folder cannot be reached
    DataFolder = 5, // the app's data folder or its lock file cannot be used; nothing was written
};

// One `zembra` command as typed: which action, its arguments, and the output options.
struct CliCommand {
    enum class Kind {
        Add,
        Complete,
        Due,
        Priority,
        Flag,
        Open,
        Today,
        Overdue,
        Search,
        Lists,
        Shortcuts,
        Help,
        Version
    };
    Kind kind = Kind::Help;
    QString id; // the task of complete, due, priority, flag, open
    QString text; // the title of add, the text of search, the match of lists
    std::optional<QDate> date; // due: none clears
    std::optional<TaskPriorityAppEnum> priority; // add and priority: none clears
    QStringList tags;
    std::optional<QString> list;
    bool value = true; // complete: false with --reopen; flag: false with --off
    bool json = false;
    bool yes = false;
    bool index = false; // search: answer from the search index file alone

    // Whether the command only reads (never starts the window app over the bus, never writes).
    bool isReadOnly() const;
};

struct CliUsageError {
    QString sentence;
};

// The words after the program name that make a command ("add", "today", ...).
bool isCliCommandName(const QString& word);

// The arguments after the program name ("--version" alone asks for the version). Dates are yyyy-MM-dd or a date word,
// relative to `today`.
Expected<CliCommand, CliUsageError> parseCliCommand(const QStringList& arguments, const QDate& today);

// The program's arguments after its name (argv[1] onwards), each read as UTF-8. An argument that is not valid
// UTF-8 gives a sentence naming its place: such bytes would reach a note as replacement characters.
Expected<QStringList, CliUsageError> argumentsFromUtf8(int argc, const char* const* argv);

} // namespace zembra
