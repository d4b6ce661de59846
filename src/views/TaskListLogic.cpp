/*
 * Turns keys, clicks, composer entries and search requests on the shown task list into changes of
 * the shared navigation state and into editor writes. Selection and open card live in that
 * navigation state; their change signals come back to selectionChanged and openCardChanged, which
 * scroll, close a stale card and return the focus. setShown supplies the list and its tasks, while
 * row positions are read from the model. The focus flags held here decide whether handleKey acts
 * at all, so whatever moves the focus has to keep them current.
 */
#include "views/TaskListLogic.h"

#include "app/style/Tokens.h"
#include "engine/FilterTag.h"
#include "engine/TaskLine.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "platform/Text.h"
#include "state/AppState.h"
#include "views/TaskListModel.h"

namespace zembra {

namespace {

TaskRef refOf(const TaskItem& task)
{
    return TaskRef { task.sourceFile, task.lineIndex };
}

} // namespace

// Requests from elsewhere in the app arrive as navigation signals. A composer request always opens
// it with atBottom false; opening at the bottom takes a direct call to openComposer.
TaskListLogic::TaskListLogic(Services services, const TaskListModel& model, QObject* parent)
    : QObject(parent)
    , m_s(services)
    , m_model(model)
{
    connect(&m_s.state.navigation().selection(), &TaskRefState::refChanged, this, &TaskListLogic::selectionChanged);
    connect(&m_s.state.navigation().openCard(), &TaskRefState::refChanged, this, &TaskListLogic::openCardChanged);
    connect(&m_s.state.navigation().focusRequests(), &FocusRequests::composerChanged, this,
        [this] { openComposer(false); });
    connect(&m_s.state.navigation().focusRequests(), &FocusRequests::searchChanged, this, &TaskListLogic::beginSearch);
}

// Called for a reread of the same list as well as for a switch. With an unchanged id only the data
// is replaced, so a draft, a search and an open card survive the reread. The first call counts as
// no switch, as there was no list before.
void TaskListLogic::setShown(const TaskList& list, TaskRows tasks)
{
    // Compared before m_list is overwritten, or the two ids would always match.
    const bool another = m_list && m_list->id() != list.id();
    m_list = list;
    m_tasks = std::move(tasks);
    if (!another)
        return;
    m_searchFocused = false;
    if (m_isSearching) {
        m_isSearching = false;
        Q_EMIT searchChanged();
    }
    resetComposer();
    m_s.state.navigation().setOpenCard(std::nullopt);
}

void TaskListLogic::setListFocused(bool focused)
{
    m_listFocused = focused;
}

// Read from the preferences on each call, so a changed setting applies from the next task opened.
bool TaskListLogic::cardMode() const
{
    return m_s.preferences.get(kDetailMode) == QLatin1String("card");
}

void TaskListLogic::selectTask(const TaskItem& task)
{
    m_listFocused = true;
    Q_EMIT listFocusRequested();
    if (m_s.state.navigation().selection().ref() != refOf(task))
        m_s.state.navigation().setSelection(refOf(task));
}

// Setting the selection lets selectionChanged close a card left open on another task; in card mode
// this task's card is opened after that. In other modes only the selection changes.
void TaskListLogic::openTask(const TaskItem& task)
{
    m_s.state.navigation().setSelection(refOf(task));
    if (cardMode())
        m_s.state.navigation().setOpenCard(refOf(task));
}

// Only an Open task gets the tick, the sound and the delayed write; any other status is toggled at
// once. Until the delay has passed the task is still open in the data, and m_completing is what
// marks it as under way.
void TaskListLogic::toggleWithAnimation(const TaskItem& task)
{
    if (task.status.kind() != TaskStatus::Open) {
        m_s.state.editor().toggleCompletion(task);
        return;
    }
    if (m_completing.contains(task.id()))
        return; // a second click while the tick plays
    m_completing.insert(task.id());
    Q_EMIT completingChanged({ task.id() });
    if (completionSoundSetting(m_s.preferences))
        m_s.sounds.play(Sounds::Event::Complete);
    const std::chrono::milliseconds delay = m_reduceMotion ? kReducedTickDelay : kTickDelay;
    // The write belongs to the app state, not to this list: it happens even when another list is shown by
    // then. It is bound to the task's line as it was read, so lines added above meanwhile do not misdirect it.
    AppState* state = &m_s.state;
    m_s.scheduler.after(delay, state, [state, task] { state->editor().toggleCompletion(task); });
    // Bound to this list, unlike the write, since the mark matters only here. It is lifted
    // kMarkAfterTick after the write is due, so a click on a copy still read as Open in that gap
    // does not start a second toggle.
    m_s.scheduler.after(delay + kMarkAfterTick, this, [this, id = task.id()] {
        if (m_completing.remove(id))
            Q_EMIT completingChanged({ id });
    });
}

// Gives model row numbers, leaving out rows that are not tasks. With a heading at rows 0 and 3 and
// tasks at 1, 2 and 4, the result is 1, 2, 4.
QList<int> TaskListLogic::visibleRows() const
{
    QList<int> rows;
    for (int row = 0; row < m_model.rowCount(); ++row) {
        if (m_model.row(row).isTask())
            rows.append(row);
    }
    return rows;
}

QList<TaskItem> TaskListLogic::visibleTasks() const
{
    QList<TaskItem> tasks;
    for (const int row : visibleRows())
        tasks.append(m_model.item(row));
    return tasks;
}

// Counts in m_tasks, so a task whose tick is playing still counts as open until setShown brings
// new data.
int TaskListLogic::openCount() const
{
    return int(m_tasks.count([](const TaskBlock& block, int task) { return !block.isClosed(task); }));
}

// The result is a position within `rows`, not a model row: for rows 1, 2, 4 and a selection on
// model row 4 it is 2. Nothing is returned when the selected task is not among the rows.
std::optional<int> TaskListLogic::selectedRow(const QList<int>& rows) const
{
    const std::optional<TaskRef>& selection = m_s.state.navigation().selection().ref();
    if (!selection)
        return std::nullopt;
    const int row = m_model.rowOf(*selection);
    const qsizetype position = row < 0 ? -1 : rows.indexOf(row);
    if (position < 0)
        return std::nullopt;
    return int(position);
}

// Returns true even when the selection is already at the end and stays put, so the key counts as
// handled; only a list without tasks returns false.
bool TaskListLogic::moveSelection(int step)
{
    const QList<int> rows = visibleRows();
    if (rows.isEmpty())
        return false;
    const std::optional<int> current = selectedRow(rows);
    int next = 0;
    // With three tasks and the last selected, a step of +1 gives min(3, 2) = 2. Without a
    // selection, down starts at the first task and up at the last.
    if (current)
        next = std::clamp(*current + step, 0, int(rows.size()) - 1);
    else
        next = step > 0 ? 0 : int(rows.size()) - 1;
    m_s.state.navigation().setSelection(m_model.ref(rows[next]));
    return true;
}

bool TaskListLogic::toggleSelectionAndAdvance()
{
    const QList<int> rows = visibleRows();
    const std::optional<int> at = selectedRow(rows);
    if (!at)
        return false;
    // A copy from before the toggle: its status tells below whether the task was being completed
    // or reopened. A task that was not Open keeps the selection.
    const TaskItem task = m_model.item(rows[*at]);
    toggleWithAnimation(task);
    if (task.status.kind() != TaskStatus::Open)
        return true;
    // If the selection moved elsewhere during the toggle, that choice stands.
    if (m_s.state.navigation().selection().ref() != refOf(task))
        return true;
    const auto closed = [&](int row) { return m_model.row(row).block->isClosed(m_model.row(row).task); };
    std::optional<int> found;
    // The search goes downwards first. A task whose tick is still playing is not closed in the
    // model yet, so it is recognised by its id; otherwise pressing Space quickly could land on a
    // task about to close.
    for (qsizetype i = *at + 1; i < rows.size() && !found; ++i) {
        if (!m_completing.contains(m_model.row(rows[i]).id) && !closed(rows[i]))
            found = rows[i];
    }
    for (qsizetype i = *at - 1; i >= 0 && !found; --i) {
        if (!closed(rows[i]))
            found = rows[i];
    }
    // With no candidate in either direction the selection is cleared.
    m_s.state.navigation().setSelection(found ? std::optional<TaskRef>(m_model.ref(*found)) : std::nullopt);
    return true;
}

// Returns whether the key was used, so the caller can pass on the rest. Nothing is handled while a
// text editor has the focus, which leaves Space, Return and the arrows to typing.
bool TaskListLogic::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (!m_listFocused || m_textEditorFocused)
        return false;
    // Qt sets the keypad modifier for the keypad's Enter, which would otherwise fail the
    // comparisons with NoModifier.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        return mods == Qt::NoModifier && moveSelection(key == Qt::Key_Up ? -1 : +1);
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (mods != Qt::NoModifier)
            return false;
        const QList<int> rows = visibleRows();
        const std::optional<int> at = selectedRow(rows);
        if (!at)
            return false;
        openTask(m_model.item(rows[*at]));
        return true;
    }
    // One press undoes one step: the card closes first and the selection stays, then a second
    // press clears the selection.
    case Qt::Key_Escape:
        if (m_s.state.navigation().openCard().ref()) {
            m_s.state.navigation().setOpenCard(std::nullopt);
            return true;
        }
        if (m_s.state.navigation().selection().ref()) {
            m_s.state.navigation().setSelection(std::nullopt);
            return true;
        }
        return false;
    case Qt::Key_Space:
        return mods == Qt::NoModifier && toggleSelectionAndAdvance();
    case Qt::Key_K:
        return mods == Qt::ControlModifier && toggleSelectionAndAdvance();
    default:
        return false;
    }
}

void TaskListLogic::openComposer(bool atBottom)
{
    if (!takesNewTasks())
        return;
    m_composer.setAtBottom(atBottom);
    // A composer that is already open keeps its draft; the raised tick signals a new request for
    // the focus.
    if (m_composer.isAdding())
        m_composer.setFocusTick(m_composer.focusTick() + 1);
    else
        m_composer.setIsAdding(true);
    // The card closes after the composer is open, so the closed card does not hand the focus to the list.
    m_s.state.navigation().setOpenCard(std::nullopt);
}

// Discards the draft and leaves the focus alone, so setShown can use it too; closeComposer adds
// the return to the list.
void TaskListLogic::resetComposer()
{
    m_composer.setIsAdding(false);
    m_composer.setDraft(QString());
    m_composer.setLastAdded(std::nullopt);
}

void TaskListLogic::closeComposer()
{
    resetComposer();
    m_listFocused = true;
    Q_EMIT listFocusRequested();
}

void TaskListLogic::beginSearch()
{
    m_isSearching = true;
    m_searchFocused = true;
    Q_EMIT searchChanged();
    Q_EMIT searchFocusRequested();
}

// Clears the tag filter together with the query, then hands the keyboard back to the list.
void TaskListLogic::closeSearch()
{
    m_s.state.listReader().setSearchQuery(QString());
    m_s.state.listReader().setTagFilter(std::nullopt);
    m_isSearching = false;
    m_searchFocused = false;
    m_listFocused = true;
    Q_EMIT searchChanged();
    Q_EMIT listFocusRequested();
}

void TaskListLogic::requestNewTask()
{
    m_s.state.navigation().focusRequests().requestComposer();
}

void TaskListLogic::selectionChanged()
{
    const std::optional<TaskRef>& selection = m_s.state.navigation().selection().ref();
    // A card may stay open only for the selected task. Clearing the selection closes it too, as an
    // empty selection differs from any card.
    if (const std::optional<TaskRef>& card = m_s.state.navigation().openCard().ref(); card && card != selection)
        m_s.state.navigation().setOpenCard(std::nullopt);
    if (!selection)
        return;
    // Every shown task, subtasks too, is a row of its own: scroll to the task's row.
    if (const int row = m_model.rowOf(*selection); row >= 0)
        Q_EMIT scrollRequested(row);
}

// Once the card is closed the list takes the keyboard back, unless the composer is open or the
// search field has the focus.
void TaskListLogic::openCardChanged()
{
    if (m_s.state.navigation().openCard().ref() || m_composer.isAdding() || m_searchFocused)
        return;
    m_listFocused = true;
    Q_EMIT listFocusRequested();
}

bool TaskListLogic::takesNewTasks(const TaskList& list, const WaitingSettings& waiting)
{
    switch (list.kind()) {
    case TaskList::Custom:
    case TaskList::Completed:
        return false;
    // Without an effective tag there is nothing to mark a new task as waiting, so the list accepts
    // none.
    case TaskList::Waiting:
        return waiting.effectiveTag().has_value();
    case TaskList::File:
    case TaskList::Today:
    case TaskList::Upcoming:
    case TaskList::Inbox:
        return true;
    }
    return false;
}

bool TaskListLogic::takesNewTasks() const
{
    return m_list && takesNewTasks(*m_list, m_s.state.waitingSettings());
}

// Empty for the lists that takesNewTasks refuses, so the two switches have to change together. For
// a waiting tag "wait" the text is "your inbox, tagged #wait".
QString TaskListLogic::destinationText(const TaskList& list, const WaitingSettings& waiting)
{
    switch (list.kind()) {
    case TaskList::File:
        return QStringLiteral("the end of \u201C") + list.displayName() + QStringLiteral("\u201D");
    case TaskList::Today:
        return QStringLiteral("today's daily note");
    case TaskList::Upcoming:
        // Quick add files these in the inbox note with tomorrow's date, or the waiting tag.
        return QStringLiteral("your inbox, due tomorrow");
    case TaskList::Inbox:
        return QStringLiteral("your inbox");
    case TaskList::Waiting:
        if (const std::optional<QString> tag = waiting.effectiveTag())
            return QStringLiteral("your inbox, tagged #") + *tag;
        return {};
    case TaskList::Custom:
    case TaskList::Completed:
        return {};
    }
    return {};
}

QString TaskListLogic::destinationText() const
{
    return m_list ? destinationText(*m_list, m_s.state.waitingSettings()) : QString();
}

// Looks for the text anywhere in the raw line, since that line also holds the list marker and
// checkbox. The search runs from the end, so of several matches the last wins. A new task is found
// only after setShown has delivered it.
std::optional<TaskItem> TaskListLogic::findAddedTask(const QString& text) const
{
    for (qsizetype row = m_tasks.size() - 1; row >= 0; --row) {
        if (m_tasks.block(row).rawText(m_tasks.task(row)).toString().contains(text))
            return m_tasks.item(row);
    }
    return std::nullopt;
}

// Input of only spaces, tabs and line breaks gives nothing: the breaks turn into spaces and the
// trim removes them all.
std::optional<QString> TaskListLogic::composerLine(const QString& draft, const QDate& today)
{
    // A task is one line: breaks typed or pasted into the field become spaces before anything else.
    const QString line = text::trimmedSpacesAndTabs(singleLineText(draft)).toString();
    if (line.isEmpty())
        return std::nullopt;
    return expandInlineShortcuts(line, today);
}

bool TaskListLogic::commitComposer()
{
    if (!m_list)
        return false;
    std::optional<QString> line = composerLine(m_composer.draft(), m_s.clock.today());
    if (!line)
        return false;
    // The line as it is written, so the composer finds the task it added.
    line = withFilterTag(*line, m_s.state.parserSettings());
    if (!m_s.state.editor().quickAdd({ *line }, *m_list))
        return false; // the draft stays for another try
    // On success the composer stays open, emptied and asking for the focus again, so tasks can be
    // entered one after another.
    m_composer.setLastAdded(*line);
    m_composer.setDraft(QString());
    m_composer.setFocusTick(m_composer.focusTick() + 1);
    return true;
}

} // namespace zembra
