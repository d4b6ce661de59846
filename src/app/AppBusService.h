#pragma once

#include "platform/AppBus.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

namespace zembra {

// The app's object on the session bus, apart from the bus: which interfaces it has, who may call them, and what
// each method does. The commands of the running app sit on interface "com.quarnel.Zembra"; another interface is
// added with addInterface().
class AppBusService {
public:
    static constexpr const char* kServiceName = "com.quarnel.Zembra";
    static constexpr const char* kObjectPath = "/com/quarnel/Zembra";
    static constexpr const char* kInterface = "com.quarnel.Zembra";
    static constexpr const char* kAccessDenied = "com.quarnel.Zembra.Error.AccessDenied";
    static constexpr const char* kTextTooLong = "com.quarnel.Zembra.Error.TextTooLong";
    static constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
    static constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";

    // What the app does for each command.
    struct Handlers {
        // Raise the main window, or open it again.
        std::function<void()> activate;
        // Show the quick-add panel.
        std::function<void()> showQuickAdd;
        // Put a cleaned title into the quick-add form and show the panel; nothing is written to a note.
        std::function<void(const QString& title)> fillQuickAdd;
        // A startup-notification or activation token the next window raise may use.
        std::function<void(const QString& token)> activationToken;
        // Raise the main window showing the Today list.
        std::function<void()> showToday = {};
    };

    struct Method {
        QString name;
        // D-Bus signature of the arguments, checked before `run` ("" = none, "s" = one string).
        QString inSignature;
        // The introspection's <arg> elements.
        QString argsXml;
        std::function<BusReply(const BusCall&)> run;
    };
    struct Interface {
        QString name;
        QList<Method> methods;
    };

    AppBusService(uint ownUid, Handlers handlers);
    AppBusService(const AppBusService&) = delete;
    AppBusService& operator=(const AppBusService&) = delete;

    void addInterface(Interface interface);
    // The object to serve: calls from another Unix user (or one the daemon could not name) are refused.
    BusObject object() const;
    BusReply handle(const BusCall& call) const;
    QString introspection() const;

private:
    BusReply addTaskFromText(const BusCall& call) const;

    uint m_ownUid;
    Handlers m_handlers;
    QList<Interface> m_interfaces;
};

} // namespace zembra
