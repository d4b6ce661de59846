/*
 * Defines the logging categories shared across the program and the function that masks private
 * values in messages.
 */
#include "platform/Log.h"

// These stand outside the namespace because the header declares them there; inside it they would
// define other functions and leave the declared ones unresolved.
Q_LOGGING_CATEGORY(lcAppStateEditing, "zembra.AppState.Editing")
Q_LOGGING_CATEGORY(lcPlanToday, "zembra.PlanToday")
Q_LOGGING_CATEGORY(lcVaultIndexer, "zembra.VaultIndexer")
Q_LOGGING_CATEGORY(lcVaultManager, "zembra.VaultManager")
Q_LOGGING_CATEGORY(lcTaskCache, "zembra.TaskCache")
Q_LOGGING_CATEGORY(lcSafeFileWriter, "zembra.SafeFileWriter")
Q_LOGGING_CATEGORY(lcMailDrop, "zembra.MailDrop")
Q_LOGGING_CATEGORY(lcIntents, "zembra.Intents")
Q_LOGGING_CATEGORY(lcDiagnostics, "zembra.diagnostics")
Q_LOGGING_CATEGORY(lcTelemetry, "zembra.Telemetry")
Q_LOGGING_CATEGORY(lcSandboxAccessManager, "zembra.SandboxAccessManager")
Q_LOGGING_CATEGORY(lcDailyNoteResolver, "zembra.DailyNoteResolver")
Q_LOGGING_CATEGORY(lcTaskIdentityStore, "zembra.TaskIdentityStore")
Q_LOGGING_CATEGORY(lcFileWatcher, "zembra.FileWatcher")
Q_LOGGING_CATEGORY(lcAppDelegate, "zembra.AppDelegate")
Q_LOGGING_CATEGORY(lcNotificationScheduler, "zembra.NotificationScheduler")
Q_LOGGING_CATEGORY(lcNotifications, "zembra.Notifications")

namespace zembra::log {

QString priv(const QString& value)
{
    // Read once, at the first call, so a later change to the environment has no effect. Unset or
    // non-numeric text such as "true" counts as 0 and keeps values hidden.
    static const bool showPrivate = qEnvironmentVariableIntValue("ZEMBRA_LOG_PRIVATE") == 1;
    return showPrivate ? value : QStringLiteral("<private>");
}

} // namespace zembra::log
