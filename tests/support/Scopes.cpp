/*
 * Scope objects that change process-wide settings and put them back on destruction, plus a helper
 * that prepares preferences for a demo run. Because the settings are global, nested scopes of one
 * kind must end in reverse order.
 */
#include "support/Scopes.h"

#include "platform/AppPaths.h"
#include "platform/Preferences.h"

#include <time.h>

namespace zembra::test {

ZoneSwitch::ZoneSwitch(const char* zone)
    : m_saved(qgetenv("TZ"))
    , m_had(qEnvironmentVariableIsSet("TZ"))
{
    set(zone);
}

ZoneSwitch::~ZoneSwitch()
{
    // qgetenv() returns empty bytes for both an unset and an empty variable, so the separate flag
    // decides between restoring and removing.
    if (m_had)
        qputenv("TZ", m_saved);
    else
        qunsetenv("TZ");
    // Makes the C library read TZ again after the change.
    tzset();
}

void ZoneSwitch::set(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

AppPathsRoot::AppPathsRoot(const QString& root)
{
    AppPaths::setRootForTesting(root);
}

AppPathsRoot::~AppPathsRoot()
{
    AppPaths::setRootForTesting(QString());
}

MessageHandlerScope::MessageHandlerScope(QtMessageHandler handler)
    : m_previous(qInstallMessageHandler(handler))
{
}

MessageHandlerScope::~MessageHandlerScope()
{
    restore();
}

void MessageHandlerScope::restore()
{
    // After a manual restore() the destructor must do nothing, or it would displace a handler
    // installed in between.
    if (m_installed)
        qInstallMessageHandler(m_previous);
    m_installed = false;
}

EmptyHome::EmptyHome()
{
    // All five are saved before the first is overwritten. The XDG variables are replaced too,
    // since they take precedence over folders derived from HOME.
    for (const char* name : { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME" })
        m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_STATE_HOME", (m_dir.path() + QStringLiteral("/state")).toUtf8());
    qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/cache")).toUtf8());
}

EmptyHome::~EmptyHome()
{
    for (const Saved& saved : m_saved) {
        if (saved.set)
            qputenv(saved.name, saved.value);
        else
            qunsetenv(saved.name);
    }
}

void seedDemoRun()
{
    Preferences preferences(AppPaths::preferencesFile());
    preferences.set(QStringLiteral("zmb.firstRunComplete"), true);
    preferences.set(QStringLiteral("demoModeEnabled"), true);
}

} // namespace zembra::test
