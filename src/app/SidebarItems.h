#pragma once

#include "app/style/Tokens.h"
#include "engine/SmartListDefinition.h"
#include "engine/TaskList.h"
#include "engine/Vault.h"
#include "platform/PreferenceKey.h"
#include "state/FolderTree.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

namespace zembra {

class VaultPath;

// The leading icon of a sidebar row.
struct SidebarIcon {
    enum Kind { Symbol, Pie, Folder };
    Kind kind = Folder;
    QString symbol; // Symbol
    double fraction = 0; // Pie; compared as a number, so NaN never equals
    DynamicColor color; // Symbol and Pie

    static SidebarIcon makeSymbol(QString name, DynamicColor color) { return { Symbol, std::move(name), 0, color }; }
    static SidebarIcon makePie(double fraction, DynamicColor color) { return { Pie, {}, fraction, color }; }
    static SidebarIcon makeFolder() { return {}; }

    friend bool operator==(const SidebarIcon& a, const SidebarIcon& b);
};

// What one sidebar row shows.
struct SidebarItem {
    QString id;
    QString name;
    SidebarIcon icon;
    int depth = 0;
    int count = 0; // shown only when 1 or more
    bool isActive = false;
    std::optional<bool> isExpanded; // folders only

    friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
};

// A row with its capabilities. Rows are equal when their items are equal, they offer the same capabilities and
// their menus have the same titles: such a row needs no repaint.
struct SidebarRowSpec {
    SidebarItem item;
    bool hasPress = false; // list rows select on mouse-down
    bool acceptsTasks = false; // note rows
    bool acceptsMail = false;
    bool springOpen = false; // collapsed or expanded folders
    QStringList menu; // context-menu titles, in order
    std::optional<TaskList> list; // list and note rows
    QString folderKey; // folder rows

    friend bool operator==(const SidebarRowSpec& a, const SidebarRowSpec& b)
    {
        return a.item == b.item && a.hasPress == b.hasPress && a.acceptsTasks == b.acceptsTasks
            && a.acceptsMail == b.acceptsMail && a.springOpen == b.springOpen && a.menu == b.menu;
    }
};

// One line of the sidebar's scrolled stack, top to bottom.
struct SidebarLine {
    enum Kind { Row, Gap, SectionHeader };
    Kind kind = Row;
    qreal height = 0;
    SidebarRowSpec row; // Row
    QString title; // SectionHeader
    std::optional<QString> trailing; // SectionHeader
    bool switcher = false; // SectionHeader with a vault menu
    bool isVaultHeader = false;

    friend bool operator==(const SidebarLine& a, const SidebarLine& b)
    {
        return a.kind == b.kind && a.height == b.height && a.row == b.row && a.title == b.title
            && a.trailing == b.trailing && a.switcher == b.switcher && a.isVaultHeader == b.isVaultHeader;
    }
};

namespace SidebarMetrics {
constexpr qreal rowHeight = 28;
constexpr qreal inboxGap = 14;
constexpr qreal sectionGap = 28;
constexpr qreal sectionHeaderHeight = 20; // 11.5-point semibold line plus 3 points below
constexpr qreal sidePadding = 10;
constexpr qreal bottomPadding = 12;
// Room above the first row, so its fill never meets the window's top edge.
constexpr qreal topPadding = 8;
constexpr qreal indentPerLevel = 24;
} // namespace SidebarMetrics

// One line of the flattened notes tree.
struct TreeEntry {
    enum Kind { Note, Folder };
    Kind kind = Note;
    int depth = 0;
    QString id; // "file:" + URL, or "folder:" + folder key
    std::optional<TaskList> list; // Note
    const FolderNode* folder = nullptr; // Folder; points into the tree that was flattened
};

// A stop of the keyboard cursor: a list (list and note rows) or a folder (no list).
struct NavigationEntry {
    QString id;
    std::optional<TaskList> list;
};

// A folder's key: its path, or "__root__" for an empty path.
QString folderKey(const FolderNode& node);
QString folderRowId(const QString& key);

// The root's notes at depth 0, then each child folder; inside an expanded folder its notes come before its
// subfolders; nothing below a collapsed folder. The root never gets a row.
QList<TreeEntry> treeEntries(const FolderNode& root, const QSet<QString>& expanded);

// Inbox first (when present), then the other built-in lists in their order.
QList<TaskList> orderedBuiltInLists(const QList<TaskList>& builtIn);

// Built-in lists (Inbox first), smart lists, then, with a vault, the tree entries.
QList<NavigationEntry> navigationEntries(
    const QList<TaskList>& builtIn, const QList<TaskList>& custom, const std::optional<QList<TreeEntry>>& tree);

// Where an arrow key takes the cursor: from the folder cursor, else the active list, by `step`, clamped; from
// nowhere, the first entry going down and the last going up. None without entries.
std::optional<qsizetype> moveCursor(const QList<NavigationEntry>& entries, const std::optional<QString>& folderCursor,
    const std::optional<QString>& activeListId, int step);

// The preference key of a vault's expanded folders: their keys (see folderKey), sorted.
PreferenceKey<QStringList> expandedFoldersKey(const QString& vaultId);

// What the rows count and colour, read from the current index.
struct SidebarCounts {
    int today = 0;
    int upcoming = 0;
    int inbox = 0;
    int waiting = 0;
    QHash<QUuid, int> custom;
    // A note's row: its open top-level tasks, the share of them resolved, and its colour's palette index.
    struct NoteFigures {
        int open = 0;
        double completion = 0.0;
        std::optional<int> paletteIndex; // none: from the note's vault-relative path
    };
    // One call per note row (a sidebar can hold thousands), so the answer comes from a table keyed by list id.
    std::function<NoteFigures(const TaskList&)> noteFigures;
    // Open tasks of a folder and everything below it.
    std::function<int(const FolderNode&)> folderOpenCount;
    // When known, the only note rows whose figures may differ from the previous counts' (by list id).
    std::optional<QSet<QString>> changedNoteIds;
};

// Everything the sidebar shows, as read from the app state.
struct SidebarInputs {
    QList<TaskList> builtInLists;
    QList<TaskList> customLists;
    std::optional<Vault> selectedVault;
    QList<Vault> vaults;
    std::optional<QString> activeListId;
    bool waitingTagEnabled = false;
    bool showsSkeleton = false; // loading, no tasks yet, a vault selected
    FolderNode tree;
    SidebarCounts counts;
};

// The sidebar's own presentation state.
struct SidebarPresentation {
    QSet<QString> expanded;
    std::optional<QString> folderCursor;
    std::optional<QString> pressedListId;
    bool isFocused = false;
};

// The palette index of a note for the sidebar: from its vault-relative path inside the vault, else from the
// URL's file name.
int notePaletteIndexFor(const QUrl& note, const std::optional<Vault>& vault);
// The same, with the vault folder read once for many notes (none: no vault).
int notePaletteIndexFor(const QUrl& note, const VaultPath* vaultFolder);

// The whole stack of lines, and the flattened tree (for the cursor) it was built from.
struct SidebarLayout {
    QList<SidebarLine> lines;
    QList<TreeEntry> tree;
    qreal contentHeight = 0; // including the top and bottom padding
};
SidebarLayout layoutSidebar(const SidebarInputs& inputs, const SidebarPresentation& presentation);
// Whether the inputs give the same rows and differ at most in their figures (counts and pies): the same lists,
// vaults, active list and flags, and the very same folder tree (shared, not only equal).
bool sameRowsApartFromFigures(const SidebarInputs& a, const SidebarInputs& b);
// Reads every row's figures again from `inputs`, in place, for a layout made from inputs with the same rows
// (sameRowsApartFromFigures). Gives the lines that changed; the result equals layoutSidebar's.
QList<int> refreshSidebarFigures(
    SidebarLayout& layout, const SidebarInputs& inputs, const SidebarPresentation& presentation);

// The vault header's title and trailing text, and the switcher tooltip.
QString vaultHeaderTitle(const std::optional<Vault>& vault);
std::optional<QString> vaultHeaderTrailing(const std::optional<Vault>& vault);
QString vaultSwitcherTooltip(const std::optional<Vault>& vault);

// Menu titles of a smart-list row.
QString editSmartListTitle();
QString deleteSmartListTitle();

} // namespace zembra
