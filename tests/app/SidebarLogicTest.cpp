/*
 * Checks the sidebar's logic as plain data, with no widget drawn. Notes are grouped into a folder
 * tree, lists and tree are laid out as lines, and a controller turns keys, presses, drags, drops
 * and menu choices into signals. One shared set of fixture inputs feeds the layout tests and most
 * controller tests, so its counts and names reappear in the expected rows. The controller only
 * asks for a selection; the tests play the app state by handing the new active list back through
 * setInputs. Delays run on a fake clock that the tests advance by hand, which makes the time
 * limits exact to the millisecond.
 */
#include "app/SidebarController.h"
#include "app/SidebarItems.h"
#include "app/style/NotePalette.h"
#include "platform/Preferences.h"
#include "platform/fake/FakeOneShotTimer.h"
#include "state/FolderTree.h"
#include "support/TempVault.h"
#include "tests/state/FakeDropLoading.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zembra;

namespace {

// Root shared by the notes and by the default vault. The tree places a note by its path below this
// root, so both have to be built from the same value.
const QString vaultRoot = QStringLiteral("/vaults/main");

QUrl noteUrl(const QString& relative)
{
    return QUrl::fromLocalFile(vaultRoot + QLatin1Char('/') + relative);
}

// The title is the file name up to its first dot: "Projects/Archive/Old.md" gives "Old". A fixture
// name with a second dot, such as "a.b.md", would be cut to "a".
TaskList note(const QString& relative)
{
    return TaskList::file(noteUrl(relative), relative.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0));
}

// The defaults match the paths made by noteUrl. Passing another id alone gives a second vault over
// the same notes, which is how the persistence test tells vaults apart by id.
Vault vault(const QString& id = QStringLiteral("v1"), const QString& root = vaultRoot, bool obsidian = true)
{
    Vault v;
    v.id = id;
    v.name = QStringLiteral("Main");
    v.path = QUrl::fromLocalFile(root);
    v.isObsidian = obsidian;
    return v;
}

// Sets the name and leaves the other members at their defaults, the id included.
SmartListDefinition smartList(const QString& name)
{
    SmartListDefinition d;
    d.name = name;
    return d;
}

// Inbox stands third here on purpose: the layout and the cursor entries are expected to bring it
// to the front, which a list already in that order could not show.
QList<TaskList> builtIns()
{
    return { TaskList::today(), TaskList::upcoming(), TaskList::inbox(), TaskList::waiting(), TaskList::completed() };
}

// A row's text as "<id> d<depth> c<count>[ active][ expanded|collapsed]", gaps as "gap <h>", headers as
// "header <title> [<trailing>][ switcher]".
QStringList describe(const SidebarLayout& layout)
{
    // Flattens a layout to strings so a whole sidebar can be compared in one expectation and a
    // failure prints readable rows. Line heights of gaps are kept, because the spacing is part of
    // what is checked.
    QStringList out;
    for (const SidebarLine& line : layout.lines) {
        switch (line.kind) {
        case SidebarLine::Gap:
            out << QStringLiteral("gap %1").arg(line.height);
            break;
        case SidebarLine::SectionHeader:
            out << QStringLiteral("header %1%2%3")
                       .arg(line.title,
                           line.trailing ? QStringLiteral(" [") + *line.trailing + QLatin1Char(']') : QString(),
                           line.switcher ? QStringLiteral(" switcher") : QString());
            break;
        case SidebarLine::Row: {
            const SidebarItem& item = line.row.item;
            // The text starts with the item's name, not its row id, so rows that share a name read
            // alike here. Tests that need one exact row look it up by id instead.
            QString text = QStringLiteral("%1 d%2 c%3").arg(item.name).arg(item.depth).arg(item.count);
            if (item.isActive)
                text += QStringLiteral(" active");
            // Three states: no value for a row that cannot expand, such as a note or a list, and
            // true or false for a folder. The first test is on the optional itself, the second on
            // the value inside it.
            if (item.isExpanded)
                text += *item.isExpanded ? QStringLiteral(" expanded") : QStringLiteral(" collapsed");
            out << text;
            break;
        }
        }
    }
    return out;
}

// Covers the cases the tree must sort out: top-level notes given out of order and in mixed case,
// Projects with both a note and a subfolder, Areas with a subfolder but no note of its own, and a
// lowercase folder name between capitalised ones.
QList<TaskList> fixtureNotes()
{
    return { note("Zeta.md"), note("alpha.md"), note("Projects/Launch.md"), note("Projects/Archive/Old.md"),
        note("Projects/Archive/Older.md"), note("Areas/Home/Chores.md"), note("beta/Idea.md") };
}

// Inputs for a sidebar with one vault, one smart list and the fixture notes. Change a figure here
// and the expected rows of several tests change with it.
SidebarInputs fixtureInputs()
{
    SidebarInputs inputs;
    inputs.builtInLists = builtIns();
    inputs.customLists = { TaskList::custom(smartList("Work")) };
    inputs.selectedVault = vault();
    inputs.vaults = { *inputs.selectedVault };
    inputs.tree = buildFolderTree(fixtureNotes(), inputs.selectedVault);
    inputs.counts.today = 2;
    inputs.counts.inbox = 5;
    inputs.counts.custom.insert(inputs.customLists[0].definition()->id, 4);
    // A note's count is the length of its file name, so each expected number can be traced to the
    // note asked for: "alpha.md" gives 8, "Launch.md" 9, "Old.md" 6.
    inputs.counts.noteFigures = [](const TaskList& list) {
        return SidebarCounts::NoteFigures { int(list.fileURL().fileName().size()), 0.5, std::nullopt };
    };
    // A folder's count is the length of its path: "Areas" gives 5, "beta" 4, "Projects" 8. These
    // are not sums of the notes' figures, so a row that showed a sum of its own would fail.
    inputs.counts.folderOpenCount = [](const FolderNode& node) { return int(node.path.size()); };
    return inputs;
}

} // namespace

// The checks by index below rely on the order asserted first: notes by title and folders by name,
// both ignoring case, so "beta" falls between "Areas" and "Projects".
TEST(FolderTree, GroupsNotesByWholeFolderNames)
{
    const FolderNode root = buildFolderTree(fixtureNotes(), vault());
    EXPECT_EQ(root.id(), QStringLiteral("__root__"));
    ASSERT_EQ(root.lists.size(), 2);
    EXPECT_EQ(root.lists[0].displayName(), QStringLiteral("alpha")); // title order ignores case
    EXPECT_EQ(root.lists[1].displayName(), QStringLiteral("Zeta"));
    QStringList children;
    for (const FolderNode& child : root.children)
        children << child.path;
    EXPECT_EQ(children, (QStringList { "Areas", "beta", "Projects" }));
    const FolderNode& areas = root.children[0];
    // Areas exists only because a note lies deeper, in Areas/Home. A folder on the way to a note
    // gets its own node even with no notes directly in it.
    EXPECT_TRUE(areas.lists.isEmpty());
    ASSERT_EQ(areas.children.size(), 1);
    EXPECT_EQ(areas.children[0].path, QStringLiteral("Areas/Home"));
    EXPECT_EQ(areas.children[0].displayName, QStringLiteral("Home"));
    const FolderNode& projects = root.children[2];
    EXPECT_EQ(projects.lists.size(), 1);
    EXPECT_EQ(projects.children[0].id(), QStringLiteral("Projects/Archive"));

    // A sibling folder whose name starts with the vault's never joins it; no vault gives an empty root.
    const QList<TaskList> sibling { TaskList::file(QUrl::fromLocalFile(vaultRoot + "2/x.md"), "x"), note("y.md") };
    // "/vaults/main2/x.md" begins with the text "/vaults/main", so a bare prefix test would accept
    // it. It is left out altogether, not put at the root: y.md is the one list that remains.
    const FolderNode only = buildFolderTree(sibling, vault());
    EXPECT_EQ(only.lists.size(), 1);
    EXPECT_TRUE(only.children.isEmpty());
    EXPECT_EQ(buildFolderTree(sibling, std::nullopt), FolderNode());
}

TEST(FolderTree, KeepsEveryNoteInItsFolderWhileTheTableGrows)
{
    // Each note opens a new three-level branch, so registering its ancestors grows the folder table many times
    // over while the note is being placed.
    QList<TaskList> notes;
    // Three new folders for each of 300 notes make 900 entries. A note placed through a reference
    // or pointer taken before the table grew could end up lost or in the wrong folder.
    for (int i = 0; i < 300; ++i)
        notes.append(note(QStringLiteral("b%1/m%1/l%1/n%1.md").arg(i)));
    const FolderNode root = buildFolderTree(notes, vault());
    ASSERT_EQ(root.children.size(), 300);
    int placed = 0;
    for (const FolderNode& top : root.children) {
        ASSERT_EQ(top.children.size(), 1) << top.path.toStdString();
        const FolderNode& middle = top.children[0];
        ASSERT_EQ(middle.children.size(), 1) << middle.path.toStdString();
        const FolderNode& leaf = middle.children[0];
        ASSERT_EQ(leaf.lists.size(), 1) << leaf.path.toStdString();
        // The number is read back from the folder's path, "b17" giving "17", because the children
        // are sorted and their index need not be the order in which the notes were added.
        const QString n = top.path.mid(1);
        EXPECT_EQ(leaf.path, QStringLiteral("b%1/m%1/l%1").arg(n));
        EXPECT_EQ(leaf.lists[0].displayName(), QStringLiteral("n%1").arg(n));
        ++placed;
    }
    EXPECT_EQ(placed, 300);
}

// Each case changes a fresh copy of the fixture and compares only the first lines, up to the vault
// header at most. The note rows after it belong to the next test.
TEST(SidebarLayout, SectionsGapsAndHeaders)
{
    struct Row {
        const char* name;
        std::function<void(SidebarInputs&)> change;
        QStringList expectedStart;
    };
    const std::vector<Row> rows {
        { "inbox first with its gap, smart lists, vault header", [](SidebarInputs&) {},
            { "Inbox d0 c5", "gap 14", "Today d0 c2", "Upcoming d0 c0", "Waiting on others d0 c0", "Completed d0 c0",
                "gap 28", "header Smart Lists", "Work d0 c4", "gap 28", "header Main [vault]" } },
        { "no inbox: no gap",
            [](SidebarInputs& in) {
                // Without Inbox the 14-high gap has to go too; otherwise the sidebar would open
                // with an empty strip.
                in.builtInLists = { TaskList::today(), TaskList::completed() };
            },
            { "Today d0 c2", "Completed d0 c0", "gap 28", "header Smart Lists" } },
        { "no smart lists: no header", [](SidebarInputs& in) { in.customLists.clear(); },
            { "Inbox d0 c5", "gap 14", "Today d0 c2", "Upcoming d0 c0", "Waiting on others d0 c0", "Completed d0 c0",
                "gap 28", "header Main [vault]" } },
        { "two vaults: switcher; a plain folder says folder",
            [](SidebarInputs& in) {
                // The tree was built before this change and stays as it is; only the header's
                // wording depends on the flag. The second vault on the next line is what brings in
                // the switcher.
                in.selectedVault->isObsidian = false;
                in.vaults = { *in.selectedVault, vault("v2", "/other") };
            },
            { "Inbox d0 c5", "gap 14", "Today d0 c2", "Upcoming d0 c0", "Waiting on others d0 c0", "Completed d0 c0",
                "gap 28", "header Smart Lists", "Work d0 c4", "gap 28", "header Main [folder] switcher" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SidebarInputs inputs = fixtureInputs();
        row.change(inputs);
        const QStringList lines = describe(layoutSidebar(inputs, {}));
        ASSERT_GE(lines.size(), row.expectedStart.size());
        EXPECT_EQ(lines.mid(0, row.expectedStart.size()), row.expectedStart);
    }

    // No vault: no header and no notes.
    SidebarInputs noVault = fixtureInputs();
    // The tree in these inputs still holds every note. The smart list being the last line shows
    // that the layout goes by the selected vault, not by whether the tree is empty, and leaves no
    // gap behind.
    noVault.selectedVault.reset();
    const QStringList lines = describe(layoutSidebar(noVault, {}));
    EXPECT_EQ(lines.last(), QStringLiteral("Work d0 c4"));
    EXPECT_EQ(vaultSwitcherTooltip(std::nullopt), QStringLiteral("Switch vault"));
    EXPECT_EQ(vaultSwitcherTooltip(vault("x", "/x", false)), QStringLiteral("Switch folder"));
}

TEST(SidebarLayout, FlattensTheTreeAndCountsCollapsedFolders)
{
    SidebarInputs inputs = fixtureInputs();
    SidebarPresentation presentation;
    // Captures the inputs and the presentation by reference, so each call lays out whatever the
    // test has set by then. Were the header missing, indexOf would give -1 and the whole list
    // would be returned, failing the comparison.
    auto notes = [&] {
        QStringList lines = describe(layoutSidebar(inputs, presentation));
        return lines.mid(lines.indexOf(QStringLiteral("header Main [vault]")) + 1);
    };
    // Collapsed folders show the open tasks of everything below them.
    EXPECT_EQ(notes(),
        (QStringList { "alpha d0 c8", "Zeta d0 c7", "Areas d0 c5 collapsed", "beta d0 c4 collapsed",
            "Projects d0 c8 collapsed" }));
    // Inside an expanded folder: its notes, then its subfolders; expanded folders show no count.
    presentation.expanded = { "Projects", "Projects/Archive", "Areas/Home" };
    // Areas/Home is marked expanded, but its parent is collapsed, so it has no row and Areas keeps
    // its own count of 5. An expanded key takes effect only once the folders above it are open
    // too.
    EXPECT_EQ(notes(),
        (QStringList { "alpha d0 c8", "Zeta d0 c7", "Areas d0 c5 collapsed", "beta d0 c4 collapsed",
            "Projects d0 c0 expanded", "Launch d1 c9", "Archive d1 c0 expanded", "Old d2 c6", "Older d2 c8" }));
    // A key naming no folder changes nothing.
    presentation.expanded.insert(QStringLiteral("Nowhere"));
    // Nine rows, the same number as before the unknown key was added. The set may therefore keep
    // keys of folders that are gone without disturbing the layout.
    EXPECT_EQ(notes().size(), 9);
    // The ids.
    const SidebarLayout layout = layoutSidebar(inputs, presentation);
    EXPECT_EQ(layout.tree[4].id, QStringLiteral("folder:Projects"));
    EXPECT_EQ(layout.tree[5].id, QStringLiteral("file:") + noteUrl("Projects/Launch.md").toString());
}

TEST(SidebarLayout, RowsCarryTheirIconsCapabilitiesAndActiveState)
{
    SidebarInputs inputs = fixtureInputs();
    inputs.activeListId = TaskList::inbox().id();
    SidebarPresentation presentation;
    // Launch gets a row only while its folder is open; without this the lookup of it below would
    // return null and be dereferenced.
    presentation.expanded = { "Projects" };
    // Returns a pointer into the layout passed in, or null when no row has the id. The pointer is
    // good only while that layout lives unchanged: after the layout is assigned again below, the
    // earlier row pointers must not be used. A call on a temporary layout works because the
    // temporary lasts to the end of the full expression.
    auto rowOf = [](const SidebarLayout& layout, const QString& id) -> const SidebarRowSpec* {
        for (const SidebarLine& line : layout.lines)
            if (line.kind == SidebarLine::Row && line.row.item.id == id)
                return &line.row;
        return nullptr;
    };
    SidebarLayout layout = layoutSidebar(inputs, presentation);
    const SidebarRowSpec* inbox = rowOf(layout, "smart.inbox");
    ASSERT_TRUE(inbox);
    EXPECT_TRUE(inbox->item.isActive);
    EXPECT_TRUE(inbox->acceptsMail);
    EXPECT_FALSE(inbox->acceptsTasks);
    EXPECT_EQ(inbox->item.icon, SidebarIcon::makeSymbol("tray", ColorToken::inboxTint()));
    EXPECT_EQ(rowOf(layout, "smart.today")->item.icon.symbol, QStringLiteral("star.fill"));
    EXPECT_FALSE(rowOf(layout, "smart.completed")->acceptsMail);
    EXPECT_FALSE(rowOf(layout, "smart.waiting")->acceptsMail); // waiting tag off
    const SidebarRowSpec* work = rowOf(layout, inputs.customLists[0].id());
    EXPECT_EQ(work->menu, (QStringList { "Edit Smart List…", "Delete Smart List" }));
    EXPECT_FALSE(work->acceptsMail);
    const SidebarRowSpec* launch = rowOf(layout, note("Projects/Launch.md").id());
    EXPECT_TRUE(launch->acceptsTasks && launch->acceptsMail && launch->hasPress);
    EXPECT_EQ(launch->item.icon.kind, SidebarIcon::Pie);
    // The colour follows from the path relative to the vault, so two notes of the same name in
    // different folders are coloured independently.
    EXPECT_EQ(launch->item.icon.color, notePaletteColor(paletteIndex("Projects/Launch.md")));
    const SidebarRowSpec* folder = rowOf(layout, "folder:Projects");
    EXPECT_TRUE(folder->springOpen);
    // A folder refuses drops itself but can spring open under a drag, which is how a dragged item
    // reaches the notes inside it.
    EXPECT_FALSE(folder->hasPress || folder->acceptsTasks || folder->acceptsMail);
    EXPECT_TRUE(folder->menu.isEmpty());

    // The waiting list takes mail only with this option on; the same row was asserted to refuse it
    // a few lines earlier.
    inputs.waitingTagEnabled = true;
    EXPECT_TRUE(rowOf(layoutSidebar(inputs, presentation), "smart.waiting")->acceptsMail);
    // A pressed list is the only active row; a folder is active only under the focused cursor.
    presentation.pressedListId = TaskList::today().id();
    // Sets the folder cursor while the sidebar has no focus, so the folder must not yet look
    // active. Turning focus on afterwards is the only change between the two folder checks.
    presentation.folderCursor = QStringLiteral("folder:Projects");
    layout = layoutSidebar(inputs, presentation);
    EXPECT_TRUE(rowOf(layout, "smart.today")->item.isActive);
    EXPECT_FALSE(rowOf(layout, "smart.inbox")->item.isActive);
    EXPECT_FALSE(rowOf(layout, "folder:Projects")->item.isActive);
    presentation.isFocused = true;
    EXPECT_TRUE(rowOf(layoutSidebar(inputs, presentation), "folder:Projects")->item.isActive);
}

// A capability has to count in the comparison because it changes what the row accepts or offers
// even when it looks the same. The row starts from a again before each new difference, so every
// check isolates one field.
TEST(SidebarRowSpec, EqualityIgnoresActionsButNotCapabilities)
{
    SidebarRowSpec a;
    a.item = SidebarItem { "file:x", "x", SidebarIcon::makePie(0.5, SystemColor::blue()), 1, 3, false, std::nullopt };
    a.acceptsTasks = true;
    SidebarRowSpec b = a;
    b.list = TaskList::inbox(); // not compared
    EXPECT_EQ(a, b);
    b.acceptsTasks = false;
    EXPECT_NE(a, b);
    b = a;
    // NaN is unequal even to itself, so a row with such a fraction differs from its own copy. Code
    // that compares rows to find changes will see this one as changed each time.
    b.item.icon.fraction = std::nan("");
    SidebarRowSpec c = b;
    EXPECT_NE(b, c); // a NaN fraction never equals
    b = a;
    b.menu = { "Delete Smart List" };
    EXPECT_NE(a, b);
}

// The result is an index into the entries, clamped at both ends. The starting point is the folder
// cursor if set, else the active list. With the cursor on "folder:A" (2) a step of -1 gives 1;
// starting from the active Inbox (0) would have given 0.
TEST(SidebarCursor, MovesThroughListsAndFolders)
{
    const QList<NavigationEntry> entries { { "smart.inbox", TaskList::inbox() }, { "smart.today", TaskList::today() },
        { "folder:A", std::nullopt }, { "file:/a.md", note("a.md") } };
    struct Row {
        const char* name;
        std::optional<QString> folderCursor;
        std::optional<QString> active;
        int step;
        std::optional<qsizetype> expected;
    };
    const std::vector<Row> rows {
        { "down from nowhere: first", std::nullopt, std::nullopt, 1, 0 },
        { "up from nowhere: last", std::nullopt, std::nullopt, -1, 3 },
        { "down from the active list", std::nullopt, "smart.today", 1, 2 },
        { "the folder cursor wins", "folder:A", "smart.inbox", -1, 1 },
        { "no wrap at the end", std::nullopt, "file:/a.md", 1, 3 },
        { "no wrap at the start", std::nullopt, "smart.inbox", -1, 0 },
        { "an unknown id counts as nowhere", std::nullopt, "custom.gone", -1, 3 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(moveCursor(entries, row.folderCursor, row.active, row.step), row.expected) << row.name;
    // With no entries there is nothing to land on, so the result is empty instead of an index that
    // callers would use out of range.
    EXPECT_EQ(moveCursor({}, std::nullopt, std::nullopt, 1), std::nullopt);

    // The entries: Inbox first, smart lists, then the tree only with a vault.
    const auto nav = navigationEntries(builtIns(), { TaskList::custom(smartList("W")) }, std::nullopt);
    // Five built-in lists and one smart list; the missing tree adds nothing. Today came first in
    // the input and is now second, behind Inbox.
    ASSERT_EQ(nav.size(), 6);
    EXPECT_EQ(nav[0].id, QStringLiteral("smart.inbox"));
    EXPECT_EQ(nav[1].id, QStringLiteral("smart.today"));
    EXPECT_TRUE(nav[5].id.startsWith(QStringLiteral("custom.")));
}

namespace {

// The clock and the preferences are declared before the controller, so they are destroyed after
// it. That order matters: a controller writes its pending expanded folders when it goes away and
// still needs the store then.
struct ControllerFixture {
    FakeTimerClock timers;
    Preferences preferences;
    std::unique_ptr<SidebarController> controller;
    QStringList selected;

    ControllerFixture() { makeController(); }
    // Records each requested selection without acting on it. The active list stays as it was until
    // the test passes new inputs, as the app state would.
    void makeController()
    {
        controller = std::make_unique<SidebarController>(preferences, timers.factory());
        QObject::connect(
            controller.get(), &SidebarController::selectListRequested, [this](const QString& id) { selected << id; });
    }
    // Sorted, because the expanded folders are held as a set whose iteration order is not fixed.
    QStringList expanded() const
    {
        QStringList list(controller->presentation().expanded.begin(), controller->presentation().expanded.end());
        list.sort();
        return list;
    }
};

} // namespace

TEST(SidebarController, KeyboardMovesTheCursorAndOpensFolders)
{
    ControllerFixture f;
    SidebarInputs inputs = fixtureInputs();
    // With one built-in list and no smart lists the cursor runs through Inbox, alpha, Zeta, Areas,
    // beta and Projects, which makes Projects the last entry for the Up key below.
    inputs.customLists.clear();
    inputs.builtInLists = { TaskList::inbox() };
    f.controller->setInputs(inputs);
    QSignalSpy scrolls(f.controller.get(), &SidebarController::scrollToLine);
    // Right and Left pass on without a folder cursor.
    EXPECT_FALSE(f.controller->key(SidebarController::Key::Right));
    EXPECT_FALSE(f.controller->key(SidebarController::Key::Left));
    // Up from nowhere lands on the last entry, a folder: only the cursor moves.
    EXPECT_TRUE(f.controller->key(SidebarController::Key::Up));
    EXPECT_EQ(f.controller->presentation().folderCursor, QStringLiteral("folder:Projects"));
    EXPECT_TRUE(f.selected.isEmpty());
    EXPECT_EQ(scrolls.count(), 1);
    // Key returns whether it was used. Right is taken now because a folder cursor exists; the same
    // key was passed on at the start of the test.
    EXPECT_TRUE(f.controller->key(SidebarController::Key::Right));
    EXPECT_EQ(f.expanded(), QStringList { "Projects" });
    EXPECT_TRUE(f.controller->key(SidebarController::Key::Down)); // into the folder's note
    EXPECT_EQ(f.selected, QStringList { note("Projects/Launch.md").id() });
    EXPECT_EQ(f.controller->presentation().folderCursor, std::nullopt);
    // The app state makes it active; the cursor follows it.
    inputs.activeListId = note("Projects/Launch.md").id();
    // Without this the controller would have no cursor position: choosing a note cleared the
    // folder cursor, and the selection is only a request until the inputs confirm it. From Launch,
    // Up then leads back to Projects.
    f.controller->setInputs(inputs);
    EXPECT_TRUE(f.controller->key(SidebarController::Key::Up));
    EXPECT_EQ(f.controller->presentation().folderCursor, QStringLiteral("folder:Projects"));
    EXPECT_TRUE(f.controller->key(SidebarController::Key::Left));
    EXPECT_TRUE(f.expanded().isEmpty());
    // Any change of the active list drops the folder cursor.
    inputs.activeListId = TaskList::inbox().id();
    f.controller->setInputs(inputs);
    EXPECT_EQ(f.controller->presentation().folderCursor, std::nullopt);
}

TEST(SidebarController, PressSelectsOnceAndTapTogglesFolders)
{
    ControllerFixture f;
    SidebarInputs inputs = fixtureInputs();
    inputs.activeListId = TaskList::inbox().id();
    f.controller->setInputs(inputs);
    // Pressing the active list selects nothing; another list becomes pending and is the only active row.
    EXPECT_FALSE(f.controller->press("smart.inbox"));
    // A press marks the list as pending and shows it active at once, but asks for no selection.
    // finishPress sends the request and clears the pending list, so a press and its finish give
    // one selection together.
    EXPECT_TRUE(f.controller->press("smart.today"));
    EXPECT_FALSE(f.controller->press("smart.upcoming")); // a second press while pending is ignored
    const auto& lines = f.controller->layout().lines;
    EXPECT_TRUE(lines[f.controller->lineOf("smart.today")].row.item.isActive);
    EXPECT_FALSE(lines[f.controller->lineOf("smart.inbox")].row.item.isActive);
    EXPECT_TRUE(f.selected.isEmpty());
    f.controller->finishPress();
    EXPECT_EQ(f.selected, QStringList { "smart.today" });
    EXPECT_EQ(f.controller->presentation().pressedListId, std::nullopt);
    // Folders neither press nor select; a tap toggles them and moves the cursor there.
    EXPECT_FALSE(f.controller->press("folder:Areas"));
    f.controller->tap("folder:Areas");
    EXPECT_EQ(f.expanded(), QStringList { "Areas" });
    EXPECT_EQ(f.controller->presentation().folderCursor, QStringLiteral("folder:Areas"));
    f.controller->tap("folder:Areas");
    EXPECT_TRUE(f.expanded().isEmpty());
    // Still the one selection from the press: the two folder taps changed the expanded set and the
    // cursor and requested nothing.
    EXPECT_EQ(f.selected, QStringList { "smart.today" });
}

// The two flags of dragOver say whether tasks and whether mail are being dragged. Both kinds open
// folders: the first hold uses tasks, the second mail.
TEST(SidebarController, SpringOpensAFolderHeldForHalfASecond)
{
    ControllerFixture f;
    f.controller->setInputs(fixtureInputs());
    // Held 0.3 s, then moved away: nothing opens.
    EXPECT_FALSE(f.controller->dragOver(QStringLiteral("folder:Areas"), true, false)); // the folder never takes it
    // The row counts as the drop target although dragOver answered false, since a folder that
    // refuses the drop still has to be tracked for the countdown.
    EXPECT_EQ(f.controller->dropTargetRowId(), QStringLiteral("folder:Areas"));
    f.timers.advance(std::chrono::milliseconds(300));
    f.controller->dragOver(std::nullopt, true, false);
    f.timers.advance(std::chrono::seconds(1));
    EXPECT_TRUE(f.expanded().isEmpty());
    // Held 0.5 s: it opens once and stays open.
    f.controller->dragOver(QStringLiteral("folder:Areas"), false, true);
    f.timers.advance(std::chrono::milliseconds(499));
    EXPECT_TRUE(f.expanded().isEmpty());
    f.timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(f.expanded(), QStringList { "Areas" });
    // Moving onto another row restarts the countdown for that row.
    f.controller->dragOver(QStringLiteral("folder:Projects"), true, false);
    // Projects is held for 250 ms and then left. After another 250 ms beta has had only 250 of its
    // own, so nothing opens, though the drag has lasted 500 in all; the last 250 complete beta's
    // half second and Projects stays closed.
    f.timers.advance(std::chrono::milliseconds(250));
    f.controller->dragOver(QStringLiteral("folder:beta"), true, false);
    f.timers.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(f.expanded(), QStringList { "Areas" });
    f.timers.advance(std::chrono::milliseconds(250));
    EXPECT_EQ(f.expanded(), (QStringList { "Areas", "beta" }));
}

TEST(SidebarController, DropsMoveTasksIntoNotesAndMailIntoLists)
{
    ControllerFixture f;
    f.controller->setInputs(fixtureInputs());
    QSignalSpy moves(f.controller.get(), &SidebarController::moveDroppedTaskRequested);
    QSignalSpy adds(f.controller.get(), &SidebarController::quickAddRequested);
    // The target note is also the source of the third payload, which is what makes that payload a
    // move onto itself.
    const QString target = note("Zeta.md").id();
    // Two tasks from two notes move; one from the same note and one without a URL are skipped.
    const QList<TaskDragPayload> payloads { { noteUrl("alpha.md").toString(), 3 },
        { noteUrl("Projects/Launch.md").toString(), 0 }, { noteUrl("Zeta.md").toString(), 1 }, { QString(), 2 } };
    EXPECT_TRUE(f.controller->dragOver(target, true, false));
    // One signal goes out per moved task, in payload order. The second one kept has line index 0,
    // so a zero index is a valid first line and must not be taken for a missing one.
    EXPECT_TRUE(f.controller->dropTasks(target, payloads));
    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves[0][0].value<TaskDragPayload>().lineIndex, 3);
    EXPECT_EQ(moves[1][1].toUrl(), noteUrl("Zeta.md"));
    EXPECT_EQ(f.controller->dropTargetRowId(), std::nullopt);
    // Tasks are refused on lists; mail is refused on Completed and smart lists.
    EXPECT_FALSE(f.controller->dragOver(QStringLiteral("smart.inbox"), true, false));
    EXPECT_FALSE(f.controller->dropTasks(QStringLiteral("smart.inbox"), payloads));
    EXPECT_FALSE(f.controller->dropMail(QStringLiteral("smart.completed"), { "Mail" }));
    EXPECT_FALSE(f.controller->dropMail(fixtureInputs().customLists[0].id(), { "Mail" }));
    EXPECT_TRUE(f.controller->dropMail(QStringLiteral("smart.inbox"), { "One", "Two" }));
    // Two dropped messages make one request holding both texts, whereas tasks are requested one by
    // one.
    ASSERT_EQ(adds.count(), 1);
    EXPECT_EQ(adds[0][0].toStringList(), (QStringList { "One", "Two" }));
    // The count is unchanged from the accepted drop, so the refused ones sent no move on the side.
    EXPECT_EQ(moves.count(), 2);
}

namespace {

// Builds a message of headers only, for instance "Subject: One" and "Message-ID: <1@x>" on lines
// of their own. A null id leaves out the second header, giving a message that cannot be turned
// into a linked task.
DroppedItem mailItem(const char* subject, const char* id)
{
    DroppedItem item;
    item.types = { QStringLiteral("message/rfc822") };
    item.message = QByteArray("Subject: ") + subject + (id ? QByteArray("\nMessage-ID: ") + id : QByteArray()) + "\n";
    return item;
}

// Carries the payload as JSON under the app's own type, the form in which a task reaches the
// general drop handler.
DroppedItem taskItem(const TaskDragPayload& payload)
{
    DroppedItem item;
    item.types = { TaskDragPayload::mimeType() };
    item.taskPayload = payload.toJson();
    return item;
}

QString mailTask(const char* title, const char* id)
{
    return QString::fromUtf8(title) + QStringLiteral(u" [\u2709\uFE0E](message://%3C") + QString::fromUtf8(id)
        + QStringLiteral("%3E)");
}

} // namespace

// Every row drop goes through the one drop handler: each row answers at once by its kind, and what the loads
// give arrives afterwards as one quick add per drop or as task moves.
TEST(SidebarController, MailDropsOnRowsAcceptedAndRefused)
{
    ControllerFixture f;
    f.controller->setInputs(fixtureInputs());
    auto loading = std::make_shared<test::FakeDropLoading>();
    // Replaces the loading before any drop, so the test decides when each load finishes and in
    // what order.
    f.controller->setDropLoading(loading);
    QSignalSpy moves(f.controller.get(), &SidebarController::moveDroppedTaskRequested);
    QList<std::pair<QStringList, QString>> adds; // texts, list id
    QObject::connect(f.controller.get(), &SidebarController::quickAddRequested,
        [&adds](const QStringList& texts, const TaskList& list) {
            adds.append({ texts, list.id() });
        });
    QSignalSpy notices(f.controller.get(), &SidebarController::dropNotice);

    const TaskDragPayload moved { noteUrl("alpha.md").toString(), 3 };
    // The middle message has no id, so a mail drop starts three loads but yields two texts.
    const DropContents mail { { mailItem("One", "<1@x>"), mailItem("No id", nullptr), mailItem("Two", "<2@x>") } };
    const DropContents tasks { { taskItem(moved) } };
    const DropContents mixed { { mailItem("One", "<1@x>"), taskItem(moved) } };
    struct Row {
        QString id;
        bool takesMail;
        bool takesTasks;
    };
    const QList<Row> rows { { QStringLiteral("smart.inbox"), true, false },
        { QStringLiteral("smart.today"), true, false }, { QStringLiteral("smart.upcoming"), true, false },
        { QStringLiteral("smart.completed"), false, false }, { fixtureInputs().customLists[0].id(), false, false },
        { QStringLiteral("folder:Areas"), false, false }, { QStringLiteral("no.such.row"), false, false },
        { note("Zeta.md").id(), true, true } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        // Loads pile up over all rows, so each row is judged by the difference. An accepted mail
        // drop adds three, one per message; a refused one adds none, meaning the answer is given
        // before anything is loaded.
        const qsizetype loadsBefore = loading->loads.size();
        EXPECT_EQ(f.controller->drop(row.id, mail), row.takesMail);
        EXPECT_EQ(loading->loads.size() - loadsBefore, row.takesMail ? 3 : 0);
        EXPECT_EQ(f.controller->dragOver(row.id, false, true), row.takesMail);
        EXPECT_EQ(f.controller->drop(row.id, tasks), row.takesTasks);
        // A row without a tasks handler refuses messages dragged together with tasks.
        EXPECT_EQ(f.controller->drop(row.id, mixed), row.takesTasks);
        EXPECT_EQ(f.controller->dragOver(row.id, true, true), row.takesTasks);
    }
    // Ends the hover left on the last row, so no drop target or spring countdown carries over into
    // the rest of the test.
    f.controller->dragOver(std::nullopt, false, false);
    // Nothing arrives before the loads finish; they finish in reverse order.
    EXPECT_EQ(adds.count(), 0);
    EXPECT_EQ(moves.count(), 0);
    for (qsizetype i = loading->loads.size() - 1; i >= 0; --i)
        loading->finish(i);
    loading->runPosts();

    ASSERT_EQ(adds.count(), 4);
    // The texts keep the order of the messages in the drop, "One" before "Two", although their
    // loads finished the other way round.
    const QStringList expected { mailTask("One", "1@x"), mailTask("Two", "2@x") };
    QStringList lists;
    for (const auto& [texts, list] : adds) {
        EXPECT_EQ(texts, expected);
        lists << list;
    }
    // Each drop is done with its first load, the last to finish here.
    EXPECT_EQ(lists, (QStringList { note("Zeta.md").id(), "smart.upcoming", "smart.today", "smart.inbox" }));
    // The note row took the tasks twice: once alone, once from the mixed drop (its message ignored).
    ASSERT_EQ(moves.count(), 2);
    // Two moves match the two drops that took tasks, and four adds match the four rows that took
    // mail. The mixed drop on the note would otherwise have shown up as a fifth add.
    EXPECT_EQ(moves[0][1].toUrl(), noteUrl("Zeta.md"));

    // A mail drop that gives no task text says so.
    EXPECT_TRUE(f.controller->drop(QStringLiteral("smart.inbox"), DropContents { { mailItem("No id", nullptr) } }));
    // The drop was accepted on its type alone. That no text came of it is known only once the load
    // is done, so the notice arrives here and not as a refusal.
    loading->finishAll();
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), noMailTaskSentence());
    EXPECT_EQ(adds.count(), 4);
}

TEST(SidebarController, MenusAndFooterHooks)
{
    ControllerFixture f;
    const SidebarInputs inputs = fixtureInputs();
    f.controller->setInputs(inputs);
    // The id comes from the same inputs the controller was given, so that the menu calls below
    // find the row.
    const QString work = inputs.customLists[0].id();
    QSignalSpy deletes(f.controller.get(), &SidebarController::deleteSmartListRequested);
    EXPECT_EQ(f.controller->menuFor(work), (QStringList { "Edit Smart List…", "Delete Smart List" }));
    EXPECT_TRUE(f.controller->menuFor("smart.inbox").isEmpty());
    // Without the editor, "Edit Smart List…" and "New Smart List" are disabled and say why.
    EXPECT_FALSE(f.controller->menuEntryEnabled(work, 0));
    // Menu entries are addressed by position: 0 edits, 1 deletes. Deleting needs no hook, so it
    // stays enabled while editing waits for one.
    EXPECT_TRUE(f.controller->menuEntryEnabled(work, 1));
    EXPECT_FALSE(f.controller->footerEnabled(SidebarController::Footer::NewSmartList));
    EXPECT_TRUE(f.controller->footerTooltip(SidebarController::Footer::Settings).contains("not available"));
    f.controller->triggerMenu(work, 1);
    ASSERT_EQ(deletes.count(), 1);
    // The signal carries the id of the smart list's definition, a UUID, and not the row id that
    // the menu was opened with.
    EXPECT_EQ(deletes[0][0].toUuid(), inputs.customLists[0].definition()->id);
    EXPECT_TRUE(f.selected.isEmpty()); // a menu never selects

    QList<SmartListDefinition> edited;
    int settings = 0;
    f.controller->setSmartListEditor([&](const SmartListDefinition& d) { edited << d; });
    f.controller->setSettingsOpener([&] { ++settings; });
    f.controller->triggerMenu(work, 0);
    f.controller->triggerFooter(SidebarController::Footer::NewSmartList);
    f.controller->triggerFooter(SidebarController::Footer::Settings);
    // Both ways into the editor use one hook: the menu hands over the existing definition, the
    // footer a new one with an empty name and an id of its own.
    ASSERT_EQ(edited.size(), 2);
    EXPECT_EQ(edited[0].name, QStringLiteral("Work"));
    EXPECT_TRUE(edited[1].name.isEmpty());
    EXPECT_NE(edited[1].id, edited[0].id);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(f.controller->footerTooltip(SidebarController::Footer::Settings), QStringLiteral("Settings"));
}

TEST(SidebarController, ExpandedFoldersPersistPerVault)
{
    test::TempVault dir;
    // A named file, because the restart below reads the folders back through a second store made
    // on the same path.
    const QString prefsPath = dir.filePath(QStringLiteral("prefs.json"));
    FakeTimerClock timers;
    auto prefs = std::make_unique<Preferences>(prefsPath);
    auto controller = std::make_unique<SidebarController>(*prefs, timers.factory());
    SidebarInputs one = fixtureInputs();
    SidebarInputs two = fixtureInputs();
    // Only the vault's id differs; root and tree are the same as in the first inputs. The expanded
    // folders must therefore be kept by id.
    two.selectedVault = vault("v2");
    controller->setInputs(one);
    controller->tap("folder:Projects");
    controller->tap("folder:Areas");
    // Debounced: nothing written until a second after the last change, then the last state only.
    timers.advance(std::chrono::milliseconds(900));
    EXPECT_FALSE(prefs->contains(expandedFoldersKey("v1")));
    // Both taps happened at time 0, so 900 + 100 ms reaches the full second. The array is stored
    // sorted, Areas before Projects, though Projects was tapped first.
    timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(prefs->array(expandedFoldersKey("v1").name()), (QVariantList { "Areas", "Projects" }));

    // A change right before a vault switch is written at once, not lost.
    controller->tap("folder:beta");
    // The clock has not moved since the tap, so the write can only come from the switch itself.
    // The old vault's set has to be saved before the new one's replaces it, or it would be lost or
    // stored under the wrong id.
    controller->setInputs(two);
    EXPECT_EQ(prefs->array(expandedFoldersKey("v1").name()), (QVariantList { "Areas", "Projects", "beta" }));
    EXPECT_TRUE(controller->presentation().expanded.isEmpty());
    controller->tap("folder:Projects");
    controller->setInputs(one);
    // Reads the first vault's three folders back, and by the same switch saves the second vault's
    // Projects, which the check after the restart depends on.
    EXPECT_EQ(controller->presentation().expanded.size(), 3);
    // No vault: the set stays as it is and nothing is written.
    SidebarInputs none = fixtureInputs();
    none.selectedVault.reset();
    controller->setInputs(none);
    EXPECT_EQ(controller->presentation().expanded.size(), 3);

    // Quitting writes what is pending; a restart (a new store on the same file) reads it back.
    controller->setInputs(two);
    controller->tap("folder:Areas");
    // The controller has to go first: it holds a reference to the store and writes the second
    // vault's pending Areas through it while being destroyed. Replacing the store before that
    // would leave the reference dangling, and the new store would be made from a file without the
    // change.
    controller.reset();
    prefs = std::make_unique<Preferences>(prefsPath);
    EXPECT_EQ(prefs->array(expandedFoldersKey("v2").name()), (QVariantList { "Areas", "Projects" }));
    controller = std::make_unique<SidebarController>(*prefs, timers.factory());
    controller->setInputs(one);
    EXPECT_EQ(controller->presentation().expanded.size(), 3);

    // A stored value of another type reads as no expanded folder.
    ASSERT_TRUE(prefs->set(expandedFoldersKey("v3").name(), QVariantList { "a", 3 }));
    // One number in the list makes the whole value unusable, its valid "a" included; a single
    // string is not taken as a list of one. A key that was not stored gives the same empty set.
    ASSERT_TRUE(prefs->set(expandedFoldersKey("v4").name(), QStringLiteral("Projects")));
    ExpandedFoldersStore store(*prefs, timers.factory());
    EXPECT_TRUE(store.load("v3").isEmpty());
    EXPECT_TRUE(store.load("v4").isEmpty());
    EXPECT_TRUE(store.load("missing").isEmpty());
}

// A change of counts alone patches the rows in place: the lines equal a fresh layout's, and only the rows whose
// figures moved are reported. Anything else (here an equal tree that is not the same data) lays out anew.
TEST(SidebarController, CountChangesPatchOnlyTheRowsTheyMove)
{
    struct Row {
        const char* name;
        std::function<void(SidebarInputs&)> change;
        QStringList changedRows; // by row name; empty: nothing repainted
    };
    const std::vector<Row> rows {
        { "nothing", [](SidebarInputs&) {}, {} },
        { "built-in count", [](SidebarInputs& in) { in.counts.inbox = 6; }, { "Inbox" } },
        { "smart-list count", [](SidebarInputs& in) { in.counts.custom[in.customLists[0].definition()->id] = 0; },
            { "Work" } },
        { "one note's figures",
            [](SidebarInputs& in) {
                // A new function, but the same answers except for Launch, which drops from 9 to 1.
                // The changed rows must be found by comparing figures, since the functions
                // themselves cannot be compared.
                in.counts.noteFigures = [](const TaskList& list) {
                    const int open = int(list.fileURL().fileName().size());
                    return SidebarCounts::NoteFigures { list.displayName() == QLatin1String("Launch") ? 1 : open, 0.5,
                        std::nullopt };
                };
            },
            { "Launch" } },
        { "a collapsed folder's count",
            [](SidebarInputs& in) {
                // Areas drops from 5 to 1. Projects is expanded in this test and shows no count,
                // so it could not report a change from this function.
                in.counts.folderOpenCount = [](const FolderNode& node) {
                    return node.path == QLatin1String("Areas") ? 1 : int(node.path.size());
                };
            },
            { "Areas" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        SidebarInputs inputs = fixtureInputs();
        f.controller->setInputs(inputs);
        // Opens Projects so that Launch has a row to repaint; the spy is created afterwards, so
        // the layouts made during setup are not counted.
        f.controller->setExpanded({ QStringLiteral("Projects") });
        QSignalSpy changes(f.controller.get(), &SidebarController::layoutChanged);
        // Changes only the counts in the inputs already given, whose tree still shares its data
        // with the controller's copy. That sharing is what allows the patch; building the tree
        // again here would lead to a full layout.
        row.change(inputs);
        f.controller->setInputs(inputs);
        const SidebarLayout fresh = layoutSidebar(inputs, f.controller->presentation());
        EXPECT_EQ(f.controller->layout().lines, fresh.lines);
        QStringList repainted;
        bool geometry = false;
        for (const QList<QVariant>& signal : changes) {
            // The signal's first argument lists the indexes of the changed lines, the second tells
            // whether line positions or heights changed. A count alone must not set the second, in
            // any of the signals sent.
            geometry = geometry || signal.at(1).toBool();
            for (const int line : signal.at(0).value<QList<int>>())
                repainted << f.controller->layout().lines[line].row.item.name;
        }
        EXPECT_FALSE(geometry);
        EXPECT_EQ(repainted, row.changedRows);
    }

    // An equal tree that is not the same data: laid out anew, and still right.
    ControllerFixture f;
    SidebarInputs inputs = fixtureInputs();
    f.controller->setInputs(inputs);
    QSignalSpy changes(f.controller.get(), &SidebarController::layoutChanged);
    // Builds an equal tree from the same notes, but as new data, and changes a count with it. The
    // new count must show and one signal must cover both.
    inputs.tree = buildFolderTree(fixtureNotes(), inputs.selectedVault);
    inputs.counts.today = 9;
    f.controller->setInputs(inputs);
    EXPECT_EQ(describe(f.controller->layout()), describe(layoutSidebar(inputs, f.controller->presentation())));
    const int today = f.controller->lineOf(TaskList::today().id());
    // lineOf is checked before it is used as an index, because a row that is not found would give
    // a negative one.
    ASSERT_GE(today, 0);
    EXPECT_EQ(f.controller->layout().lines[today].row.item.count, 9);
    EXPECT_EQ(changes.count(), 1);
}
