/*
 * Holds the table of ready-made shortcuts and the helpers that turn an entry into text for
 * display. Phrases are stored with a token where the app's name belongs, and the name is put in
 * only when a phrase is shown. The table and the command lines are linked by nothing but the
 * Action value, so a new action needs an entry in both places as well as in the enum.
 */
#include "system/TasksShortcuts.h"

namespace zembra::TasksShortcuts {

namespace {

// "before" + token + "after".
QString phrase(const char* before, const char* after = "")
{
    // The caller supplies the spaces around the token: "Add to my " and " tasks" give "Add to my
    // ${applicationName} tasks". With the default second part, the phrase ends in the token.
    return QString::fromUtf8(before) + appNameToken() + QString::fromUtf8(after);
}

} // namespace

QString appNameToken()
{
    // Phrases are built with this text and searched for it later, so both sides follow a change
    // made here.
    return QStringLiteral("${applicationName}");
}

QList<AppShortcut> appShortcuts()
{
    using A = AppShortcut::Action;
    // The values follow the member order of AppShortcut. Title and image name are both strings, so
    // swapping them would still compile. No phrase occurs twice, though some differ only in their
    // last word: "What's on my ... list" searches, while "What's on my ... agenda" asks for
    // today's tasks. Keep new phrases distinct, so that each points to one action.
    return {
        { A::CreateTask, QStringLiteral("New Task"), QStringLiteral("plus.circle.fill"),
            { phrase("Add a task to "), phrase("Add a new task in "), phrase("New task in "),
                phrase("Create a task in "), phrase("Capture a task in "), phrase("Remind me with "),
                phrase("Jot down a task in "), phrase("Add to my ", " tasks"), phrase("Note a task in ") } },
        { A::SearchTasks, QStringLiteral("Find Tasks"), QStringLiteral("magnifyingglass"),
            { phrase("Find tasks in "), phrase("Search my ", " tasks"), phrase("Show my ", " tasks"),
                phrase("What's on my ", " list"), phrase("What do I have to do in "), phrase("Show open tasks in "),
                phrase("List my tasks in ") } },
        { A::TasksDueToday, QStringLiteral("Due Today"), QStringLiteral("calendar.badge.clock"),
            { phrase("What's due in "), phrase("What's due today in "), phrase("What's on my ", " agenda") } },
        { A::OverdueTasks, QStringLiteral("Overdue Tasks"), QStringLiteral("exclamationmark.triangle.fill"),
            { phrase("What's overdue in "), phrase("Show overdue tasks in "), phrase("What did I miss in ") } },
        { A::CompleteTask, QStringLiteral("Complete Task"), QStringLiteral("checkmark.circle.fill"),
            { phrase("Complete a task in "), phrase("Mark a task done in "), phrase("Mark a task as complete in "),
                phrase("Finish a task in "), phrase("Check off a task in "), phrase("Tick off a task in "),
                phrase("Mark something done in ") } },
        { A::SetPriority, QStringLiteral("Set Priority"), QStringLiteral("arrow.up.arrow.down.circle.fill"),
            { phrase("Set task priority in "), phrase("Change a task's priority in "),
                phrase("Make a task high priority in "), phrase("Prioritize a task in "),
                phrase("Set the priority of a task in ") } },
        { A::SetFlag, QStringLiteral("Flag Task"), QStringLiteral("flag.fill"),
            { phrase("Flag a task in "), phrase("Unflag a task in "), phrase("Star a task in "),
                phrase("Mark a task urgent in "), phrase("Mark a task as important in ") } },
        { A::SetDueDate, QStringLiteral("Set Due Date"), QStringLiteral("calendar"),
            { phrase("Set a task's due date in "), phrase("Reschedule a task in "),
                phrase("Change when a task is due in "), phrase("Make a task due today in "),
                phrase("Push back a task in ") } },
        { A::OpenTask, QStringLiteral("Open Task"), QStringLiteral("doc.text.magnifyingglass"),
            { phrase("Open a task in "), phrase("Show me a task in "), phrase("Open ", " to a task"),
                phrase("Go to a task in "), phrase("View a task in ") } },
    };
}

QString spokenPhrase(const QString& phrase, const QString& appName)
{
    // Replacing works in place, hence the copy. "Find tasks in ${applicationName}" with the name
    // "Zembra" becomes "Find tasks in Zembra"; a phrase without the token comes back unchanged.
    QString spoken = phrase;
    spoken.replace(appNameToken(), appName);
    return spoken;
}

QString commandLine(AppShortcut::Action action)
{
    // Words in capitals are slots for the user to fill, so these strings are patterns to show and
    // not commands ready to run. The today and overdue commands take no argument.
    switch (action) {
    case AppShortcut::Action::CreateTask:
        return QStringLiteral("zembra add TITLE");
    case AppShortcut::Action::SearchTasks:
        return QStringLiteral("zembra search TEXT");
    case AppShortcut::Action::TasksDueToday:
        return QStringLiteral("zembra today");
    case AppShortcut::Action::OverdueTasks:
        return QStringLiteral("zembra overdue");
    case AppShortcut::Action::CompleteTask:
        return QStringLiteral("zembra complete ID");
    case AppShortcut::Action::SetPriority:
        return QStringLiteral("zembra priority ID P");
    case AppShortcut::Action::SetFlag:
        return QStringLiteral("zembra flag ID");
    case AppShortcut::Action::SetDueDate:
        return QStringLiteral("zembra due ID DATE");
    case AppShortcut::Action::OpenTask:
        return QStringLiteral("zembra open ID");
    }
    // Reached only for a value outside the enum's listed actions.
    return QString();
}

} // namespace zembra::TasksShortcuts
