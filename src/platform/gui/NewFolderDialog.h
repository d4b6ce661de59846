#pragma once

#include "platform/Dialogs.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zembra {

// The small save-style dialog behind Dialogs::chooseNewFolder: the name field, the location with a button that
// picks another one, the checkbox and its caption. "Create" is enabled only while the name is one folder name.
class NewFolderDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewFolderDialog(const NewFolderPanel& panel, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QLabel* locationLabel() const { return m_location; }
    QCheckBox* checkbox() const { return m_checkbox; }
    QPushButton* createButton() const { return m_create; }
    QString location() const { return m_path; }
    void setLocation(const QString& path);
    // The confirmed answer while the name is valid.
    std::optional<NewFolderChoice> choice() const;

private:
    void update();

    QLineEdit* m_name;
    QLabel* m_location;
    QCheckBox* m_checkbox;
    QPushButton* m_create;
    QString m_path;
};

} // namespace zembra
