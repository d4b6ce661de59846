#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace zembra {

// The ready-made shortcuts: each binds one action to a short title, an image name and the phrases that run it.
// A phrase holds kAppNameToken once, where the app's name goes.
struct AppShortcut {
    enum class Action {
        CreateTask,
        SearchTasks,
        TasksDueToday,
        OverdueTasks,
        CompleteTask,
        SetPriority,
        SetFlag,
        SetDueDate,
        OpenTask
    };
    Action action;
    QString shortTitle;
    QString systemImageName;
    QStringList phrases;
};

namespace TasksShortcuts {

// "${applicationName}".
QString appNameToken();

// The nine shortcuts in their order; built anew on each call.
QList<AppShortcut> appShortcuts();

// The phrase with the token replaced by `appName`.
QString spokenPhrase(const QString& phrase, const QString& appName);

// The `zembra` command that runs the shortcut's action ("zembra add TITLE").
QString commandLine(AppShortcut::Action action);

} // namespace TasksShortcuts

} // namespace zembra
