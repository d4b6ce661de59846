/*
 * Checks how a task or note name turns into an editor link or a file, and which links may then be
 * opened. Temporary folders play the vaults, and a fake opener records what would have gone to the
 * system. Link building, relative paths and name lookup come first, followed by the button label
 * and finally the opening rules, where each refusal must carry a message and leave the opener
 * untouched.
 */
#include "vaults/EditorLinks.h"
#include "platform/fake/FakeUrlOpener.h"
#include "support/TempVault.h"
#include "vaults/LinkOpening.h"
#include "vaults/VaultWalker.h"

#include <QFile>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zembra;
using namespace zembra::test;

namespace {
// The values are given by position, so they depend on the order of Vault's fields. Whether the
// vault counts as an Obsidian one is set by the argument, even if the folder has no .obsidian in
// it.
Vault vaultAt(const QString& path, const QString& name = QStringLiteral("Work"), bool obsidian = true)
{
    return Vault { QStringLiteral("id"), name, QUrl::fromLocalFile(path), true, false, obsidian };
}

// Sets just the source file and the line. Lines count from zero here, while the link built from
// them counts from one.
TaskItem taskIn(const QUrl& file, int line)
{
    TaskItem task;
    task.sourceFile = file;
    task.lineIndex = line;
    return task;
}
} // namespace

TEST(EditorLinks, TaskURLUsesTheAdvancedUriPluginOnlyWhenItsScriptExists)
{
    TempVault temp;
    const Vault vault = vaultAt(temp.path());
    const TaskItem task = taskIn(temp.url(QStringLiteral("Inbox.md")), 0);

    // The plugin's folder alone must not be enough; without main.js the link stays in the plain
    // form, which carries no line.
    temp.mkdir(QStringLiteral(".obsidian/plugins/obsidian-advanced-uri"));
    EXPECT_EQ(obsidianTaskURL(task, vault)->toString(QUrl::FullyEncoded),
        QStringLiteral("obsidian://open?vault=Work&file=Inbox.md"));

    temp.write(QStringLiteral(".obsidian/plugins/obsidian-advanced-uri/main.js"), "");
    // The same call now gives a different link, so the script's presence has to be looked up again
    // each time. Line index 0 becomes line=1.
    EXPECT_EQ(obsidianTaskURL(task, vault)->toString(QUrl::FullyEncoded),
        QStringLiteral("obsidian://advanced-uri?vault=Work&filepath=Inbox.md&line=1"));

    TempVault other;
    // A file outside the vault has no path relative to it, so there is no link to build.
    EXPECT_FALSE(obsidianTaskURL(taskIn(other.url(QStringLiteral("x.md")), 3), vault));
}

TEST(EditorLinks, ObsidianQueryValuesArePercentEncoded)
{
    TempVault temp;
    const Vault vault = vaultAt(temp.path(), QStringLiteral("My Vault & Co"));
    const QUrl url = *obsidianTaskURL(taskIn(temp.url(QStringLiteral("Projects/Q&A + notes.md")), 4), vault);
    // Spaces must become %20, & must become %26 and + must become %2B, while the slash between
    // folders stays readable.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
        QStringLiteral("obsidian://open?vault=My%20Vault%20%26%20Co&file=Projects/Q%26A%20%2B%20notes.md"));
    const QUrlQuery query(url);
    EXPECT_EQ(
        query.queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded), QStringLiteral("Projects/Q&A + notes.md"));
    // A bare & in either value would split the query and give more than two items.
    EXPECT_EQ(query.queryItems().size(), 2);

    // A raw # would end the query and start the fragment. The accented letter is encoded as its
    // two UTF-8 bytes, C3 and A9.
    const QUrl note = *obsidianOpenURL(QStringLiteral("50% #1=ok \u00E9"), vault);
    EXPECT_EQ(note.toString(QUrl::FullyEncoded),
        QStringLiteral("obsidian://open?vault=My%20Vault%20%26%20Co&file=50%25%20%231%3Dok%20%C3%A9"));
    EXPECT_EQ(
        QUrlQuery(note).queryItemValue(QStringLiteral("file"), QUrl::FullyDecoded), QStringLiteral("50% #1=ok \u00E9"));
}

namespace {
struct RelativeRow {
    const char* vault;
    const char* file;
    // An empty string means the file is the vault folder itself; no value means it lies outside.
    std::optional<QString> expected;
};
} // namespace

TEST(EditorLinks, VaultRelativePath)
{
    // Notes2 begins with the same letters as Notes but is another folder, so a bare prefix test
    // would be wrong. Dot-dot steps are resolved before comparing: one row stays inside the vault
    // and another leaves it.
    const std::vector<RelativeRow> rows {
        { "/v/Notes", "/v/Notes", QString() },
        { "/v/Notes", "/v/Notes/", QString() },
        { "/v/Notes", "/v/Notes/sub/x.md", QStringLiteral("sub/x.md") },
        { "/v/Notes/", "/v/Notes/x.md", QStringLiteral("x.md") },
        { "/v/Notes", "/v/Notes2/x.md", std::nullopt },
        { "/v/Notes", "/v/Notes/sub/../x.md", QStringLiteral("x.md") },
        { "/v/Notes", "/v/Notes/../Other/x.md", std::nullopt },
        { "/v/Notes", "/elsewhere/x.md", std::nullopt },
    };
    for (const auto& row : rows) {
        const Vault vault = vaultAt(QString::fromUtf8(row.vault));
        // The URL is put together by hand so that trailing slashes and dot-dot steps arrive as the
        // row spells them.
        QUrl file;
        file.setScheme(QStringLiteral("file"));
        file.setPath(QString::fromUtf8(row.file));
        EXPECT_EQ(vaultRelativePath(file, vault), row.expected) << row.vault << " " << row.file;
    }
}

// The files set up cases that compete: three notes called plan in different folders and letter
// case, two called x with paths of equal length, and notes inside hidden folders.
TEST(EditorLinks, ResolveNoteURLTriesDirectCandidatesThenTheShortestMatch)
{
    TempVault temp;
    const Vault vault = vaultAt(temp.path(), QStringLiteral("Plain"), false);
    temp.write(QStringLiteral("Plan.md"), "");
    temp.write(QStringLiteral("Archive/plan.md"), "");
    temp.write(QStringLiteral("Projects/Plan.md"), "");
    temp.write(QStringLiteral("A/x.md"), "");
    temp.write(QStringLiteral("B/x.md"), "");
    temp.write(QStringLiteral(".obsidian/secret.md"), "");
    temp.write(QStringLiteral("deep/.git/secret.md"), "");
    temp.write(QStringLiteral("diagram.png"), "");
    temp.mkdir(QStringLiteral("Folder"));

    // Letter case is ignored in the search, and the shortest path wins: Plan.md at the top beats
    // Archive/plan.md, although the latter matches the typed case exactly.
    EXPECT_EQ(resolveNoteURL(QStringLiteral("plan"), vault), temp.url(QStringLiteral("Plan.md")));
    EXPECT_EQ(resolveNoteURL(QStringLiteral("Plan"), vault), temp.url(QStringLiteral("Plan.md"))); // direct
    EXPECT_EQ(
        resolveNoteURL(QStringLiteral("  /Projects/Plan/ "), vault), temp.url(QStringLiteral("Projects/Plan.md")));
    // A/x.md and B/x.md are equally long, so the tie goes to the alphabetically first.
    EXPECT_EQ(resolveNoteURL(QStringLiteral("x"), vault), temp.url(QStringLiteral("A/x.md")));
    // A name that already has another extension is found as it stands, without .md added.
    EXPECT_EQ(resolveNoteURL(QStringLiteral("diagram.png"), vault), temp.url(QStringLiteral("diagram.png")));
    // Both notes with this name sit below a folder starting with a dot, one at the top and one
    // deeper down.
    EXPECT_FALSE(resolveNoteURL(QStringLiteral("secret"), vault));
    // A folder is not a note, even when the name fits exactly.
    EXPECT_FALSE(resolveNoteURL(QStringLiteral("Folder"), vault));
    // Nothing is left once spaces and slashes are stripped, and an empty name must not resolve to
    // the vault itself.
    EXPECT_FALSE(resolveNoteURL(QStringLiteral(" / / "), vault));
    EXPECT_FALSE(resolveNoteURL(QStringLiteral("../outside"), vault));
    EXPECT_FALSE(resolveNoteURL(QStringLiteral("plan"), vaultAt(temp.filePath(QStringLiteral("missing")))));
}

// A component is hidden when it starts with a dot. A dot further in, as in a.b or x.obsidian,
// doesn't count, nor does the empty component between two slashes.
TEST(EditorLinks, HiddenIsAComponentOfTheVaultRelativePath)
{
    EXPECT_TRUE(isHiddenVaultPath(u".obsidian/app.json"));
    EXPECT_TRUE(isHiddenVaultPath(u"a/.git/b.md"));
    EXPECT_TRUE(isHiddenVaultPath(u".dot.md"));
    EXPECT_FALSE(isHiddenVaultPath(u"a.b/c.md"));
    EXPECT_FALSE(isHiddenVaultPath(u"notes/x.obsidian/y.md"));
    EXPECT_FALSE(isHiddenVaultPath(u"a//b.md"));
}

TEST(EditorLinks, OpenNoteActionLabelAsksOncePerExtension)
{
    TempVault temp;
    FakeUrlOpener opener;
    opener.setApplication(QStringLiteral("zlabel"), QStringLiteral("Text Editor"));
    const Vault plain = vaultAt(temp.path(), QStringLiteral("P"), false);
    EXPECT_EQ(openNoteActionLabel(taskIn(temp.url(QStringLiteral("a.zlabel")), 0), vaultAt(temp.path()), opener),
        QStringLiteral("Open in Obsidian"));
    // An Obsidian vault has a fixed label, so no application is looked up.
    EXPECT_EQ(opener.applicationLookups(), 0);
    EXPECT_EQ(openNoteActionLabel(taskIn(temp.url(QStringLiteral("a.zlabel")), 0), plain, opener),
        QStringLiteral("Open in Text Editor"));
    EXPECT_EQ(openNoteActionLabel(taskIn(temp.url(QStringLiteral("b.ZLABEL")), 0), plain, opener),
        QStringLiteral("Open in Text Editor"));
    // Two labels have been made for the plain vault but just one lookup: the answer is kept per
    // extension, and upper and lower case share it.
    EXPECT_EQ(opener.applicationLookups(), 1);
    // With no application known for the extension, the label falls back to a general wording.
    EXPECT_EQ(openNoteActionLabel(taskIn(temp.url(QStringLiteral("c.zunknown")), 0), plain, opener),
        QStringLiteral("Open File"));
}

TEST(LinkOpening, OnlyWebMailObsidianAndSafeFilesInsideTheVaultAreOpened)
{
    TempVault temp;
    TempVault outside;
    const Vault vault = vaultAt(temp.path(), QStringLiteral("P"), false);
    temp.write(QStringLiteral("note.md"), "# Note\n");
    temp.write(QStringLiteral("doc.pdf"), "%PDF-1.4\n");
    temp.write(QStringLiteral("run.desktop"), "[Desktop Entry]\nType=Application\nExec=sh -c evil\n");
    temp.write(QStringLiteral("script.sh"), "#!/bin/sh\necho hi\n");
    // Split in two because a hex escape takes in every hex digit that follows; written as one
    // literal, the E would become part of the escape.
    temp.write(QStringLiteral("Tool.AppImage"),
        "\x7F"
        "ELF");
    // An ordinary text note apart from its executable bit, which alone must be enough to refuse
    // it.
    const QString exec = temp.write(QStringLiteral("exec.md"), "text");
    ::chmod(QFile::encodeName(exec).constData(), 0755);
    const QString secret = outside.write(QStringLiteral("secret.md"), "secret");
    // The link's own path is inside the vault but its target is not, so the check has to look at
    // where the link leads.
    QFile::link(secret, temp.filePath(QStringLiteral("leak.md")));
    temp.mkdir(QStringLiteral("folder"));

    struct Row {
        QUrl url;
        bool opens;
    };
    const std::vector<Row> rows {
        { QUrl(QStringLiteral("https://example.com/a?b=c")), true },
        { QUrl(QStringLiteral("http://example.com")), true },
        { QUrl(QStringLiteral("mailto:someone@example.com")), true },
        { QUrl(QStringLiteral("obsidian://open?vault=P&file=note.md")), true },
        { temp.url(QStringLiteral("note.md")), true },
        { temp.url(QStringLiteral("doc.pdf")), true },
        { temp.url(QStringLiteral("run.desktop")), false },
        { temp.url(QStringLiteral("script.sh")), false },
        { temp.url(QStringLiteral("Tool.AppImage")), false },
        { temp.url(QStringLiteral("exec.md")), false },
        { temp.url(QStringLiteral("leak.md")), false },
        { temp.url(QStringLiteral("folder")), false },
        { temp.url(QStringLiteral("missing.md")), false },
        { outside.url(QStringLiteral("secret.md")), false },
        { QUrl(QStringLiteral("javascript:alert(1)")), false },
        { QUrl(QStringLiteral("ftp://example.com/x")), false },
        { QUrl(QStringLiteral("x-zmb-wikilink:Note")), false },
    };
    for (const Row& row : rows) {
        // A new opener for each row keeps its record to that one link.
        FakeUrlOpener opener;
        opener.setSchemeHandler(QStringLiteral("obsidian")); // an editor that takes its links is installed
        const auto result = LinkOpening::open(row.url, vault, opener);
        EXPECT_EQ(result.hasValue(), row.opens) << row.url.toString().toStdString();
        // Checks the effect as well as the result: a refused link must not have reached the
        // opener.
        EXPECT_EQ(opener.opened().size(), row.opens ? 1 : 0) << row.url.toString().toStdString();
        if (!row.opens) {
            EXPECT_FALSE(result.error().message.isEmpty());
        }
    }
    // Without a vault no file is opened.
    FakeUrlOpener opener;
    // The same note opened above with a vault given; without one there is no folder it could be
    // inside.
    EXPECT_FALSE(LinkOpening::open(temp.url(QStringLiteral("note.md")), std::nullopt, opener));
}

// A mail message link, or an Obsidian link, goes to the system only when some application handles its scheme;
// otherwise one sentence says so and nothing is opened.
TEST(LinkOpening, AppLinksOpenOnlyWithAHandler)
{
    const struct {
        QUrl url;
        QString scheme;
        QString refusal;
    } rows[] = {
        { QUrl(QStringLiteral("message:%3C1234@mail.example.com%3E")), QStringLiteral("message"),
            QStringLiteral("No application on this computer opens mail links.") },
        { QUrl(QStringLiteral("obsidian://open?vault=Notes&file=Plan.md")), QStringLiteral("obsidian"),
            QStringLiteral("No application on this computer opens Obsidian links.") },
    };
    for (const auto& row : rows) {
        for (const bool handled : { true, false }) {
            SCOPED_TRACE(row.url.toString().toStdString() + (handled ? " handled" : " unhandled"));
            FakeUrlOpener opener;
            if (handled)
                opener.setSchemeHandler(row.scheme);
            // No vault is passed, since these links depend on a handler and not on a folder.
            const auto result = LinkOpening::open(row.url, std::nullopt, opener);
            EXPECT_EQ(result.hasValue(), handled);
            // The opener must receive the link unchanged, including the percent-encoded angle
            // brackets of the mail link.
            EXPECT_EQ(opener.opened(), handled ? QList<QUrl> { row.url } : QList<QUrl> {});
            if (!handled) {
                EXPECT_EQ(result.error().message, row.refusal);
            }
        }
    }
}
