#include "platform/gui/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace zembra {

std::optional<QString> QtDialogs::chooseFolder(const FolderPanel& panel)
{
    QFileDialog dialog;
    dialog.setWindowTitle(panel.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true); // no folder creation
    if (panel.showHiddenFiles)
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!panel.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (!panel.message.isEmpty())
        dialog.setToolTip(panel.message);
    if (panel.startFolder)
        dialog.setDirectory(*panel.startFolder);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(chosen.first());
}

void QtDialogs::showAlert(const Alert& alert)
{
    QMessageBox box;
    switch (alert.style) {
    case Alert::Style::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Alert::Style::Informational:
        box.setIcon(QMessageBox::Information);
        break;
    case Alert::Style::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    box.exec();
}

} // namespace zembra
