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

// A save-style panel that names a new folder: a name field, where it goes, and one checkbox with a caption.
struct NewFolderPanel {
    QString title;
    QString prompt; // the confirm button
    QString nameLabel;
    QString proposedName;
    QString startFolder; // where the folder goes unless the user picks another place
    QString checkboxTitle;
    QString checkboxCaption;
    bool checkboxOn = true;
};

// What the user confirmed in a NewFolderPanel.
struct NewFolderChoice {
    QString path; // the new folder's absolute path (location + "/" + the trimmed name)
    bool checkboxOn = true;
    friend bool operator==(const NewFolderChoice&, const NewFolderChoice&) = default;
};

// A name that stands for exactly one folder inside the location: not blank, no "/", no NUL, not "." or "..".
// Surrounding blanks are ignored.
bool isValidFolderName(const QString& name);
// The path the panel confirms: the location and the trimmed name; none while the name is not valid.
std::optional<QString> newFolderPath(const QString& location, const QString& name);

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
    // The new folder's path and the checkbox; none when the user cancels. The folder is not created.
    virtual std::optional<NewFolderChoice> chooseNewFolder(const NewFolderPanel& panel) = 0;
};

// Dialogs without a screen (command-line use): every panel is cancelled, alerts go to the log.
class HeadlessDialogs final : public Dialogs {
public:
    std::optional<QString> chooseFolder(const FolderPanel& panel) override;
    void showAlert(const Alert& alert) override;
    std::optional<NewFolderChoice> chooseNewFolder(const NewFolderPanel& panel) override;
};

} // namespace zembra
