#include "support/Scopes.h"

#include "platform/AppPaths.h"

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
    if (m_had)
        qputenv("TZ", m_saved);
    else
        qunsetenv("TZ");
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
    if (m_installed)
        qInstallMessageHandler(m_previous);
    m_installed = false;
}

} // namespace zembra::test
