/*
 * Checks how LocalFolderGrants remembers folders and counts open accesses, using real items in a
 * temporary folder. A bookmark goes from makeBookmark to resolve, which answers with a path and a
 * stale flag, or with nothing once no item is left there. Access is tallied per path inside one
 * grants object, so each successful startAccess here is matched by a stopAccess.
 */
#include "platform/FolderGrants.h"
#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembra;

TEST(LocalFolderGrants, BookmarksResolveStaleWhenThePathHoldsAnotherItem)
{
    test::TempVault temp;
    temp.mkdir(QStringLiteral("Vault"));
    const QString path = temp.filePath(QStringLiteral("Vault"));
    LocalFolderGrants grants;
    // The trailing slash is dropped on the way: the resolved path below equals the one without it.
    const auto bookmark = grants.makeBookmark(path + QStringLiteral("/"));
    ASSERT_TRUE(bookmark);

    auto resolved = grants.resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, path);
    EXPECT_FALSE(resolved->stale);

    // Another folder now lives at the path (the old one still exists, so its inode cannot be reused).
    ASSERT_TRUE(QDir().rename(path, temp.filePath(QStringLiteral("Moved"))));
    ASSERT_TRUE(temp.mkdir(QStringLiteral("Vault")));
    resolved = grants.resolve(*bookmark);
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(resolved->stale);

    ASSERT_TRUE(QDir(path).removeRecursively());
    EXPECT_FALSE(grants.resolve(*bookmark));
    // Well-formed JSON is not enough: with a path and nothing else it is refused, just as text
    // that is no JSON.
    EXPECT_FALSE(grants.resolve(QByteArray("{\"path\": \"/x\"}")));
    EXPECT_FALSE(grants.resolve(QByteArray("garbage")));
    EXPECT_FALSE(grants.makeBookmark(QStringLiteral("relative/path")));
    EXPECT_FALSE(grants.makeBookmark(temp.filePath(QStringLiteral("missing"))));
}

TEST(LocalFolderGrants, AccessIsAReadabilityCheckCountedPerPath)
{
    test::TempVault temp;
    temp.mkdir(QStringLiteral("A"));
    const QString a = temp.filePath(QStringLiteral("A"));
    const QString file = temp.write(QStringLiteral("obsidian.json"), "{}");
    LocalFolderGrants grants;
    EXPECT_TRUE(grants.startAccess(a));
    EXPECT_TRUE(grants.startAccess(a));
    EXPECT_TRUE(grants.startAccess(file));
    EXPECT_EQ(grants.openAccessCount(a), 2);
    // Two for the folder and one for the file; without an argument the count sums over the paths.
    EXPECT_EQ(grants.openAccessCount(), 3);
    grants.stopAccess(a);
    grants.stopAccess(a);
    grants.stopAccess(a); // an extra stop does not go below zero
    grants.stopAccess(file);
    EXPECT_EQ(grants.openAccessCount(), 0);
    EXPECT_FALSE(grants.startAccess(temp.filePath(QStringLiteral("missing"))));

    // Root reads a folder whatever its mode bits, so the refusal can only be seen as another user.
    if (::getuid() != 0) {
        ::chmod(QFile::encodeName(a).constData(), 0);
        EXPECT_FALSE(grants.startAccess(a));
        ::chmod(QFile::encodeName(a).constData(), 0755);
    }
    // Readable but not writable is accessible.
    ::chmod(QFile::encodeName(a).constData(), 0555);
    EXPECT_TRUE(grants.startAccess(a));
    grants.stopAccess(a);
    ::chmod(QFile::encodeName(a).constData(), 0755);
}
