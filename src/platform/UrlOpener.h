#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zembra {

// Hands URLs and files to the desktop's opener. Only web, mail and Obsidian URLs (http, https, mailto,
// obsidian) are passed on; a local file only when `refusalForFile` finds nothing against it. Callers that know
// the vault check first that the file lies inside it (vaults/LinkOpening.h).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Opens an http, https, mailto or obsidian URL; refuses (false) every other scheme.
    virtual bool openUrl(const QUrl& url) = 0;
    // Opens a local file with its default application; refuses (false) a file `refusalForFile` rejects.
    virtual bool openFile(const QString& path) = 0;
    // The name of the application that would open the file, when known.
    virtual std::optional<QString> defaultApplicationName(const QString& path) = 0;
    // Whether the desktop names an application for URLs of the scheme (none by default).
    virtual bool hasSchemeHandler(const QString& scheme)
    {
        Q_UNUSED(scheme);
        return false;
    }

    static bool isAllowedScheme(const QUrl& url);
    // A mail message link ("message:<id>"): opened only when some application handles the scheme.
    static bool isMailLink(const QUrl& url);
    // A link target as a URL. Mail links are written "message://%3C<id>%3E", whose encoded "<" and ">" make no
    // host, so that form becomes "message:%3C<id>%3E"; every other target is read as it stands.
    static QUrl urlFromLinkTarget(const QString& target);
    // isAllowedScheme, or a mail link with a handler.
    bool mayOpenUrl(const QUrl& url);
    // Why the file must not be opened, as a sentence; none when it may: a regular file without any execute
    // bit whose MIME type is text/*, image/*, audio/*, video/* or application/pdf and is not a script,
    // desktop entry or program.
    static std::optional<QString> refusalForFile(const QString& path);
};

// The Qt Core opener: runs `xdg-open` with the URL or path as its one argument, and asks `xdg-mime` for the
// default application. Used without a GUI; the window app uses the QDesktopServices opener.
class XdgUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
    bool openFile(const QString& path) override;
    std::optional<QString> defaultApplicationName(const QString& path) override;
    // Asks `xdg-mime query default x-scheme-handler/<scheme>`.
    bool hasSchemeHandler(const QString& scheme) override;
};

} // namespace zembra
