// The new-folder dialog behind "Create a Tasks Folder": its defaults, the name rule and the answer it gives.
#include "platform/gui/NewFolderDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Printers.h"

using namespace zembra;

// One dialog serves the whole test, so the steps build on each other: the last row leaves " Work "
// in the field, and the location check further down uses it.
TEST(NewFolderDialogTest, CreateIsOfferedOnlyForOneFolderName)
{
    NewFolderPanel panel;
    panel.title = QStringLiteral("Create a Tasks Folder");
    panel.prompt = QStringLiteral("Create");
    panel.nameLabel = QStringLiteral("Save As:");
    panel.proposedName = QStringLiteral("Tasks");
    panel.startFolder = QStringLiteral("/home/ada/Documents");
    panel.checkboxTitle = QStringLiteral("Add an Inbox with a few example tasks");
    panel.checkboxCaption = QStringLiteral("One file, Inbox.md. Delete it whenever you like.");
    NewFolderDialog dialog(panel);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create a Tasks Folder"));
    EXPECT_EQ(dialog.nameField()->text(), QStringLiteral("Tasks"));
    EXPECT_EQ(dialog.createButton()->text(), QStringLiteral("Create"));
    EXPECT_TRUE(dialog.checkbox()->isChecked());
    EXPECT_TRUE(dialog.createButton()->isEnabled());
    // The choice joins the start folder and the name and carries the state of the box, which
    // starts checked.
    EXPECT_EQ(dialog.choice(), (NewFolderChoice { QStringLiteral("/home/ada/Documents/Tasks"), true }));

    // The button and the choice must agree in each row. Blanks around a name are trimmed before it
    // is judged, so " Work " is allowed and "  " is not.
    const struct {
        QString name;
        bool enabled;
    } rows[] = {
        { QString(), false },
        { QStringLiteral("  "), false },
        { QStringLiteral(".."), false },
        { QStringLiteral("a/b"), false },
        { QStringLiteral(" Work "), true },
    };
    for (const auto& row : rows) {
        dialog.nameField()->setText(row.name);
        EXPECT_EQ(dialog.createButton()->isEnabled(), row.enabled) << row.name.toStdString();
        EXPECT_EQ(dialog.choice().has_value(), row.enabled);
    }
    dialog.checkbox()->setChecked(false);
    // The slash at the end must not be doubled when the name is appended.
    dialog.setLocation(QStringLiteral("/srv/notes/"));
    EXPECT_EQ(dialog.choice(), (NewFolderChoice { QStringLiteral("/srv/notes/Work"), false }));

    // A name that is not valid cannot be confirmed, whatever button is pressed.
    dialog.nameField()->setText(QStringLiteral("/"));
    // A dialog that was never shown is not visible anyway, so without this the check after the
    // first Return would prove nothing about the dialog staying open.
    dialog.show();
    QTest::keyClick(dialog.nameField(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    dialog.nameField()->setText(QStringLiteral("Tasks"));
    QTest::keyClick(dialog.nameField(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}
