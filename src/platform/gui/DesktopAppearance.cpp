/*
 * Follows the desktop portal's colour scheme and animation settings over D-Bus. start() subscribes
 * to changes and then sends three asynchronous reads; replies and change signals both end in
 * apply(), which converts the value, stores it and signals only when the outcome differs.
 * settled() goes out when the first reads have all finished, or at once without a bus connection.
 * Replies arrive through the event loop, so nothing is known right after start() returns.
 */
#include "platform/gui/DesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zembra {

namespace {
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString gnomeNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeAnimationsKey = QStringLiteral("enable-animations");
const QString kdeNamespace = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeFactorKey = QStringLiteral("AnimationDurationFactor");
} // namespace

PortalSettingsInterface::PortalSettingsInterface(
    const QDBusConnection& connection, QObject* parent, const QString& service)
    : QDBusAbstractInterface(service, QString::fromLatin1(objectPath()), interfaceName(), connection, parent)
{
}

QDBusPendingCall PortalSettingsInterface::read(const QString& nameSpace, const QString& key)
{
    return asyncCall(QStringLiteral("Read"), nameSpace, key);
}

DesktopAppearance::DesktopAppearance(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

void DesktopAppearance::start()
{
    // A second run would connect the change signal twice and repeat the reads.
    if (m_started)
        return;
    m_started = true;
    // Without a bus, settled() is emitted inside start() itself, so listeners must be connected
    // before calling it.
    if (!m_connection.isConnected()) {
        Q_EMIT settled();
        return;
    }
    // The portal may be started on demand, so no isValid() check: a failed read simply leaves the value unknown.
    // The signal relay matches the D-Bus signature of SettingChanged ("ssv"); QtDBus knows QDBusVariant's
    // signature only once its meta types are set up, which nothing else may have done yet.
    (void)QDBusMetaType::typeToSignature(QMetaType::fromType<QDBusVariant>());
    m_portal = new PortalSettingsInterface(m_connection, this);
    // Connected before the reads go out, so a change made while they are under way is not missed.
    connect(m_portal, &PortalSettingsInterface::SettingChanged, this,
        [this](const QString& ns, const QString& key, const QDBusVariant& value) { apply(ns, key, value.variant()); });
    readOne(appearanceNamespace, colorSchemeKey);
    readOne(gnomeNamespace, gnomeAnimationsKey);
    readOne(kdeNamespace, kdeFactorKey);
}

void DesktopAppearance::readOne(const QString& nameSpace, const QString& key)
{
    // The finished handlers run from the event loop, after start() has counted all three reads.
    // The count therefore goes 3, 2, 1, 0 and settled() is emitted once.
    ++m_pendingReads;
    auto* watcher = new QDBusPendingCallWatcher(m_portal->read(nameSpace, key), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, nameSpace, key] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // An error or an empty reply leaves the value as it was but still counts as finished
        // below.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            apply(nameSpace, key, reply.arguments().constFirst());
        // Counted down after apply(), so the values are in place when settled() goes out.
        if (--m_pendingReads == 0)
            Q_EMIT settled();
    });
}

std::optional<bool> DesktopAppearance::reduceMotion() const
{
    // One desktop asking for less motion is enough; an empty optional does not compare equal to
    // true.
    if (m_gnomeReduce == true || m_kdeReduce == true)
        return true;
    // This tests whether a value is present, not whether it is true: GNOME false with KDE unknown
    // gives false.
    if (m_gnomeReduce || m_kdeReduce)
        return false;
    return std::nullopt;
}

QVariant DesktopAppearance::unwrap(const QVariant& value)
{
    QVariant v = value;
    // The limit keeps the loop bounded. A value wrapped more than four deep stays a QDBusVariant,
    // which the converters below turn into none.
    for (int depth = 0; depth < 4 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<int> DesktopAppearance::colorSchemeFrom(const QVariant& value)
{
    const QVariant v = unwrap(value);
    switch (v.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: {
        // Integers of several widths are accepted and then range-checked: 2 gives 2, while 3 or -1
        // gives none.
        const qlonglong n = v.toLongLong();
        if (n >= 0 && n <= 2)
            return int(n);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<bool> DesktopAppearance::reduceMotionFromGnome(const QVariant& enableAnimations)
{
    const QVariant v = unwrap(enableAnimations);
    // The exact type is required because QVariant would also convert numbers and text to bool. The
    // result is inverted: animations enabled (true) means reduce motion is false.
    if (v.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return !v.toBool();
}

std::optional<bool> DesktopAppearance::reduceMotionFromKde(const QVariant& animationDurationFactor)
{
    const QVariant v = unwrap(animationDurationFactor);
    bool ok = false;
    double factor = 0;
    switch (v.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        factor = v.toDouble(&ok);
        break;
    case QMetaType::QString: // kdeglobals values may come through as text
        factor = v.toString().toDouble(&ok);
        break;
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return factor <= 0.0;
}

void DesktopAppearance::apply(const QString& nameSpace, const QString& key, const QVariant& value)
{
    if (nameSpace == appearanceNamespace && key == colorSchemeKey) {
        const auto scheme = colorSchemeFrom(value);
        // None takes part in the comparison, so an unusable value arriving after a good one resets
        // the scheme to none and is signalled as a change.
        if (scheme != m_colorScheme) {
            m_colorScheme = scheme;
            Q_EMIT colorSchemeChanged();
        }
        return;
    }
    // The combined answer is compared, not the single setting: if GNOME already asks for less
    // motion, KDE starting to ask as well emits nothing.
    const auto before = reduceMotion();
    if (nameSpace == gnomeNamespace && key == gnomeAnimationsKey)
        m_gnomeReduce = reduceMotionFromGnome(value);
    else if (nameSpace == kdeNamespace && key == kdeFactorKey)
        m_kdeReduce = reduceMotionFromKde(value);
    else
        return;
    if (reduceMotion() != before)
        Q_EMIT reduceMotionChanged();
}

} // namespace zembra
