/*
 * Checks which links and files may be handed to the desktop for opening. URLs are judged by
 * scheme, files by type and permission bits, and schemes outside the fixed list by whether the
 * desktop names a handler for them. The file cases create real files in a temporary folder, and
 * the handler case puts a script in place of the desktop's query tool. Mail links are rewritten
 * before they are parsed as URLs, since parsing them first would lose their text.
 */
#include "platform/UrlOpener.h"
#include "support/TempVault.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zembra;

TEST(UrlOpener, OnlyWebMailAndObsidianSchemesAreAllowed)
{
    // The upper-case entry passes because QUrl lowers the scheme as it parses.
    for (const char* allowed : { "http://a.example", "https://a.example/x?y", "mailto:a@b.example",
             "obsidian://open?vault=V", "HTTPS://a.example" })
        EXPECT_TRUE(UrlOpener::isAllowedScheme(QUrl(QString::fromUtf8(allowed)))) << allowed;
    for (const char* refused : { "file:///etc/passwd", "javascript:alert(1)", "ftp://a.example", "smb://host/share",
             "x-zmb-wikilink:Note", "", "data:text/html,hi" })
        EXPECT_FALSE(UrlOpener::isAllowedScheme(QUrl(QString::fromUtf8(refused)))) << refused;
}

TEST(UrlOpener, FilesMustBeRegularNonExecutableDocumentsOrMedia)
{
    test::TempVault temp;
    struct Row {
        const char* name;
        QByteArray bytes;
        mode_t mode;
        bool allowed;
    };
    // Two separate rules are covered. Mode 0654 gives the owner no execute bit but the group one,
    // and that alone refuses a plain text file. Scripts, launchers, binaries and archives are
    // refused at 0644, so a missing execute bit does not make a file acceptable.
    const std::vector<Row> rows {
        { "note.md", "# Note\n", 0644, true },
        { "plain.txt", "text", 0644, true },
        { "pic.png", QByteArray("\x89PNG\r\n\x1a\n", 8), 0644, true },
        { "song.mp3", "ID3", 0644, true },
        { "doc.pdf", "%PDF-1.4\n", 0644, true },
        { "exec.md", "# Note\n", 0755, false },
        { "group-exec.txt", "text", 0654, false },
        { "run.desktop", "[Desktop Entry]\nType=Application\nExec=x\n", 0644, false },
        { "script.sh", "#!/bin/sh\n", 0644, false },
        { "tool.py", "print(1)\n", 0644, false },
        { "App.AppImage",
            QByteArray("\x7F"
                       "ELF",
                4),
            0644, false },
        { "prog",
            QByteArray("\x7F"
                       "ELF\x02\x01\x01",
                7),
            0644, false },
        { "archive.zip", "PK\x03\x04", 0644, false },
    };
    for (const Row& row : rows) {
        const QString path = temp.write(QString::fromUtf8(row.name), row.bytes);
        ::chmod(QFile::encodeName(path).constData(), row.mode);
        // No value means the file may be opened; otherwise the value is the reason for refusing
        // it.
        const auto refusal = UrlOpener::refusalForFile(path);
        EXPECT_EQ(!refusal.has_value(), row.allowed) << row.name << " " << (refusal ? refusal->toStdString() : "");
    }
    temp.mkdir(QStringLiteral("folder"));
    EXPECT_TRUE(UrlOpener::refusalForFile(temp.filePath(QStringLiteral("folder"))));
    EXPECT_TRUE(UrlOpener::refusalForFile(temp.filePath(QStringLiteral("missing.md"))));
    // The name looks like a note but leads to a character device, so the check has to look at what
    // the link points to.
    QFile::link(QStringLiteral("/dev/zero"), temp.filePath(QStringLiteral("zero.md")));
    EXPECT_TRUE(UrlOpener::refusalForFile(temp.filePath(QStringLiteral("zero.md"))));
}

// The desktop's answer for a scheme comes from `xdg-mime query default x-scheme-handler/<scheme>`: a fake
// xdg-mime first on PATH names a mail client for "message" only.
TEST(XdgUrlOpener, SchemeHandlerComesFromXdgMime)
{
    test::TempVault bin;
    // The script exits with 0 for every query, so only its output tells a known scheme from an
    // unknown one.
    const QString script = bin.write(QStringLiteral("xdg-mime"),
        "#!/bin/sh\n"
        "[ \"$1 $2 $3\" = \"query default x-scheme-handler/message\" ] && echo mail-client.desktop\n"
        "exit 0\n");
    ::chmod(QFile::encodeName(script).constData(), 0755);
    // The environment belongs to the whole process, so PATH is put back at the end. The checks in
    // between are EXPECT, which lets the test reach that line even when one fails.
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);
    XdgUrlOpener opener;
    EXPECT_TRUE(opener.hasSchemeHandler(QStringLiteral("message")));
    // The script compares in lower case only, so the scheme has to be lowered before it is asked
    // about.
    EXPECT_TRUE(opener.hasSchemeHandler(QStringLiteral("MESSAGE")));
    EXPECT_FALSE(opener.hasSchemeHandler(QStringLiteral("news")));
    // Not a scheme: never reaches the query.
    EXPECT_FALSE(opener.hasSchemeHandler(QStringLiteral("message message")));
    EXPECT_FALSE(opener.hasSchemeHandler(QString()));
    EXPECT_TRUE(opener.mayOpenUrl(QUrl(QStringLiteral("message:%3Cid@example.com%3E"))));
    qputenv("PATH", oldPath);
}

// Mail links are written with "//" before an encoded "<id>" that is no host: read as it stands, such a URL is
// invalid and its text lost, so the link target becomes "message:<id>".
TEST(UrlOpener, MailLinkTargetsBecomeValidMessageUrls)
{
    struct Row {
        const char* target;
        const char* url;
        bool mail;
    };
    const std::vector<Row> rows {
        { "message://%3C1234@mail.example.com%3E", "message:%3C1234@mail.example.com%3E", true },
        { "MESSAGE://%3Ca.b@x%3E", "message:%3Ca.b@x%3E", true },
        { "message:%3Cid@x%3E", "message:%3Cid@x%3E", true },
        { "message://", "message:", false },
        { "https://example.com/a", "https://example.com/a", false },
    };
    for (const Row& row : rows) {
        const QUrl url = UrlOpener::urlFromLinkTarget(QString::fromUtf8(row.target));
        EXPECT_EQ(url.toString(), QString::fromUtf8(row.url)) << row.target;
        EXPECT_EQ(UrlOpener::isMailLink(url), row.mail) << row.target;
    }
}
