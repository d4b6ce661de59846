#pragma once

#include <QString>
#include <optional>

namespace zembra {

// An open panel that picks one folder.
struct FolderPanel {
    QString title;
    QString prompt; // the confirm button
    QString message;
    std::optional<QString> startFolder;
    bool showHiddenFiles = false;
};

struct Alert {
    enum class Style { Warning, Informational, Critical };
    QString messageText;
    QString informativeText;
    Style style = Style::Warning;
};

// Modal panels and alerts. Called on the main thread; each call blocks until the user answers.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen folder's absolute path; none when the user cancels.
    virtual std::optional<QString> chooseFolder(const FolderPanel& panel) = 0;
    virtual void showAlert(const Alert& alert) = 0;
};

// Dialogs without a screen (command-line use): every panel is cancelled, alerts go to the log.
class HeadlessDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFolder(const FolderPanel& panel) override;
    void showAlert(const Alert& alert) override;
};

} // namespace zembra
