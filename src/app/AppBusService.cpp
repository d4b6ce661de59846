/*
 * Answers bus calls from a table of interfaces and their methods. The constructor fills in the
 * app's own commands, and addInterface() appends others behind them. handle() takes a call through
 * the caller check, the search by interface and method name, and the comparison of argument types
 * before it runs the method, which in turn calls one of the app's handlers. The introspection text
 * is built from the same table, so what is announced and what is answered come from one place.
 */
#include "app/AppBusService.h"

#include "app/CaptureInput.h"
#include "engine/CaptureText.h"

namespace zembra {

namespace {

// The D-Bus signature of the arguments a call carried (only the types these interfaces take).
QString signatureOf(const QVariantList& arguments)
{
    // One letter per argument, in order: a string and a bool give "sb", no arguments give "". Any
    // other type becomes "?", which matches none of the signatures declared here, so the call is
    // refused before its method runs.
    QString signature;
    for (const QVariant& argument : arguments) {
        switch (argument.metaType().id()) {
        case QMetaType::QString:
            signature += u's';
            break;
        case QMetaType::Bool:
            signature += u'b';
            break;
        case QMetaType::Int:
            signature += u'i';
            break;
        case QMetaType::UInt:
            signature += u'u';
            break;
        default:
            signature += u'?';
            break;
        }
    }
    return signature;
}

} // namespace

// The methods capture `this`, so the service must stay in place for as long as they can be called.
// A command whose handler is not set does nothing and still answers ok.
AppBusService::AppBusService(uint ownUid, Handlers handlers)
    : m_ownUid(ownUid)
    , m_handlers(std::move(handlers))
{
    Interface commands { QString::fromLatin1(kInterface), {} };
    commands.methods.append({ QStringLiteral("Activate"), QString(), QString(), [this](const BusCall&) {
                                 if (m_handlers.activate)
                                     m_handlers.activate();
                                 return BusReply::ok();
                             } });
    commands.methods.append({ QStringLiteral("ShowQuickAdd"), QString(), QString(), [this](const BusCall&) {
                                 if (m_handlers.showQuickAdd)
                                     m_handlers.showQuickAdd();
                                 return BusReply::ok();
                             } });
    commands.methods.append({ QStringLiteral("ShowToday"), QString(), QString(), [this](const BusCall&) {
                                 if (m_handlers.showToday)
                                     m_handlers.showToday();
                                 return BusReply::ok();
                             } });
    commands.methods.append({ QStringLiteral("AddTaskFromText"), QStringLiteral("s"),
        QStringLiteral(R"(<arg name="text" type="s" direction="in"/><arg name="filled" type="b" direction="out"/>)"),
        [this](const BusCall& call) { return addTaskFromText(call); } });
    commands.methods.append({ QStringLiteral("SetActivationToken"), QStringLiteral("s"),
        QStringLiteral(R"(<arg name="token" type="s" direction="in"/>)"), [this](const BusCall& call) {
            // constFirst() needs a non-empty list; handle() has already matched the arguments
            // against "s", so there is exactly one string.
            if (m_handlers.activationToken)
                m_handlers.activationToken(call.arguments.constFirst().toString());
            return BusReply::ok();
        } });
    // Being first in the list, these commands win when a call without an interface name asks for a
    // method that an added interface has too.
    m_interfaces.append(std::move(commands));
}

void AppBusService::addInterface(Interface interface)
{
    m_interfaces.append(std::move(interface));
}

BusObject AppBusService::object() const
{
    // The introspection is text made now, while calls look at the live list: an interface added
    // after this can be called but is missing from the text. The callback holds `this`, so the
    // service must outlive the returned object.
    return BusObject { introspection(), [this](const BusCall& call) { return handle(call); } };
}

BusReply AppBusService::handle(const BusCall& call) const
{
    // Comes before the lookup, so a refused caller gets the same reply whether or not the method
    // exists.
    if (!isCallFromUser(call, m_ownUid))
        return refusedCallerReply();
    for (const Interface& interface : m_interfaces) {
        // A call without an interface name goes to the first interface that has the method.
        if (!call.interface.isEmpty() && call.interface != interface.name)
            continue;
        for (const Method& method : interface.methods) {
            if (method.name != call.method)
                continue;
            // A wrong signature ends the search: a method of the same name further on is not
            // tried, so names cannot be overloaded.
            if (signatureOf(call.arguments) != method.inSignature) {
                return BusReply::error(QString::fromLatin1(kInvalidArgs),
                    QStringLiteral("%1 takes the arguments \"%2\".").arg(method.name, method.inSignature));
            }
            return method.run(call);
        }
    }
    // An unknown interface ends up here as well as an unknown method.
    return BusReply::error(
        QString::fromLatin1(kUnknownMethod), QStringLiteral("No method %1 on %2.").arg(call.method, call.interface));
}

BusReply AppBusService::addTaskFromText(const BusCall& call) const
{
    const QString text = call.arguments.constFirst().toString();
    // The limit applies to the text as received, before any cleaning.
    if (exceedsCaptureLimit(text))
        return BusReply::error(QString::fromLatin1(kTextTooLong), captureTooLongSentence());
    // Text that yields no title is not an error: the call succeeds with `filled` false and the
    // form is left alone.
    const std::optional<QString> title = taskTitleFromServiceText(text);
    if (!title)
        return BusReply::ok({ false });
    if (m_handlers.fillQuickAdd)
        m_handlers.fillQuickAdd(*title);
    return BusReply::ok({ true });
}

QString AppBusService::introspection() const
{
    QString xml;
    for (const Interface& interface : m_interfaces) {
        // Names and argument elements are inserted unescaped, so an added interface must supply
        // text that is already valid XML.
        xml += QStringLiteral("<interface name=\"%1\">").arg(interface.name);
        for (const Method& method : interface.methods)
            xml += QStringLiteral("<method name=\"%1\">%2</method>").arg(method.name, method.argsXml);
        xml += QStringLiteral("</interface>");
    }
    return xml;
}

} // namespace zembra
