#pragma once

#include "platform/Dialogs.h"

class QMessageBox;
class QWidget;

namespace zembra {

// Panels as QFileDialog (folders only), alerts as QMessageBox; both modal on the main thread.
class QtDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFolder(const FolderPanel& panel) override;
    void showAlert(const Alert& alert) override;
    std::optional<NewFolderChoice> chooseNewFolder(const NewFolderPanel& panel) override;
};

// The message box showAlert runs (also drawn by the render tool).
QMessageBox* makeAlertBox(const Alert& alert, QWidget* parent = nullptr);

} // namespace zembra
