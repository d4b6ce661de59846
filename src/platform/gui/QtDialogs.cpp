/*
 * Runs each panel or alert as a blocking Qt dialog and turns its outcome into a plain value. A
 * cancelled panel comes back as an empty optional, so callers test for a value and not for a
 * dialog code. The alert box is built by a function of its own, so it can also exist without being
 * run.
 */
#include "platform/gui/QtDialogs.h"

#include "platform/gui/NewFolderDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <memory>

namespace zembra {

std::optional<QString> QtDialogs::chooseFolder(const FolderPanel& panel)
{
    QFileDialog dialog;
    dialog.setWindowTitle(panel.title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true); // no folder creation
    // Added to the dialog's current filter, so the entries it lists by default stay listed.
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
    // cleanPath() drops a trailing or doubled slash, so "/data//in/" is returned as "/data/in".
    return QDir::cleanPath(chosen.first());
}

QMessageBox* makeAlertBox(const Alert& alert, QWidget* parent)
{
    // A parent, if given, owns the box; otherwise the caller must delete it, as showAlert() does
    // through its unique_ptr.
    auto* box = new QMessageBox(parent);
    switch (alert.style) {
    case Alert::Style::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case Alert::Style::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case Alert::Style::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    // The texts carry file names and system sentences: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    // Room for a sentence that names a path, rather than a narrow column of broken words.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(420, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
            grid->columnCount());
    return box;
}

void QtDialogs::showAlert(const Alert& alert)
{
    std::unique_ptr<QMessageBox> box(makeAlertBox(alert));
    box->exec();
}

std::optional<NewFolderChoice> QtDialogs::chooseNewFolder(const NewFolderPanel& panel)
{
    NewFolderDialog dialog(panel);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Accepting hides the dialog but does not destroy it, so its fields can still be read here.
    return dialog.choice();
}

} // namespace zembra
