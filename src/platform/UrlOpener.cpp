/*
 * Decides which links and files may be handed to the desktop, and hands them over by starting
 * xdg-open. Both open functions ask the matching check first, mayOpenUrl() or refusalForFile(),
 * and start nothing when it refuses. Links are judged by scheme, files by what is on disk and by
 * MIME type. Questions about default applications go to xdg-mime, which blocks the caller while it
 * runs.
 */
#include "platform/UrlOpener.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>

namespace zembra {

bool UrlOpener::isAllowedScheme(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"obsidian";
}

bool UrlOpener::isMailLink(const QUrl& url)
{
    // A bare "message:" has an empty path and names no mail, so it does not count.
    return url.isValid() && url.scheme().compare(u"message", Qt::CaseInsensitive) == 0 && !url.path().isEmpty();
}

QUrl UrlOpener::urlFromLinkTarget(const QString& target)
{
    static const QLatin1String kMailPrefix("message://");
    if (target.startsWith(kMailPrefix, Qt::CaseInsensitive))
        return QUrl(QStringLiteral("message:") + target.mid(kMailPrefix.size()));
    return QUrl(target);
}

bool UrlOpener::mayOpenUrl(const QUrl& url)
{
    // The handler query comes last because it starts a process; links of other schemes never pay
    // for it.
    return isAllowedScheme(url) || (isMailLink(url) && hasSchemeHandler(QStringLiteral("message")));
}

namespace {
// The trimmed output of `xdg-mime ARGS`, none when it fails or takes over two seconds.
std::optional<QString> xdgMime(const QStringList& arguments)
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), arguments);
    if (!query.waitForFinished(2000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        // Ends a query that ran out of time and waits briefly for it to go, so that no running
        // process is left when the QProcess is destroyed. After a failed or finished run this does
        // nothing.
        query.kill();
        query.waitForFinished(500);
        return std::nullopt;
    }
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
}

bool isProgramOrScript(const QMimeType& type)
{
    static const QStringList kRefused {
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("text/x-perl"),
        QStringLiteral("text/x-ruby"),
        QStringLiteral("text/x-tcl"),
    };
    // Ancestors are included so that a type derived from a refused one is refused too, and aliases
    // so that another name for the same type does not slip past the list.
    QStringList names = type.allAncestors();
    names.prepend(type.name());
    names += type.aliases();
    for (const QString& name : std::as_const(names)) {
        // The substring tests cover types the list does not name, such as "text/javascript".
        if (kRefused.contains(name) || name.contains(u"script") || name.contains(u"executable"))
            return true;
    }
    return false;
}
} // namespace

std::optional<QString> UrlOpener::refusalForFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    struct stat st { };
    // stat() follows symbolic links, so the checks below judge the target and a dangling link
    // counts as missing.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("“%1” does not exist.").arg(name);
    // Tested before the execute bits, which directories usually carry too, so that a directory
    // gets the fitting sentence.
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("“%1” is not a regular file.").arg(name);
    // One execute bit for anyone is enough: mode 0744 is refused, 0644 goes on to the type check.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return QStringLiteral("“%1” is an executable file and is not opened.").arg(name);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QString mime = type.name();
    const bool media = mime.startsWith(u"text/") || mime.startsWith(u"image/") || mime.startsWith(u"audio/")
        || mime.startsWith(u"video/") || mime == u"application/pdf";
    // Both tests are needed: "text/x-python" passes as text and is refused only by the second.
    if (!media || isProgramOrScript(type))
        return QStringLiteral("“%1” is not a document, image or media file (%2) and is not opened.").arg(name, mime);
    return std::nullopt;
}

bool XdgUrlOpener::openUrl(const QUrl& url)
{
    if (!mayOpenUrl(url))
        return false;
    // True means that xdg-open was started, not that an application showed the link. The URL
    // travels as one argument, with no shell to interpret it.
    return QProcess::startDetached(QStringLiteral("xdg-open"), { url.toString(QUrl::FullyEncoded) });
}

bool XdgUrlOpener::openFile(const QString& path)
{
    if (refusalForFile(path))
        return false;
    // Encoding keeps special characters part of the path: "a b#1.txt" ends in "a%20b%231.txt",
    // where a plain "#" would begin a fragment.
    return QProcess::startDetached(
        QStringLiteral("xdg-open"), { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) });
}

std::optional<QString> XdgUrlOpener::defaultApplicationName(const QString& path)
{
    // Goes by the file name alone, so the content is not read and the file need not exist.
    const QString mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    const std::optional<QString> answer = xdgMime({ QStringLiteral("query"), QStringLiteral("default"), mime });
    if (!answer)
        return std::nullopt;
    const QString desktopId = *answer;
    // The answer is empty when no default is set. A slash is refused because the lookup below
    // expects a plain file name, not a path.
    if (desktopId.isEmpty() || desktopId.contains(u'/'))
        return std::nullopt;
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (!file.isEmpty()) {
        QSettings entry(file, QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        const QString name = entry.value(QStringLiteral("Name")).toString();
        if (!name.isEmpty())
            return name;
    }
    // Without a desktop file or a Name in it, the id itself serves as the name: "viewer.desktop"
    // gives "viewer".
    QString id = desktopId;
    if (id.endsWith(u".desktop"))
        id.chop(8);
    return id;
}

bool XdgUrlOpener::hasSchemeHandler(const QString& scheme)
{
    // A scheme is letters, digits, "+", "-" and "."; anything else names no handler.
    static const QRegularExpression kScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    if (!kScheme.match(scheme).hasMatch())
        return false;
    const std::optional<QString> answer = xdgMime(
        { QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme.toLower() });
    // A failed query and an empty answer both count as no handler, so mayOpenUrl() then refuses
    // the mail link.
    return answer && !answer->isEmpty();
}

} // namespace zembra
