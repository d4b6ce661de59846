// The desktop shell's search provider on a private session bus: the provider object served in-process with
// recording handlers, and the built `zembra --search-provider` as the bus would start it.
#include "platform/Preferences.h"
#include "platform/SqliteSearchIndex.h"
#include "platform/gui/SessionAppBus.h"
#include "system/SearchProvider.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zembra;

namespace {

// Taken from the provider's own constants, so the client calls the same name, path and interface
// that the provider serves.
const QString kName = QString::fromLatin1(SearchProvider::kServiceName);
const QString kPath = QString::fromLatin1(SearchProvider::kObjectPath);
const QString kInterface = QString::fromLatin1(SearchProvider::kInterface);

// Two entries that share no word, so a search term used below picks out exactly one. The last list
// in each holds keywords, which can be searched as well as the title.
QList<SearchEntry> sampleEntries()
{
    return {
        SearchEntry { QStringLiteral("T1"), QStringLiteral("Call Ann"), QStringLiteral("Calls \u2014 Work"), {},
            { QStringLiteral("phone") } },
        SearchEntry {
            QStringLiteral("T2"), QStringLiteral("Buy milk"), std::nullopt, {}, { QStringLiteral("errands") } },
    };
}

// Calls the provider from a connection of its own, so the serving side's loop keeps running.
class Client {
public:
    // The connection is known by its name, so only one Client should live at a time: a second
    // would share the connection, and the first to go would disconnect it.
    Client()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("search-client")))
    {
    }
    ~Client() { QDBusConnection::disconnectFromBus(QStringLiteral("search-client")); }

    // In the first test the provider runs in this same thread, so a blocking call would wait for
    // an answer that could never be produced. The call is sent without blocking and the event loop
    // runs until it finishes. After a timeout the reply is not a ReplyMessage, and the type checks
    // in the helpers below report it.
    QDBusMessage call(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kName, kPath, kInterface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus.asyncCall(message, 20000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 20000)) << method.toStdString();
        return pending.reply();
    }
    // Asks the bus itself, not the provider, so it works before the provider is up.
    bool nameOwned() { return m_bus.interface()->isServiceRegistered(kName).value(); }

private:
    QDBusConnection m_bus;
};

// Checks the signature as well, since the caller on the other side depends on the exact type "as",
// an array of strings. The expectations do not stop the function, hence the guard against a reply
// without arguments.
QStringList idsOf(const QDBusMessage& reply)
{
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), QStringLiteral("as"));
    return reply.arguments().isEmpty() ? QStringList {} : reply.arguments().constFirst().toStringList();
}

QList<QVariantMap> metasOf(const QDBusMessage& reply)
{
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), QStringLiteral("aa{sv}"));
    if (reply.arguments().isEmpty())
        return {};
    // Qt turns "as" into a string list by itself but hands over an array of dictionaries still
    // packed, so it has to be unpacked with a cast.
    return qdbus_cast<QList<QVariantMap>>(reply.arguments().constFirst().value<QDBusArgument>());
}

TEST(SearchProviderBus, ServesTheShellsMethods)
{
    QTemporaryDir temp;
    const QString indexPath = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    // The index is a temporary that is gone at the end of this statement, so the entries are in
    // the file before the provider is given its path.
    SqliteSearchIndex(indexPath).indexEntries(sampleEntries());
    QStringList opened;
    int launched = 0;
    // The handlers hold references to the two records above, which are declared first and so
    // outlive the provider.
    SearchProvider provider(::getuid(), indexPath,
        SearchProvider::Handlers {
            [] { return true; }, [&](const QString& id) { opened.append(id); }, [&] { ++launched; }, {} });
    // Declared after the provider and so destroyed before it, while the object it serves still
    // exists.
    SessionAppBus bus;
    ASSERT_EQ(bus.claim(kName, kPath, provider.object()), AppBus::Claim::Owned);

    Client client;
    // The lower-case term finds "Call Ann", so case does not matter.
    EXPECT_EQ(idsOf(client.call(QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("ann") } })),
        QStringList { QStringLiteral("T1") });
    // Narrows an earlier result: of T1 and T2 only T2 has the keyword "errands".
    EXPECT_EQ(
        idsOf(client.call(QStringLiteral("GetSubsearchResultSet"),
            { QStringList { QStringLiteral("T1"), QStringLiteral("T2") }, QStringList { QStringLiteral("errands") } })),
        QStringList { QStringLiteral("T2") });
    const QList<QVariantMap> metas
        = metasOf(client.call(QStringLiteral("GetResultMetas"), { QStringList { QStringLiteral("T1") } }));
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas[0].value(QStringLiteral("id")).toString(), QStringLiteral("T1"));
    EXPECT_EQ(metas[0].value(QStringLiteral("name")).toString(), QStringLiteral("Call Ann"));
    EXPECT_EQ(metas[0].value(QStringLiteral("description")).toString(), QStringLiteral("Calls \u2014 Work"));

    // The last argument has to be unsigned: D-Bus tells signed and unsigned integers apart, and a
    // plain 5 would give the call another signature.
    const QDBusMessage activated = client.call(
        QStringLiteral("ActivateResult"), { QStringLiteral("T2"), QStringList { QStringLiteral("milk") }, 5u });
    EXPECT_EQ(activated.type(), QDBusMessage::ReplyMessage) << activated.errorMessage().toStdString();
    // The reply has been waited for, so the handler has already run.
    EXPECT_EQ(opened, QStringList { QStringLiteral("T2") });
    const QDBusMessage launch
        = client.call(QStringLiteral("LaunchSearch"), { QStringList { QStringLiteral("milk") }, 5u });
    EXPECT_EQ(launch.type(), QDBusMessage::ReplyMessage) << launch.errorMessage().toStdString();
    EXPECT_EQ(launched, 1);

    // Sends a single string where an array of strings is due. The provider must answer with the
    // standard error, not with an empty result.
    const QDBusMessage wrong = client.call(QStringLiteral("GetInitialResultSet"), { QStringLiteral("ann") });
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
}

TEST(SearchProviderBus, TheProgramAnswersFromTheIndexFileWithoutAWindow)
{
    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data/com.quarnel.zembra"));
    QDir().mkpath(data);
    // Written before the program starts, at the place where it will look once XDG_DATA_HOME points
    // into the temporary folder.
    SqliteSearchIndex(data + QStringLiteral("/SearchIndex.sqlite")).indexEntries(sampleEntries());
    {
        // The inner block ends the life of this object before the program reads the same file.
        Preferences preferences(home.filePath(QStringLiteral("config/com.quarnel.zembra/preferences.json")));
        ASSERT_TRUE(preferences.set(QStringLiteral("spotlightIndexingEnabled"), true));
    }

    QProcess provider;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends every folder the program looks up into the temporary one, so it finds the seeded index
    // and preferences and leaves the user's own alone.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    // Under AddressSanitizer a leak report at exit would change the exit code, which is compared
    // below.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // No display: the provider must not need one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform inherited from the test run could hide a need for a display, so it is removed
    // too.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    provider.setProcessEnvironment(env);
    provider.start(QStringLiteral(ZEMBRA_PATH), { QStringLiteral("--search-provider") });
    ASSERT_TRUE(provider.waitForStarted(10000));

    Client client;
    // Also stops when the process has ended, so a failed start is reported at once with its error
    // text and does not use up the 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.nameOwned() || provider.state() != QProcess::Running; }, 30000));
    ASSERT_TRUE(client.nameOwned()) << provider.readAllStandardError().toStdString();
    // "#phone" finds the entry whose keyword is "phone", so the hash sign does not get in the way
    // of a match.
    EXPECT_EQ(idsOf(client.call(QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("#phone") } })),
        QStringList { QStringLiteral("T1") });
    const QList<QVariantMap> metas
        = metasOf(client.call(QStringLiteral("GetResultMetas"), { QStringList { QStringLiteral("T2") } }));
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas[0].value(QStringLiteral("name")).toString(), QStringLiteral("Buy milk"));

    // A second provider finds the name taken and says so.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZEMBRA_PATH), { QStringLiteral("--search-provider") });
    // The second program has to end by itself; the first keeps the name and goes on running.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("already serves"));

    // Asks the program to stop and kills it if it is still running after ten seconds, so that it
    // does not hold the name on the bus after the test.
    provider.terminate();
    if (!provider.waitForFinished(10000))
        provider.kill();
}

} // namespace
