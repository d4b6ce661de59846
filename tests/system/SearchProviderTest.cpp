/*
 * Drives the search provider by handing it bus calls as plain values, with no message bus
 * involved. The fixture writes three entries to an index file in a temporary folder, and the
 * provider answers from that file. Its handlers read the indexing switch from the fixture and
 * record there what was opened, so a test can check both the reply and its side effects.
 */
#include "system/SearchProvider.h"
#include "platform/SqliteSearchIndex.h"
#include "support/TempVault.h"

#include <QVariantMap>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::TempVault;

namespace {

// The user the provider is built for and the default sender of call(). Other tests pass 0 or no
// user to be refused.
constexpr uint kUser = 1000;

class SearchProviderTest : public ::testing::Test {
protected:
    SearchProviderTest()
    {
        // The writer is a temporary, gone before the first call, so answers come from what is on
        // disk. "call" occurs in T1 and T2; just T1 has a description and a keyword.
        SqliteSearchIndex(indexPath).indexEntries({
            SearchEntry { QStringLiteral("T1"), QStringLiteral("Call Ann"), QStringLiteral("Calls \u2014 Work"), {},
                { QStringLiteral("phone") } },
            SearchEntry { QStringLiteral("T2"), QStringLiteral("Call the plumber"), std::nullopt, {}, {} },
            SearchEntry { QStringLiteral("T3"), QStringLiteral("Buy milk"), std::nullopt, {}, {} },
        });
    }

    // An empty uid stands for a sender whose user could not be determined.
    BusReply call(const QString& method, QVariantList arguments, std::optional<uint> uid = kUser)
    {
        return provider.handle(BusCall { QString::fromLatin1(SearchProvider::kInterface), method, std::move(arguments),
            QStringLiteral(":1.7"), uid });
    }
    // An error reply is recorded as a failure but the test goes on. The check for no values keeps
    // constFirst() off an empty list.
    QStringList ids(const BusReply& reply)
    {
        EXPECT_FALSE(reply.isError()) << reply.errorMessage.toStdString();
        return reply.values.isEmpty() ? QStringList {} : reply.values.constFirst().toStringList();
    }

    TempVault temp;
    const QString indexPath = temp.filePath(QStringLiteral("SearchIndex.sqlite"));
    // Asked through a handler, so a test can flip it after the provider was built.
    bool indexingOn = true;
    QStringList opened;
    int appOpened = 0;
    int activity = 0;
    // Declared last because it takes indexPath and its handlers touch the fields above.
    SearchProvider provider { kUser, indexPath,
        SearchProvider::Handlers { [this] { return indexingOn; }, [this](const QString& id) { opened.append(id); },
            [this] { ++appOpened; }, [this] { ++activity; } } };
};

TEST_F(SearchProviderTest, SearchesNarrowsAndDescribesFromTheIndexFile)
{
    EXPECT_EQ(ids(call(QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("call") } })),
        (QStringList { QStringLiteral("T1"), QStringLiteral("T2") }));
    // Case is ignored and all terms must match: T2 has "call" in its title but "work" nowhere,
    // while T1 finds "work" in its description.
    EXPECT_EQ(ids(call(QStringLiteral("GetInitialResultSet"),
                  { QStringList { QStringLiteral("CALL"), QStringLiteral("work") } })),
        QStringList { QStringLiteral("T1") });
    // A narrower search looks only among the previous results.
    EXPECT_EQ(
        ids(call(QStringLiteral("GetSubsearchResultSet"),
            { QStringList { QStringLiteral("T2"), QStringLiteral("T3") }, QStringList { QStringLiteral("call") } })),
        QStringList { QStringLiteral("T2") });

    const BusReply metas = call(QStringLiteral("GetResultMetas"),
        { QStringList { QStringLiteral("T1"), QStringLiteral("gone"), QStringLiteral("T3") } });
    ASSERT_FALSE(metas.isError());
    const auto list = metas.values.constFirst().value<QList<QVariantMap>>();
    // The unknown id "gone" is skipped without an error, so T3 moves up to position 1.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].value(QStringLiteral("id")).toString(), QStringLiteral("T1"));
    EXPECT_EQ(list[0].value(QStringLiteral("name")).toString(), QStringLiteral("Call Ann"));
    EXPECT_EQ(list[0].value(QStringLiteral("description")).toString(), QStringLiteral("Calls \u2014 Work"));
    EXPECT_EQ(list[1].value(QStringLiteral("name")).toString(), QStringLiteral("Buy milk"));
    // A missing description is left out of the map rather than sent as an empty text.
    EXPECT_FALSE(list[1].contains(QStringLiteral("description")));

    // The index follows the file.
    SqliteSearchIndex(indexPath).deleteEntries({ QStringLiteral("T1") });
    // The entry was deleted through a separate writer and the provider was not told, so it may not
    // answer from results it kept earlier.
    EXPECT_EQ(ids(call(QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("call") } })),
        QStringList { QStringLiteral("T2") });
    // Three initial searches, one narrower search and one request for metas make five.
    EXPECT_EQ(activity, 5);
}

TEST_F(SearchProviderTest, ActivationOpensOnlyIndexedTasksAndLaunchOpensTheApp)
{
    EXPECT_FALSE(call(QStringLiteral("ActivateResult"), { QStringLiteral("T3"), QStringList {}, 0u }).isError());
    // An id that isn't in the index gets a normal reply but doesn't reach the open handler, even
    // when it looks like a command-line option.
    EXPECT_FALSE(call(QStringLiteral("ActivateResult"), { QStringLiteral("--help"), QStringList {}, 0u }).isError());
    EXPECT_EQ(opened, QStringList { QStringLiteral("T3") });
    EXPECT_FALSE(call(QStringLiteral("LaunchSearch"), { QStringList { QStringLiteral("milk") }, 7u }).isError());
    EXPECT_EQ(appOpened, 1);
}

TEST_F(SearchProviderTest, RefusesOtherUsersBadArgumentsAndAnswersNothingWhileOff)
{
    struct Row {
        const char* name;
        QString method;
        QVariantList arguments;
        std::optional<uint> uid;
        QString errorName;
    };
    // An unknown sender is refused just like a wrong one. A single string doesn't pass for a list,
    // and ActivateResult needs its third argument, the timestamp.
    const Row rows[] = {
        { "another user", QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("call") } }, 0u,
            QStringLiteral("com.quarnel.Zembra.Error.AccessDenied") },
        { "unknown user", QStringLiteral("LaunchSearch"), { QStringList {}, 0u }, std::nullopt,
            QStringLiteral("com.quarnel.Zembra.Error.AccessDenied") },
        { "string for list", QStringLiteral("GetInitialResultSet"), { QStringLiteral("call") }, kUser,
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs") },
        { "missing timestamp", QStringLiteral("ActivateResult"), { QStringLiteral("T1"), QStringList {} }, kUser,
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs") },
        { "unknown method", QStringLiteral("Explode"), {}, kUser,
            QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod") },
    };
    for (const Row& row : rows) {
        const BusReply reply = call(row.method, row.arguments, row.uid);
        EXPECT_EQ(reply.errorName, row.errorName) << row.name;
    }
    // A refused call must have no effect besides its error, although two rows name methods that
    // would open something.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(appOpened, 0);

    indexingOn = false;
    // T1 and T2 are still in the file, so the empty answer comes from the switch. It is a normal
    // reply, since ids() would report an error.
    EXPECT_TRUE(ids(call(QStringLiteral("GetInitialResultSet"), { QStringList { QStringLiteral("call") } })).isEmpty());
    EXPECT_FALSE(call(QStringLiteral("ActivateResult"), { QStringLiteral("T1"), QStringList {}, 0u }).isError());
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
