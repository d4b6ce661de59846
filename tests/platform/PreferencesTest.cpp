#include "platform/Preferences.h"
#include "support/TempVault.h"

#include <QFile>
#include <QSignalSpy>
#include <QSize>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace zembra;

TEST(Preferences, KeepsTypesAcrossAReload)
{
    test::TempVault dir;
    const QString path = dir.filePath(QStringLiteral("prefs/preferences.json"));
    {
        Preferences prefs(path);
        ASSERT_TRUE(prefs.set(QStringLiteral("flag"), true));
        ASSERT_TRUE(prefs.set(QStringLiteral("count"), 42));
        ASSERT_TRUE(prefs.set(QStringLiteral("ratio"), 0.5));
        ASSERT_TRUE(prefs.set(QStringLiteral("name"), QStringLiteral("Inbox")));
        ASSERT_TRUE(prefs.set(QStringLiteral("bookmark"), QByteArray("\x00\x01raw", 5)));
        ASSERT_TRUE(prefs.set(QStringLiteral("text-bytes"), QByteArray("abc")));
        ASSERT_TRUE(prefs.set(QStringLiteral("list"), QVariantList { 1, QStringLiteral("two"), QByteArray("3") }));
        ASSERT_TRUE(prefs.set(QStringLiteral("map"),
            QVariantMap { { QStringLiteral("$data"), QStringLiteral("not bytes") } }));
    }
    Preferences prefs(path);
    EXPECT_EQ(prefs.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(prefs.integer(QStringLiteral("count")), 42);
    EXPECT_EQ(prefs.number(QStringLiteral("ratio")), 0.5);
    EXPECT_EQ(prefs.string(QStringLiteral("name")), QStringLiteral("Inbox"));
    EXPECT_EQ(prefs.data(QStringLiteral("bookmark")), QByteArray("\x00\x01raw", 5));
    // Bytes stay bytes and never read as a string, and the other way round.
    EXPECT_FALSE(prefs.string(QStringLiteral("text-bytes")).has_value());
    EXPECT_FALSE(prefs.data(QStringLiteral("name")).has_value());
    const auto list = prefs.array(QStringLiteral("list"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->at(2).typeId(), QMetaType::QByteArray);
    const auto map = prefs.map(QStringLiteral("map"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->value(QStringLiteral("$data")).typeId(), QMetaType::QString);
}

TEST(Preferences, AbsentDiffersFromWrongType)
{
    Preferences prefs;
    prefs.set(QStringLiteral("k"), QStringLiteral("yes"));
    EXPECT_TRUE(prefs.contains(QStringLiteral("k")));
    EXPECT_FALSE(prefs.boolValue(QStringLiteral("k")).has_value());
    EXPECT_FALSE(prefs.contains(QStringLiteral("missing")));
    EXPECT_FALSE(prefs.set(QStringLiteral("bad"), QVariant::fromValue(QSize(1, 2))));
    EXPECT_FALSE(prefs.contains(QStringLiteral("bad")));
}

TEST(Preferences, SignalsChangesAndRemovals)
{
    Preferences prefs;
    QSignalSpy spy(&prefs, &Preferences::changed);
    prefs.set(QStringLiteral("a"), 1);
    prefs.remove(QStringLiteral("a"));
    prefs.remove(QStringLiteral("a"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("a"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("a")));
}

TEST(Preferences, CorruptFileStartsEmptyAndIsOnlyReplacedOnWrite)
{
    test::TempVault dir;
    const QString path = dir.write(QStringLiteral("p.json"), "{not json");
    Preferences prefs(path);
    EXPECT_TRUE(prefs.keys().isEmpty());
    EXPECT_EQ(dir.read(QStringLiteral("p.json")), QByteArray("{not json"));
}

TEST(Preferences, FailedWriteKeepsThePreviousValue)
{
    test::TempVault dir;
    dir.write(QStringLiteral("blocker"), "file");
    Preferences prefs(dir.filePath(QStringLiteral("blocker/preferences.json")));
    EXPECT_FALSE(prefs.set(QStringLiteral("k"), 1));
    EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
}

TEST(Preferences, ConcurrentWritersLoseNothing)
{
    Preferences prefs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&prefs, t] {
            for (int i = 0; i < 200; ++i)
                prefs.set(QStringLiteral("k%1-%2").arg(t).arg(i), i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(prefs.keys().size(), 800);
}
