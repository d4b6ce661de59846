/*
 * Shows the vault settings tab over a real app state and checks that its fields, the stored
 * preferences and the line with today's note path agree. Vaults and stored values are set up
 * first, then the state is made and scanned, and then the tab is shown; showing a new tab stands
 * for leaving the page and coming back. The daily-note override is stored by a button, the
 * insertion settings at each change, so the two are checked differently. The last test breaks
 * writing and expects the tab to return to the stored values.
 */
#include "VaultSettingsFixture.h"

#include "engine/TaskInsertion.h"
#include "index/DailyNoteResolver.h"
#include "app/style/Components.h"
#include "setup/FormParts.h"
#include "setup/VaultSettingsTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace zembra::test {
namespace {

class VaultSettingsTabTest : public VaultSettingsFixture {
protected:
    // The size and the processed events give the tab a finished layout, which the position check
    // needs. When the result is assigned to an existing tab, the new one is built first and the
    // old one is then destroyed with its widgets, so child pointers must be fetched again.
    std::unique_ptr<VaultSettingsTab> showTab()
    {
        auto tab = std::make_unique<VaultSettingsTab>(*state);
        tab->resize(500, 400);
        tab->show();
        QCoreApplication::processEvents();
        return tab;
    }
    // The label may draw a long path shortened in the middle, but the tests compare the full path,
    // so they rely on text() giving the whole string.
    static QString todayText(QWidget* tab)
    {
        return child<form::MiddleElidedLabel>(tab, QStringLiteral("todayPath"))->text();
    }
    // Builds the full text of the path line from the vault's local folder and a path inside it.
    // The expected paths contain 2024-05-03, so they hold as long as the fixture's clock stands on
    // that day.
    static QString today(const Vault& vault, const QString& relative)
    {
        return QStringLiteral("Today: ") + vault.path.toLocalFile() + QLatin1Char('/') + relative;
    }
    // The Backspace is needed for an empty text: keyClicks then sends no key, and a selection
    // alone would leave the old text in the field.
    static void retype(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Asks whether the widget would show if the tab did, so a hidden parent between the two also
    // counts as hidden.
    static bool shown(QWidget* tab, const QString& name) { return child(tab, name)->isVisibleTo(tab); }
};

// The configuration file makes the vault an Obsidian one. Its folder and format turn 2024-05-03
// into Journal/2024-05-03.md, the path expected whenever no override is in force.
const QList<std::pair<QString, QString>> kObsidianNotes {
    { QStringLiteral(".obsidian/daily-notes.json"), QStringLiteral(R"({"folder":"Journal","format":"YYYY-MM-DD"})") },
    { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] one\n") },
};

// Follows the override through its states: following Obsidian, fields opened but not saved, saved,
// loaded by a new tab, and removed again. The path line must change with what is stored, not with
// what is typed.
TEST_F(VaultSettingsTabTest, OverrideSavedClearedAndLoaded)
{
    const Vault vault = addVault(QStringLiteral("Notes"), kObsidianNotes);
    ASSERT_TRUE(vault.isObsidian);
    makeState();
    ASSERT_TRUE(waitForScan());
    // The names of the keys are enough here, since the store is asked whether an entry exists and
    // for its raw text.
    const QString folderKey = DailyNoteResolver::folderOverrideKey(vault).name();
    const QString formatKey = DailyNoteResolver::formatOverrideKey(vault).name();

    auto tab = showTab();
    auto* follow = child<QCheckBox>(tab.get(), QStringLiteral("useObsidianConfig"));
    auto* folder = child<QLineEdit>(tab.get(), QStringLiteral("folderOverride"));
    auto* format = child<QLineEdit>(tab.get(), QStringLiteral("formatOverride"));
    auto* save = child<QAbstractButton>(tab.get(), QStringLiteral("saveOverride"));
    EXPECT_TRUE(follow->isVisibleTo(tab.get()));
    EXPECT_TRUE(follow->isChecked());
    EXPECT_FALSE(folder->isVisibleTo(tab.get()));
    EXPECT_FALSE(save->isVisibleTo(tab.get()));
    EXPECT_EQ(save->text(), QStringLiteral("Save override"));
    EXPECT_EQ(todayText(tab.get()), today(vault, QStringLiteral("Journal/2024-05-03.md")));

    // Turning the switch off shows the fields and stores nothing; leaving then finds it on again.
    follow->click();
    EXPECT_TRUE(folder->isVisibleTo(tab.get()));
    EXPECT_FALSE(prefs.contains(folderKey));
    // The switch's words are set like the field labels under it.
    const auto* folderLabel = folder->parentWidget()->findChild<QLabel*>();
    // Must stop the test when no label is found, because the pointer is used in the next checks.
    ASSERT_NE(folderLabel, nullptr);
    EXPECT_EQ(follow->font().pointSizeF(), folderLabel->font().pointSizeF());
    // The button shows with the fields, its drawn edge (inside its focus-ring room) under the labels' edge.
    QCoreApplication::processEvents();
    EXPECT_TRUE(save->isVisibleTo(tab.get()));
    // Both points are mapped into the tab, since x values are comparable just within one
    // coordinate system. The button's drawn edge lies kRingRoom to the right of the widget's own
    // edge.
    EXPECT_EQ(save->mapTo(tab.get(), QPoint(AuroraButton::kRingRoom, 0)).x(), folderLabel->mapTo(tab.get(), QPoint()).x());
    tab = showTab();
    EXPECT_TRUE(child<QCheckBox>(tab.get(), QStringLiteral("useObsidianConfig"))->isChecked());

    // Typed text is stored by the button only; an empty format stores the default and the field stays empty.
    follow = child<QCheckBox>(tab.get(), QStringLiteral("useObsidianConfig"));
    folder = child<QLineEdit>(tab.get(), QStringLiteral("folderOverride"));
    format = child<QLineEdit>(tab.get(), QStringLiteral("formatOverride"));
    follow->click();
    QTest::keyClicks(folder, QStringLiteral("Daily "));
    EXPECT_FALSE(prefs.contains(folderKey));
    // Typing has not moved the path: it still follows the Obsidian configuration until the button
    // is clicked.
    EXPECT_EQ(todayText(tab.get()), today(vault, QStringLiteral("Journal/2024-05-03.md")));
    child<QAbstractButton>(tab.get(), QStringLiteral("saveOverride"))->click();
    // The folder is stored with the trailing blank as typed, while the path checked below uses
    // "Daily" without it.
    EXPECT_EQ(prefs.string(folderKey), QStringLiteral("Daily "));
    EXPECT_EQ(prefs.string(formatKey), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(format->text(), QString());
    EXPECT_EQ(todayText(tab.get()), today(vault, QStringLiteral("Daily/2024-05-03.md")));
    EXPECT_FALSE(shown(tab.get(), QStringLiteral("refusedOverrideNote")));

    // Loaded again: the switch off and the stored values in the fields.
    tab = showTab();
    follow = child<QCheckBox>(tab.get(), QStringLiteral("useObsidianConfig"));
    // The switch has no stored value of its own in this test; the override found in the
    // preferences is what turns it off in a new tab.
    EXPECT_FALSE(follow->isChecked());
    EXPECT_EQ(child<QLineEdit>(tab.get(), QStringLiteral("folderOverride"))->text(), QStringLiteral("Daily "));
    // The default format was stored for the empty field, so a new tab shows it as text, unlike the
    // tab that saved it.
    EXPECT_EQ(child<QLineEdit>(tab.get(), QStringLiteral("formatOverride"))->text(), QStringLiteral("yyyy-MM-dd"));

    // Turning it on removes the override and empties the fields.
    follow->click();
    // Both entries must go. With neither stored, the path falls back to the folder and format of
    // the Obsidian configuration.
    EXPECT_FALSE(prefs.contains(folderKey));
    EXPECT_FALSE(prefs.contains(formatKey));
    EXPECT_EQ(child<QLineEdit>(tab.get(), QStringLiteral("folderOverride"))->text(), QString());
    EXPECT_EQ(todayText(tab.get()), today(vault, QStringLiteral("Journal/2024-05-03.md")));
}

// A folder without an Obsidian configuration has nothing to follow, so the switch is hidden, the
// override fields show at once and the button reads just "Save". A second vault is then added
// while the tab is open.
TEST_F(VaultSettingsTabTest, VaultRowsAndAPlainFolder)
{
    const Vault first = addVault(QStringLiteral("Plain"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    ASSERT_FALSE(first.isObsidian);
    makeState();
    ASSERT_TRUE(waitForScan());
    ASSERT_EQ(state->selectedVault()->id, first.id);

    auto tab = showTab();
    EXPECT_EQ(tab->model().vaultGroupHeader(), QStringLiteral("Active folder"));
    EXPECT_FALSE(shown(tab.get(), QStringLiteral("useObsidianConfig")));
    EXPECT_TRUE(shown(tab.get(), QStringLiteral("folderOverride")));
    EXPECT_EQ(child<QAbstractButton>(tab.get(), QStringLiteral("saveOverride"))->text(), QStringLiteral("Save"));
    // The only vault, selected: neither "Current" nor "Switch".
    const QList<VaultSettingsModel::VaultRow> alone { { first, VaultSettingsModel::VaultRow::Trailing::Nothing } };
    EXPECT_EQ(tab->model().vaultRows(), alone);

    const Vault second = addVault(QStringLiteral("Other"), kObsidianNotes);
    // The new vault reaches the open tab through the state: its rows are read again below without
    // showing a new tab.
    state->loadVaults();
    QCoreApplication::processEvents();
    QList<VaultSettingsModel::VaultRow> rows = tab->model().vaultRows();
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_EQ(rows.size(), 2);
    for (const auto& row : rows) {
        // The expectation goes by vault id and not by position, so the order of the rows does not
        // matter here.
        EXPECT_EQ(row.trailing,
            row.vault.id == first.id ? VaultSettingsModel::VaultRow::Trailing::Current
                                     : VaultSettingsModel::VaultRow::Trailing::Switch);
    }
    // The switch buttons carry the vault's id in their object name, which keeps them apart even if
    // two vaults had the same display name.
    auto* switchButton = child<QAbstractButton>(tab.get(), QStringLiteral("switch:") + second.id);
    EXPECT_EQ(switchButton->accessibleName(), QStringLiteral("Switch to Other"));
    switchButton->click();
    EXPECT_EQ(state->selectedVault()->id, second.id);
    EXPECT_EQ(tab->model().vaultGroupHeader(), QStringLiteral("Active vault"));
    EXPECT_TRUE(shown(tab.get(), QStringLiteral("useObsidianConfig")));
    // Now that the other vault is selected, the first one's row has the switch button. The helper
    // reports a failure itself if it is missing.
    EXPECT_TRUE(child(tab.get(), QStringLiteral("switch:") + first.id));
}

// Vault A starts with stored settings and B with none. Both are edited through the same widgets,
// so a value loaded for one vault must not be written under the other's keys during the switch.
TEST_F(VaultSettingsTabTest, InsertionSettingsSavedAtEveryChangeAndBackOnAVaultSwitch)
{
    const Vault a = addVault(QStringLiteral("A"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    const Vault b = addVault(QStringLiteral("B"), { { QStringLiteral("b.md"), QStringLiteral("- [ ] b\n") } });
    prefs.set(TaskInsertionSettings::headingKey(a.id), QStringLiteral("  Tasks "));
    prefs.set(TaskInsertionSettings::positionKey(a.id), QStringLiteral("top"));
    makeState();
    // With two vaults present the test chooses A itself instead of depending on which one the
    // state would pick.
    selectAndScan(a);

    auto tab = showTab();
    auto* heading = child<QLineEdit>(tab.get(), QStringLiteral("insertHeading"));
    auto* position = child<QComboBox>(tab.get(), QStringLiteral("insertPosition"));
    // The stored "  Tasks " appears without its blanks.
    EXPECT_EQ(heading->text(), QStringLiteral("Tasks"));
    EXPECT_EQ(position->currentText(), QStringLiteral("Top of section"));
    EXPECT_TRUE(position->isEnabled());
    // Loading changed the field, so the heading as loaded is stored back.
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::headingKey(a.id)), QStringLiteral("Tasks"));

    // Switching to a vault without settings stores an empty heading and "bottom" for it; A keeps its own.
    child<QAbstractButton>(tab.get(), QStringLiteral("switch:") + b.id)->click();
    ASSERT_EQ(state->selectedVault()->id, b.id);
    EXPECT_EQ(heading->text(), QString());
    // The position has a meaning just together with a heading, so the picker is off while the
    // heading is empty.
    EXPECT_FALSE(position->isEnabled());
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::headingKey(b.id)), QString());
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::positionKey(b.id)), QStringLiteral("bottom"));
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::headingKey(a.id)), QStringLiteral("Tasks"));
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::positionKey(a.id)), QStringLiteral("top"));

    // Every keystroke is stored as typed; blanks only keep the picker off and give no settings.
    QTest::keyClicks(heading, QStringLiteral("  "));
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::headingKey(b.id)), QStringLiteral("  "));
    EXPECT_FALSE(position->isEnabled());
    // The raw text is stored, but loading drops the blanks, finds no heading and gives no settings
    // at all.
    EXPECT_EQ(TaskInsertionSettings::load(b.id, prefs), std::nullopt);
    QTest::keyClicks(heading, QStringLiteral("Next"));
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::headingKey(b.id)), QStringLiteral("  Next"));
    EXPECT_TRUE(position->isEnabled());
    // The picker stands on "bottom" for this vault, and one step down selects "top".
    QTest::keyClick(position, Qt::Key_Down);
    EXPECT_EQ(prefs.stored(TaskInsertionSettings::positionKey(b.id)), QStringLiteral("top"));
    // The preferences keep "  Next" as typed, while the loaded settings have the heading "Next".
    EXPECT_EQ(TaskInsertionSettings::load(b.id, prefs),
        (TaskInsertionSettings { QStringLiteral("Next"), TaskWriter::InsertPosition::Top }));
}

// Saving a refused override still succeeds; it is the resolver's path that ignores it. The field
// values, the note and the path line are checked separately for that reason.
TEST_F(VaultSettingsTabTest, AnOverrideLeadingOutsideTheVaultIsStoredAsTypedAndMarkedUnused)
{
    const Vault vault = addVault(QStringLiteral("Plain"), { { QStringLiteral("a.md"), QStringLiteral("- [ ] a\n") } });
    makeState();
    ASSERT_TRUE(waitForScan());
    struct Row {
        QString folder;
        QString format;
        bool refused;
        QString todayNote; // what the stored settings give
    };
    // A folder or a format that climbs out with ".." is refused as a whole, and the path becomes
    // 2024-05-03.md in the vault's root, not the path of the row before. Slashes in a format are
    // allowed and make subfolders: Logs with YYYY/MM/DD gives Logs/2024/05/03.md.
    const QList<Row> rows {
        { QStringLiteral("Daily"), QStringLiteral("YYYY-MM-DD"), false, QStringLiteral("Daily/2024-05-03.md") },
        { QStringLiteral("../Elsewhere"), QStringLiteral("YYYY-MM-DD"), true, QStringLiteral("2024-05-03.md") },
        { QString(), QStringLiteral("../YYYY-MM-DD"), true, QStringLiteral("2024-05-03.md") },
        { QStringLiteral("Logs"), QStringLiteral("YYYY/MM/DD"), false, QStringLiteral("Logs/2024/05/03.md") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder.toStdString() + " " + row.format.toStdString());
        // Each row opens a new tab, which loads the override the previous row stored. The fields
        // are therefore filled when the row starts and have to be cleared first, above all for the
        // row with an empty folder.
        auto tab = showTab();
        retype(child<QLineEdit>(tab.get(), QStringLiteral("folderOverride")), row.folder);
        retype(child<QLineEdit>(tab.get(), QStringLiteral("formatOverride")), row.format);
        child<QAbstractButton>(tab.get(), QStringLiteral("saveOverride"))->click();
        EXPECT_EQ(prefs.stored(DailyNoteResolver::folderOverrideKey(vault)), row.folder);
        EXPECT_EQ(prefs.stored(DailyNoteResolver::formatOverrideKey(vault)), row.format);
        EXPECT_EQ(shown(tab.get(), QStringLiteral("refusedOverrideNote")), row.refused);
        if (row.refused) {
            EXPECT_EQ(child<QLabel>(tab.get(), QStringLiteral("refusedOverrideNote"))->text(),
                QStringLiteral("This override is not used, because its folder or format leads outside the vault."));
        }
        EXPECT_EQ(todayText(tab.get()), today(vault, row.todayNote));
    }
}

// The stored values differ from the defaults, so the checks can tell a return to the stored
// setting from a plain reset.
TEST_F(VaultSettingsTabTest, AWriteThatFailsIsReportedAndTheStoredValueShowsAgain)
{
    const Vault vault = addVault(QStringLiteral("Notes"), kObsidianNotes);
    makeStateOverFile();
    ASSERT_TRUE(waitForScan());
    // These writes have to happen before the tab loads and before the folder is replaced;
    // afterwards nothing can be stored.
    ASSERT_TRUE(filePrefs->set(TaskInsertionSettings::headingKey(vault.id), QStringLiteral("Tasks")));
    ASSERT_TRUE(DailyNoteResolver::setOverride(vault, *filePrefs, QStringLiteral("Daily"), QStringLiteral("YYYY")));
    auto tab = showTab();
    auto* heading = child<QLineEdit>(tab.get(), QStringLiteral("insertHeading"));
    auto* position = child<QComboBox>(tab.get(), QStringLiteral("insertPosition"));
    ASSERT_EQ(heading->text(), QStringLiteral("Tasks"));
    breakPreferenceWrites();

    // The keystroke makes the heading "TasksX" or similar for a moment; the failed write then puts
    // "Tasks" back in the field.
    QTest::keyClicks(heading, QStringLiteral("X"));
    EXPECT_EQ(heading->text(), QStringLiteral("Tasks"));
    EXPECT_TRUE(shown(tab.get(), QStringLiteral("newTasksProblem")));
    EXPECT_EQ(child<QLabel>(tab.get(), QStringLiteral("newTasksProblem"))->text(),
        QStringLiteral("The new-tasks setting could not be saved, so the stored one is shown again."));
    QTest::keyClick(position, Qt::Key_Down);
    // No position was stored, so the picker goes back to the bottom entry it had before the key
    // press.
    EXPECT_EQ(position->currentText(), QStringLiteral("Bottom of section"));
    // Asks the preferences object itself: a refused write must not leave the new value in its
    // memory either.
    EXPECT_EQ(filePrefs->stored(TaskInsertionSettings::headingKey(vault.id)), QStringLiteral("Tasks"));

    // The override's button and its switch: both go back to what is stored.
    auto* folder = child<QLineEdit>(tab.get(), QStringLiteral("folderOverride"));
    retype(folder, QStringLiteral("Elsewhere"));
    child<QAbstractButton>(tab.get(), QStringLiteral("saveOverride"))->click();
    // Typing stored nothing yet. It is the click that tries to write, fails and reloads the field.
    EXPECT_EQ(folder->text(), QStringLiteral("Daily"));
    EXPECT_TRUE(shown(tab.get(), QStringLiteral("dailyNoteProblem")));
    auto* follow = child<QCheckBox>(tab.get(), QStringLiteral("useObsidianConfig"));
    follow->click();
    // Turning the switch on would remove the override, and removing is a write as well. As it
    // fails, the switch returns to off and the fields keep their values.
    EXPECT_FALSE(follow->isChecked());
    EXPECT_EQ(folder->text(), QStringLiteral("Daily"));
    // Folder and format are checked as a pair, so a removal that took just one of them would be
    // noticed.
    EXPECT_EQ(filePrefs->stored(DailyNoteResolver::folderOverrideKey(vault)), QStringLiteral("Daily"));
    EXPECT_EQ(filePrefs->stored(DailyNoteResolver::formatOverrideKey(vault)), QStringLiteral("YYYY"));
}

} // namespace
} // namespace zembra::test
