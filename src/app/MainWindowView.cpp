/*
 * Builds the main window and keeps it in step with the app state. Changes that affect the list
 * column are gathered into one queued refreshContent, which picks a page of the stack; selection,
 * task and preference changes update the drawer or open the details window directly. User actions
 * mostly go the other way, into navigation or the editor, and their change signals bring the
 * result back to the widgets. The constructor connects first and then reads the current state
 * once, because signals report only later changes.
 */
#include "app/MainWindowView.h"

#include "app/DetailPaneHost.h"
#include "app/ErrorToast.h"
#include "app/ListSwitcherOverlay.h"
#include "app/PlanSheetHost.h"
#include "app/SidebarBinding.h"
#include "app/SidebarController.h"
#include "app/SidebarView.h"
#include "app/WindowRegistry.h"
#include "planning/PlanReviewController.h"
#include "planning/ui/PlanReviewSheet.h"
#include "platform/Clock.h"
#include "platform/KeyBindings.h"
#include "platform/Preferences.h"
#include "platform/UrlOpener.h"
#include "state/AppState.h"
#include "vaults/LinkOpening.h"
#include "vaults/WikiLinkHandler.h"
#include "views/TaskDetailPaneView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace zembra {

namespace {

// An absent or unknown name gives no art; the known names are those listContentEmptyState hands
// out.
std::optional<EmptyArt> emptyArtNamed(const std::optional<QString>& name)
{
    if (name == QLatin1String("folder"))
        return EmptyArt::Folder;
    if (name == QLatin1String("notes"))
        return EmptyArt::Notes;
    return std::nullopt;
}

// The drawer's column: the selected task's detail pane, with a hairline at its leading edge.
class DrawerColumn : public StyledWidget {
public:
    DrawerColumn(DetailPaneHost* host, QWidget* parent, StyleState* style)
        : StyledWidget(parent, style)
    {
        setObjectName(QStringLiteral("drawer"));
        auto* layout = new QVBoxLayout(this);
        // The one point at the left is where paintEvent draws the hairline; without it the pane
        // would cover the line.
        layout->setContentsMargins(1, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(host, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), color(ColorToken::canvas()));
        p.fillRect(QRect(0, 0, 1, height()), color(ColorToken::hairline()));
    }
};

} // namespace

MainWindowView::MainWindowView(
    AppState& state, Preferences& preferences, Options options, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_state(state)
    , m_preferences(preferences)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Zembra"));
    // Only a window of its own picks a starting size; inside a parent the parent decides.
    if (!parent)
        resize(1100, 720);
    // 240 + 360 = 600, well under the 940 the drawer needs, so the user can make the window too
    // narrow for the drawer.
    setMinimumSize(kSidebarWidth + kMinListWidth, 420);

    m_controller = std::make_unique<SidebarController>(
        preferences, m_options.timers ? m_options.timers : QtOneShotTimer::factory());
    // A list chosen in the sidebar leaves the keys there; any other way of showing a list hands them to it. The
    // flag spans the binding's own handler, which selects the list.
    connect(m_controller.get(), &SidebarController::selectListRequested, this, [this] { m_choosingInSidebar = true; });
    // Must be created between the two connects. Slots run in connection order, so the flag is set,
    // the binding selects the list, and the flag is cleared; activeListIdChanged arrives in the
    // middle and sees it set.
    m_binding = std::make_unique<SidebarBinding>(state, *m_controller);
    connect(m_controller.get(), &SidebarController::selectListRequested, this, [this] { m_choosingInSidebar = false; });
    if (m_options.windows && m_options.windows->hasFactory(QStringLiteral("settings"))) {
        WindowRegistry* windows = m_options.windows;
        m_controller->setSettingsOpener([windows] { windows->open(QStringLiteral("settings")); });
    }
    m_sidebar = new SidebarPanel(*m_controller, this, style);
    m_sidebar->setFixedWidth(kSidebarWidth);
    connect(m_sidebar->view(), &SidebarView::listFocusRequested, this, [this] {
        if (m_content == ListContent::List)
            m_listArea->setFocus(Qt::TabFocusReason);
    });

    m_column = new QWidget(this);
    m_stack = new QStackedWidget(m_column);
    m_stack->setObjectName(QStringLiteral("listContent"));
    for (ListContent content : { ListContent::NoVault, ListContent::NoTasks, ListContent::PickList }) {
        // These three contents have a text, so the optional is filled; Loading and List would give
        // none.
        const EmptyStateText text = *listContentEmptyState(content);
        auto* view
            = new EmptyStateView(text.title, text.message, emptyArtNamed(text.art), std::nullopt, nullptr, style);
        m_empty.insert(content, view);
        m_stack->addWidget(view);
    }
    m_skeleton = new SkeletonView(SkeletonView::List, nullptr, style);
    m_skeleton->setObjectName(QStringLiteral("listSkeleton"));
    m_stack->addWidget(m_skeleton);
    StyleState& styleState = this->style();
    // Created without a parent; adding it to the stack gives it one, and with that an owner.
    m_listArea = (m_options.listArea ? m_options.listArea : plainListAreaFactory())(state, styleState, nullptr);
    m_stack->addWidget(m_listArea);
    connect(m_listArea, &ListArea::linkActivated, this, &MainWindowView::openLink);

    m_drawer = new DetailPaneHost(state, DetailHost::Drawer, m_options.clock ? *m_options.clock : Clock::system(),
        m_options.urlOpener, nullptr, style);
    m_drawerColumn = new DrawerColumn(m_drawer, m_column, style);
    m_drawerColumn->setFixedWidth(kDrawerWidth);
    auto* columnLayout = new QHBoxLayout(m_column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    // The stack takes what the fixed-width drawer leaves, and the whole column while the drawer is
    // hidden.
    columnLayout->addWidget(m_stack, 1);
    columnLayout->addWidget(m_drawerColumn);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_sidebar);
    layout->addWidget(m_column, 1);

    // The toast is in no layout: placeToast positions it over the content, again at each step of
    // its motion.
    m_toast = new ErrorToast(this, style);
    connect(m_toast, &ErrorToast::dismissRequested, &m_state.editor(), &NoteEditor::dismissError);
    connect(m_toast, &ErrorToast::motionChanged, this, &MainWindowView::placeToast);
    connect(&m_state.editor(), &NoteEditor::lastErrorChanged, this,
        [this] { m_toast->setMessage(m_state.editor().lastError()); });
    // The editor may already hold an error from before the connection.
    m_toast->setMessage(m_state.editor().lastError());

    m_switcher = new ListSwitcherOverlay(this, style);
    m_switcher->setLists(m_state.listReader().lists());
    connect(&m_state.listReader(), &ListReader::listsChanged, this,
        [this] { m_switcher->setLists(m_state.listReader().lists()); });
    connect(m_switcher, &ListSwitcherOverlay::listChosen, this,
        [this](const TaskList& list) { m_state.navigation().selectList(list.id()); });
    // The overlay is not hidden here. Clearing the navigation flag emits its change, and
    // syncSwitcher does the hiding, so the flag and the widget agree.
    connect(m_switcher, &ListSwitcherOverlay::closeRequested, this,
        [this] { m_state.navigation().setShowListSwitcher(false); });
    connect(&m_state.navigation(), &Navigation::showListSwitcherChanged, this, &MainWindowView::syncSwitcher);
    // Ctrl+P opens the switcher until the menus own the shortcut.
    auto* switchList = new QShortcut(
        QKeySequence::fromString(QString::fromLatin1(keys::kSwitchList), QKeySequence::PortableText), this);
    switchList->setObjectName(QStringLiteral("switchListShortcut"));
    // Works whichever widget in the window has the focus.
    switchList->setContext(Qt::WindowShortcut);
    connect(switchList, &QShortcut::activated, this, [this] { m_state.navigation().setShowListSwitcher(true); });

    if (m_options.plan) {
        // The sheet over this window while the review is presented; it closes only through the review's close.
        PlanReviewController* plan = m_options.plan;
        const Clock* clock = m_options.clock ? m_options.clock : &Clock::system();
        // The sheet is built on demand by this callback, so the review and the clock it captures
        // by pointer must outlive the host.
        m_planHost = new PlanSheetHost(
            this, *plan,
            [this, plan, clock, style]() -> QWidget* {
                return new PlanReviewSheet(*plan, m_state, *clock, nullptr, style);
            },
            this);
        // Picks up a review that was already presented before the host existed.
        m_planHost->sync();
    }

    for (auto signal : { &AppState::selectedVaultChanged, &AppState::isLoadingChanged })
        connect(&m_state, signal, this, &MainWindowView::scheduleContent);
    connect(&m_state.listReader(), &ListReader::listsChanged, this, &MainWindowView::scheduleContent);
    connect(&m_state.navigation(), &Navigation::activeListIdChanged, this, &MainWindowView::scheduleContent);
    // Runs after scheduleContent for the same signal, yet in time: that one only queues the
    // refresh which reads this flag. A choice in the sidebar also cancels a focus still pending.
    connect(&m_state.navigation(), &Navigation::activeListIdChanged, this,
        [this] { m_listFocusPending = !m_choosingInSidebar; });
    connect(&m_state.navigation().selection(), &TaskRefState::refChanged, this, &MainWindowView::onSelectionChanged);
    // A change of the tasks can make the selected one appear or vanish without the selection
    // itself changing.
    connect(&m_state, &AppState::tasksByFileChanged, this, &MainWindowView::refreshDrawer);
    connect(&m_preferences, &Preferences::changed, this, [this](const QString& key) {
        if (key == kDetailMode.name())
            refreshDetailMode();
    });

    m_mode = detailModeForWidth(storedDetailMode(m_preferences), width(), kSidebarWidth, kDrawerWidth);
    refreshContent();
    refreshDrawer();
    syncSwitcher();
}

// Members are destroyed before the QWidget base deletes its children, so a sidebar left to the
// base would outlive m_controller.
MainWindowView::~MainWindowView()
{
    // The sidebar's widgets go before the controller they draw.
    delete m_sidebar;
    m_sidebar = nullptr;
}

bool MainWindowView::isDrawerOpen() const
{
    // Asks for the explicit hidden flag, not isVisible(), so the answer also holds before the
    // window is shown.
    return !m_drawerColumn->isHidden();
}

QWidget* MainWindowView::currentContent() const
{
    return m_stack->currentWidget();
}

void MainWindowView::scheduleContent()
{
    // Several changes in one turn of the event loop, say a new vault, its loading state and its
    // lists, end in a single refresh that sees them together.
    if (m_contentPending)
        return;
    m_contentPending = true;
    // With this window as the context, a call still queued when it is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refreshContent in the meantime has cleared the flag, and the queued call
            // then has nothing to do.
            if (m_contentPending)
                refreshContent();
        },
        Qt::QueuedConnection);
}

void MainWindowView::refreshContent()
{
    // Cleared before the work, so that a change arriving during it can queue another refresh.
    m_contentPending = false;
    m_content = chooseListContent(readContentInputs());
    switch (m_content) {
    case ListContent::Loading:
        m_stack->setCurrentWidget(m_skeleton);
        break;
    case ListContent::List:
        m_stack->setCurrentWidget(m_listArea);
        break;
    // NoVault, NoTasks and PickList, the keys the constructor put into m_empty.
    default:
        m_stack->setCurrentWidget(m_empty.value(m_content));
        break;
    }
    // Both steps need the new page in place: the focus goes only to a visible list, and the
    // toast's position depends on m_content.
    focusListIfPending();
    placeToast();
}

void MainWindowView::focusListIfPending()
{
    // Once the list is on screen: a hidden widget would only be remembered, and the sidebar would take the keys
    // when the window is shown.
    if (!m_listFocusPending || m_content != ListContent::List || !m_listArea->isVisible())
        return;
    // Cleared once the focus is given, so later refreshes do not pull it away from where the user
    // is. The early return above leaves it set, and the next refresh or showEvent tries again.
    m_listFocusPending = false;
    m_listArea->setFocus(Qt::OtherFocusReason);
}

void MainWindowView::showEvent(QShowEvent* event)
{
    // The children are visible by the time this event arrives, so a focus the constructor's
    // refresh had to put off can be given now.
    StyledWidget::showEvent(event);
    focusListIfPending();
}

ListContentInputs MainWindowView::readContentInputs() const
{
    if (m_options.contentInputs)
        return m_options.contentInputs();
    return { m_state.selectedVault().has_value(), !m_state.listReader().lists().isEmpty(), m_state.isLoading(),
        m_state.listReader().currentList().has_value() };
}

void MainWindowView::refreshDetailMode()
{
    // Only the step from Drawer to Window opens the details window. Narrowing from 950 to 930
    // takes it; widening again brings the drawer back, because the stored preference was not
    // touched.
    const DetailMode before = m_mode;
    m_mode = detailModeForWidth(storedDetailMode(m_preferences), width(), kSidebarWidth, kDrawerWidth);
    refreshDrawer();
    // A drawer squeezed out by a narrower window hands its task to the details window.
    if (before == DetailMode::Drawer && m_mode == DetailMode::Window && isVisible()
        && opensDetailWindow(m_mode, m_state.navigation().selection().ref()) && m_options.windows)
        m_options.windows->open(QStringLiteral("taskDetail"));
}

void MainWindowView::refreshDrawer()
{
    // The qualifier reaches the rule, which the member of the same name hides. The drawer needs
    // the task itself, while opensDetailWindow is content with a reference.
    m_drawerColumn->setVisible(zembra::isDrawerOpen(m_mode, m_state.listReader().selectedTask().has_value()));
}

void MainWindowView::onSelectionChanged()
{
    refreshDrawer();
    if (opensDetailWindow(m_mode, m_state.navigation().selection().ref()) && m_options.windows)
        m_options.windows->open(QStringLiteral("taskDetail"));
}

void MainWindowView::closeDrawer()
{
    // With a task shown, the pane does the closing; otherwise the selection is cleared here, which
    // also drops a reference whose task is gone.
    if (m_drawer->showsTask())
        m_drawer->pane()->close(); // what was typed is written first
    else
        m_state.navigation().setSelection(std::nullopt);
    refreshDrawer();
}

void MainWindowView::openLink(const QUrl& url)
{
    if (!m_options.urlOpener)
        return;
    UrlOpener& opener = *m_options.urlOpener;
    const auto action = WikiLinkHandler::handleOpenURL(
        url, m_state, [this](const TaskList& list) { m_state.navigation().selectList(list.id()); }, this, opener);
    // Any other answer means the handler has dealt with the link, for instance by selecting a
    // note's list.
    if (action != WikiLinkHandler::OpenURLAction::SystemAction)
        return;
    const auto opened = LinkOpening::open(url, m_state.selectedVault(), opener);
    // showError reaches the toast through the editor's lastErrorChanged.
    if (!opened)
        m_state.editor().showError(opened.error().message);
}

void MainWindowView::syncSwitcher()
{
    if (m_state.navigation().showListSwitcher()) {
        // present() empties the query, so a switcher already on screen is left alone and keeps
        // what was typed.
        if (!m_switcher->isVisible())
            m_switcher->present();
    } else {
        m_switcher->hide();
    }
}

void MainWindowView::placeToast()
{
    // The widget is wider than its card by the shadow margin on each side. In a window 1100 wide
    // the card runs from 240 + 24 = 264 to 1100 - 24 = 1076.
    const int left = kSidebarWidth + 24 - ErrorToast::kShadowMargin;
    const int width = std::max(120, this->width() - left - 24 + ErrorToast::kShadowMargin);
    const int height = m_toast->heightForWidth(width);
    // Above the list's New Task bar when one shows, never on it; else near the window's bottom edge.
    int cardBottom = this->height() - 24;
    if (m_content == ListContent::List) {
        // Looked up by object name because the list area comes from a factory and may have no such
        // bar. The card ends 12 points above the bar, or stays at the lower limit when the bar is
        // further down.
        const auto* bar = m_listArea->findChild<QWidget*>(QStringLiteral("newTaskBar"));
        if (bar && bar->isVisibleTo(this))
            cardBottom = std::min(cardBottom, bar->mapTo(this, QPoint(0, 0)).y() - 12);
    }
    const int bottom = cardBottom + ErrorToast::kShadowMargin;
    // The toast's own offset is added to its resting place, which lets it slide without this view
    // knowing how.
    m_toast->setGeometry(left, bottom - height + m_toast->offset(), width, height);
    // The toast goes above the content, then an open switcher above the toast. The null check is
    // for calls that come before the constructor has made the switcher.
    m_toast->raise();
    if (m_switcher && m_switcher->isVisible())
        m_switcher->raise();
}

void MainWindowView::resizeEvent(QResizeEvent*)
{
    // The mode comes first, since it can show or hide the drawer and so change the list's layout.
    refreshDetailMode();
    placeToast();
    // A hidden switcher is skipped, as present() gives it the current size.
    if (m_switcher && m_switcher->isVisible())
        m_switcher->setGeometry(rect());
}

void MainWindowView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color(ColorToken::canvas()));
}

} // namespace zembra
