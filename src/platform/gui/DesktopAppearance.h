#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

namespace zembra {

// The desktop portal's settings interface (org.freedesktop.portal.Settings on org.freedesktop.portal.Desktop).
// Its Qt signal carries the D-Bus name so function-pointer connects work.
class PortalSettingsInterface : public QDBusAbstractInterface {
    Q_OBJECT
public:
    static const char* serviceName() { return "org.freedesktop.portal.Desktop"; }
    static const char* objectPath() { return "/org/freedesktop/portal/desktop"; }
    static const char* interfaceName() { return "org.freedesktop.portal.Settings"; }

    // An empty service listens to the interface's signals from any sender.
    PortalSettingsInterface(const QDBusConnection& connection, QObject* parent = nullptr,
        const QString& service = QString::fromLatin1(serviceName()));

    // Read(namespace, key): the value comes back wrapped in one more variant than it was stored in.
    QDBusPendingCall read(const QString& nameSpace, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);
};

// What the desktop says about the look: its colour scheme (1 = dark, 2 = light, 0 = no preference) and whether
// animations are off (GNOME "enable-animations" false, or KDE "AnimationDurationFactor" 0). Reads once at
// `start` and then follows the portal's changes. Each value is none until the portal answered it; without a
// portal both stay none and the caller falls back.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppearance(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void start();

    std::optional<int> colorScheme() const { return m_colorScheme; }
    std::optional<bool> reduceMotion() const;
    // True once every first read has answered or failed.
    bool isSettled() const { return m_pendingReads == 0 && m_started; }

    // Strips the extra variant layers the portal adds.
    static QVariant unwrap(const QVariant& value);
    // Values as the portal gives them; none for a value of the wrong type or out of range.
    static std::optional<int> colorSchemeFrom(const QVariant& value);
    static std::optional<bool> reduceMotionFromGnome(const QVariant& enableAnimations);
    static std::optional<bool> reduceMotionFromKde(const QVariant& animationDurationFactor);

Q_SIGNALS:
    void colorSchemeChanged();
    void reduceMotionChanged();
    void settled();

private:
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);
    void readOne(const QString& nameSpace, const QString& key);

    QDBusConnection m_connection;
    PortalSettingsInterface* m_portal = nullptr;
    std::optional<int> m_colorScheme;
    std::optional<bool> m_gnomeReduce;
    std::optional<bool> m_kdeReduce;
    int m_pendingReads = 0;
    bool m_started = false;
};

} // namespace zembra
