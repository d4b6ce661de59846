/*
 * Hands URLs and local files to the desktop once the inherited checks pass; a refused one returns
 * false without reaching it.
 */
#include "platform/gui/DesktopUrlOpener.h"

#include <QDesktopServices>

namespace zembra {

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    if (!mayOpenUrl(url))
        return false;
    return QDesktopServices::openUrl(url);
}

bool DesktopUrlOpener::openFile(const QString& path)
{
    if (refusalForFile(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace zembra
