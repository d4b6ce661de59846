// A stand-in for the desktop portal's settings interface, run as its own process on the test's session bus.
// Commands on stdin, one per line:
//   set NS KEY TYPE VALUE     stores a value (TYPE u = uint32, b = bool, d = double, s = string)
//   change NS KEY TYPE VALUE  stores it and emits SettingChanged
//   publish                   exports the object and takes the portal's bus name
// It answers "ok" after each command. Read answers a stored value wrapped in one more variant, as the real
// portal does, and the portal's NotFound error for anything else.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interfaceName = QStringLiteral("org.freedesktop.portal.Settings");

class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QHash<QString, QVariant> values;

public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        const auto it = values.constFind(ns + QLatin1Char('\n') + key);
        if (it == values.constEnd()) {
            sendErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(*it)));
    }
};

QVariant parseValue(const QString& type, const QString& text)
{
    if (type == QLatin1String("u"))
        return QVariant(text.toUInt());
    if (type == QLatin1String("b"))
        return QVariant(text == QLatin1String("true"));
    if (type == QLatin1String("d"))
        return QVariant(text.toDouble());
    return QVariant(text);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakePortal portal;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QTextStream out(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[1024];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        buffer.append(chunk, n);
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(buffer.left(end)).split(QLatin1Char(' '));
            buffer.remove(0, end + 1);
            const QString command = words.value(0);
            if (command == QLatin1String("publish")) {
                const bool ok = bus.registerObject(objectPath, &portal, QDBusConnection::ExportAllSlots)
                    && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
                out << (ok ? "ok" : "failed") << Qt::endl;
            } else if ((command == QLatin1String("set") || command == QLatin1String("change")) && words.size() == 5) {
                const QVariant value = parseValue(words[3], words[4]);
                portal.values.insert(words[1] + QLatin1Char('\n') + words[2], value);
                if (command == QLatin1String("change")) {
                    QDBusMessage signal
                        = QDBusMessage::createSignal(objectPath, interfaceName, QStringLiteral("SettingChanged"));
                    signal << words[1] << words[2] << QVariant::fromValue(QDBusVariant(value));
                    bus.send(signal);
                }
                out << "ok" << Qt::endl;
            } else {
                out << "unknown command" << Qt::endl;
            }
        }
    });
    return app.exec();
}

#include "FakePortalMain.moc"
