/*
 * Keeps the lines of the last layout and answers clicks, keys and drags against them. A gesture
 * looks its row up by id, changes the presentation state and calls relayout, which rebuilds the
 * lines and reports what differs; choosing a list or vault goes out only as a signal. The active
 * list itself is set nowhere but in setInputs, so a request shows its effect when new inputs
 * arrive. Pointers from row() lead into the current layout and must not be used after a relayout,
 * so handlers copy what they need first.
 */
#include "app/SidebarController.h"

namespace zembra {

SidebarController::SidebarController(Preferences& preferences, const OneShotTimerFactory& timers, QObject* parent)
    : QObject(parent)
    , m_store(preferences, timers)
    , m_springTimer(timers())
{
}

SidebarController::~SidebarController()
{
    // A scheduled save may still be waiting for its timer; without this the last folder opened or
    // closed would be lost.
    m_store.flush();
}

void SidebarController::setInputs(SidebarInputs inputs)
{
    // Both ids and the comparison of active lists are taken before the move below, which
    // overwrites m_inputs and empties `inputs`.
    const std::optional<QString> oldVault
        = m_inputs.selectedVault ? std::optional<QString>(m_inputs.selectedVault->id) : std::nullopt;
    const std::optional<QString> newVault
        = inputs.selectedVault ? std::optional<QString>(inputs.selectedVault->id) : std::nullopt;
    const bool activeChanged = inputs.activeListId != m_inputs.activeListId;
    // A change of counts alone (a note edited) keeps every row: thousands of note rows are patched in place.
    const bool figuresOnly = m_laidOut && sameRowsApartFromFigures(m_inputs, inputs);
    m_inputs = std::move(inputs);
    // Goes out while layout() still holds the previous lines; layoutChanged follows if the lines
    // turn out to differ.
    Q_EMIT inputsChanged();
    // This path skips loadExpanded and relayout, so it is valid only for an existing layout whose
    // rows and tree data stay the same. Row indexes and m_lineById stay correct because no line is
    // added, removed or moved.
    if (figuresOnly) {
        const QList<int> changed = refreshSidebarFigures(m_layout, m_inputs, m_presentation);
        if (!changed.isEmpty())
            Q_EMIT layoutChanged(changed, false);
        return;
    }
    // moveCursor prefers the folder cursor to the active list, so a cursor left here would make
    // the next arrow key start from the old folder.
    if (activeChanged)
        m_presentation.folderCursor.reset();
    // When the vault goes away the expanded set is kept and nothing is loaded; the same vault
    // coming back then counts as a change and is loaded again.
    if (oldVault != newVault && newVault) {
        // Whatever the old vault still has pending is written now, before the new vault's set replaces it.
        m_store.flush();
        loadExpanded();
    }
    relayout();
}

// Compares the new lines with the old ones index by index. A different number of lines, or another
// height, kind or row id at an index, is a geometry change and is reported without line numbers;
// other differences are listed. Closing a folder with three visible notes turns 20 lines into 17
// and emits ({}, true), while moving the highlight between two folder rows emits just those two
// indexes.
void SidebarController::relayout()
{
    SidebarLayout next = layoutSidebar(m_inputs, m_presentation);
    QList<int> changed;
    bool geometry = next.lines.size() != m_layout.lines.size();
    if (!geometry) {
        for (qsizetype i = 0; i < next.lines.size(); ++i) {
            const SidebarLine& a = next.lines[i];
            const SidebarLine& b = m_layout.lines[i];
            if (a.height != b.height || a.kind != b.kind || a.row.item.id != b.row.item.id) {
                geometry = true;
                break;
            }
            if (!(a == b))
                changed.append(int(i));
        }
    }
    // The old lines were needed for the comparison until here. The lookup is rebuilt before any
    // signal is emitted, so a receiver finds lines and ids in agreement.
    m_layout = std::move(next);
    m_laidOut = true;
    m_lineById.clear();
    m_lineById.reserve(m_layout.lines.size());
    for (qsizetype i = 0; i < m_layout.lines.size(); ++i) {
        // Gaps and section headers have no entry, so lineOf cannot lead to them.
        if (m_layout.lines[i].kind == SidebarLine::Row)
            m_lineById.insert(m_layout.lines[i].row.item.id, int(i));
    }
    if (geometry)
        Q_EMIT layoutChanged({}, true);
    else if (!changed.isEmpty())
        Q_EMIT layoutChanged(changed, false);
}

int SidebarController::lineOf(const QString& rowId) const
{
    return m_lineById.value(rowId, -1);
}

// Null when no row has the id, for example a note inside a closed folder. The pointer is good
// until the next relayout.
const SidebarRowSpec* SidebarController::row(const QString& rowId) const
{
    const int line = lineOf(rowId);
    return line < 0 ? nullptr : &m_layout.lines[line].row;
}

void SidebarController::loadExpanded()
{
    if (!m_inputs.selectedVault)
        return;
    const QSet<QString> loaded = m_store.load(m_inputs.selectedVault->id);
    // An equal set ends here, so putting the view on screen again schedules no save.
    if (loaded == m_presentation.expanded)
        return;
    m_presentation.expanded = loaded;
    // Loading is itself a change and replaces any pending write (of this vault's set, which equals it).
    expandedChanged();
}

void SidebarController::shown()
{
    loadExpanded();
    relayout();
}

// Call after each change of the expanded set. Without a selected vault the set lives in memory
// only, as there is no id to save it under.
void SidebarController::expandedChanged()
{
    if (m_inputs.selectedVault)
        m_store.scheduleSave(m_inputs.selectedVault->id, m_presentation.expanded);
}

void SidebarController::setExpanded(const QSet<QString>& expanded)
{
    if (expanded == m_presentation.expanded)
        return;
    m_presentation.expanded = expanded;
    expandedChanged();
    relayout();
}

void SidebarController::setFocused(bool focused)
{
    // Focus shows only in the highlight of the folder cursor's row, so repeated calls need no new
    // layout.
    if (m_presentation.isFocused == focused)
        return;
    m_presentation.isFocused = focused;
    relayout();
}

// A list row asks for its selection; a folder row takes the keyboard cursor and opens or closes,
// leaving the active list alone.
void SidebarController::tap(const QString& rowId)
{
    const SidebarRowSpec* spec = row(rowId);
    if (!spec)
        return;
    m_presentation.isFocused = true;
    if (spec->list) {
        const QString listId = spec->list->id();
        relayout(); // `spec` points into the old layout from here on
        Q_EMIT selectListRequested(listId);
        return;
    }
    m_presentation.folderCursor = rowId;
    const QString key = spec->folderKey;
    // remove() returns false when the key was absent, which means the folder was closed and has to
    // be added.
    if (!m_presentation.expanded.remove(key))
        m_presentation.expanded.insert(key);
    expandedChanged();
    relayout();
}

bool SidebarController::press(const QString& rowId)
{
    const SidebarRowSpec* spec = row(rowId);
    if (!spec || !spec->hasPress || !spec->list)
        return false;
    const bool focusChanged = !m_presentation.isFocused;
    m_presentation.isFocused = true;
    // The active list needs no new selection, and a second press must not replace one still
    // waiting for finishPress. Both cases only take the focus.
    if (m_inputs.activeListId == spec->list->id() || m_presentation.pressedListId) {
        if (focusChanged)
            relayout();
        return false;
    }
    m_presentation.pressedListId = spec->list->id();
    relayout();
    return true;
}

void SidebarController::finishPress()
{
    if (!m_presentation.pressedListId)
        return;
    const QString id = *m_presentation.pressedListId;
    // The press is still pending while the request goes out, so the pressed row stays the active
    // one and a further press is refused. After the reset the highlight follows the active list of
    // the inputs again.
    Q_EMIT selectListRequested(id);
    m_presentation.pressedListId.reset();
    relayout();
}

bool SidebarController::key(Key key)
{
    switch (key) {
    case Key::Up:
    case Key::Down: {
        // These entries are copies, so `entry` below stays usable after relayout has replaced the
        // lines.
        const auto entries = navigationEntries(m_inputs.builtInLists, m_inputs.customLists,
            m_inputs.selectedVault ? std::optional<QList<TreeEntry>>(m_layout.tree) : std::nullopt);
        const auto index
            = moveCursor(entries, m_presentation.folderCursor, m_inputs.activeListId, key == Key::Down ? 1 : -1);
        if (!index)
            return false;
        const NavigationEntry& entry = entries[*index];
        // Reaching a list selects it at once; reaching a folder only moves the cursor. At either
        // end the index stays put, and a list there is requested again.
        if (entry.list) {
            m_presentation.folderCursor.reset();
            relayout();
            Q_EMIT selectListRequested(entry.list->id());
        } else {
            m_presentation.folderCursor = entry.id;
            relayout();
        }
        // Looked up after the relayout, since line numbers from before it may be out of date.
        const int line = lineOf(entry.id);
        if (line >= 0)
            Q_EMIT scrollToLine(line);
        return true;
    }
    case Key::Right:
    case Key::Left: {
        if (!m_presentation.folderCursor)
            return false;
        // Undoes folderRowId: the row id "folder:a/b" gives the key "a/b", the form kept in the
        // expanded set.
        const QString folder = m_presentation.folderCursor->mid(QStringLiteral("folder:").size());
        const bool changed
            = key == Key::Right ? !m_presentation.expanded.contains(folder) : m_presentation.expanded.contains(folder);
        if (key == Key::Right)
            m_presentation.expanded.insert(folder);
        else
            m_presentation.expanded.remove(folder);
        // Right on an open folder or Left on a closed one counts as handled, but saves and redraws
        // nothing.
        if (changed) {
            expandedChanged();
            relayout();
        }
        return true;
    }
    }
    return false;
}

void SidebarController::setHovered(const std::optional<QString>& rowId)
{
    if (m_hovered == rowId)
        return;
    QList<int> lines;
    // Hover is not part of the layout, so the row left and the row entered are reported directly.
    // An id that no longer has a line is skipped.
    for (const auto& id : { m_hovered, rowId }) {
        if (id && lineOf(*id) >= 0)
            lines.append(lineOf(*id));
    }
    m_hovered = rowId;
    if (!lines.isEmpty())
        Q_EMIT layoutChanged(lines, false);
}

bool SidebarController::dragOver(const std::optional<QString>& rowId, bool carriesTasks, bool carriesMail)
{
    const SidebarRowSpec* spec = rowId ? row(*rowId) : nullptr;
    // Tasks decide a mixed drag: a row that takes mail but no tasks accepts mail alone and refuses
    // mail together with tasks.
    const bool rowTakes
        = spec && ((spec->acceptsTasks && carriesTasks) || (spec->acceptsMail && carriesMail && !carriesTasks));
    const bool takes = rowTakes || (spec && spec->springOpen && (carriesTasks || carriesMail));
    const std::optional<QString> target = takes ? rowId : std::nullopt;
    // Movement within the same row changes nothing here, so the countdown runs on while the
    // pointer stays over a folder.
    if (target != m_dropTarget) {
        QList<int> lines;
        for (const auto& id : { m_dropTarget, target }) {
            if (id && lineOf(*id) >= 0)
                lines.append(lineOf(*id));
        }
        m_dropTarget = target;
        // Each change of target restarts the countdown; only a folder held for 0.5 s springs open.
        m_springTimer->stop();
        if (target && spec->springOpen) {
            // Copied for the timer, because `spec` may be gone when it fires. A folder opened by
            // other means in the meantime is left open.
            const QString key = spec->folderKey;
            m_springTimer->start(std::chrono::milliseconds(500), [this, key] {
                if (!m_presentation.expanded.contains(key)) {
                    m_presentation.expanded.insert(key);
                    expandedChanged();
                    relayout();
                }
            });
        }
        if (!lines.isEmpty())
            Q_EMIT layoutChanged(lines, false);
    }
    // A folder shows the target and springs open, but never takes the drop itself.
    return rowTakes;
}

bool SidebarController::drop(const QString& rowId, const DropContents& contents)
{
    // The drag is over: this clears the drop target and stops a running countdown, so no folder
    // opens after the release.
    dragOver(std::nullopt, false, false);
    const SidebarRowSpec* spec = row(rowId);
    if (!spec || !spec->list)
        return false;
    // The handlers look the row up again when the items arrive: a row gone or changed by then takes nothing.
    DropHandlers handlers;
    if (spec->acceptsTasks)
        handlers.onTasks = [this, rowId](const QList<TaskDragPayload>& payloads) { dropTasks(rowId, payloads); };
    if (spec->acceptsMail)
        handlers.onMail = [this, rowId](const QStringList& texts) { dropMail(rowId, texts); };
    handlers.onNothing = [this](const QString& sentence) { Q_EMIT dropNotice(sentence); };
    return handleTaskAndMailDrop(contents, handlers, this, m_dropLoading);
}

bool SidebarController::dropTasks(const QString& rowId, const QList<TaskDragPayload>& payloads)
{
    dragOver(std::nullopt, false, false);
    const SidebarRowSpec* spec = row(rowId);
    if (!spec || !spec->acceptsTasks || !spec->list)
        return false;
    const QUrl note = spec->list->fileURL();
    // A task already in this note, or one without a usable source, is skipped. Tasks from a.md and
    // b.md dropped on b.md give one request; the row counts as having taken the drop even if all
    // were skipped.
    for (const TaskDragPayload& payload : payloads) {
        const QUrl source = payload.fileURL();
        if (!source.isValid() || source.isEmpty() || source == note)
            continue;
        Q_EMIT moveDroppedTaskRequested(payload, note);
    }
    return true;
}

bool SidebarController::dropMail(const QString& rowId, const QStringList& taskTexts)
{
    dragOver(std::nullopt, false, false);
    const SidebarRowSpec* spec = row(rowId);
    if (!spec || !spec->acceptsMail || !spec->list)
        return false;
    // Copied because a receiver of the signal may cause a relayout, which would free the row.
    const TaskList list = *spec->list;
    Q_EMIT quickAddRequested(taskTexts, list);
    return true;
}

QStringList SidebarController::menuFor(const QString& rowId) const
{
    const SidebarRowSpec* spec = row(rowId);
    return spec ? spec->menu : QStringList();
}

bool SidebarController::menuEntryEnabled(const QString& rowId, int index) const
{
    const QStringList menu = menuFor(rowId);
    if (index < 0 || index >= menu.size())
        return false;
    // Only the edit entry depends on the editor being set. An unknown row has an empty menu and
    // fails the range check above.
    return menu[index] != editSmartListTitle() || bool(m_openSmartListEditor);
}

void SidebarController::triggerMenu(const QString& rowId, int index)
{
    const SidebarRowSpec* spec = row(rowId);
    if (!spec || !spec->list || !spec->list->definition() || !menuEntryEnabled(rowId, index))
        return;
    const QString title = spec->menu[index];
    const SmartListDefinition definition = *spec->list->definition();
    // Entries are told apart by title, not position, so a menu may change its order but must use
    // these same title functions. The definition was copied because the editor may change the
    // layout.
    if (title == editSmartListTitle())
        m_openSmartListEditor(definition);
    else if (title == deleteSmartListTitle())
        Q_EMIT deleteSmartListRequested(definition.id);
}

void SidebarController::chooseVault(int index)
{
    // The index counts in the order of m_inputs.vaults, which may have shrunk since the switcher
    // was filled.
    if (index < 0 || index >= m_inputs.vaults.size())
        return;
    Q_EMIT selectVaultRequested(m_inputs.vaults[index]);
}

void SidebarController::setSmartListEditor(std::function<void(const SmartListDefinition&)> open)
{
    // Nothing is emitted here; menus and footer see the change when they next ask whether they are
    // enabled. An empty function disables them again.
    m_openSmartListEditor = std::move(open);
}

void SidebarController::setSettingsOpener(std::function<void()> open)
{
    m_openSettings = std::move(open);
}

bool SidebarController::footerEnabled(Footer button) const
{
    return button == Footer::NewSmartList ? bool(m_openSmartListEditor) : bool(m_openSettings);
}

QString SidebarController::footerTooltip(Footer button) const
{
    if (button == Footer::NewSmartList)
        return footerEnabled(button) ? QStringLiteral("New Smart List")
                                     : QStringLiteral("New Smart List (the smart-list editor is not available yet)");
    return footerEnabled(button) ? QStringLiteral("Settings")
                                 : QStringLiteral("Settings (the settings window is not available yet)");
}

void SidebarController::triggerFooter(Footer button)
{
    // Calling an empty std::function throws, so both openers are reached only past this check.
    if (!footerEnabled(button))
        return;
    if (button == Footer::NewSmartList) {
        SmartListDefinition definition; // fresh id, empty name, no folders or tags, first filter cases
        m_openSmartListEditor(definition);
    } else {
        m_openSettings();
    }
}

} // namespace zembra
