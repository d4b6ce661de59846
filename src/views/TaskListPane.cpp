/*
 * Lays out one list as a column of header, banner, search bar, composer, rows and new-task bar,
 * and passes clicks, keys, drops and screen-reader actions on the rows to the list logic, the
 * commands and the app state. What the state, index or preferences report is gathered into one
 * queued refresh. A refresh reads the tasks, takes sections from the cache or builds them, hands
 * them to the model, and then matches the open card, selection, header, search bar and empty state
 * to them. The row under the open card is tracked by a persistent index, and its height comes from
 * the card while the card is there.
 */
#include "views/TaskListPane.h"

#include "app/style/Components.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "vaults/LinkOpening.h"
#include "vaults/WikiLinkHandler.h"
#include "views/ComposerViews.h"
#include "views/ListHeaderView.h"
#include "views/RowMenu.h"
#include "views/TaskCardView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

// Calls `react` after every resize of the watched widget.
class ResizeWatch : public QObject {
public:
    // The watched widget is also the parent, so callers create one with new and keep no pointer:
    // the watch goes when the widget goes.
    ResizeWatch(QWidget* watched, std::function<void()> react)
        : QObject(watched)
        , m_react(std::move(react))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter runs before the widget handles the event itself. The widget already has its new
        // size here, but what it works out from that size, such as a scroll range, is still the
        // old one.
        if (event->type() == QEvent::Resize)
            m_react();
        // The base returns false, so the resize still reaches the widget after the callback.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_react;
};

// The open card's place on its row: it holds the card (moved by the card's opening effect) and takes every
// click that misses the card, so none reaches the row under it.
class CardHolder final : public QWidget {
public:
    explicit CardHolder(TaskCardView* card)
        : m_card(card)
    {
        setObjectName(QStringLiteral("cardHolder"));
        // Setting a parent hides a widget, which is why the card is shown explicitly. The holder
        // is not shown yet, so the card becomes visible only together with it.
        card->setParent(this);
        card->show(); // with its holder
        connect(card, &TaskCardView::offsetChanged, this, &CardHolder::place);
    }
    void place()
    {
        // The card takes the holder's size and only its top moves. The offset is rounded, not cut:
        // -7.6 becomes -8, where a plain cast would give -7. The card can be gone before its
        // holder, hence the test.
        if (m_card)
            m_card->setGeometry(0, int(std::lround(m_card->openEffect().offsetY())), width(), height());
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // A mouse event that a widget leaves unaccepted goes on to its parent, here the viewport,
    // which would treat it as a press on the row.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPointer<TaskCardView> m_card;
};

// Menu texts show a single "&" as itself.
QString menuText(const QString& text)
{
    // A single "&" in a menu text marks the next letter as its shortcut key, so "Q&A" has to be
    // passed as "Q&&A".
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

} // namespace

// The view's own selection, editing and drop indicator are off: the selected row and the drop
// target are drawn by the row delegate, from what the pane tells it. Scrolling goes by pixel,
// because rows differ in height and an open card can be much taller than the others.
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
    installAccessibleParts();
}

void TaskRowList::setModel(QAbstractItemModel* model)
{
    if (QAbstractItemModel* old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (model) {
        // A change to the rows, even to their data alone, makes the list of accessible parts
        // stale. These connections come after the base class has made its own, so the view has
        // handled a change before readers are told.
        connect(model, &QAbstractItemModel::rowsInserted, this, &TaskRowList::rowsChangedForReaders);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TaskRowList::rowsChangedForReaders);
        connect(model, &QAbstractItemModel::rowsMoved, this, &TaskRowList::rowsChangedForReaders);
        connect(model, &QAbstractItemModel::modelReset, this, &TaskRowList::rowsChangedForReaders);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TaskRowList::rowsChangedForReaders);
        connect(model, &QAbstractItemModel::dataChanged, this, &TaskRowList::rowsChangedForReaders);
    }
    rowsChangedForReaders();
}

void TaskRowList::rowsChangedForReaders()
{
    // The mark is set before the notice goes out, as a reader may ask for the parts during the
    // notice. Ticks and selection changes also come through here: they change a part's state
    // without any signal from the model.
    m_partsStale = true;
    accessiblePartsChanged(this);
}

int TaskRowList::accessiblePartCount() const
{
    // Flattens rows into parts on the first request after a change. With an overdue heading of two
    // parts in row 0, a gap of none in row 1 and a task in row 2, the list is (0,0), (0,1), (2,0),
    // so part index 2 is the task.
    if (m_partsStale) {
        m_parts.clear();
        const int rows = model() && m_access.count ? model()->rowCount() : 0;
        for (int row = 0; row < rows; ++row) {
            const int count = m_access.count(row);
            for (int part = 0; part < count; ++part)
                m_parts.append({ row, part });
        }
        m_partsStale = false;
    }
    return int(m_parts.size());
}

AccessiblePart TaskRowList::accessiblePart(int index) const
{
    if (index < 0 || index >= accessiblePartCount())
        return {};
    // The flat index holds only until the next change, so a part also gets a key that moves with
    // its row: the row's id for part 0, and the id with "/1" added for part 1.
    const auto [row, part] = m_parts[index];
    AccessiblePart out = m_access.part(row, part);
    out.key = model()->index(row, 0).data(TaskListModel::IdRole).toString();
    if (part > 0)
        out.key += u'/' + QString::number(part);
    // The rectangle comes in viewport coordinates and is handed out in those of the list widget.
    out.rect.translate(viewport()->pos());
    return out;
}

int TaskRowList::accessiblePartIndex(const QString& key) const
{
    const int count = accessiblePartCount();
    // Builds each key in the same way as accessiblePart does; the two have to stay alike, or a
    // part could not be found again by its key.
    for (int i = 0; i < count; ++i) {
        const auto [row, part] = m_parts[i];
        QString id = model()->index(row, 0).data(TaskListModel::IdRole).toString();
        if (part > 0)
            id += u'/' + QString::number(part);
        if (id == key)
            return i;
    }
    return -1;
}

void TaskRowList::doAccessiblePartAction(int index, const QString& action)
{
    if (index < 0 || index >= accessiblePartCount() || !m_access.act)
        return;
    // Row and part are copied out of the list, because the action may change the rows and have the
    // list rebuilt while it runs.
    const auto [row, part] = m_parts[index];
    m_access.act(row, part, action);
}

// The base class's way into a drag is led to dragRow as well, so each drag gets the same payload
// and picture. No press position is known here, so the row's centre stands in for it.
void TaskRowList::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex().isValid() ? currentIndex() : indexAt(mapFromGlobal(QCursor::pos()));
    if (index.isValid())
        dragRow(index, visualRect(index).center());
}

void TaskRowList::dragRow(const QModelIndex& index, const QPoint& pressedAt)
{
    // Headings lack the drag flag, so a press on one that moves away starts nothing.
    if (!index.isValid() || !model() || !(model()->flags(index) & Qt::ItemIsDragEnabled))
        return;
    QMimeData* mime = model()->mimeData({ index });
    if (!mime)
        return;
    const QRect rect = visualRect(index);
    auto* drag = new QDrag(this);
    // The drag takes over the mime data, so it is not deleted here.
    drag->setMimeData(mime);
    drag->setPixmap(viewport()->grab(rect));
    // The hot spot is the press position within the row: a press at y 130 on a row whose top is
    // 120 gives 10, and the picture stays under the pointer where it was gripped.
    drag->setHotSpot(pressedAt - rect.topLeft());
    // Running the drag blocks until the drop or a cancel, with events still handled meanwhile. The
    // rows may therefore have changed by the time it returns, and nothing after it uses the index.
    if (m_runDrag)
        m_runDrag(*drag);
    else
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
}

void TaskRowList::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // A persistent index follows its row when rows are inserted or removed between the press and
    // the drag, and turns invalid when the row itself goes, so no other row is dragged in its
    // place. It is set before the base class announces the press, which may change the rows.
    m_pressedIndex = event->button() == Qt::LeftButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
    m_pressedAt = at;
    // Headings have a valid index too, so only a press where there is no line at all counts as the
    // empty area.
    if (!index.isValid() && event->button() == Qt::LeftButton)
        Q_EMIT emptyAreaPressed();
    QListView::mousePressEvent(event);
}

void TaskRowList::mouseMoveEvent(QMouseEvent* event)
{
    // Without a selection the item view never starts a drag of its own: a row is dragged from here once the
    // pointer has gone the drag distance with the button held.
    if (m_pressedIndex.isValid() && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        // The pressed row is cleared before the drag runs, since moves handled during the drag
        // would otherwise start a second one. That is why the index is copied first.
        const QModelIndex index = m_pressedIndex;
        m_pressedIndex = QPersistentModelIndex();
        dragRow(index, m_pressedAt);
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void TaskRowList::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedIndex = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
}

int TaskRowList::taskRowAt(const QPoint& pos) const
{
    // Headings lack the drop flag and give -1, the same answer as a point with no line.
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !(model()->flags(index) & Qt::ItemIsDropEnabled))
        return -1;
    return index.row();
}

bool TaskRowList::offersDropType(const QMimeData& mime) const
{
    // Only the offered formats are looked at during a drag; the data itself is read at the drop.
    // Mail formats count only while the shown list takes mail, which is asked again for each
    // event.
    const bool mail = m_acceptsMail && m_acceptsMail();
    const QStringList types = acceptedDropTypes(true, mail);
    return std::any_of(types.cbegin(), types.cend(), [&mime](const QString& type) { return mime.hasFormat(type); });
}

void TaskRowList::dragEnterEvent(QDragEnterEvent* event)
{
    if (offersDropType(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TaskRowList::dragMoveEvent(QDragMoveEvent* event)
{
    const int row = offersDropType(*event->mimeData()) ? taskRowAt(event->position().toPoint()) : -1;
    // Mail off the rows (between them, on a heading, below the last) is the list's.
    const bool onList = row < 0 && m_listDrop && m_listDrop->offersMail(*event->mimeData());
    // Sent with -1 as well, which clears the highlight of a row the pointer has left. The row
    // highlight and the list highlight exclude each other, as onList needs a row below zero.
    Q_EMIT dropRowChanged(row);
    if (m_listDrop)
        m_listDrop->setTargeted(onList);
    if (row >= 0 || onList)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TaskRowList::dragLeaveEvent(QDragLeaveEvent* event)
{
    Q_EMIT dropRowChanged(-1);
    if (m_listDrop)
        m_listDrop->setTargeted(false);
    event->accept();
}

void TaskRowList::dropEvent(QDropEvent* event)
{
    // The row value has three cases from here on: 0 or more is a task row, -1 is mail for the list
    // as a whole, and -2 is a drop that is refused without asking the handler.
    int row = taskRowAt(event->position().toPoint());
    if (row < 0 && !(m_listDrop && m_listDrop->offersMail(*event->mimeData())))
        row = -2; // neither a row nor mail for the list
    Q_EMIT dropRowChanged(-1);
    if (m_listDrop)
        m_listDrop->setTargeted(false);
    // The drag's data lives only during this event: copy it out, then answer at once.
    const DropContents contents = DropContents::fromMimeData(*event->mimeData());
    if (row < -1 || !m_dropHandler || !m_dropHandler(contents, row)) {
        event->ignore();
        return;
    }
    // Tasks are reported as moved and mail as copied, so the source of the mail is not told that
    // its data was taken away.
    event->setDropAction(contents.carriesTasks() ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

bool TaskRowList::viewportEvent(QEvent* event)
{
    // The view announces a double click before the row sees it: a double click on the checkbox or a link is
    // theirs alone, so it neither opens the task nor ticks it twice.
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = indexAt(mouse->position().toPoint());
        if (auto* rows = qobject_cast<TaskRowView*>(itemDelegateForIndex(index)); rows && index.isValid()) {
            // The hit test gets the option with the row's rectangle, as the delegate gets it for
            // drawing, so the checkbox and links are found where they are drawn.
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = visualRect(index);
            const TaskRowView::Hit::Kind kind = rows->hitTest(option, index, mouse->position()).kind;
            // Returning true ends the event here, so the view does not announce a double click. A
            // hit elsewhere on the row goes on to the base class and opens the task.
            if (kind == TaskRowView::Hit::Checkbox || kind == TaskRowView::Hit::Link)
                return true;
        }
    }
    // Hover is drawn per row: repaint when the pointer moves between rows or leaves.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave)
        viewport()->update();
    return QListView::viewportEvent(event);
}

void TaskRowList::keyPressEvent(QKeyEvent* event)
{
    // The handler gets each key first. Its true means the key is used up, even when nothing
    // visible happened, as with keys swallowed while a card is open.
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_K:
        // The list's keys that did not apply go on to the window (the view would move its own cursor).
        event->ignore();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

// Builds the widgets, connects them and ends with a first refresh, so the pane has its rows once
// constructed. Style, sounds and scheduler may be null: the shared style, a silent sound object
// owned by the pane and the main scheduler then take their place.
TaskListPane::TaskListPane(AppState& state, const Clock& clock, Preferences& preferences, UrlOpener& opener,
    QWidget* parent, StyleState* style, Sounds* sounds, Scheduler* scheduler)
    : QWidget(parent)
    , m_state(state)
    , m_clock(clock)
    , m_preferences(preferences)
    , m_opener(opener)
    , m_style(style)
    , m_commands(state, opener,
          [this](const TaskItem& task) {
              // A task is found again by its note and line. One that the list does not show has no
              // row, and nothing is opened.
              const int row = m_model->rowOf(TaskRef { task.sourceFile, task.lineIndex });
              if (row >= 0)
                  openRow(row);
          })
    , m_header(new ListHeaderView(nullptr, style))
    , m_searchBar(new SearchBar(nullptr, style))
    , m_stack(new QStackedWidget)
    , m_view(new TaskRowList)
    , m_model(new TaskListModel(this))
    , m_rowView(new TaskRowView(this, style))
    , m_ownSounds(sounds ? nullptr : std::make_unique<NoSounds>())
    , m_logic(new TaskListLogic(
          { state, clock, preferences, scheduler ? *scheduler : Scheduler::main(), sounds ? *sounds : *m_ownSounds },
          *m_model, this))
{
    setObjectName(QStringLiteral("taskListPane"));
    m_sounds = sounds ? sounds : m_ownSounds.get();
    m_actions.select = [this](const TaskItem& task) { m_logic->selectTask(task); };
    m_actions.open = [this](const TaskItem& task) { m_logic->openTask(task); };
    m_actions.toggle = [this](const TaskItem& task) { m_logic->toggleWithAnimation(task); };
    m_view->setKeyHandler([this](QKeyEvent* event) { return handleKey(event); });
    m_motion = new RowMotion(this);
    m_rowView->setMotion(m_motion);
    {
        // The style's signal reports later changes only, so the current motion setting is read
        // once here and passed on by hand.
        const StyleState& look = m_style ? *m_style : StyleState::shared();
        m_logic->setReduceMotion(look.reduceMotion());
        m_motion->setReduceMotion(look.reduceMotion());
    }
    m_spring = new ListSpring(this);
    m_spring->setReduceMotion((m_style ? *m_style : StyleState::shared()).reduceMotion());
    m_rowView->setListSpring(m_spring);
    // A spring moves many rows together and repaints the whole viewport, while the row motion
    // below names the ids it touches and repaints just those.
    connect(m_spring, &ListSpring::changed, m_view->viewport(), qOverload<>(&QWidget::update));
    connect(m_motion, &RowMotion::changed, this, [this](const QSet<QString>& ids) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (ids.contains(m_model->row(row).id))
                m_view->update(m_model->index(row));
        }
    });
    // Another list: its rows show their states at once.
    connect(m_model, &QAbstractItemModel::modelReset, m_motion, &RowMotion::reset);
    // The slots run in the order they are connected: first the rows get their new tick marks, then
    // the card closes or opens over them.
    connect(m_logic, &TaskListLogic::completingChanged, this, &TaskListPane::redrawTasks);
    connect(m_logic, &TaskListLogic::completingChanged, this, &TaskListPane::syncCard);
    connect(m_logic, &TaskListLogic::listFocusRequested, this, [this] { m_view->setFocus(Qt::OtherFocusReason); });
    connect(m_logic, &TaskListLogic::searchChanged, this, [this] {
        // At once, unless the change came out of a refresh (another list shown).
        if (m_refreshing)
            scheduleRefresh();
        else
            refresh();
    });
    connect(m_logic, &TaskListLogic::searchFocusRequested, this, [this] {
        // The refresh has to come first: it is what shows the search bar once the logic says a
        // search is on, and a hidden field does not take the focus at once.
        refresh();
        m_searchBar->field()->setFocus(Qt::OtherFocusReason);
    });
    connect(m_logic, &TaskListLogic::scrollRequested, this,
        [this](int row) { m_view->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible); });

    m_view->setModel(m_model);
    m_view->setItemDelegate(m_rowView);

    // A column at most 888 wide, centred.
    auto* column = new QWidget;
    // The margins of 32 on each side are part of the column's width, so 888 for the content needs
    // a maximum of 952.
    column->setMaximumWidth(888 + 64);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(32, 0, 32, 0);
    layout->setSpacing(0);
    auto* headerHolder = new QVBoxLayout;
    headerHolder->setContentsMargins(8, 50, 0, 0);
    headerHolder->addWidget(m_header);
    layout->addLayout(headerHolder);
    m_bannerPlace = new QVBoxLayout;
    // The banner keeps clear of the counts line above it; the list's own top gap follows below.
    m_bannerPlace->setContentsMargins(0, 12, 0, 0);
    layout->addLayout(m_bannerPlace);
    auto* searchHolder = new QVBoxLayout;
    searchHolder->setContentsMargins(0, kSearchBarTop, 0, 0);
    searchHolder->addWidget(m_searchBar);
    layout->addLayout(searchHolder);
    m_searchHolder = searchHolder;
    layout->addSpacing(8);
    // The composer: a card over the rows when opened at the top, or in the new-task bar at the foot.
    ComposerModel& composer = m_logic->composer();
    // Both cards get their own set of hooks but share one composer model, so a draft is the same
    // whether it shows at the top or at the foot.
    const auto hooks = [this] {
        ComposerCard::Hooks h;
        h.destination = [this] { return m_logic->destinationText(); };
        h.addedTask = [this](const QString& line) { return m_logic->findAddedTask(line); };
        h.onCommit = [this] { m_logic->commitComposer(); };
        h.onClose = [this] { m_logic->closeComposer(); };
        h.onShow = [this](const TaskRef& ref) { m_state.navigation().setSelection(ref); };
        return h;
    };
    m_topCard = new ComposerCard(composer, hooks(), nullptr, style);
    m_topCard->setObjectName(QStringLiteral("topComposer"));
    m_bottomCard = new ComposerCard(composer, hooks(), nullptr, style);
    m_bottomCard->setObjectName(QStringLiteral("bottomComposer"));
    auto* topHolder = new QVBoxLayout;
    topHolder->setContentsMargins(0, kTopComposerTop, 0, 0);
    topHolder->addWidget(m_topCard);
    layout->addLayout(topHolder);
    m_topHolder = topHolder;
    m_stack->addWidget(m_view);
    layout->addWidget(m_stack, 1);
    // The card at the foot makes the list shorter: the row at its bottom edge moves up into view. Read before the
    // bar swaps its row for the card (it connects after this).
    const auto keepLastRow = [this, &composer] {
        // The value -1 means there is no row to keep, as when the composer closes or opens at the
        // top.
        m_keepVisibleRow = -1;
        if (!composer.isAdding() || !composer.atBottom() || !m_model->rowCount())
            return;
        // Looks at the viewport's last pixel line: in a viewport 600 high, the point is (1, 599).
        // When the rows end above it, no line is found there and the last row is kept instead.
        const QModelIndex bottom = m_view->indexAt(QPoint(1, m_view->viewport()->height() - 1));
        m_keepVisibleRow = bottom.isValid() ? bottom.row() : m_model->rowCount() - 1;
    };
    connect(&composer, &ComposerModel::isAddingChanged, this, keepLastRow);
    connect(&composer, &ComposerModel::atBottomChanged, this, keepLastRow);
    // The row stays remembered after the scroll, so later resizes keep it in view too, until the
    // composer next opens, closes or changes place. It is checked again in the queued call,
    // because the model may have lost rows by then.
    new ResizeWatch(m_view->viewport(), [this] {
        // Once the view has taken its new height in (its scroll range follows the resize).
        if (m_keepVisibleRow >= 0)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_keepVisibleRow >= 0 && m_keepVisibleRow < m_model->rowCount())
                        m_view->scrollTo(m_model->index(m_keepVisibleRow), QAbstractItemView::EnsureVisible);
                },
                Qt::QueuedConnection);
    });
    m_newTaskBar = new NewTaskBar(composer, m_bottomCard, nullptr, style);
    layout->addWidget(m_newTaskBar);
    // The gap over the rows depends on whether the top card is hidden, so it is worked out again
    // after each change. The call below the connections sets the first state, which no signal
    // reports.
    const auto placeTop = [this, &composer] {
        m_topCard->setVisible(composer.isAdding() && !composer.atBottom());
        fitBannerGap();
    };
    connect(&composer, &ComposerModel::isAddingChanged, this, placeTop);
    connect(&composer, &ComposerModel::atBottomChanged, this, placeTop);
    placeTop();
    connect(m_newTaskBar, &NewTaskBar::openRequested, m_logic, [this] { m_logic->openComposer(true); });
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(0);
    // The column has the only stretch, so it takes the full width until it reaches its maximum;
    // beyond that the two outer stretches share the rest and keep it centred.
    outer->addWidget(column, 1);
    outer->addStretch(0);
    m_searchBar->hide();
    new ComposerShadow(m_topCard, this);
    new ComposerShadow(m_bottomCard, this);

    // The view announces a press of any button, so a right click also selects the row its menu is
    // for.
    connect(m_view, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    connect(
        m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(m_view, &QWidget::customContextMenuRequested, this, &TaskListPane::showContextMenu);
    connect(m_view, &TaskRowList::dropRowChanged, this, [this](int row) {
        m_rowView->setDropRow(row);
        m_view->viewport()->update();
    });
    connect(m_view, &TaskRowList::emptyAreaPressed, this, [this] {
        // The area below the rows: the list takes the keys, and an open card closes.
        m_logic->setListFocused(true);
        m_view->setFocus(Qt::MouseFocusReason);
        if (m_state.navigation().openCard().ref())
            m_state.navigation().setOpenCard(std::nullopt);
    });
    // The current list is read on each call and not stored, so the answer follows a change of list
    // with nothing to update. The drop area below uses the same rule, so both agree on when mail
    // is taken.
    m_view->setMailAccepted(
        [this] { return rowAcceptsMail(m_state.listReader().currentList(), m_state.waitingSettings()); });
    m_view->setDropHandler([this](const DropContents& contents, int row) { return dropOnRow(contents, row); });
    m_dropArea = new ListDropArea(*this,
        { [this] { return rowAcceptsMail(m_state.listReader().currentList(), m_state.waitingSettings()); },
            [this](const DropContents& contents) { return dropOnRow(contents, -1); } },
        style);
    m_view->setListDropArea(m_dropArea);
    connect(m_rowView, &TaskRowView::toggleRequested, this, &TaskListPane::toggleRow);
    connect(m_rowView, &TaskRowView::linkActivated, this, &TaskListPane::openLink);
    // The heading knows only its note, so a list is made from it just to get the id to select. The
    // name is the file name without its last ending: "Plan.v2.md" gives "Plan.v2".
    connect(m_rowView, &TaskRowView::noteHeadingActivated, this, [this](const QUrl& note) {
        m_state.navigation().selectList(TaskList::file(note, QFileInfo(note.path()).completeBaseName()).id());
    });
    connect(m_rowView, &TaskRowView::overdueToggled, this, &TaskListPane::toggleOverdue);
    m_view->setRowAccess({ [this](int row) { return accessibleParts(row); },
        [this](int row, int part) { return accessiblePart(row, part); },
        [this](int row, int part, const QString& action) { doAccessibleAction(row, part, action); } });
    // A tick in flight changes whether a row reads as done, but the model's rows stay the same and
    // send no signal for it.
    connect(m_logic, &TaskListLogic::completingChanged, m_view, &TaskRowList::rowsChangedForReaders);

    connect(m_header, &ListHeaderView::newTaskRequested, m_logic, &TaskListLogic::requestNewTask);
    connect(m_header, &ListHeaderView::searchRequested, m_logic, &TaskListLogic::beginSearch);
    connect(m_searchBar, &SearchBar::queryEdited, this,
        [this](const QString& query) { m_state.listReader().setSearchQuery(query); });
    connect(m_searchBar, &SearchBar::closeRequested, m_logic, &TaskListLogic::closeSearch);
    connect(m_searchBar, &SearchBar::tagToggled, this, [this](const QString& tag) {
        m_state.listReader().setTagFilter(ListHeader::toggledTagFilter(m_state.listReader().tagFilter(), tag));
    });
    connect(m_searchBar, &SearchBar::clearTagFilterRequested, this, [this] {
        if (m_state.listReader().tagFilter())
            m_state.listReader().setTagFilter(std::nullopt);
    });

    // These go through the queued refresh, since one change in the state can set off several of
    // the signals together.
    for (auto signal : { &ListReader::indexInputsChanged, &ListReader::searchQueryChanged,
             &ListReader::tagFilterChanged, &ListReader::listsChanged })
        connect(&m_state.listReader(), signal, this, &TaskListPane::scheduleRefresh);
    for (auto signal : { &AppState::selectedVaultChanged, &AppState::tasksByFileChanged })
        connect(&m_state, signal, this, &TaskListPane::scheduleRefresh);
    connect(&m_state.navigation(), &Navigation::activeListIdChanged, this, &TaskListPane::scheduleRefresh);
    connect(&m_state.navigation().selection(), &TaskRefState::refChanged, this, &TaskListPane::redrawSelection);
    connect(&m_state.navigation().openCard(), &TaskRefState::refChanged, this, [this] {
        // A card that followed its task into a new table waits for the rows of that table.
        if (!m_refreshPending)
            syncCard();
    });
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        // Of the preferences, only these two change what the rows show: whether the overdue group
        // is open, and whether a task opens as a card.
        if (key == kOverdueExpanded.name() || key == kDetailMode.name())
            scheduleRefresh();
    });
    StyleState& look = m_style ? *m_style : StyleState::shared();
    connect(&look, &StyleState::changed, this, [this, &look] {
        m_logic->setReduceMotion(look.reduceMotion());
        m_motion->setReduceMotion(look.reduceMotion());
        m_spring->setReduceMotion(look.reduceMotion());
        styleScrollBar();
        m_view->viewport()->update();
    });
    styleScrollBar();
    refresh();
}

TaskListPane::~TaskListPane()
{
    // The card writes what is pending as it goes; then the view: nothing may paint rows of a model being torn
    // down.
    m_rowView->setCardRow({}, {});
    // The card sits on a widget inside the view, so it goes before the view does. Its row was
    // cleared above, because the height callback given for that row reads members of this pane.
    delete m_card;
    delete m_view;
}

bool TaskListPane::overdueExpanded() const
{
    return m_preferences.get(kOverdueExpanded);
}

bool TaskListPane::cardMode() const
{
    // Any value other than "card" turns the mode off, and syncCard then closes an open card.
    return m_preferences.get(kDetailMode) == QLatin1String("card");
}

void TaskListPane::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    // Three signals in one turn give one refresh: the first sets the flag and queues the call, and
    // the other two return above. A direct refresh in between clears the flag, and the queued call
    // then does nothing.
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_refreshPending)
            refresh();
    });
}

void TaskListPane::refresh()
{
    m_refreshPending = false;
    // Stays set for the whole update and goes back to its earlier value on every way out. A search
    // that closes because another list is shown therefore queues a refresh and does not start one
    // inside this one.
    const QScopedValueRollback<bool> refreshing(m_refreshing, true);
    const std::optional<TaskList> list = m_state.listReader().currentList();
    const QString listId = list ? list->id() : QString();
    m_shownListId = listId;
    const QDate today = m_clock.today();
    const std::optional<Vault> vault = m_state.selectedVault();
    const std::optional<DailyNoteResolver::Source> source
        = vault ? m_state.listReader().dailyNoteSource() : std::nullopt;
    // The labels of the notes read so far serve this update too, unless what they depend on changed.
    const NoteNamer namer { vault, source };
    // New labels are made only when the namer or the day no longer fits. The model compares the
    // labels' serial and copies unchanged lines only while it stays the same, so making them anew
    // each time would have every line worked out again.
    if (!m_labels || !m_labels->holdsFor(namer, today))
        m_labels.emplace(namer, today);
    NoteLabels& labels = *m_labels;
    const TaskRows tasks = list ? m_state.listReader().activeTasks() : TaskRows();
    const bool expanded = overdueExpanded();

    QList<ListSection> sections;
    if (list) {
        // Sections depend on more than the tasks: labels such as due dates change with the day,
        // and the overdue group with its open state. The key carries these, so the same tasks on
        // another day are not looked up under yesterday's key.
        const SectionCache::Key key { expanded, today, vault ? vault->id : QString(), source };
        if (std::optional<QList<ListSection>> cached = m_cache.lookup(listId, tasks, key)) {
            sections = std::move(*cached);
        } else {
            SectionInputs inputs;
            inputs.list = *list;
            inputs.tasks = tasks;
            inputs.overdueExpanded = expanded;
            // The overdue and due groups are read for the Today list alone, and only when it has
            // tasks to divide.
            if (list->kind() == TaskList::Today && !tasks.isEmpty()) {
                inputs.overdue = m_state.listReader().overdueTasks();
                inputs.dueToday = m_state.listReader().dueTasks();
            }
            inputs.waitingRule = WaitingRule { m_state.waitingSettings(), m_state.peopleNames() };
            inputs.today = today;
            inputs.vault = vault;
            sections = ListSections::sections(inputs, labels);
            m_cache.store(listId, tasks, key, sections);
        }
        // Has to come before the new sections: for another list it empties the model, so the new
        // rows are not compared with those of the list before. With no list, the context stays and
        // the empty sections below remove the rows.
        m_model->setContext(*list, today, vault);
    }
    // The open card's line keeps its row (and the card on it) when the card's own edits rewrite it.
    m_model->setPinned(m_state.navigation().openCard().ref());
    // A change in the number of tasks springs the rows from where they were to their new places.
    const bool springs = m_spring->animates(listId, tasks.size());
    // Measured while the model still holds the old rows; after the next line these positions are
    // lost.
    const ListSpring::Tops before = springs ? visibleRowTops() : ListSpring::Tops();
    m_model->setSections(sections, labels);
    // The view puts off its layout until it next needs it. It is forced here so that the second
    // measurement finds the new places: a task at 120 before and 156 after has moved by 36.
    if (springs)
        m_view->doItemsLayout();
    m_spring->update(listId, tasks.size(), before, springs ? visibleRowTops() : ListSpring::Tops());
    if (list)
        m_logic->setShown(*list, tasks); // another list closes the search, composer and card first
    // Runs after the logic took the list, which may have closed the card, and after the model took
    // its rows, as the card's row is looked up there.
    syncCard();
    m_rowView->setSelection(m_state.navigation().selection().ref());
    // Remembered so that the next selection change knows which row to repaint without its
    // highlight.
    m_drawnSelection = m_state.navigation().selection().ref();
    m_rowView->setOverdueExpanded(expanded);

    // Header, toolbar and search.
    const ListHeader::SearchState search { m_state.listReader().searchQuery(), m_state.listReader().tagFilter(),
        m_logic->isSearching() };
    if (list) {
        const ListHeader::Counts counts = ListHeader::counts(tasks);
        const QString path
            = list->kind() == TaskList::File ? ListSections::notePath(list->fileURL(), vault) : QString();
        // The icon gets the closed tasks and the total: with 3 closed and 5 open, it is given 3
        // and 8.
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
    fitBannerGap();
    if (bar) {
        m_searchBar->setQuery(m_state.listReader().searchQuery());
        m_searchBar->setTags(m_state.listReader().activeTags(8), m_state.listReader().tagFilter());
    }

    m_newTaskBar->setVisible(list && m_logic->takesNewTasks());
    if (m_topCard->isVisible())
        m_topCard->updateCaption();
    if (m_bottomCard->isVisible())
        m_bottomCard->updateCaption();

    // The empty state stands in for the rows; a hook may give its own content.
    QWidget* hooked = list && tasks.isEmpty() && m_emptyHook ? m_emptyHook(*list) : nullptr;
    // The content shown before goes unless the hook gave the same widget again. This also covers a
    // list that now has tasks, where nothing was hooked.
    if (m_emptyContent && m_emptyContent != hooked)
        m_emptyContent->deleteLater();
    if (hooked) {
        // A hook may return the same widget on each refresh; it is added to the stack only the
        // first time.
        if (m_stack->indexOf(hooked) < 0)
            m_stack->addWidget(hooked);
        m_emptyContent = hooked;
        m_stack->setCurrentWidget(hooked);
    } else if (list && tasks.isEmpty()) {
        const QString title = ListHeader::emptyTitle(*list, search.isActive());
        const QString message = ListHeader::emptyMessage(*list, search.isActive());
        // The empty state is kept while both its texts fit, so refreshes of a list that stays
        // empty do not build it again.
        if (!m_empty || m_empty->titleLabel()->text() != title || m_empty->message() != message) {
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
            // The holder is only a page around the empty state. Deleting the inner view takes the
            // page with it, so replaced pages do not pile up in the stack.
            connect(m_empty, &QObject::destroyed, holder, &QObject::deleteLater);
        }
        m_stack->setCurrentWidget(m_empty->parentWidget());
    } else {
        m_stack->setCurrentWidget(m_view);
    }
    m_view->viewport()->update();
    Q_EMIT refreshed();
}

// Rows come here from view signals, where a heading is as valid as a task, and from screen
// readers. Headings and rows outside the model do nothing; openRow and toggleRow keep the same
// rule.
void TaskListPane::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask())
        return;
    m_actions.select(m_model->item(row)); // focuses the list, selects when the selection differs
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

void TaskListPane::toggleOverdue()
{
    m_preferences.set(kOverdueExpanded, !overdueExpanded());
    // Refreshes at once so the group opens with the click. If the preference's signal has queued a
    // refresh too, this call clears its flag and the rows are not built twice.
    refresh();
}

// Says how many parts a reader finds on a line. Part 0 is the line itself; only an overdue heading
// can have a part 1, the extra button, and only while the row view has one.
int TaskListPane::accessibleParts(int row) const
{
    const ListRow& line = m_model->row(row);
    if (line.isTask())
        return 1;
    switch (m_model->section(row).heading.kind) {
    case ListSection::Heading::Kind::None:
        return 0; // a gap between sections
    case ListSection::Heading::Kind::Overdue:
        return m_rowView->overdueButton() ? 2 : 1;
    case ListSection::Heading::Kind::Title:
        return 1;
    }
    return 0;
}

AccessiblePart TaskListPane::accessiblePart(int row, int part) const
{
    const QModelIndex index = m_model->index(row);
    AccessiblePart out;
    out.rect = m_view->visualRect(index);
    const ListRow& line = m_model->row(row);
    if (line.isTask()) {
        const TaskItem task = m_model->item(row);
        // A task counts as done from the moment its tick plays, before the note is written, so
        // what is read aloud matches the mark on screen. The action offered is the opposite of
        // this state.
        const bool shownDone = task.status.isClosed() || m_logic->completing().contains(line.id);
        out.role = QAccessible::ListItem;
        out.name = m_model->data(index, Qt::DisplayRole).toString();
        out.description = m_model->badgeTexts(row).join(QStringLiteral(", "));
        out.state.checkable = true;
        out.state.checked = shownDone;
        out.state.selectable = true;
        out.state.focusable = true;
        out.state.selected = m_state.navigation().selection().ref() == m_model->ref(row);
        out.state.focused = out.state.selected && m_view->hasFocus();
        out.actions.append(shownDone ? QStringLiteral("Mark as not done") : QStringLiteral("Mark as done"));
        out.actions.append(QAccessibleActionInterface::setFocusAction());
        // The menu's commands are offered by their texts. The same call in doAccessibleAction
        // lists them again, so a chosen text finds its command there.
        for (const auto& [text, action] :
            RowMenu::flatActions(RowMenu::entries(cardMode(), m_commands.openInEditorLabel(task))))
            out.actions.append(text);
        // This is the card's holder when the card is open on this row, and null for other rows.
        out.content = m_view->indexWidget(index);
        return out;
    }
    const ListSection::Heading& heading = m_model->section(row).heading;
    if (heading.kind == ListSection::Heading::Kind::Overdue && part == 1) {
        out.role = QAccessible::Button;
        out.name = m_rowView->overdueButton()->text;
        out.description = m_rowView->overdueButton()->toolTip;
        // The button lies inside the heading's rectangle, set above for the whole row. Rounding
        // goes outward, so the result covers the whole button.
        out.rect = m_rowView->overdueButtonRect(QRectF(out.rect)).toAlignedRect();
        out.state.focusable = true;
        out.actions = { QAccessibleActionInterface::pressAction() };
        return out;
    }
    out.name = m_model->accessibleText(row);
    if (heading.kind == ListSection::Heading::Kind::Overdue) {
        // A button that shows or hides the overdue group.
        const bool expanded = !m_model->section(row).tasks.isEmpty();
        out.role = QAccessible::Button;
        out.value = expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
        out.state.focusable = true;
        out.state.expandable = true;
        out.state.expanded = expanded;
        out.state.collapsed = !expanded;
        out.actions = { QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::setFocusAction() };
        return out;
    }
    out.role = QAccessible::Heading;
    out.name = heading.title;
    out.description = heading.detail.value_or(QString());
    if (heading.note)
        out.actions = { QAccessibleActionInterface::pressAction() }; // opens the note's list
    return out;
}

void TaskListPane::doAccessibleAction(int row, int part, const QString& action)
{
    const bool press
        = action == QAccessibleActionInterface::pressAction() || action == QAccessibleActionInterface::toggleAction();
    // The focus goes to the list and then the row is selected. On a heading selectRow does
    // nothing, and only the list takes the focus.
    if (action == QAccessibleActionInterface::setFocusAction()) {
        m_view->setFocus(Qt::OtherFocusReason);
        selectRow(row);
        return;
    }
    const ListRow& line = m_model->row(row);
    if (!line.isTask()) {
        const ListSection::Heading& heading = m_model->section(row).heading;
        // Sends the row view's own signal, so a reader's press takes the same way as a click on
        // the heading. A title without a note has nothing to open.
        if (press && heading.kind == ListSection::Heading::Kind::Title && heading.note)
            Q_EMIT m_rowView->noteHeadingActivated(*heading.note);
        if (heading.kind != ListSection::Heading::Kind::Overdue || !press)
            return;
        if (part == 1)
            Q_EMIT m_rowView->overdueButtonPressed();
        else
            toggleOverdue();
        return;
    }
    const TaskItem task = m_model->item(row);
    // The two texts do not set a fixed state; both flip the task, which is right because only the
    // text opposite to the shown state was offered.
    if (press || action == QLatin1String("Mark as done") || action == QLatin1String("Mark as not done")) {
        toggleRow(row); // the checkbox's tick, as a click or Space gives it
        return;
    }
    for (const auto& [text, what] :
        RowMenu::flatActions(RowMenu::entries(cardMode(), m_commands.openInEditorLabel(task)))) {
        if (text == action) {
            m_commands.perform(task, what);
            return;
        }
    }
}

bool TaskListPane::dropOnRow(const DropContents& contents, int row)
{
    // A row of -1 stands for the list as a whole and passes; anything lower or past the end is
    // refused.
    if (row < -1 || row >= m_model->rowCount())
        return false;
    // What the drop lands on is fixed now: the rows and the shown list may change before the items are loaded.
    const std::optional<TaskList> list = m_state.listReader().currentList();
    DropHandlers handlers;
    // Tasks need a task to land on, so they get a handler only over a row. The target is copied
    // into it and holds even if the rows have moved when the payloads arrive.
    if (row >= 0) {
        const TaskItem target = m_model->item(row);
        handlers.onTasks
            = [this, target](const QList<TaskDragPayload>& payloads) { m_commands.handleTaskDrop(payloads, target); };
    }
    // Mail goes to the list even when it is dropped on a row; the row's task plays no part in it.
    if (rowAcceptsMail(list, m_state.waitingSettings()))
        handlers.onMail = [this, list](const QStringList& lines) { m_commands.addDroppedLines(lines, list); };
    handlers.onNothing = [this](const QString& sentence) { m_state.editor().showError(sentence); };
    return handleTaskAndMailDrop(contents, handlers, this, m_dropLoading);
}

QMenu* TaskListPane::buildContextMenu(int row, QWidget* parent)
{
    if (row < 0 || row >= m_model->rowCount() || !m_model->row(row).isTask())
        return nullptr;
    // Each menu action keeps its own copy of the task, so the menu acts on the task it was opened
    // for even if a refresh moves the rows while it is open.
    const TaskItem task = m_model->item(row);
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // A std::function, because it calls itself for submenus. It captures by reference and is used
    // only within this call, while the action handlers copy what they need later.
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
                      // Three answers are possible: none for an entry that has no state, which
                      // stays plain, and true or false for a choice, which gets a check mark or
                      // the room for one.
                      if (const std::optional<bool> current = RowMenu::isCurrent(entry.action, task)) {
                          action->setCheckable(true);
                          action->setChecked(*current);
                      }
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
    // Popup returns at once, so the menu lives on after this method. It is kept to be replaced by
    // the next one, and it deletes itself when it closes.
    m_menu = menu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_view->viewport()->mapToGlobal(pos));
}

void TaskListPane::openLink(const QUrl& url)
{
    // A handler that was set takes the link whole; none of the steps below run then.
    if (m_linkHandler) {
        m_linkHandler(url);
        return;
    }
    const auto action = WikiLinkHandler::handleOpenURL(
        url, m_state, [this](const TaskList& list) { m_state.navigation().selectList(list.id()); }, this, m_opener);
    // Anything but this answer means the link was dealt with inside the app. Only the rest goes on
    // to be opened outside, and a refusal there is shown to the user as an error.
    if (action != WikiLinkHandler::OpenURLAction::SystemAction)
        return;
    const Expected<void, LinkRefusal> opened = LinkOpening::open(url, m_state.selectedVault(), m_opener);
    if (!opened)
        m_state.editor().showError(opened.error().message);
}

ListSpring::Tops TaskListPane::visibleRowTops() const
{
    ListSpring::Tops tops;
    const int height = m_view->viewport()->height();
    const QModelIndex first = m_view->indexAt(QPoint(m_view->viewport()->width() / 2, 0));
    // Starts at the row that touches the viewport's top edge, so its top can be negative, such as
    // -12 for a row partly scrolled out. Rows further up are left out, and the loop ends at the
    // first one below the bottom edge.
    for (int row = first.isValid() ? first.row() : 0; row < m_model->rowCount(); ++row) {
        const QRect rect = m_view->visualRect(m_model->index(row));
        if (rect.top() >= height)
            break;
        // Only tasks are recorded, each under its id, which is how a row is matched before and
        // after a change.
        if (m_model->row(row).isTask())
            tops.insert(m_model->row(row).id, rect.top());
    }
    return tops;
}

void TaskListPane::setBanner(QWidget* banner)
{
    // Setting the same banner again must not delete it. A null banner removes the old one, and the
    // gap call at the end gives the rows their usual room back.
    if (m_banner && m_banner != banner)
        m_banner->deleteLater();
    m_banner = banner;
    if (banner) {
        m_bannerPlace->addWidget(banner);
        new ResizeWatch(banner, [this] { fitBannerGap(); });
    }
    fitBannerGap();
}

void TaskListPane::fitBannerGap()
{
    // The room the hidden search bar and top composer keep above the rows gives way while the banner opens, up to
    // what leaves the list as far below the card as the card stands below the counts line. Around a search bar
    // or a composer that shows, their own room stays.
    int searchTop = kSearchBarTop;
    int composerTop = kTopComposerTop;
    // Asks isHidden and not isVisible: while the pane itself is not on screen, nothing in it is
    // visible, yet only what was hidden on purpose should give its room away.
    if (m_banner && m_searchBar->isHidden() && m_topCard->isHidden()) {
        // The search bar's room goes first, then the composer's. If the two were 10 and 6 and the
        // banner 13 high, give would be 13: the first drops by 10 to 0 and the second by 3 to 3. A
        // banner of 16 or more would take both.
        const int give = std::clamp(m_banner->height(), 0, kSearchBarTop + kTopComposerTop);
        searchTop -= std::min(give, kSearchBarTop);
        composerTop -= give - std::min(give, kSearchBarTop);
    }
    if (m_searchHolder)
        m_searchHolder->setContentsMargins(0, searchTop, 0, 0);
    if (m_topHolder)
        m_topHolder->setContentsMargins(0, composerTop, 0, 0);
}

bool TaskListPane::handleKey(QKeyEvent* event)
{
    // The keys are the list's while it, or something inside it that is not a text editor, has the focus.
    QWidget* focus = QApplication::focusWidget();
    // The focus is read afresh for each key, as it may have moved without a report. With no
    // focused widget, the list counts as not focused.
    m_logic->setListFocused(focus && (focus == m_view || m_view->isAncestorOf(focus)));
    m_logic->setTextEditorFocused(
        qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus));
    // While a card or the composer is open, what is typed is meant for it, never for the rows: only the arrows
    // (which move the selection, and close the card) and Escape act on the list then.
    const bool editing = m_card || m_logic->composer().isAdding();
    const int key = event->key();
    const bool listKey = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Escape;
    // Returning true uses the key up without effect, so a letter typed beside an open card cannot
    // act on a row. The arrows and Escape go on, as do keys that carry no text. Return and Enter
    // are named so that they stop here with or without a text.
    if (editing && !listKey && m_logic->listFocused()
        && (!event->text().isEmpty() || key == Qt::Key_Return || key == Qt::Key_Enter))
        return true;
    // A card opened from the keyboard takes the keys itself, starting in its title.
    const QScopedValueRollback<bool> fromKeyboard(m_focusNextCard, key == Qt::Key_Return || key == Qt::Key_Enter);
    return m_logic->handleKey(key, event->modifiers());
}

void TaskListPane::redrawTasks(const QSet<QString>& ids)
{
    // The row view gets the full set of marks first; the rows named in the signal then repaint
    // with it.
    m_rowView->setMarks(m_logic->marks());
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (ids.contains(m_model->row(row).id))
            m_view->update(m_model->index(row));
    }
}

void TaskListPane::redrawSelection()
{
    // Which row is selected is part of what a reader is told, and the model sends no signal for
    // it.
    m_view->rowsChangedForReaders();
    // Two rows change: the one that was selected and the one that is.
    const std::optional<TaskRef> now = m_state.navigation().selection().ref();
    m_rowView->setSelection(now);
    for (const std::optional<TaskRef>& ref : { m_drawnSelection, now }) {
        // The earlier selection may have left the list since it was drawn; it then has no row, and
        // nothing is repainted for it.
        if (const int row = ref ? m_model->rowOf(*ref) : -1; row >= 0)
            m_view->update(m_model->index(row));
    }
    m_drawnSelection = now;
}

} // namespace zembra

namespace zembra {

// Runs a change that alters row heights and puts the list back where it was scrolled.
void TaskListPane::keepingScroll(const std::function<void()>& change)
{
    QScrollBar* bar = m_view->verticalScrollBar();
    const int value = bar->value();
    change();
    // The new heights are laid out before the value is set, so the scroll bar already has its new
    // range. A position of 400 is restored as 400 unless the list has become too short for it, and
    // then the bar takes the nearest it can.
    m_view->doItemsLayout();
    bar->setValue(value);
}

void TaskListPane::closeCard()
{
    // syncCard calls this on each refresh without a card, so with nothing open it returns before
    // the costly layout.
    if (!m_card && !m_cardHolder && !m_cardIndex.isValid())
        return;
    keepingScroll([this] {
        if (TaskCardView* card = m_card) {
            // Out of the view first: the card may be the one asking to close (its checkbox, Escape), so it is
            // deleted once its own handler has returned. Leaving the screen writes its pending drafts.
            card->hide();
            // Taken out of its holder first, because deleting the holder, as happens further down,
            // would delete a card still inside it.
            card->setParent(nullptr);
            card->deleteLater();
        }
        m_card = nullptr;
        // The index is copied and the members cleared before the view is told anything, so code
        // that runs during those calls finds no card open.
        const QPersistentModelIndex index = m_cardIndex;
        m_cardIndex = QPersistentModelIndex();
        m_rowView->setCardRow({}, {});
        // The view deletes a widget it is told to drop. If the row has gone or holds another
        // widget, the view is left alone and the holder is deleted here.
        if (index.isValid() && m_view->indexWidget(index) == m_cardHolder)
            m_view->setIndexWidget(index, nullptr);
        else if (m_cardHolder)
            m_cardHolder->deleteLater();
        m_cardHolder = nullptr;
        // Has the view ask for the row's height again, which is that of a plain row now that no
        // card row is set.
        if (index.isValid())
            Q_EMIT m_rowView->sizeHintChanged(index);
    });
}

// Brings the card on screen in line with the open card in the state: closes it, keeps it or builds
// a new one. It can be called at any time, as it changes nothing when the right card already
// shows.
void TaskListPane::syncCard()
{
    const std::optional<TaskRef> ref = m_state.navigation().openCard().ref();
    // Outside card mode, or when the list does not show the task, there is no row for a card, and
    // one that is open closes.
    int row = ref && cardMode() ? m_model->rowOf(*ref) : -1;
    // A row whose tick is playing shows the row, not the card.
    if (row >= 0 && m_logic->completing().contains(m_model->row(row).id))
        row = -1;
    if (row < 0) {
        closeCard();
        return;
    }
    const TaskItem task = m_model->item(row);
    const QModelIndex index = m_model->index(row);
    // The card stays only if its index still means this row, its holder is still on it and it
    // shows the same task. The index follows the row when others come or go, so typing and focus
    // in the card survive a refresh.
    if (m_card && m_cardIndex == index && m_view->indexWidget(index) == m_cardHolder
        && TaskDetailLogic::sameTask(m_card->task(), task)) {
        if (!(m_card->task() == task))
            m_card->setTask(task);
        return;
    }
    closeCard();
    TaskCardLogic::Services services { m_state, m_clock, m_preferences, *m_sounds, m_opener, m_detailsOpener };
    auto* card = new TaskCardView(std::move(services), task, nullptr, m_style);
    auto* holder = new CardHolder(card);
    // These members are set before the holder goes on the row, because the height callback and the
    // height signal read them while it is placed.
    m_card = card;
    m_cardHolder = holder;
    m_cardIndex = QPersistentModelIndex(index);
    connect(card, &TaskCardView::heightChanged, this, [this] {
        if (m_cardIndex.isValid())
            Q_EMIT m_rowView->sizeHintChanged(m_cardIndex);
    });
    keepingScroll([&] {
        // While the card is there, the row's height is the card's height at the viewport's width.
        // Once it is gone, the callback falls back to a plain row's height.
        m_rowView->setCardRow(m_cardIndex, [this] {
            return m_card ? m_card->heightForWidth(m_view->viewport()->width()) : m_rowView->taskRowHeight();
        });
        m_view->setIndexWidget(index, holder);
        Q_EMIT m_rowView->sizeHintChanged(index);
    });
    // Set only while Return or Enter is being handled, so a card opened by the mouse leaves the
    // focus where it was. It comes after the holder is placed, since the title must be in the view
    // to take the focus.
    if (m_focusNextCard) {
        // The title is all selected, so what is typed next replaces it.
        GrowingTextEdit* title = card->titleEdit();
        title->setFocus(Qt::OtherFocusReason);
        title->selectAll();
    }
}

void TaskListPane::styleScrollBar()
{
    // The scroll bar follows the appearance, whatever the desktop's style draws by default.
    styleThinScrollBar(m_view->verticalScrollBar(), m_style ? *m_style : StyleState::shared());
}

} // namespace zembra
