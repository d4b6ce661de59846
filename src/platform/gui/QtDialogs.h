#pragma once

#include "platform/Dialogs.h"

namespace zembra {

// Panels as QFileDialog (folders only), alerts as QMessageBox; both modal on the main thread.
class QtDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFolder(const FolderPanel& panel) override;
    void showAlert(const Alert& alert) override;
};

} // namespace zembra
