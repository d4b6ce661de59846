#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per component, named "zembra.<Component>". Enable them with QT_LOGGING_RULES,
// e.g. QT_LOGGING_RULES="zembra.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcAppStateEditing)
Q_DECLARE_LOGGING_CATEGORY(lcPlanToday)
Q_DECLARE_LOGGING_CATEGORY(lcVaultIndexer)
Q_DECLARE_LOGGING_CATEGORY(lcVaultManager)
Q_DECLARE_LOGGING_CATEGORY(lcTaskCache)
Q_DECLARE_LOGGING_CATEGORY(lcSafeFileWriter)
Q_DECLARE_LOGGING_CATEGORY(lcMailDrop)
Q_DECLARE_LOGGING_CATEGORY(lcIntents)
Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)
Q_DECLARE_LOGGING_CATEGORY(lcTelemetry)
Q_DECLARE_LOGGING_CATEGORY(lcSandboxAccessManager)
Q_DECLARE_LOGGING_CATEGORY(lcDailyNoteResolver)
Q_DECLARE_LOGGING_CATEGORY(lcTaskIdentityStore)
Q_DECLARE_LOGGING_CATEGORY(lcFileWatcher)
Q_DECLARE_LOGGING_CATEGORY(lcAppDelegate)
Q_DECLARE_LOGGING_CATEGORY(lcNotificationScheduler)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)

namespace zembra::log {

// Marks a private argument (a path, a task's text): printed as "<private>" unless ZEMBRA_LOG_PRIVATE=1 is set
// in the environment of a developer build.
QString priv(const QString& value);

} // namespace zembra::log
