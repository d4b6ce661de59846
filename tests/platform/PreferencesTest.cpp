#include "platform/Preferences.h"
#include "support/TempVault.h"

#include <QFile>
#include <QSignalSpy>
#include <QSize>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// A preferences file the store cannot use is moved aside unread, so start-up never blocks or fills memory and
// the first change never writes over it.
TEST(Preferences, AnUnusableFileIsKeptAsideAndStartsEmpty)
{
    using Make = std::function<void(test::TempVault&, const QString&)>;
    const std::vector<std::pair<const char*, Make>> rows {
        { "not JSON", [](test::TempVault& dir, const QString&) { dir.write(QStringLiteral("p.json"), "{not json"); } },
        { "not an object", [](test::TempVault& dir, const QString&) { dir.write(QStringLiteral("p.json"), "[1]"); } },
        { "fifo",
            [](test::TempVault&, const QString& path) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            } },
        { "link to /dev/zero",
            [](test::TempVault&, const QString& path) {
                ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
            } },
        { "folder", [](test::TempVault& dir, const QString&) { dir.mkdir(QStringLiteral("p.json")); } },
        { "sparse file over the cap",
            [](test::TempVault&, const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                ASSERT_TRUE(file.resize(64LL * 1024 * 1024));
            } },
    };
    for (const auto& [what, make] : rows) {
        test::TempVault dir;
        const QString path = dir.filePath(QStringLiteral("p.json"));
        make(dir, path);
        struct stat before { };
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0) << what;
        // An earlier kept file is never replaced.
        dir.write(QStringLiteral("p.json.unusable"), "earlier");

        Preferences prefs(path);
        EXPECT_TRUE(prefs.keys().isEmpty()) << what;
        struct stat aside { };
        ASSERT_EQ(::lstat(QFile::encodeName(path + QStringLiteral(".unusable-2")).constData(), &aside), 0) << what;
        EXPECT_EQ(aside.st_ino, before.st_ino) << what;
        EXPECT_EQ(dir.read(QStringLiteral("p.json.unusable")), QByteArray("earlier")) << what;

        ASSERT_TRUE(prefs.set(QStringLiteral("k"), 1)) << what;
        EXPECT_EQ(Preferences(path).integer(QStringLiteral("k")), 1) << what;
    }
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
