#include "index/TaskCache.h"

#include "engine/TaskParser.h"
#include "platform/AppPaths.h"
#include "platform/fake/FakeClock.h"
#include "support/TempVault.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

class TaskCacheTest : public ::testing::Test {
protected:
    void SetUp() override { AppPaths::setRootForTesting(m_root.path()); }
    void TearDown() override { AppPaths::setRootForTesting({}); }

    Vault vault(const QString& id) const
    {
        Vault v;
        v.id = id;
        v.name = QStringLiteral("Notes");
        v.path = QUrl::fromLocalFile(m_notes.path());
        return v;
    }
    TasksByFile sampleTable() const
    {
        TasksByFile table;
        const QUrl plan = m_notes.url(QStringLiteral("Projects/Plan with space.md"));
        table.insert(plan,
            TaskParser::parseBlock(
                QStringLiteral("## Week\n- [ ] Ship 📅 2024-05-03 ⏫ #work\n  - [x] Draft ✅ 2024-05-01\n"
                               "    note line\n- [/] Review 🔁 every week ⏳ 2024-05-02\n"),
                plan, ParserSettings {}));
        const QUrl inbox = m_notes.url(QStringLiteral("Inbox.md"));
        table.insert(inbox,
            TaskParser::parseBlock(QStringLiteral("- [~] Custom 🛫 2024-04-30 🔽\n"), inbox, ParserSettings {}));
        return table;
    }
    void writeCache(const Vault& v, const QByteArray& bytes) const
    {
        const QString path = *TaskCache::filePath(v);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    test::TempVault m_root;
    test::TempVault m_notes;
    FakeClock m_clock;
};

TEST_F(TaskCacheTest, SavedTableLoadsBackEqual)
{
    const Vault v = vault(QStringLiteral("0123abcd"));
    const TasksByFile table = sampleTable();
    ASSERT_EQ(table.size(), 2);
    ASSERT_TRUE(TaskCache::save(v, table, m_clock));
    EXPECT_EQ(itemsOfTasksByFile(TaskCache::load(v)), itemsOfTasksByFile(table));

    QFile file(*TaskCache::filePath(v));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value(QStringLiteral("version")).toInt(), 2);
    EXPECT_EQ(root.value(QStringLiteral("savedAt")).toString(), QStringLiteral("2024-05-03T09:00:00Z"));
    EXPECT_TRUE(root.value(QStringLiteral("tasksByFile"))
                    .toObject()
                    .contains(m_notes.url(QStringLiteral("Projects/Plan with space.md")).toString(QUrl::FullyEncoded)));
}

TEST_F(TaskCacheTest, EmptyTableIsAValidDocument)
{
    const Vault v = vault(QStringLiteral("empty"));
    ASSERT_TRUE(TaskCache::save(v, {}, m_clock));
    EXPECT_TRUE(TaskCache::load(v).isEmpty());
    EXPECT_TRUE(QFile::exists(*TaskCache::filePath(v)));
}

TEST_F(TaskCacheTest, FileNamesOfDifferentVaultsNeverCollide)
{
    const QStringList ids { QStringLiteral("a/b"), QStringLiteral("a_b"), QStringLiteral("a%2Fb"),
        QStringLiteral("..") };
    QSet<QString> names;
    for (const QString& id : ids) {
        const QString path = *TaskCache::filePath(vault(id));
        EXPECT_EQ(QFileInfo(path).absolutePath(), AppPaths::cacheDir()) << path.toStdString();
        names.insert(path);
    }
    EXPECT_EQ(names.size(), ids.size());
    EXPECT_TRUE(TaskCache::filePath(vault(QStringLiteral("manual-6F1C2A43-8D1E-4E55-9A77-0C3B1F2E9D10")))
                    ->endsWith(QStringLiteral("/manual-6F1C2A43-8D1E-4E55-9A77-0C3B1F2E9D10.tasks.json")));
}

TEST_F(TaskCacheTest, AnotherVaultsFileIsNotUsed)
{
    const Vault first = vault(QStringLiteral("first"));
    ASSERT_TRUE(TaskCache::save(first, sampleTable(), m_clock));
    QFile file(*TaskCache::filePath(first));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const Vault second = vault(QStringLiteral("second"));
    writeCache(second, bytes);
    EXPECT_TRUE(TaskCache::load(second).isEmpty());
}

struct BadCacheRow {
    const char* name;
    const char* json;
};

class UnusableCache : public TaskCacheTest, public ::testing::WithParamInterface<BadCacheRow> { };

TEST_P(UnusableCache, LoadsAsEmpty)
{
    const Vault v = vault(QStringLiteral("v"));
    writeCache(v, QByteArray(GetParam().json));
    EXPECT_TRUE(TaskCache::load(v).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, UnusableCache,
    ::testing::Values(BadCacheRow { "not json", "{oops" },
        BadCacheRow { "version 1", R"({"version":1,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{}})" },
        BadCacheRow { "no savedAt", R"({"version":2,"vaultId":"v","tasksByFile":{}})" },
        BadCacheRow { "no vault id", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","tasksByFile":{}})" },
        BadCacheRow {
            "tasks not an object", R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":[]})" },
        BadCacheRow { "priority out of range",
            R"({"version":2,"savedAt":"2024-05-03T09:00:00Z","vaultId":"v","tasksByFile":{"file:///n.md":[{"id":"x","sourceFile":"file:///n.md","lineIndex":0,"lineCount":1,"indentLevel":0,"status":" ","text":"a","rawText":"a","descriptionLines":[],"subtasks":[],"tags":[],"hasCheckbox":true,"priority":6}]}})" }),
    [](const ::testing::TestParamInfo<BadCacheRow>& row) {
        std::string name = row.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(TaskCacheTest, SaverWritesTheNewestTableLast)
{
    const Vault v = vault(QStringLiteral("saver"));
    TaskCacheSaver saver(m_clock);
    const TasksByFile full = sampleTable();
    for (int i = 0; i < 50; ++i) {
        TasksByFile table = full;
        table.insert(QUrl::fromLocalFile(QStringLiteral("/n/%1.md").arg(i)), full.begin().value());
        saver.save(v, table);
    }
    saver.waitUntilIdle();
    const TasksByFile loaded = TaskCache::load(v);
    EXPECT_TRUE(loaded.contains(QUrl::fromLocalFile(QStringLiteral("/n/49.md"))));
    EXPECT_EQ(loaded.size(), full.size() + 1);
    EXPECT_LE(saver.writesPerformed(), 50);
    EXPECT_GE(saver.writesPerformed(), 1);
}

} // namespace
