/*
 * Stands in for the panels where no user can answer: each returns none, as a cancel would, and
 * alerts become log warnings. Also checks new folder names and builds their paths.
 */
#include "platform/Dialogs.h"

#include <QDebug>
#include <QDir>

namespace zembra {

std::optional<QString> HeadlessDialogs::chooseFolder(const FolderPanel&)
{
    return std::nullopt;
}

std::optional<NewFolderChoice> HeadlessDialogs::chooseNewFolder(const NewFolderPanel&)
{
    return std::nullopt;
}

bool isValidFolderName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return !trimmed.isEmpty() && !trimmed.contains(u'/') && !trimmed.contains(QChar(u'\0'))
        && trimmed != QLatin1String(".") && trimmed != QLatin1String("..");
}

std::optional<QString> newFolderPath(const QString& location, const QString& name)
{
    if (!isValidFolderName(name) || location.isEmpty())
        return std::nullopt;
    // cleanPath removes a doubled slash: location "/" and name " Work " give "/Work".
    return QDir::cleanPath(location + u'/' + name.trimmed());
}

void HeadlessDialogs::showAlert(const Alert& alert)
{
    qWarning().noquote() << alert.messageText << "-" << alert.informativeText;
}

} // namespace zembra
