#include "views/TaskListPane.h"

#include "app/style/Components.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "vaults/LinkOpening.h"
#include "vaults/WikiLinkHandler.h"
#include "views/ListHeaderView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zembra {

namespace {

const QString kOverdueExpandedKey = QStringLiteral("zmb.today.overdueExpanded");
const QString kDetailModeKey = QStringLiteral("zmb.detailMode");

// Menu texts show a single "&" as itself.
QString menuText(const QString& text)
{
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

} // namespace

TaskRowList::TaskRowList(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("taskRows"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void TaskRowList::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndex index = currentIndex().isValid() ? currentIndex() : indexAt(mapFromGlobal(QCursor::pos()));
    if (!index.isValid() || !model())
        return;
    QMimeData* mime = model()->mimeData({ index });
    if (!mime)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(supportedActions, Qt::MoveAction);
}

int TaskRowList::taskRowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDropEnabled))
        return -1;
    return index.row();
}

void TaskRowList::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(TaskDragPayload::mimeType()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TaskRowList::dragMoveEvent(QDragMoveEvent* event)
{
    const int row
        = event->mimeData()->hasFormat(TaskDragPayload::mimeType()) ? taskRowAt(event->position().toPoint()) : -1;
    Q_EMIT dropRowChanged(row);
    if (row >= 0)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TaskRowList::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_EMIT dropRowChanged(-1);
    event->accept();
}

void TaskRowList::dropEvent(QDropEvent* event)
{
    const int row = taskRowAt(event->position().toPoint());
    Q_EMIT dropRowChanged(-1);
    const std::optional<TaskDragPayload> payload = TaskDragPayload::readFrom(*event->mimeData());
    if (row < 0 || !payload) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    Q_EMIT tasksDropped({ *payload }, row);
}

bool TaskRowList::viewportEvent(QEvent* event)
{
    // The view announces a double click before the row sees it: a double click on the checkbox or a link is
    // theirs alone, so it neither opens the task nor ticks it twice.
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = indexAt(mouse->position().toPoint());
        if (auto* rows = qobject_cast<TaskRowView*>(itemDelegateForIndex(index)); rows && index.isValid()) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            const TaskRowView::Hit::Kind kind = rows->hitTest(option, index, mouse->position()).kind;
            if (kind == TaskRowView::Hit::Checkbox || kind == TaskRowView::Hit::Link)
                return true;
        }
    }
    // Hover is drawn per row: repaint when the pointer moves between rows or leaves.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave)
        viewport()->update();
    return QListView::viewportEvent(event);
}

TaskListPane::TaskListPane(AppState& state, const Clock& clock, Preferences& preferences, UrlOpener& opener,
    QWidget* parent, StyleState* style)
    : QWidget(parent)
    , m_state(state)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_opener(opener)
    , m_style(style)
    , m_commands(state, opener,
          [this](const TaskItem& task) {
              const int row = m_model->rowOf(TaskRef { task.sourceFile, task.lineIndex });
              if (row >= 0)
                  openRow(row);
          })
    , m_header(new ListHeaderView(nullptr, style))
    , m_searchBar(new SearchBar(nullptr, style))
    , m_stack(new QStackedWidget)
    , m_view(new TaskRowList)
    , m_model(new ListRowModel(this))
    , m_rowView(new TaskRowView(this, style))
{
    setObjectName(QStringLiteral("taskListPane"));
    m_actions.select = [this](const TaskItem& task) {
        m_state.setSelection(TaskRef { task.sourceFile, task.lineIndex });
    };
    m_actions.open = [this](const TaskItem& task) {
        const TaskRef ref { task.sourceFile, task.lineIndex };
        m_state.setSelection(ref);
        if (cardMode())
            m_state.setOpenCard(ref);
    };
    m_actions.toggle = [this](const TaskItem& task) { m_state.toggleCompletion(task); };

    m_view->setModel(m_model);
    m_view->setItemDelegate(m_rowView);

    // A column at most 888 wide, centred.
    auto* column = new QWidget;
    column->setMaximumWidth(888 + 64);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 0, 32, 0);
    layout->setSpacing(0);
    auto* headerHolder = new QVBoxLayout;
    headerHolder->setContentsMargins(8, 50, 0, 0);
    headerHolder->addWidget(m_header);
    layout->addLayout(headerHolder);
    auto* searchHolder = new QVBoxLayout;
    searchHolder->setContentsMargins(0, 16, 0, 0);
    searchHolder->addWidget(m_searchBar);
    layout->addLayout(searchHolder);
    layout->addSpacing(8);
    m_stack->addWidget(m_view);
    layout->addWidget(m_stack, 1);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    m_searchBar->hide();

    connect(m_view, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    connect(
        m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_view, &QWidget::customContextMenuRequested, this, &TaskListPane::showContextMenu);
    connect(m_view, &TaskRowList::dropRowChanged, this, [this](int row) {
        m_rowView->setDropRow(row);
        m_view->viewport()->update();
    });
    connect(m_view, &TaskRowList::tasksDropped, this, [this](const QList<TaskDragPayload>& payloads, int row) {
        m_commands.handleTaskDrop(payloads, m_model->item(row));
    });
    connect(m_rowView, &TaskRowView::toggleRequested, this, &TaskListPane::toggleRow);
    connect(m_rowView, &TaskRowView::linkActivated, this, &TaskListPane::openLink);
    connect(m_rowView, &TaskRowView::noteHeadingActivated, this, [this](const QUrl& note) {
        m_state.selectList(TaskList::file(note, QFileInfo(note.path()).completeBaseName()).id());
    });
    connect(m_rowView, &TaskRowView::overdueToggled, this, [this] {
        m_preferences.set(kOverdueExpandedKey, !overdueExpanded());
        refresh();
    });

    connect(m_header, &ListHeaderView::newTaskRequested, this, [this] { m_state.focusRequests().requestComposer(); });
    connect(m_header, &ListHeaderView::searchRequested, this, &TaskListPane::beginSearch);
    connect(
        m_searchBar, &SearchBar::queryEdited, this, [this](const QString& query) { m_state.setSearchQuery(query); });
    connect(m_searchBar, &SearchBar::closeRequested, this, &TaskListPane::closeSearch);
    connect(m_searchBar, &SearchBar::tagToggled, this,
        [this](const QString& tag) { m_state.setTagFilter(ListHeader::toggledTagFilter(m_state.tagFilter(), tag)); });
    connect(m_searchBar, &SearchBar::clearTagFilterRequested, this, [this] {
        if (m_state.tagFilter())
            m_state.setTagFilter(std::nullopt);
    });

    for (auto signal : { &AppState::activeListIdChanged, &AppState::indexInputsChanged, &AppState::searchQueryChanged,
             &AppState::tagFilterChanged, &AppState::selectedVaultChanged, &AppState::listsChanged,
             &AppState::tasksByFileChanged })
        connect(&m_state, signal, this, &TaskListPane::scheduleRefresh);
    connect(&m_state.selection(), &TaskRefState::refChanged, this, [this] {
        m_rowView->setSelection(m_state.selection().ref());
        m_view->viewport()->update();
    });
    connect(&m_state.focusRequests(), &FocusRequests::searchChanged, this, &TaskListPane::beginSearch);
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == kOverdueExpandedKey || key == kDetailModeKey)
            scheduleRefresh();
    });
    StyleState& look = m_style ? *m_style : StyleState::shared();
    connect(&look, &StyleState::changed, this, [this] { m_view->viewport()->update(); });
    refresh();
}

TaskListPane::~TaskListPane()
{
    // The view goes first: nothing may paint rows of a model being torn down.
    delete m_view;
}

bool TaskListPane::overdueExpanded() const
{
    return m_preferences.boolValue(kOverdueExpandedKey).value_or(false);
}

bool TaskListPane::cardMode() const
{
    return m_preferences.string(kDetailModeKey).value_or(QStringLiteral("card")) == QLatin1String("card");
}

void TaskListPane::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refresh();
    });
}

void TaskListPane::refresh()
{
    m_refreshPending = false;
    const std::optional<TaskList> list = m_state.currentList();
    const QString listId = list ? list->id() : QString();
    if (listId != m_shownListId) {
        m_shownListId = listId;
        m_isSearching = false;
    }
    const QDate today = m_clock.today();
    const std::optional<Vault> vault = m_state.selectedVault();
    const std::optional<DailyNoteResolver::Source> source = vault ? m_state.dailyNoteSource() : std::nullopt;
    NoteLabels labels(NoteNamer { vault, source }, today);
    const TaskRows tasks = list ? m_state.activeTasks() : TaskRows();
    const bool expanded = overdueExpanded();

    QList<ListSection> sections;
    if (list) {
        const SectionCache::Key key { expanded, today, vault ? vault->id : QString(), source };
        if (std::optional<QList<ListSection>> cached = m_cache.lookup(listId, tasks, key)) {
            sections = std::move(*cached);
        } else {
            SectionInputs inputs;
            inputs.list = *list;
            inputs.tasks = tasks;
            inputs.overdueExpanded = expanded;
            if (list->kind() == TaskList::Today && !tasks.isEmpty()) {
                inputs.overdue = m_state.overdueTasks();
                inputs.dueToday = m_state.dueTasks();
            }
            inputs.waitingRule = WaitingRule { m_state.waitingSettings(), m_state.peopleNames() };
            inputs.today = today;
            inputs.vault = vault;
            sections = ListSections::sections(inputs, labels);
            m_cache.store(listId, tasks, key, sections);
        }
        m_model->setContext(*list, today, vault);
    }
    m_model->setSections(sections, labels);
    m_rowView->setSelection(m_state.selection().ref());
    m_rowView->setOverdueExpanded(expanded);

    // Header, toolbar and search.
    const ListHeader::SearchState search { m_state.searchQuery(), m_state.tagFilter(), m_isSearching };
    if (list) {
        const ListHeader::Counts counts = ListHeader::counts(tasks);
        const QString path
            = list->kind() == TaskList::File ? ListSections::notePath(list->fileURL(), vault) : QString();
        m_header->setHeader(ListHeader::headerTitle(*list),
            ListHeader::headerIcon(*list, counts.closed, counts.closed + counts.open, path),
            ListHeader::countsLine(*list, counts, today));
        m_header->setButtons(ListHeader::toolbarButtons(*list, !tasks.isEmpty(), search, m_state.waitingSettings()));
    } else {
        m_header->setHeader(QString(), {}, QString());
        m_header->setButtons({});
    }
    const bool bar = list && ListHeader::showsSearchBar(!tasks.isEmpty(), search);
    m_searchBar->setVisible(bar);
    if (bar) {
        m_searchBar->setQuery(m_state.searchQuery());
        m_searchBar->setTags(m_state.activeTags(8), m_state.tagFilter());
    }

    // The empty state stands in for the rows.
    if (list && tasks.isEmpty()) {
        const QString title = ListHeader::emptyTitle(*list, search.isActive());
        const QString message = ListHeader::emptyMessage(*list, search.isActive());
        if (!m_empty || m_empty->titleLabel()->text() != title || m_empty->messageLabel()->text() != message) {
            delete m_empty;
            m_empty = new EmptyStateView(
                title, message, ListHeader::emptyArt(*list, search.isActive()), std::nullopt, nullptr, m_style);
            m_empty->setObjectName(QStringLiteral("emptyState"));
            auto* holder = new QWidget;
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 48, 0, 16);
            holderLayout->addWidget(m_empty);
            holderLayout->addStretch(1);
            m_stack->addWidget(holder);
            connect(m_empty, &QObject::destroyed, holder, &QObject::deleteLater);
        }
        m_stack->setCurrentWidget(m_empty->parentWidget());
    } else {
        m_stack->setCurrentWidget(m_view);
    }
    m_view->viewport()->update();
    Q_EMIT refreshed();
}

void TaskListPane::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask())
        return;
    m_view->setFocus(Qt::MouseFocusReason);
    const TaskRef ref = m_model->ref(row);
    if (m_state.selection().ref() != ref)
        m_actions.select(m_model->item(row));
}

void TaskListPane::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask())
        return;
    m_actions.open(m_model->item(row));
}

void TaskListPane::toggleRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask())
        return;
    m_actions.toggle(m_model->item(row));
}

QMenu* TaskListPane::buildContextMenu(int row, QWidget* parent)
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask())
        return nullptr;
    const TaskItem task = m_model->item(row);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowMenu"));
    const std::function<void(QMenu*, const QList<RowMenuEntry>&)> fill
        = [&](QMenu* into, const QList<RowMenuEntry>& entries) {
              for (const RowMenuEntry& entry : entries) {
                  switch (entry.kind) {
                  case RowMenuEntry::Kind::Separator:
                      into->addSeparator();
                      break;
                  case RowMenuEntry::Kind::Submenu:
                      fill(into->addMenu(menuText(entry.text)), entry.children);
                      break;
                  case RowMenuEntry::Kind::Action: {
                      QAction* action = into->addAction(menuText(entry.text));
                      connect(action, &QAction::triggered, this,
                          [this, task, what = entry.action] { m_commands.perform(task, what); });
                      break;
                  }
                  }
              }
          };
    fill(menu, RowMenu::entries(cardMode(), m_commands.openInEditorLabel(task)));
    return menu;
}

void TaskListPane::showContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid())
        return;
    QMenu* menu = buildContextMenu(index.row(), this);
    if (!menu)
        return;
    if (m_menu)
        m_menu->deleteLater();
    m_menu = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

void TaskListPane::openLink(const QUrl& url)
{
    if (m_linkHandler) {
        m_linkHandler(url);
        return;
    }
    const auto action = WikiLinkHandler::handleOpenURL(
        url, m_state, [this](const TaskList& list) { m_state.selectList(list.id()); }, this, m_opener);
    if (action != WikiLinkHandler::OpenURLAction::SystemAction)
        return;
    const Expected<void, LinkRefusal> opened = LinkOpening::open(url, m_state.selectedVault(), m_opener);
    if (!opened)
        m_state.showError(opened.error().message);
}

void TaskListPane::beginSearch()
{
    m_isSearching = true;
    refresh();
    m_searchBar->field()->setFocus(Qt::OtherFocusReason);
}

void TaskListPane::closeSearch()
{
    m_state.setSearchQuery(QString());
    m_state.setTagFilter(std::nullopt);
    m_isSearching = false;
    refresh();
    m_view->setFocus(Qt::OtherFocusReason);
}

} // namespace zembra
