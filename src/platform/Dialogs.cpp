#include "platform/Dialogs.h"

#include <QDebug>

namespace zembra {

std::optional<QString> HeadlessDialogs::chooseFolder(const FolderPanel&)
{
    return std::nullopt;
}

void HeadlessDialogs::showAlert(const Alert& alert)
{
    qWarning().noquote() << alert.messageText << "-" << alert.informativeText;
}

} // namespace zembra
