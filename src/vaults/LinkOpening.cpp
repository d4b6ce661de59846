/*
 * Decides whether a clicked link may be opened, then opens it. Checking returns either the URL to
 * use or a refusal with a message, and opening works only with that returned URL. A refusal by the
 * check is logged; later ones are only returned.
 */
#include "vaults/LinkOpening.h"

#include "platform/FileUrl.h"
#include "platform/Log.h"
#include "platform/UrlOpener.h"

#include <QFileInfo>

namespace zembra {

Expected<QUrl, LinkRefusal> LinkOpening::check(const QUrl& url, const std::optional<Vault>& vault)
{
    // These go through unchanged, and no vault is needed for them.
    if (UrlOpener::isAllowedScheme(url) || UrlOpener::isMailLink(url))
        return url;
    if (!url.isLocalFile())
        return unexpected(LinkRefusal {
            QStringLiteral("Links of the kind “%1:” are not opened.").arg(url.scheme().toHtmlEscaped()) });
    const QString path = url.toLocalFile();
    const QString name = QFileInfo(path).fileName();
    // Tested before existence, so the message for an outside path does not tell whether the file
    // is there.
    if (!vault || !vault->contains(url))
        return unexpected(LinkRefusal { QStringLiteral("“%1” lies outside the vault and is not opened.").arg(name) });
    // Resolves links and ".."; Qt returns an empty string when the file does not exist.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return unexpected(LinkRefusal { QStringLiteral("“%1” does not exist.").arg(name) });
    // Catches a link that sits in the vault but points out of it, which the first test cannot see.
    if (!vault->contains(fileUrl(canonical)))
        return unexpected(LinkRefusal { QStringLiteral("“%1” leads outside the vault and is not opened.").arg(name) });
    if (const auto refusal = UrlOpener::refusalForFile(canonical))
        return unexpected(LinkRefusal { *refusal });
    // Returns the resolved path, so what is opened is the file that was checked and not the link.
    return fileUrl(canonical);
}

Expected<void, LinkRefusal> LinkOpening::open(const QUrl& url, const std::optional<Vault>& vault, UrlOpener& opener)
{
    const auto checked = check(url, vault);
    if (!checked) {
        qCWarning(lcVaultManager).noquote() << "Refused to open a link:" << log::priv(checked.error().message);
        return unexpected(checked.error());
    }
    // Links only an application of their own opens: without one, the system would take them and do nothing.
    if (UrlOpener::isMailLink(*checked) && !opener.hasSchemeHandler(QStringLiteral("message")))
        return unexpected(LinkRefusal { QStringLiteral("No application on this computer opens mail links.") });
    if (checked->scheme().compare(QLatin1String("obsidian"), Qt::CaseInsensitive) == 0
        && !opener.hasSchemeHandler(QStringLiteral("obsidian")))
        return unexpected(LinkRefusal { QStringLiteral("No application on this computer opens Obsidian links.") });
    // Local files and other URLs take separate opener calls; false from either becomes a refusal.
    const bool opened = checked->isLocalFile() ? opener.openFile(checked->toLocalFile()) : opener.openUrl(*checked);
    if (!opened)
        return unexpected(LinkRefusal { QStringLiteral("The system could not open the link.") });
    return {};
}

} // namespace zembra
