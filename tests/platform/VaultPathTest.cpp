/*
 * Checks how paths are related to a vault folder: whether a file lies inside, what its relative
 * path is, and which real file a relative path stands for. Tables of rows run against folders,
 * links and notes created in a temporary place, while purely textual rules use fixed paths that
 * need not exist. Two questions are kept apart. The relative path follows where a note is listed,
 * even through a link leading out, whereas the resolved form follows the links and refuses such a
 * path.
 */
#include "platform/VaultPath.h"
#include "support/TempVault.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// One table over the rule every "inside the vault" question uses. Paths are relative to a temporary base; "@"
// stands for the base folder itself.
TEST(VaultPath, RelativePathByWholeComponentsLinksAndNormalisation)
{
    test::TempVault base;
    base.mkdir(QStringLiteral("Real/Vault/Sub"));
    base.mkdir(QStringLiteral("Outside"));
    // Stored with a separate combining accent, so the rows that spell the name with one composed
    // character test canonical equivalence.
    base.mkdir(QStringLiteral("Cafe\u0301"));
    // Fatal, because the rows going through "Link" or "Out" mean nothing if the links were not
    // made.
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("Real/Vault")), base.filePath(QStringLiteral("Link"))));
    ASSERT_TRUE(QFile::link(base.filePath(QStringLiteral("Outside")), base.filePath(QStringLiteral("Real/Vault/Out"))));
    const auto path = [&](const QString& relative) { return base.filePath(relative); };

    // The expected value has three states: no value for a file outside, an empty string for the
    // vault folder itself, and otherwise the path below it.
    struct Row {
        QString root;
        QString file;
        std::optional<QString> expected;
    };
    // In "Real/Vault/Sub/../../Vaultx/a.md" the first ".." leads back to Real/Vault and the second
    // to Real, which leaves Real/Vaultx/a.md. That is outside, although both the raw and the
    // cleaned text begin with "Real/Vault". The row with "gone" shows that a missing folder can
    // still be placed inside.
    const Row rows[] = {
        { QStringLiteral("Real/Vault"), QStringLiteral("Real/Vault/Sub/a.md"), QStringLiteral("Sub/a.md") },
        { QStringLiteral("Real/Vault"), QStringLiteral("Real/Vault/Sub/gone/b.md"), QStringLiteral("Sub/gone/b.md") },
        { QStringLiteral("Real/Vault"), QStringLiteral("Real/Vault"), QString() },
        { QStringLiteral("Real/Vault/"), QStringLiteral("Real/Vault/Sub/.."), QString() },
        { QStringLiteral("Real/Vault"), QStringLiteral("Real//Vault/./Sub//a.md"), QStringLiteral("Sub/a.md") },
        { QStringLiteral("Real/Vault"), QStringLiteral("Real/Vault/Sub/../../Vaultx/a.md"), std::nullopt },
        { QStringLiteral("Real/Vault"), QStringLiteral("Real/Vaultx/a.md"), std::nullopt },
        { QStringLiteral("Real/Vault"), QStringLiteral("Real"), std::nullopt },
        { QStringLiteral("Real/Vault"), QStringLiteral("real/Vault/a.md"), std::nullopt },
        // Links: a vault recorded under a link, a note given under the link-free path, and the other way round.
        { QStringLiteral("Link"), QStringLiteral("Link/Sub/a.md"), QStringLiteral("Sub/a.md") },
        { QStringLiteral("Link"), QStringLiteral("Real/Vault/Sub/a.md"), QStringLiteral("Sub/a.md") },
        { QStringLiteral("Real/Vault"), QStringLiteral("Link/Sub/a.md"), QStringLiteral("Sub/a.md") },
        { QStringLiteral("Link"), QStringLiteral("Real/Vault"), QString() },
        { QStringLiteral("Link"), QStringLiteral("Real/a.md"), std::nullopt },
        // A note listed inside the vault is inside, wherever a link there leads.
        { QStringLiteral("Real/Vault"), QStringLiteral("Real/Vault/Out/x.md"), QStringLiteral("Out/x.md") },
        // Canonically equivalent names are the same folder; the note's own spelling is kept.
        { QStringLiteral("Cafe\u0301"), QStringLiteral("Caf\u00E9/Cafe\u0301.md"), QStringLiteral("Cafe\u0301.md") },
        { QStringLiteral("Caf\u00E9"), QStringLiteral("Cafe\u0301/n.md"), QStringLiteral("n.md") },
    };
    for (const Row& row : rows) {
        const VaultPath vault(path(row.root));
        const QString file = path(row.file);
        EXPECT_EQ(vault.relativePath(file), row.expected) << qPrintable(row.root + QStringLiteral(" | ") + row.file);
        // The vault folder has a relative path, the empty one, but does not contain itself.
        EXPECT_EQ(vault.contains(file), row.expected && !row.expected->isEmpty()) << qPrintable(row.file);
        EXPECT_EQ(vault.relativePath(QUrl::fromLocalFile(file)), row.expected) << qPrintable(row.file);
    }
}

TEST(VaultPath, OnlyAbsoluteLocalPathsAreEverInside)
{
    // Only the text of the path matters here; the folder need not exist.
    const VaultPath vault(QStringLiteral("/home/me/Vault"));
    EXPECT_EQ(vault.relativePath(QStringLiteral("home/me/Vault/a.md")), std::nullopt);
    EXPECT_EQ(vault.relativePath(QString()), std::nullopt);
    EXPECT_EQ(vault.relativePath(QUrl(QStringLiteral("https://example.com/home/me/Vault/a.md"))), std::nullopt);
    // The URL form is percent-decoded, so %20 comes back as a space.
    EXPECT_EQ(
        vault.relativePath(QUrl(QStringLiteral("file:///home/me/Vault/My%20Plan.md"))), QStringLiteral("My Plan.md"));
    EXPECT_EQ(vault.absolutePath(u"Sub/a.md"), QStringLiteral("/home/me/Vault/Sub/a.md"));
    // An empty relative path gives the folder without a trailing slash.
    EXPECT_EQ(vault.absolutePath(u""), QStringLiteral("/home/me/Vault"));

    // A vault with a relative root contains nothing, even a file whose text begins with that root.
    EXPECT_FALSE(VaultPath(QStringLiteral("relative/Vault")).contains(QStringLiteral("relative/Vault/a.md")));
    // The URL's path alone would match the file, but a root that is not local must not be read as
    // one.
    EXPECT_FALSE(
        VaultPath::fromUrl(QUrl(QStringLiteral("https://example.com/Vault"))).contains(QStringLiteral("/Vault/a.md")));
    // This root already ends in its separator, so adding another before comparing or joining would
    // give "//etc" and match nothing.
    const VaultPath top(QStringLiteral("/"));
    EXPECT_EQ(top.relativePath(QStringLiteral("/etc/a.md")), QStringLiteral("etc/a.md"));
    EXPECT_EQ(top.absolutePath(u"etc/a.md"), QStringLiteral("/etc/a.md"));
}

// Relative paths are kept in NFC; the path handed back for editing names the note as it is spelt on disk.
TEST(VaultPath, ExistingPathFindsTheNoteUnderItsNameOnDisk)
{
    test::TempVault base;
    // The notes mix both spellings on purpose. The second one has a decomposed folder name and a
    // composed file name, so no single normal form fits its whole path.
    base.writeText(QStringLiteral("Vault/Re\u0301sume\u0301.md"), QStringLiteral("- [ ] a\n"));
    base.writeText(QStringLiteral("Vault/Cafe\u0301 Dir/Caf\u00E9.md"), QStringLiteral("- [ ] b\n"));
    base.writeText(QStringLiteral("Vault/Na\u00EFve.md"), QStringLiteral("- [ ] c\n"));
    base.writeText(QStringLiteral("Vault/plain.md"), QStringLiteral("- [ ] d\n"));
    const VaultPath vault(base.filePath(QStringLiteral("Vault")));
    const auto under = [&](const QString& relative) { return base.filePath(QStringLiteral("Vault/") + relative); };

    struct Row {
        QString relative; // as the identity store keeps it
        QString expected; // below the vault folder
    };
    const Row rows[] = {
        // Decomposed on disk, asked for in NFC: the name on disk.
        { QStringLiteral("R\u00E9sum\u00E9.md"), QStringLiteral("Re\u0301sume\u0301.md") },
        { QStringLiteral("Caf\u00E9 Dir/Caf\u00E9.md"), QStringLiteral("Cafe\u0301 Dir/Caf\u00E9.md") },
        // Spelt as given on disk, plain ASCII, or not there at all: as given.
        { QStringLiteral("Na\u00EFve.md"), QStringLiteral("Na\u00EFve.md") },
        { QStringLiteral("plain.md"), QStringLiteral("plain.md") },
        { QStringLiteral("Caf\u00E9 Dir/gone \u00E9.md"), QStringLiteral("Cafe\u0301 Dir/gone \u00E9.md") },
        { QStringLiteral("N\u00E9ant/x.md"), QStringLiteral("N\u00E9ant/x.md") },
    };
    for (const Row& row : rows)
        EXPECT_EQ(vault.existingPath(row.relative), under(row.expected)) << qPrintable(row.relative);
}

TEST(VaultPath, IsBelowComparesWholeComponents)
{
    EXPECT_TRUE(VaultPath::isBelow(u"/v/a/b.md", u"/v/a"));
    EXPECT_TRUE(VaultPath::isBelow(u"/v/a/b.md", u"/"));
    // "/v/ab/b.md" begins with the characters of "/v/a", but the next one is "b" rather than a
    // slash.
    EXPECT_FALSE(VaultPath::isBelow(u"/v/ab/b.md", u"/v/a"));
    EXPECT_FALSE(VaultPath::isBelow(u"/v/a", u"/v/a"));
    // A trailing slash names nothing further, so this is still the folder itself.
    EXPECT_FALSE(VaultPath::isBelow(u"/v/a/", u"/v/a"));
}

// The form for a path that may not exist yet: links along it, dangling ones included, must not lead out.
TEST(VaultPath, ResolvedInsideFollowsEveryLinkAlsoBelowMissingParts)
{
    test::TempVault base;
    base.mkdir(QStringLiteral("Vault/Projects"));
    base.mkdir(QStringLiteral("Outside"));
    base.writeText(QStringLiteral("Outside/secret.md"), QStringLiteral("x"));
    base.writeText(QStringLiteral("Vault/Projects/Plan.md"), QStringLiteral("x"));
    const auto at = [&](const QString& relative) { return base.filePath(relative); };
    // ASSERT inside a lambda leaves only the lambda: a link that can't be made is reported, and
    // the test goes on.
    const auto link = [&](const QString& target, const QString& name) {
        ASSERT_TRUE(QFile::link(target, at(name))) << name.toStdString();
    };
    link(at(QStringLiteral("Outside")), QStringLiteral("Vault/Out"));
    link(at(QStringLiteral("Outside/new.md")), QStringLiteral("Vault/Dangling.md"));
    // A relative target is read from the folder that holds the link, here Vault, not from the
    // working directory.
    link(QStringLiteral("Projects/Plan.md"), QStringLiteral("Vault/Alias.md"));
    link(QStringLiteral("../Outside/other.md"), QStringLiteral("Vault/Relative.md"));
    link(QStringLiteral("Projects/later.md"), QStringLiteral("Vault/InsideDangling.md"));
    // Each of these two links points to the other, so following them never arrives and the
    // resolver has to give up.
    link(at(QStringLiteral("Vault/Loop1")), QStringLiteral("Vault/Loop2"));
    link(at(QStringLiteral("Vault/Loop2")), QStringLiteral("Vault/Loop1"));
    link(at(QStringLiteral("Vault")), QStringLiteral("VaultLink"));
    // The temporary folder may itself be reached through a link, so expected results are built on
    // its resolved path.
    const QString real = QFileInfo(at(QStringLiteral("Vault"))).canonicalFilePath();

    struct Row {
        QString path;
        std::optional<QString> expected; // relative to the vault's resolved folder
    };
    // The results name the target, not the link: "Alias.md" gives "Projects/Plan.md". "Missing/.."
    // cancels out although no such folder exists. An absolute path is refused even when it points
    // into the vault, as is one with a null character, and "." or an empty path is the vault
    // itself, which does not count as inside.
    const Row rows[] = {
        { QStringLiteral("Projects/Plan.md"), QStringLiteral("Projects/Plan.md") },
        { QStringLiteral("Projects/New/Deep.md"), QStringLiteral("Projects/New/Deep.md") },
        { QStringLiteral("Missing/../Projects/x.md"), QStringLiteral("Projects/x.md") },
        { QStringLiteral("Alias.md"), QStringLiteral("Projects/Plan.md") },
        { QStringLiteral("InsideDangling.md"), QStringLiteral("Projects/later.md") },
        { QStringLiteral("Out/secret.md"), std::nullopt },
        { QStringLiteral("Out/not-yet/new.md"), std::nullopt },
        { QStringLiteral("Dangling.md"), std::nullopt },
        { QStringLiteral("Relative.md"), std::nullopt },
        { QStringLiteral("../Outside/secret.md"), std::nullopt },
        { QStringLiteral("Projects/../../Outside/x.md"), std::nullopt },
        { QStringLiteral("Loop1/x.md"), std::nullopt },
        { QStringLiteral("."), std::nullopt },
        { QString(), std::nullopt },
        { at(QStringLiteral("Vault/Projects/Plan.md")), std::nullopt },
        { QStringLiteral("Pro") + QChar(0) + QStringLiteral("jects/x.md"), std::nullopt },
    };
    // Opened directly or through a link, the vault must give the same results, both below the
    // resolved folder.
    for (const QString& root : { at(QStringLiteral("Vault")), at(QStringLiteral("VaultLink")) }) {
        const VaultPath vault(root);
        for (const Row& row : rows) {
            const auto got = vault.resolvedInside(row.path);
            const std::optional<QString> want
                = row.expected ? std::optional<QString>(real + u'/' + *row.expected) : std::nullopt;
            EXPECT_EQ(got, want) << root.toStdString() << " " << row.path.toStdString();
        }
    }
}

} // namespace
