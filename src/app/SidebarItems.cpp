/*
 * Turns the inputs and the presentation state into sidebar lines, with functions that keep no
 * state of their own. layoutSidebar flattens the folder tree through treeEntries, then fills the
 * rows through listRow and folderRow; navigationEntries and moveCursor walk the same order for the
 * arrow keys. When nothing but figures changed, which sameRowsApartFromFigures decides,
 * refreshSidebarFigures patches the existing rows instead. Folder entries point into the tree of
 * the inputs, so that tree data must live as long as the layout.
 */
#include "app/SidebarItems.h"

#include "app/style/NotePalette.h"
#include "platform/VaultPath.h"
#include "vaults/EditorLinks.h"

namespace zembra {

bool operator==(const SidebarIcon& a, const SidebarIcon& b)
{
    // Only the fields that the kind uses are compared, so a leftover symbol or fraction of another
    // kind causes no repaint.
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case SidebarIcon::Symbol:
        return a.symbol == b.symbol && a.color == b.color;
    case SidebarIcon::Pie:
        return a.fraction == b.fraction && a.color == b.color;
    case SidebarIcon::Folder:
        return true;
    }
    return false;
}

QString folderKey(const FolderNode& node)
{
    return node.id();
}

// The prefix marks a row id as a folder's; the controller's Left and Right keys cut off exactly
// this text to get the key back, so both places must change together.
QString folderRowId(const QString& key)
{
    return QStringLiteral("folder:") + key;
}

namespace {

// Adds a folder before its contents, and its notes before its subfolders. A closed folder ends the
// descent even if folders inside it are in `expanded`; their keys stay in the set, so they show
// open again once the parent is opened.
void appendFolder(QList<TreeEntry>& out, const FolderNode& folder, int depth, const QSet<QString>& expanded)
{
    const QString key = folderKey(folder);
    // The address of the caller's node is stored, not a copy.
    out.append(TreeEntry { TreeEntry::Folder, depth, folderRowId(key), std::nullopt, &folder });
    if (!expanded.contains(key))
        return;
    for (const TaskList& list : folder.lists)
        out.append(TreeEntry { TreeEntry::Note, depth + 1, list.id(), list, nullptr });
    for (const FolderNode& child : folder.children)
        appendFolder(out, child, depth + 1, expanded);
}

} // namespace

// The root gets no row and its contents start at depth 0. A root with note A and an open folder F
// holding note B gives A at 0, F at 0 and B at 1. The entries are valid only while the data of
// `root` is.
QList<TreeEntry> treeEntries(const FolderNode& root, const QSet<QString>& expanded)
{
    QList<TreeEntry> out;
    for (const TaskList& list : root.lists)
        out.append(TreeEntry { TreeEntry::Note, 0, list.id(), list, nullptr });
    for (const FolderNode& child : root.children)
        appendFolder(out, child, 0, expanded);
    return out;
}

// Inbox moves to the front and the rest keep their order: Today, Inbox, Upcoming becomes Inbox,
// Today, Upcoming.
QList<TaskList> orderedBuiltInLists(const QList<TaskList>& builtIn)
{
    QList<TaskList> out;
    for (const TaskList& list : builtIn) {
        if (list.kind() == TaskList::Inbox)
            out.append(list);
    }
    for (const TaskList& list : builtIn) {
        if (list.kind() != TaskList::Inbox)
            out.append(list);
    }
    return out;
}

// Must give the order in which layoutSidebar adds its rows, or an arrow key would skip or jump.
// Gaps and headers have no entry, and a folder's entry has no list, which is how the controller
// tells it from a note.
QList<NavigationEntry> navigationEntries(
    const QList<TaskList>& builtIn, const QList<TaskList>& custom, const std::optional<QList<TreeEntry>>& tree)
{
    QList<NavigationEntry> out;
    for (const TaskList& list : orderedBuiltInLists(builtIn))
        out.append({ list.id(), list });
    for (const TaskList& list : custom)
        out.append({ list.id(), list });
    if (tree) {
        for (const TreeEntry& entry : *tree)
            out.append({ entry.id, entry.list });
    }
    return out;
}

std::optional<qsizetype> moveCursor(const QList<NavigationEntry>& entries, const std::optional<QString>& folderCursor,
    const std::optional<QString>& activeListId, int step)
{
    if (entries.isEmpty())
        return std::nullopt;
    // A folder under the cursor outranks the active list, which stays selected while the cursor
    // passes over folders.
    const std::optional<QString> current = folderCursor ? folderCursor : activeListId;
    if (current) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // The step stops at the ends without wrapping: from index 4 of 5, a step of 1 gives 4
            // again.
            if (entries[i].id == *current)
                return std::clamp<qsizetype>(i + step, 0, entries.size() - 1);
        }
    }
    // Nothing is current, or the current row is hidden in a closed folder: down starts at the
    // first entry and up at the last.
    return step > 0 ? qsizetype(0) : entries.size() - 1;
}

// The vault id is part of the key, so each vault has a set of its own, empty until one is saved.
// Another spelling would no longer find the sets already stored.
PreferenceKey<QStringList> expandedFoldersKey(const QString& vaultId)
{
    return { QStringLiteral("zmb.vault.") + vaultId + QStringLiteral(".expandedFolders"), QStringList() };
}

int notePaletteIndexFor(const QUrl& note, const std::optional<Vault>& vault)
{
    if (!vault)
        return notePaletteIndexFor(note, nullptr);
    const VaultPath folder = VaultPath::fromUrl(vault->path);
    return notePaletteIndexFor(note, &folder);
}

// Takes a parsed folder, so a caller with many notes of one vault can parse its path once.
int notePaletteIndexFor(const QUrl& note, const VaultPath* vaultFolder)
{
    if (vaultFolder) {
        // The path within the vault is used, so notes of the same name in different folders are
        // told apart. A note for which no relative path is found falls back to its file name.
        if (const auto relative = vaultFolder->relativePath(note); relative && !relative->isEmpty())
            return paletteIndex(*relative);
    }
    return paletteIndex(note.fileName());
}

QString vaultHeaderTitle(const std::optional<Vault>& vault)
{
    return vault ? vault->name : QStringLiteral("Vault");
}

std::optional<QString> vaultHeaderTrailing(const std::optional<Vault>& vault)
{
    if (!vault)
        return std::nullopt;
    return vault->isObsidian ? QStringLiteral("vault") : QStringLiteral("folder");
}

QString vaultSwitcherTooltip(const std::optional<Vault>& vault)
{
    // Without a vault this reads "Switch vault"; a plain folder gives "Switch folder".
    return QStringLiteral("Switch ") + vaultHeaderTrailing(vault).value_or(QStringLiteral("vault"));
}

// This text also identifies the entry: the controller compares menu titles with it to enable and
// run them.
QString editSmartListTitle()
{
    return QStringLiteral("Edit Smart List…");
}
QString deleteSmartListTitle()
{
    return QStringLiteral("Delete Smart List");
}

namespace {

SidebarLine rowLine(SidebarRowSpec spec)
{
    SidebarLine line;
    line.kind = SidebarLine::Row;
    line.height = SidebarMetrics::rowHeight;
    line.row = std::move(spec);
    return line;
}

SidebarLine gapLine(qreal height)
{
    SidebarLine line;
    line.kind = SidebarLine::Gap;
    line.height = height;
    return line;
}

bool isActive(const QString& id, const SidebarInputs& inputs, const SidebarPresentation& presentation)
{
    // While a press is pending only the pressed row is active, so the list still active in the
    // inputs loses its highlight at once.
    if (presentation.pressedListId)
        return id == *presentation.pressedListId;
    return inputs.activeListId && id == *inputs.activeListId;
}

// `id` is the list's id, when the caller has it already (a note list's is spelled again on each call).
SidebarRowSpec listRow(
    const TaskList& list, QString id, int depth, const SidebarInputs& inputs, const SidebarPresentation& presentation)
{
    SidebarRowSpec spec;
    SidebarItem& item = spec.item;
    item.id = std::move(id);
    item.depth = depth;
    item.isActive = isActive(item.id, inputs, presentation);
    spec.hasPress = true;
    spec.list = list;
    const SidebarCounts& counts = inputs.counts;
    switch (list.kind()) {
    case TaskList::Today:
        item.name = QStringLiteral("Today");
        item.icon = SidebarIcon::makeSymbol(QStringLiteral("star.fill"), ColorToken::todayTint());
        item.count = counts.today;
        spec.acceptsMail = true;
        break;
    case TaskList::Upcoming:
        item.name = QStringLiteral("Upcoming");
        item.icon = SidebarIcon::makeSymbol(QStringLiteral("calendar"), ColorToken::upcomingTint());
        item.count = counts.upcoming;
        spec.acceptsMail = true;
        break;
    case TaskList::Inbox:
        item.name = QStringLiteral("Inbox");
        item.icon = SidebarIcon::makeSymbol(QStringLiteral("tray"), ColorToken::inboxTint());
        item.count = counts.inbox;
        spec.acceptsMail = true;
        break;
    case TaskList::Waiting:
        item.name = QStringLiteral("Waiting on others");
        item.icon = SidebarIcon::makeSymbol(QStringLiteral("person.2.fill"), ColorToken::waitingTint());
        item.count = counts.waiting;
        // The one built-in list here whose acceptance of mail depends on a setting.
        spec.acceptsMail = inputs.waitingTagEnabled;
        break;
    case TaskList::Completed:
        item.name = QStringLiteral("Completed");
        item.icon = SidebarIcon::makeSymbol(QStringLiteral("checkmark.square.fill"), ColorToken::completedTint());
        // Shows no count, and takes neither mail nor tasks.
        item.count = 0;
        break;
    case TaskList::Custom: {
        // A custom list must carry its definition, since it is read without a check.
        const SmartListDefinition& definition = *list.definition();
        item.name = definition.name;
        item.icon
            = SidebarIcon::makeSymbol(QStringLiteral("line.3.horizontal.decrease.circle.fill"), SystemColor::teal());
        // A smart list that has no count yet shows 0.
        item.count = counts.custom.value(definition.id, 0);
        spec.menu = QStringList { editSmartListTitle(), deleteSmartListTitle() };
        break;
    }
    case TaskList::File: {
        item.name = list.displayName();
        // The figures function may be unset; the row then gets default figures.
        const SidebarCounts::NoteFigures figures
            = counts.noteFigures ? counts.noteFigures(list) : SidebarCounts::NoteFigures {};
        // A colour that came with the figures saves parsing the vault's path again for this row.
        const int palette
            = figures.paletteIndex ? *figures.paletteIndex : notePaletteIndexFor(list.fileURL(), inputs.selectedVault);
        item.icon = SidebarIcon::makePie(figures.completion, notePaletteColor(palette));
        item.count = figures.open;
        spec.acceptsMail = true;
        // Only note rows take tasks, because a dropped task needs a file to move to.
        spec.acceptsTasks = true;
        break;
    }
    }
    return spec;
}

SidebarRowSpec listRow(
    const TaskList& list, int depth, const SidebarInputs& inputs, const SidebarPresentation& presentation)
{
    return listRow(list, list.id(), depth, inputs, presentation);
}

SidebarRowSpec folderRow(
    const FolderNode& node, int depth, const SidebarInputs& inputs, const SidebarPresentation& presentation)
{
    SidebarRowSpec spec;
    const QString key = folderKey(node);
    const bool expanded = presentation.expanded.contains(key);
    SidebarItem& item = spec.item;
    item.id = folderRowId(key);
    item.name = node.displayName;
    item.icon = SidebarIcon::makeFolder();
    item.depth = depth;
    item.isExpanded = expanded;
    // An open folder shows 0, as the rows beneath it carry their own counts; a closed one shows
    // the count for the whole folder.
    item.count = expanded || !inputs.counts.folderOpenCount ? 0 : inputs.counts.folderOpenCount(node);
    // Unlike a list row, a folder row is highlighted only while the sidebar has the focus.
    item.isActive = presentation.isFocused && presentation.folderCursor == item.id;
    spec.springOpen = true;
    spec.folderKey = key;
    return spec;
}

} // namespace

SidebarLayout layoutSidebar(const SidebarInputs& inputs, const SidebarPresentation& presentation)
{
    SidebarLayout layout;
    QList<SidebarLine>& lines = layout.lines;
    const QList<TaskList> builtIn = orderedBuiltInLists(inputs.builtInLists);
    for (qsizetype i = 0; i < builtIn.size(); ++i) {
        lines.append(rowLine(listRow(builtIn[i], 0, inputs, presentation)));
        // The gap belongs to Inbox; without an Inbox the built-in lists follow one another
        // directly.
        if (i == 0 && builtIn[i].kind() == TaskList::Inbox)
            lines.append(gapLine(SidebarMetrics::inboxGap));
    }
    if (!inputs.customLists.isEmpty()) {
        lines.append(gapLine(SidebarMetrics::sectionGap));
        SidebarLine header;
        header.kind = SidebarLine::SectionHeader;
        header.height = SidebarMetrics::sectionHeaderHeight;
        header.title = QStringLiteral("Smart Lists");
        lines.append(header);
        for (const TaskList& list : inputs.customLists)
            lines.append(rowLine(listRow(list, 0, inputs, presentation)));
    }
    if (inputs.selectedVault) {
        lines.append(gapLine(SidebarMetrics::sectionGap));
        SidebarLine header;
        header.kind = SidebarLine::SectionHeader;
        header.height = SidebarMetrics::sectionHeaderHeight;
        header.title = vaultHeaderTitle(inputs.selectedVault);
        header.trailing = vaultHeaderTrailing(inputs.selectedVault);
        // Switching needs a second vault to go to.
        header.switcher = inputs.vaults.size() >= 2;
        header.isVaultHeader = true;
        lines.append(header);
        layout.tree = treeEntries(inputs.tree, presentation.expanded);
        lines.reserve(lines.size() + layout.tree.size());
        // These rows must stay the last lines, one for each entry: refreshSidebarFigures matches
        // rows and entries by counting back from the end.
        for (const TreeEntry& entry : layout.tree) {
            if (entry.kind == TreeEntry::Folder)
                lines.append(rowLine(folderRow(*entry.folder, entry.depth, inputs, presentation)));
            else
                lines.append(rowLine(listRow(*entry.list, entry.id, entry.depth, inputs, presentation)));
        }
    }
    qreal height = 0;
    for (const SidebarLine& line : lines)
        height += line.height;
    layout.contentHeight = SidebarMetrics::topPadding + height + SidebarMetrics::bottomPadding;
    return layout;
}

// Comparing addresses and sizes keeps the tree check short however many notes there are. A tree
// that is equal but stored elsewhere gives false, which costs a full layout but leaves no entry
// pointing at old data.
bool sameRowsApartFromFigures(const SidebarInputs& a, const SidebarInputs& b)
{
    // The tree must be the very same data, not only equal: the layout's folder entries point into it.
    const bool sameTree = a.tree.path == b.tree.path && a.tree.lists.size() == b.tree.lists.size()
        && a.tree.lists.constData() == b.tree.lists.constData() && a.tree.children.size() == b.tree.children.size()
        && a.tree.children.constData() == b.tree.children.constData();
    // The counts are left out, since they are what refreshSidebarFigures reads again.
    return sameTree && a.builtInLists == b.builtInLists && a.customLists == b.customLists
        && a.selectedVault == b.selectedVault && a.vaults == b.vaults && a.activeListId == b.activeListId
        && a.waitingTagEnabled == b.waitingTagEnabled && a.showsSkeleton == b.showsSkeleton;
}

// Needs a layout built from inputs that sameRowsApartFromFigures found the same. Rows are replaced
// in place, so line numbers and heights stay, and the result lists the lines to repaint.
QList<int> refreshSidebarFigures(
    SidebarLayout& layout, const SidebarInputs& inputs, const SidebarPresentation& presentation)
{
    QList<int> changed;
    // The tree's rows are the last lines, one per entry.
    const qsizetype treeStart = inputs.selectedVault ? layout.lines.size() - layout.tree.size() : layout.lines.size();
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        SidebarLine& line = layout.lines[i];
        if (line.kind != SidebarLine::Row)
            continue;
        SidebarRowSpec& row = line.row;
        SidebarRowSpec fresh;
        // With a set of changed notes, a note row outside it is skipped before any work is done.
        // Without a set every note row is built again, and list and folder rows are built again in
        // both cases.
        if (row.list && row.list->kind() == TaskList::File && inputs.counts.changedNoteIds
            && !inputs.counts.changedNoteIds->contains(row.item.id))
            continue;
        if (row.list) {
            fresh = listRow(*row.list, row.item.depth, inputs, presentation);
        } else if (i >= treeStart && layout.tree[i - treeStart].folder) {
            fresh = folderRow(*layout.tree[i - treeStart].folder, row.item.depth, inputs, presentation);
        } else {
            continue;
        }
        // A row rebuilt with the same content is not reported, so an edit that leaves the figures
        // alone repaints nothing.
        if (!(fresh == row)) {
            row = std::move(fresh);
            changed.append(int(i));
        }
    }
    return changed;
}

} // namespace zembra
