/*
 * Checks which URLs a vault counts as lying inside it, what marks a folder as an Obsidian vault,
 * which fields equality covers, and how the JSON form is written and read back. Tests that depend
 * on folders or links build them in a temporary directory, because the answer can change with what
 * is on disk. The equality, JSON and scheme tests use paths that need not exist. Most tests start
 * from the vault that vaultAt() makes and vary one part of it.
 */
#include "engine/Vault.h"

#include "support/TempVault.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

using namespace zembra;
using zembra::test::TempVault;

namespace {

// The flags keep their defaults here, and the id "abc123" appears again in the exact bytes the
// encoding test expects, so a change here must be made there too.
Vault vaultAt(const QString& path)
{
    Vault v;
    v.id = QStringLiteral("abc123");
    v.name = QStringLiteral("Notes");
    v.path = QUrl::fromLocalFile(path);
    return v;
}

// Builds a URL from raw text so ".." and "//" reach contains() unstandardized.
QUrl rawFileUrl(const QString& path)
{
    // setPath() takes the path as decoded text, so nothing in it is read as a host, query or
    // fragment.
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(path);
    return url;
}

} // namespace

// The label only reaches the failure message, because the generated test names are row numbers.
struct ContainsRow {
    const char* label;
    // An empty string leaves the parent folder's path with a slash at its end.
    const char* relative; // appended to the folder that holds the vault folder "Vault"
    bool inside;
};

class VaultContains : public ::testing::TestWithParam<ContainsRow> { };

TEST_P(VaultContains, comparesWholeComponentsAfterStandardizing)
{
    // Only folders are created. The notes in the rows do not exist, nor does "Vault/New", so the
    // answer must not depend on the file being there.
    TempVault root;
    root.mkdir(QStringLiteral("Vault/Projects/Deep"));
    root.mkdir(QStringLiteral("Vaultx"));
    const Vault vault = vaultAt(root.filePath(QStringLiteral("Vault")));
    const ContainsRow row = GetParam();
    // Dots are resolved before comparing: "Vault/Projects/../../Vaultx/Plan.md" becomes
    // "Vaultx/Plan.md" and is outside, while "Vaultx/../Vault/Plan.md" becomes "Vault/Plan.md" and
    // is inside. A bare prefix test would wrongly accept "Vaultx/Plan.md", since it starts with
    // "Vault".
    EXPECT_EQ(vault.contains(rawFileUrl(root.path() + QLatin1Char('/') + QString::fromUtf8(row.relative))), row.inside)
        << row.label;
}

// GoogleTest allows only letters, digits and underscores in parameter names, so the labels with
// spaces cannot serve and the index is used, as in "row0".
INSTANTIATE_TEST_SUITE_P(Rows, VaultContains,
    ::testing::Values(ContainsRow { "the vault folder itself", "Vault", false },
        ContainsRow { "the vault folder with a trailing slash", "Vault/", false },
        ContainsRow { "the folder above the vault", "", false },
        ContainsRow { "a note directly inside", "Vault/Plan.md", true },
        ContainsRow { "a note several folders deep", "Vault/Projects/Deep/Plan.md", true },
        ContainsRow { "a note that does not exist yet", "Vault/New/Later.md", true },
        ContainsRow { "redundant separators and dots", "Vault//Projects/./Plan.md", true },
        ContainsRow { "climbing out with ..", "Vault/Projects/../../Vaultx/Plan.md", false },
        ContainsRow { "climbing out then back in", "Vaultx/../Vault/Plan.md", true },
        ContainsRow { "dot-dot down to the vault itself", "Vault/Projects/..", false },
        ContainsRow { "a sibling whose name extends the vault's", "Vaultx/Plan.md", false },
        ContainsRow { "the sibling folder itself", "Vaultx", false }),
    [](const auto& rowInfo) { return "row" + std::to_string(rowInfo.index); });

TEST(Vault, containsFollowsSymbolicLinksOnlyWhenTheLexicalTestFails)
{
    TempVault root;
    root.mkdir(QStringLiteral("Real/Vault/Sub"));
    root.mkdir(QStringLiteral("Elsewhere"));
    // "Link" is a second name for the vault folder itself; the next link leads from an unrelated
    // folder to a subfolder of the vault.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("Real/Vault")), root.filePath(QStringLiteral("Link"))));
    ASSERT_TRUE(QFile::link(
        root.filePath(QStringLiteral("Real/Vault/Sub")), root.filePath(QStringLiteral("Elsewhere/IntoVault"))));

    // Recorded under the link, asked with the link-free path (and the other way round).
    const Vault viaLink = vaultAt(root.filePath(QStringLiteral("Link")));
    // Plan.md is not created, so the match has to come from resolving the folders above it.
    EXPECT_TRUE(viaLink.contains(root.url(QStringLiteral("Real/Vault/Sub/Plan.md"))));
    EXPECT_TRUE(viaLink.contains(root.url(QStringLiteral("Link/Plan.md"))));
    // The vault folder reached by its other name is still the vault itself, which does not count
    // as inside.
    EXPECT_FALSE(viaLink.contains(root.url(QStringLiteral("Real/Vault"))));
    EXPECT_FALSE(viaLink.contains(root.url(QStringLiteral("Real/Other.md"))));

    const Vault real = vaultAt(root.filePath(QStringLiteral("Real/Vault")));
    EXPECT_TRUE(real.contains(root.url(QStringLiteral("Link/Sub/Plan.md"))));
    // The path lies outside the vault by its text, but its folder resolves to "Real/Vault/Sub".
    EXPECT_TRUE(real.contains(root.url(QStringLiteral("Elsewhere/IntoVault/Plan.md"))));
    EXPECT_FALSE(real.contains(root.url(QStringLiteral("Link"))));
    EXPECT_FALSE(real.contains(root.url(QStringLiteral("Elsewhere/Plan.md"))));
}

TEST(Vault, containsRejectsUrlsThatAreNotFiles)
{
    const Vault vault = vaultAt(QStringLiteral("/home/me/Vault"));
    // The path matches the vault's exactly, so only the scheme can cause the refusal.
    EXPECT_FALSE(vault.contains(QUrl(QStringLiteral("https://example.com/home/me/Vault/Plan.md"))));
    EXPECT_FALSE(vault.contains(QUrl()));
    // The escape %20 stands for a space in the file name. This accepted case shows that the
    // refusals above do not come from the made-up vault path.
    EXPECT_TRUE(vault.contains(QUrl(QStringLiteral("file:///home/me/Vault/My%20Plan.md"))));
}

TEST(Vault, isObsidianFolderNeedsADirectory)
{
    TempVault root;
    root.mkdir(QStringLiteral("WithDir/.obsidian"));
    // A plain file of that name must not count, so checking that the path exists would not be
    // enough.
    root.write(QStringLiteral("WithFile/.obsidian"), "not a folder");
    root.mkdir(QStringLiteral("Plain"));
    root.mkdir(QStringLiteral("Shared/config"));
    root.mkdir(QStringLiteral("Linked"));
    ASSERT_TRUE(
        QFile::link(root.filePath(QStringLiteral("Shared/config")), root.filePath(QStringLiteral("Linked/.obsidian"))));

    EXPECT_TRUE(Vault::isObsidianFolder(root.url(QStringLiteral("WithDir"))));
    EXPECT_TRUE(Vault::isObsidianFolder(root.url(QStringLiteral("WithDir/"))));
    // The link named .obsidian leads to a directory, which counts like a real one.
    EXPECT_TRUE(Vault::isObsidianFolder(root.url(QStringLiteral("Linked"))));
    EXPECT_FALSE(Vault::isObsidianFolder(root.url(QStringLiteral("WithFile"))));
    EXPECT_FALSE(Vault::isObsidianFolder(root.url(QStringLiteral("Plain"))));
    EXPECT_FALSE(Vault::isObsidianFolder(root.url(QStringLiteral("Missing"))));
}

TEST(Vault, equalityAndHashCoverIdNameAndPathOnly)
{
    Vault a = vaultAt(QStringLiteral("/home/me/Vault"));
    // The two spellings of each text differ in their code units: é is one unit here and two in b.
    // Equality therefore has to treat canonically equivalent text as the same.
    a.name = QStringLiteral("Caf\u00e9"); // precomposed
    a.id = QStringLiteral("\u00c5ngstr\u00f6m");
    Vault b = a;
    b.name = QStringLiteral("Cafe\u0301"); // decomposed
    b.id = QStringLiteral("A\u030angstro\u0308m");
    b.isDefault = true;
    b.isManual = true;
    b.isObsidian = true;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The set keeps one element only if both the hashes and the comparison agree; equal vaults
    // with different hashes could end up stored twice.
    EXPECT_EQ(QSet<Vault>({ a, b }).size(), 1);

    Vault otherPath = a;
    otherPath.path = QUrl::fromLocalFile(QStringLiteral("/home/me/Vault2"));
    Vault otherName = a;
    // Differs from the original in both case and accent, so the comparison must not be so loose
    // that it ignores these.
    otherName.name = QStringLiteral("cafe");
    Vault otherId = a;
    otherId.id = QStringLiteral("other");
    EXPECT_NE(a, otherPath);
    EXPECT_NE(a, otherName);
    EXPECT_NE(a, otherId);
}

TEST(Vault, encodesItsSixKeysInOrderAndDecodesBack)
{
    Vault v = vaultAt(QStringLiteral("/home/me/My Notes"));
    v.name = QStringLiteral("My \"Notes\" \u00e9");
    v.isDefault = true;
    v.isObsidian = true;

    const QByteArray bytes = v.toJsonBytes();
    // QJsonObject keeps its keys sorted, which would put "isDefault" before "name", so this order
    // cannot come from dumping toJson(). The é is written as its two UTF-8 bytes, not as an
    // escape, and the space in the path as %20.
    EXPECT_EQ(bytes,
        QByteArray("{\"id\":\"abc123\",\"name\":\"My \\\"Notes\\\" \xc3\xa9\",\"path\":\"file:///home/me/My%20Notes\","
                   "\"isDefault\":true,\"isManual\":false,\"isObsidian\":true}"));

    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc.object(), v.toJson());
    const std::optional<Vault> back = Vault::fromJson(doc.object());
    ASSERT_TRUE(back);
    // Equality ignores the flags, so they are checked one by one below.
    EXPECT_EQ(*back, v);
    EXPECT_EQ(back->path.toLocalFile(), QStringLiteral("/home/me/My Notes"));
    EXPECT_TRUE(back->isDefault);
    EXPECT_FALSE(back->isManual);
    EXPECT_TRUE(back->isObsidian);
}

TEST(Vault, decodingIsStrict)
{
    const QJsonObject good = vaultAt(QStringLiteral("/home/me/Vault")).toJson();
    ASSERT_TRUE(Vault::fromJson(good));

    QJsonObject extra = good;
    extra.insert(QStringLiteral("colour"), QStringLiteral("blue"));
    EXPECT_TRUE(Vault::fromJson(extra)) << "unknown keys are ignored";

    for (const QString& key : good.keys()) {
        QJsonObject missing = good;
        missing.remove(key);
        EXPECT_FALSE(Vault::fromJson(missing)) << "without " << key.toStdString();

        QJsonObject wrongType = good;
        // Strings become a number and booleans become the text "true", so a value that merely
        // reads like a boolean is refused too.
        wrongType.insert(key, good.value(key).isString() ? QJsonValue(1) : QJsonValue(QStringLiteral("true")));
        EXPECT_FALSE(Vault::fromJson(wrongType)) << "wrong type for " << key.toStdString();
    }

    // The path must be a file URL: empty text, plain words, another scheme and an address with an
    // unclosed bracket are all refused.
    for (const char* path : { "", "not a url at all ::", "https://example.com/Vault", "http://[::1" }) {
        QJsonObject badPath = good;
        badPath.insert(QStringLiteral("path"), QString::fromUtf8(path));
        EXPECT_FALSE(Vault::fromJson(badPath)) << path;
    }
}
