/*
 * Builds a form that asks for a folder name and a parent folder and turns them into a path plus a
 * checkbox state. Edits of the name and calls of setLocation() both end in update(), which asks
 * choice() whether there is a usable path and enables the create button to match. The accept
 * handler asks choice() again before it closes the dialog.
 */
#include "platform/gui/NewFolderDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zembra {

NewFolderDialog::NewFolderDialog(const NewFolderPanel& panel, QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(panel.proposedName, this))
    , m_location(new QLabel(this))
    , m_checkbox(new QCheckBox(panel.checkboxTitle, this))
{
    setObjectName(QStringLiteral("newFolderDialog"));
    setWindowTitle(panel.title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name->setObjectName(QStringLiteral("folderName"));
    m_name->selectAll();
    form->addRow(panel.nameLabel, m_name);

    auto* where = new QHBoxLayout;
    m_location->setTextFormat(Qt::PlainText);
    m_location->setObjectName(QStringLiteral("folderLocation"));
    m_location->setMinimumWidth(220);
    auto* change = new QPushButton(QStringLiteral("Change…"), this);
    // Push buttons in a dialog are auto-default. Turned off here, Return goes to the create button
    // even while this one has the focus.
    change->setAutoDefault(false);
    where->addWidget(m_location, 1);
    where->addWidget(change);
    form->addRow(QStringLiteral("Where:"), where);
    layout->addLayout(form);

    // The accessory: the checkbox over its caption, inset as one group.
    auto* accessory = new QVBoxLayout;
    accessory->setSpacing(2);
    accessory->setContentsMargins(20, 10, 20, 10);
    m_checkbox->setChecked(panel.checkboxOn);
    accessory->addWidget(m_checkbox);
    auto* caption = new QLabel(panel.checkboxCaption, this);
    caption->setTextFormat(Qt::PlainText);
    caption->setForegroundRole(QPalette::PlaceholderText);
    QFont small = caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    caption->setFont(small);
    accessory->addWidget(caption);
    layout->addLayout(accessory);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_create = buttons->addButton(panel.prompt, QDialogButtonBox::AcceptRole);
    m_create->setDefault(true);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (choice())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this, &NewFolderDialog::update);
    connect(change, &QPushButton::clicked, this, [this] {
        const QString picked = QFileDialog::getExistingDirectory(this, QStringLiteral("Where"), m_path);
        if (!picked.isEmpty())
            setLocation(picked);
    });
    // This comes last because setLocation() calls update(), which needs m_create to exist.
    setLocation(panel.startFolder);
}

void NewFolderDialog::setLocation(const QString& path)
{
    m_path = QDir::cleanPath(path);
    // The home folder is shortened for display, while m_path and the tooltip keep the full path.
    // With home /home/u, "/home/u/Docs" shows as "~/Docs", but "/home/user2" stays whole because
    // the slash is part of the prefix test.
    const QString home = QDir::homePath();
    QString shown = m_path;
    if (shown == home)
        shown = QStringLiteral("~");
    else if (shown.startsWith(home + u'/'))
        shown = QStringLiteral("~") + shown.mid(home.size());
    m_location->setText(shown);
    m_location->setToolTip(m_path);
    update();
}

std::optional<NewFolderChoice> NewFolderDialog::choice() const
{
    const std::optional<QString> path = newFolderPath(m_path, m_name->text());
    if (!path)
        return std::nullopt;
    return NewFolderChoice { *path, m_checkbox->isChecked() };
}

// Hides QWidget::update(): an unqualified update() in this class refreshes the button and
// schedules no repaint.
void NewFolderDialog::update()
{
    m_create->setEnabled(choice().has_value());
}

} // namespace zembra
