/*
 * Drives the smart list editor dialog through its named child widgets, as a user would, and then
 * compares what reached the preferences and the state's list reader. A dialog test sets up a
 * vault, and any stored value it needs beforehand, then builds the state and waits for the scan,
 * since the folder choices come from the notes found. Definitions are stored per vault id, so
 * reading them back needs both the vault and the right preferences object. The table at the end
 * exercises the tag parser without a dialog.
 */
#include "VaultSettingsFixture.h"

#include "index/SmartLists.h"
#include "setup/SmartListEditor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace zembra::test {
namespace {

class SmartListEditorTest : public VaultSettingsFixture {
protected:
    // Inbox.md lies at the root and adds no folder, while Projects holds no note of its own, just
    // a subfolder. The folder menu is therefore expected to offer Areas, Projects and
    // Projects/Website.
    Vault makeVault()
    {
        const Vault vault = addVault(QStringLiteral("Notes"),
            { { QStringLiteral("Inbox.md"), QStringLiteral("- [ ] a\n") },
                { QStringLiteral("Projects/Website/Plan.md"), QStringLiteral("- [ ] b\n") },
                { QStringLiteral("Areas/Home.md"), QStringLiteral("- [ ] c\n") } });
        return vault;
    }
    // Without a definition the dialog starts a new list, with one it loads that list. Assigning
    // the result over an earlier editor destroys the old dialog, so widget pointers taken from it
    // must be looked up again.
    std::unique_ptr<SmartListEditor> open(std::optional<SmartListDefinition> definition = std::nullopt)
    {
        auto editor = std::make_unique<SmartListEditor>(*state, std::move(definition));
        editor->show();
        QCoreApplication::processEvents();
        return editor;
    }
    // Loads from the given preferences instead of asking the state, so a list held just in memory
    // would be noticed. The store is a parameter because a state made over a file uses filePrefs
    // and not prefs. An ASSERT cannot stand here, as it returns nothing from a function that has a
    // value to return.
    QList<SmartListDefinition> stored(const Vault& vault, const Preferences& store) const
    {
        const SmartListLoad load = SmartLists::loadAll(vault.id, store);
        EXPECT_EQ(load.outcome, SmartListLoad::Outcome::Loaded);
        return load.definitions;
    }
    // Finds the entry by the folder path in the action's data and triggers it without opening the
    // menu. The loop ends right after the trigger, because a pick changes the menu's entries while
    // this list was taken before it.
    static void addFolder(SmartListEditor& editor, const QString& folder)
    {
        for (QAction* action : editor.folderMenu()->actions()) {
            if (action->data().toString() == folder) {
                action->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << folder.toStdString();
    }
    static QStringList menuFolders(SmartListEditor& editor)
    {
        QStringList out;
        for (QAction* action : editor.folderMenu()->actions())
            out.append(action->data().toString());
        return out;
    }
};

// Takes one list through its whole life in one vault. The parts build on each other: the edit
// opens what the creation stored, and the deletion removes what the edit left.
TEST_F(SmartListEditorTest, CreateEditCancelAndDeleteReachTheStoredLists)
{
    const Vault vault = makeVault();
    makeState();
    ASSERT_TRUE(waitForScan());
    settle();

    // Create: blank draft, "Create" disabled until the name has more than blanks.
    auto editor = open();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Smart List"));
    auto* confirm = child<QAbstractButton>(editor.get(), QStringLiteral("confirm"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Create"));
    // Searched with findChild directly, because the child() helper reports a failure when nothing
    // is found, and here nothing is expected.
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("deleteList")), nullptr);
    auto* name = child<QLineEdit>(editor.get(), QStringLiteral("name"));
    QTest::keyClicks(name, QStringLiteral("  \t"));
    EXPECT_FALSE(confirm->isEnabled());
    // The trailing blank is typed on purpose: the name read back below is "Client work", without
    // blanks at either end.
    QTest::keyClicks(name, QStringLiteral("Client work "));
    EXPECT_TRUE(confirm->isEnabled());
    QTest::keyClicks(child<QLineEdit>(editor.get(), QStringLiteral("tags")), QStringLiteral("#work/acme, client"));
    QTest::keyClicks(child<QLineEdit>(editor.get(), QStringLiteral("excludedTags")), QStringLiteral("someday"));
    EXPECT_EQ(menuFolders(*editor),
        (QStringList { QStringLiteral("Areas"), QStringLiteral("Projects"), QStringLiteral("Projects/Website") }));
    EXPECT_EQ(child<QLabel>(editor.get(), QStringLiteral("foldersFooter"))->text(),
        QStringLiteral("Looks in the whole vault."));
    // Taking a folder removes just its own entry. Projects/Website stays on offer although its
    // parent is already chosen. The stored order is the order of picking, Projects before Areas,
    // not the order of the menu.
    addFolder(*editor, QStringLiteral("Projects"));
    addFolder(*editor, QStringLiteral("Areas"));
    EXPECT_EQ(menuFolders(*editor), QStringList { QStringLiteral("Projects/Website") });
    // Every folder taken: the menu is off until one is removed again.
    auto* addButton = child<QWidget>(editor.get(), QStringLiteral("addFolder"));
    addFolder(*editor, QStringLiteral("Projects/Website"));
    EXPECT_FALSE(addButton->isEnabled());
    // The remove buttons are named after the folder's path. Removing this one also leaves Projects
    // and Areas as the folders expected in the stored list.
    child<QAbstractButton>(editor.get(), QStringLiteral("remove:Projects/Website"))->click();
    EXPECT_TRUE(addButton->isEnabled());
    EXPECT_EQ(child<QLabel>(editor.get(), QStringLiteral("foldersFooter"))->text(),
        QStringLiteral("Looks in these folders and their subfolders."));
    // One step down from the picker's starting entry selects the entry that is stored as Done.
    QTest::keyClick(child<QComboBox>(editor.get(), QStringLiteral("status")), Qt::Key_Down);
    confirm->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);

    QList<SmartListDefinition> lists = stored(vault, prefs);
    ASSERT_EQ(lists.size(), 1);
    // A copy, because lists is assigned again below while the created definition is still needed
    // for the edit and for comparing ids.
    const SmartListDefinition created = lists[0];
    EXPECT_EQ(created.name, QStringLiteral("Client work"));
    EXPECT_EQ(created.folders, (QStringList { QStringLiteral("Projects"), QStringLiteral("Areas") }));
    EXPECT_EQ(created.tags, (QStringList { QStringLiteral("work/acme"), QStringLiteral("client") }));
    EXPECT_EQ(created.excludedTags, QStringList { QStringLiteral("someday") });
    EXPECT_EQ(created.status, SmartListDefinition::StatusFilter::Done);
    // Saving a new list also makes it the active one in the navigation.
    EXPECT_EQ(state->navigation().activeListId(), TaskList::custom(created).id());

    // Stored past the editor, as a neighbour that the edit and the deletion below must leave in
    // place.
    SmartListDefinition second;
    second.name = QStringLiteral("Second");
    state->listReader().saveSmartList(second);

    // Edit: the stored values in the fields; saving replaces the list in place under its id.
    editor = open(created);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit Smart List"));
    EXPECT_EQ(child<QAbstractButton>(editor.get(), QStringLiteral("confirm"))->text(), QStringLiteral("Save"));
    // The tags come back joined with a comma and a blank, without the "#" that was typed for the
    // first one.
    EXPECT_EQ(child<QLineEdit>(editor.get(), QStringLiteral("tags"))->text(), QStringLiteral("work/acme, client"));
    child<QAbstractButton>(editor.get(), QStringLiteral("remove:Projects"))->click();
    auto* editName = child<QLineEdit>(editor.get(), QStringLiteral("name"));
    // Selecting the text first makes the typed name replace "Client work" instead of adding to it.
    editName->selectAll();
    QTest::keyClicks(editName, QStringLiteral("Home"));
    child<QAbstractButton>(editor.get(), QStringLiteral("confirm"))->click();
    lists = stored(vault, prefs);
    ASSERT_EQ(lists.size(), 2);
    EXPECT_EQ(lists[0].id, created.id);
    EXPECT_EQ(lists[0].name, QStringLiteral("Home"));
    EXPECT_EQ(lists[0].folders, QStringList { QStringLiteral("Areas") });
    EXPECT_EQ(lists[1].id, second.id);

    // Cancel: nothing stored.
    const QList<SmartListDefinition> before = lists;
    editor = open(lists[0]);
    QTest::keyClicks(child<QLineEdit>(editor.get(), QStringLiteral("name")), QStringLiteral(" changed"));
    child<QAbstractButton>(editor.get(), QStringLiteral("cancel"))->click();
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    // Compares whole definitions, so a change to any compared field of either list would show, not
    // just the typed name.
    EXPECT_EQ(stored(vault, prefs), before);

    // Delete: no confirmation step.
    editor = open(lists[0]);
    child<QAbstractButton>(editor.get(), QStringLiteral("deleteList"))->click();
    // Deleting closes the dialog with Accepted, as saving does, so the result alone does not tell
    // the two apart.
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    lists = stored(vault, prefs);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].id, second.id);
}

// A stored definition with an empty name is treated as new in the title and has no delete button,
// yet it keeps its identity: saving fills the existing entry instead of adding a second one.
TEST_F(SmartListEditorTest, AStoredListWithoutANameOpensAsNewAndReplacesItsId)
{
    makeVault();
    makeState();
    ASSERT_TRUE(waitForScan());
    SmartListDefinition unnamed;
    unnamed.waiting = SmartListDefinition::WaitingFilter::Waiting;
    state->listReader().saveSmartList(unnamed);

    auto editor = open(unnamed);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("New Smart List"));
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("deleteList")), nullptr);
    // Waiting markers are all off, but the list filters on waiting: the picker shows.
    EXPECT_TRUE(child(editor.get(), QStringLiteral("waiting"))->isVisibleTo(editor.get()));
    // Return in the name field confirms.
    auto* name = child<QLineEdit>(editor.get(), QStringLiteral("name"));
    QTest::keyClicks(name, QStringLiteral("Named"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    ASSERT_EQ(state->listReader().smartLists().size(), 1);
    EXPECT_EQ(state->listReader().smartLists()[0].id, unnamed.id);
    EXPECT_EQ(state->listReader().smartLists()[0].name, QStringLiteral("Named"));

    // The counterpart to the check above: without a definition that filters on waiting, the same
    // picker stays hidden in the same vault.
    auto fresh = open();
    EXPECT_FALSE(child(fresh.get(), QStringLiteral("waiting"))->isVisibleTo(fresh.get()));
}

TEST_F(SmartListEditorTest, UnreadableStoredListsAreKeptAsideByteForByteAndSaidOnce)
{
    const Vault vault = makeVault();
    // The length is given so that exactly these 18 bytes are stored. 0xff and 0xfe never occur in
    // valid UTF-8, so a copy that went through text would not compare equal.
    const QByteArray original("\xff\xfe[{\"id\": not json", 18);
    // Stored before the state is made, so that the state meets the unreadable value when it loads
    // the lists.
    prefs.set(SmartLists::preferenceKey(vault.id), original);
    makeState();
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(state->listReader().smartListsUnreadable());

    auto editor = open();
    QTest::keyClicks(child<QLineEdit>(editor.get(), QStringLiteral("name")), QStringLiteral("Fresh"));
    child<QAbstractButton>(editor.get(), QStringLiteral("confirm"))->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(prefs.data(SmartLists::preferenceKey(vault.id).name() + QStringLiteral(".unreadable")), original);
    const QList<SmartListDefinition> lists = stored(vault, prefs);
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].name, QStringLiteral("Fresh"));
    // The save itself succeeded and the dialog was accepted; the sentence about the kept copy
    // still arrives as the editor's last error.
    EXPECT_EQ(state->editor().lastError(), SmartListEditorModel::keptAsideSentence());

    // Said once: the next save has nothing to keep aside.
    state->editor().dismissError();
    editor = open();
    QTest::keyClicks(child<QLineEdit>(editor.get(), QStringLiteral("name")), QStringLiteral("Later"));
    child<QAbstractButton>(editor.get(), QStringLiteral("confirm"))->click();
    // The first notice was dismissed before this save, so an empty error here means that the
    // second save raised none.
    EXPECT_EQ(state->editor().lastError(), std::nullopt);
    EXPECT_EQ(stored(vault, prefs).size(), 2);
    EXPECT_EQ(prefs.data(SmartLists::preferenceKey(vault.id).name() + QStringLiteral(".unreadable")), original);
}

// Covers a failed creation and a failed deletion. In both cases the dialog must stay open and the
// list reader must go on showing the one list stored before writing broke.
TEST_F(SmartListEditorTest, AListThatCannotBeStoredKeepsTheEditorOpenAndTheListsAsTheyWere)
{
    const Vault vault = makeVault();
    makeStateOverFile();
    ASSERT_TRUE(waitForScan());
    SmartListDefinition kept;
    kept.name = QStringLiteral("Kept");
    // Has to succeed before the writes are broken, otherwise there would be no stored list to
    // compare with afterwards.
    ASSERT_EQ(state->listReader().saveSmartList(kept), ListReader::SmartListsWrite::Stored);
    breakPreferenceWrites();

    auto editor = open();
    QTest::keyClicks(child<QLineEdit>(editor.get(), QStringLiteral("name")), QStringLiteral("Lost"));
    child<QAbstractButton>(editor.get(), QStringLiteral("confirm"))->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(child<QLabel>(editor.get(), QStringLiteral("editorProblem"))->text(),
        QStringLiteral("The smart list could not be saved."));
    EXPECT_EQ(state->listReader().smartLists(), QList<SmartListDefinition> { kept });

    editor = open(kept);
    child<QAbstractButton>(editor.get(), QStringLiteral("deleteList"))->click();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(state->listReader().smartLists(), QList<SmartListDefinition> { kept });
    // Read through filePrefs, the store this state was built on. Its folder no longer exists, so
    // the answer is the value the object still holds.
    EXPECT_EQ(stored(vault, *filePrefs), QList<SmartListDefinition> { kept });
}

TEST(SmartListEditorParseTags, Table)
{
    // Blanks and commas separate tags, a tab does not. A leading "#" and a trailing "/" are
    // dropped, and what is empty then is left out: " ,, # / #/, " has the pieces "#", "/" and "#/"
    // and gives no tag, while "#a,#b ,, c/" gives a, b and c. Tags that differ in case are both
    // kept.
    const struct {
        const char* text;
        QStringList tags;
    } rows[] = {
        { "work, client", { "work", "client" } },
        { "work client", { "work", "client" } },
        { "#work/acme", { "work/acme" } },
        { " ,, # / #/, ", {} },
        { "", {} },
        { "Work work", { "Work", "work" } },
        { "#a,#b ,, c/", { "a", "b", "c" } },
        { "tag\twith-tab", { "tag\twith-tab" } },
    };
    for (const auto& row : rows)
        EXPECT_EQ(SmartListEditorModel::parseTags(QString::fromUtf8(row.text)), row.tags) << row.text;
}

} // namespace
} // namespace zembra::test
