/*
 * Draws the sidebar's scrolled rows and the two-button footer, and turns mouse, keyboard, drag and
 * accessibility input into calls on one shared controller. The controller holds the layout, the
 * hover and the drop target; the widgets keep mostly offsets, fonts and what the mouse went down
 * on. A new layout makes the row view rebuild its table of line tops, which painting, hit testing
 * and scrolling read, so it has to match the layout's lines first. The enclosing panel swaps rows
 * for a skeleton and shows a hairline over the footer while rows lie hidden below.
 */
#include "app/SidebarView.h"

#include "app/style/Icons.h"
#include "app/style/StyleState.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace zembra {

namespace {

// Menu and action texts take "&" as a mnemonic marker; user names keep their ampersands.
QString actionText(const QString& name)
{
    QString out = name;
    // "R&D" becomes "R&&D", which the menu draws as "R&D" again.
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

// Looks at the format alone and does not decode the payload; a null mime carries nothing.
bool carriesTasks(const QMimeData* mime)
{
    return mime && mime->hasFormat(TaskDragPayload::mimeType());
}

// Hovering looks at the drag's types only; the drop copies the items.
bool carriesMail(const QMimeData* mime)
{
    if (!mime)
        return false;
    // Built on the first call and kept, since a drag asks again on every move.
    static const QStringList types = acceptedDropTypes(false, true);
    return std::any_of(types.cbegin(), types.cend(), [mime](const QString& type) { return mime->hasFormat(type); });
}

// Mail is taken as a copy: a source told that its message file was moved would delete it. Tasks move.
void acceptDrag(QDropEvent* event)
{
    if (!carriesTasks(event->mimeData()) && (event->possibleActions() & Qt::CopyAction)) {
        // A changed action has to be confirmed with accept(); acceptProposedAction() would put the
        // source's proposal back.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

} // namespace

// The controller is held by reference and has to outlive the view. A null style means the shared
// one.
SidebarView::SidebarView(SidebarController& controller, QWidget* parent, StyleState* style)
    : QAbstractScrollArea(parent)
    , m_controller(controller)
    , m_style(style)
{
    setObjectName(QStringLiteral("sidebarRows"));
    installAccessibleParts();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the indicators stay hidden; wheel and keys scroll
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // A scroll area gets its mouse and drag events through the viewport, so these switches are
    // needed there too. Tracking delivers moves with no button down, which hovering depends on.
    viewport()->setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    updateFonts();
    connect(&m_controller, &SidebarController::layoutChanged, this, &SidebarView::onLayoutChanged);
    connect(&m_controller, &SidebarController::scrollToLine, this, &SidebarView::scrollToLineVisible);
    connect(&this->style(), &StyleState::changed, viewport(), qOverload<>(&QWidget::update));
    // A layout that the controller already holds was announced before these connections existed,
    // so its offsets are built here.
    recomputeGeometry();
}

// Hides QWidget::style(): within this class style() gives the colours and inks, not the QStyle.
StyleState& SidebarView::style() const
{
    return m_style ? *m_style : StyleState::shared();
}

// The fonts are kept because painting and the tooltip test both measure with them; the two must
// use the same ones to agree on which names are elided.
void SidebarView::updateFonts()
{
    m_nameFont = makeFont(FontSpec { 13.5, QFont::Normal });
    m_activeNameFont = makeFont(FontSpec { 13.5, QFont::Medium });
    m_countFont = makeFont(FontToken::count);
    m_sectionFont = makeFont(FontSpec { 11.5, QFont::DemiBold });
}

void SidebarView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateFonts();
    QAbstractScrollArea::changeEvent(event);
}

// With `geometry` set, line heights or the number of lines may differ, so the offsets are rebuilt
// and everything is repainted. Without it the offsets still hold and just the given lines are
// repainted.
void SidebarView::onLayoutChanged(const QList<int>& lines, bool geometry)
{
    accessiblePartsChanged(this);
    if (geometry) {
        recomputeGeometry();
        viewport()->update();
        return;
    }
    // One extra pixel on each side covers the antialiased edges of the rounded fill.
    for (int line : lines)
        viewport()->update(lineRect(line).toAlignedRect().adjusted(-1, -1, 1, 1));
}

// Fills m_tops with the top of each line in content coordinates, plus one last entry for the end
// of the last line. A row of 28, a gap of 14 and a row of 28 give 8, 36, 50, 78. Thus line i spans
// m_tops[i] to m_tops[i + 1], and an empty layout leaves the single entry 8.
void SidebarView::recomputeGeometry()
{
    const auto& lines = m_controller.layout().lines;
    m_tops.resize(size_t(lines.size()) + 1);
    qreal y = SidebarMetrics::topPadding;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        m_tops[size_t(i)] = y;
        y += lines[i].height;
    }
    m_tops[size_t(lines.size())] = y;
    updateScrollBars();
}

// The range is the part of the content that does not fit: 500 points in a viewport of 300 scroll
// from 0 to 200. Content that fits gives the range 0 to 0.
void SidebarView::updateScrollBars()
{
    // Rounded up, so a fraction of a point at the end can still be scrolled into view.
    const int content = int(std::ceil(m_controller.layout().contentHeight));
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(int(SidebarMetrics::rowHeight));
    // A new range or viewport height can hide or reveal rows without moving the scroll value, and
    // then scrollContentsBy does not run.
    checkRowsBelow();
}

// Compares with the last answer so that the signal goes out on a change and not on every scroll
// step.
void SidebarView::checkRowsBelow()
{
    const bool below = rowsBelowBottom();
    if (below != m_rowsBelow) {
        m_rowsBelow = below;
        Q_EMIT rowsBelowBottomChanged(below);
    }
}

bool SidebarView::rowsBelowBottom() const
{
    const qreal visibleBottom = verticalScrollBar()->value() + viewport()->height();
    // One point of tolerance: content 501 high with the visible bottom at 500 counts as fully
    // shown.
    return m_controller.layout().contentHeight > visibleBottom + 1;
}

void SidebarView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// No pixels are moved here. lineRect subtracts the scroll value, so a full repaint puts each line
// in its new place.
void SidebarView::scrollContentsBy(int, int)
{
    viewport()->update();
    checkRowsBelow();
}

// The line's rectangle in viewport coordinates, inset by the side padding: a viewport 240 wide
// gives x 10 and width 220. An index without a line gives a null rectangle. The line may lie
// outside the visible part.
QRectF SidebarView::lineRect(int line) const
{
    if (line < 0 || size_t(line) + 1 >= m_tops.size())
        return {};
    const qreal top = m_tops[size_t(line)] - verticalScrollBar()->value();
    return QRectF(SidebarMetrics::sidePadding, top, viewport()->width() - 2 * SidebarMetrics::sidePadding,
        m_tops[size_t(line) + 1] - m_tops[size_t(line)]);
}

// Gives the line under a viewport point, or -1 above the first line, below the last or in the side
// padding.
int SidebarView::lineAt(const QPoint& viewportPoint) const
{
    if (m_tops.size() < 2)
        return -1;
    const qreal y = viewportPoint.y() + verticalScrollBar()->value();
    const auto it = std::upper_bound(m_tops.begin(), m_tops.end(), y);
    if (it == m_tops.begin() || it == m_tops.end())
        return -1;
    const int line = int(it - m_tops.begin()) - 1;
    if (viewportPoint.x() < SidebarMetrics::sidePadding
        || viewportPoint.x() >= viewport()->width() - SidebarMetrics::sidePadding)
        return -1;
    return line;
}

// Gives an id and not an index, so that a row remembered at mouse-down can still be recognised
// after the lines have moved. Gaps and section headers give nothing.
std::optional<QString> SidebarView::rowAt(const QPoint& viewportPoint) const
{
    const int line = lineAt(viewportPoint);
    if (line < 0)
        return std::nullopt;
    const SidebarLine& l = m_controller.layout().lines[line];
    if (l.kind != SidebarLine::Row)
        return std::nullopt;
    return l.row.item.id;
}

// Scrolls by the smallest distance that shows the line, and not at all if it is already visible.
// In a viewport of 300 at scroll value 0, a line ending at 350 scrolls to 50. Rounding goes down
// towards the top and up towards the bottom, so no fraction of the line is cut off.
void SidebarView::scrollToLineVisible(int line)
{
    if (line < 0 || size_t(line) + 1 >= m_tops.size())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The first line brings the padding above it into view too.
    const qreal top = line == 0 ? 0 : m_tops[size_t(line)];
    const qreal bottom = m_tops[size_t(line) + 1];
    if (top < bar->value())
        bar->setValue(int(std::floor(top)));
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(int(std::ceil(bottom - viewport()->height())));
}

void SidebarView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const Appearance appearance = style().appearance();
    painter.fillRect(event->rect(), ColorToken::sidebarBackground().resolve(appearance));
    const auto& lines = m_controller.layout().lines;
    if (lines.isEmpty())
        return;
    const qreal offset = verticalScrollBar()->value();
    const qreal top = event->rect().top() + offset;
    // QRect::bottom() is the last pixel inside the rectangle, so one is added to get the edge
    // below it.
    const qreal bottom = event->rect().bottom() + 1 + offset;
    // The search leaves out the final end offset, so the result is a real line even when the
    // damaged area starts below the last one. An area starting in the top padding gives -1, which
    // is raised to 0.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, top);
    int first = std::max(0, int(it - m_tops.begin()) - 1);
    // Stops at the first line below the damaged area, so the cost follows what is visible and not
    // the length of the list.
    for (int i = first; i < lines.size() && m_tops[size_t(i)] < bottom; ++i) {
        const SidebarLine& line = lines[i];
        const QRectF rect = lineRect(i);
        if (line.kind == SidebarLine::Row)
            paintRow(painter, rect, line.row);
        else if (line.kind == SidebarLine::SectionHeader)
            paintHeader(painter, rect, line);
    }
}

// Paints from both ends towards the middle: fill, icon, count at the right, then the name in the
// width that is left. viewportEvent repeats the horizontal sums to learn whether the name was
// elided, so a change to the spacing belongs in both.
void SidebarView::paintRow(QPainter& painter, const QRectF& rect, const SidebarRowSpec& row)
{
    const SidebarItem& item = row.item;
    const Appearance appearance = style().appearance();
    const bool hovered = m_controller.hoveredRowId() == item.id;
    const bool dropTarget = m_controller.dropTargetRowId() == item.id;
    // Notes per row id how often the row was painted and whether it was active the last time; the
    // first paint creates the entry.
    PaintRecord& record = m_paints[item.id];
    ++record.count;
    record.active = item.isActive;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // One fill wins: a drop target hides the active fill, and the active fill hides the hover.
    QColor fill = Qt::transparent;
    if (dropTarget)
        fill = withAlpha(style().accent(), 0.13);
    else if (item.isActive)
        fill = ColorToken::selectionFill().resolve(appearance);
    else if (hovered)
        fill = ColorToken::hoverFill().resolve(appearance);
    if (fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, 7, 7);
    }

    const QColor primary = SystemColor::label().resolve(appearance);
    const QColor secondary = style().ink(Ink::SidebarSecondary);
    // In a row starting at 10, depth 2 gives 10 + 48 + 10 = 68, an icon centred at 76 and a name
    // starting at 92.
    qreal x = rect.left() + item.depth * SidebarMetrics::indentPerLevel + 10;
    const QPointF iconCentre(x + 8, rect.center().y());
    // Tests whether the optional is set, not its value, so a collapsed folder passes too. The
    // chevron takes the folder icon's place while the row is hovered or active.
    if (item.isExpanded && (hovered || item.isActive)) {
        painter.save();
        // The origin moves to the icon's centre first, so the chevron turns in place; 90 degrees
        // makes it point down for an expanded folder.
        painter.translate(iconCentre);
        painter.rotate(*item.isExpanded ? 90 : 0);
        Icons::paint(painter, QPointF(0, 0), 10, QStringLiteral("chevron.right"), secondary);
        painter.restore();
    } else {
        switch (item.icon.kind) {
        case SidebarIcon::Symbol: {
            const qreal size = item.icon.symbol == QLatin1String("star.fill") ? 14.5 : 13.5;
            Icons::paint(painter, iconCentre, size, item.icon.symbol, item.icon.color.resolve(appearance));
            break;
        }
        case SidebarIcon::Folder:
            Icons::paint(painter, iconCentre, 14, QStringLiteral("folder"), secondary);
            break;
        case SidebarIcon::Pie:
            paintSidebarPie(painter, QRectF(iconCentre - QPointF(8, 8), QSizeF(16, 16)), item.icon.fraction,
                item.icon.color.resolve(appearance));
            break;
        }
    }
    x += 16 + 8;
    qreal right = rect.right() - 10;
    // Drawn before the name because its width decides how much room the name gets: a count 14 wide
    // takes 22 points with its gap.
    if (item.count >= 1) {
        const QString count = QLocale().toString(item.count);
        const QFontMetricsF metrics(m_countFont);
        const qreal w = metrics.horizontalAdvance(count);
        painter.setFont(m_countFont);
        painter.setPen(secondary);
        painter.drawText(QRectF(right - w, rect.top(), w + 1, rect.height()), Qt::AlignRight | Qt::AlignVCenter, count);
        right -= w + 8;
    }
    // The active weight is wider, so the name has to be elided with the same font it is drawn in.
    const QFont& font = item.isActive ? m_activeNameFont : m_nameFont;
    const QFontMetricsF metrics(font);
    // A very narrow sidebar could make this negative.
    const qreal available = std::max<qreal>(0, right - x);
    painter.setFont(font);
    painter.setPen(primary);
    // Plain text, one line: names are the user's own and never markup.
    painter.drawText(QRectF(x, rect.top(), available, rect.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        metrics.elidedText(item.name, Qt::ElideRight, available));
    painter.restore();
}

// The trailing text is placed first and keeps its full width; the title gets the rest and is
// elided in the middle, so both its ends stay readable.
void SidebarView::paintHeader(QPainter& painter, const QRectF& rect, const SidebarLine& line)
{
    const QColor secondary = style().ink(Ink::SidebarSecondary);
    const QFontMetricsF metrics(m_sectionFont);
    // The text is aligned to the bottom of this rectangle, which leaves 3 points free above the
    // next line.
    const QRectF inner(rect.left() + 10, rect.top(), rect.width() - 20, rect.height() - 3);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(m_sectionFont);
    qreal right = inner.right();
    if (line.trailing) {
        QFont trailingFont = m_sectionFont;
        trailingFont.setWeight(QFont::Normal);
        const qreal w = QFontMetricsF(trailingFont).horizontalAdvance(*line.trailing);
        painter.setFont(trailingFont);
        painter.setPen(secondary);
        painter.drawText(QRectF(right - w - 1, inner.top(), w + 2, inner.height()), Qt::AlignRight | Qt::AlignBottom,
            *line.trailing);
        right -= w + 8;
        painter.setFont(m_sectionFont);
    }
    // Reserves a gap of 3 and a chevron of 8 before eliding, so the chevron fits behind even the
    // longest title.
    const qreal chevron = line.switcher ? 3 + 8 : 0;
    const qreal available = std::max<qreal>(0, right - inner.left() - chevron);
    const QString title = metrics.elidedText(line.title, Qt::ElideMiddle, available);
    painter.setPen(secondary);
    painter.drawText(QRectF(inner.left(), inner.top(), available + 1, inner.height()),
        Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, title);
    if (line.switcher) {
        // Measured from the elided title, so the chevron follows the text that is really shown;
        // the 4 is half its reserved width, since the icon is placed by its centre.
        const qreal x = inner.left() + metrics.horizontalAdvance(title) + 3 + 4;
        // bottom minus descent is the baseline; half the x-height above it is the middle of the
        // lowercase letters.
        const qreal y = inner.bottom() - metrics.descent() - metrics.xHeight() / 2 - 1;
        Icons::paint(painter, QPointF(x, y), 9, QStringLiteral("chevron.up.chevron.down"), secondary);
    }
    painter.restore();
}

void SidebarView::mouseMoveEvent(QMouseEvent* event)
{
    m_controller.setHovered(rowAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void SidebarView::leaveEvent(QEvent* event)
{
    m_controller.setHovered(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

// A press on a row is remembered in m_downRow, and the release on that same row completes the
// click. Some rows also act at once through press(). The switcher header and Control-click open
// menus and leave m_downRow empty, so their release does nothing.
void SidebarView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Cleared before any early return, so a press elsewhere or with another button cannot be
    // completed as an earlier row's click.
    m_downRow.reset();
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const int line = lineAt(pos);
    // Tested before rowAt, which gives nothing for a header.
    if (line >= 0 && m_controller.layout().lines[line].isVaultHeader && m_controller.layout().lines[line].switcher) {
        openVaultMenu(event->globalPosition().toPoint());
        return;
    }
    const auto row = rowAt(pos);
    if (!row)
        return;
    if (event->modifiers() & Qt::ControlModifier) {
        // Control-click opens the row's menu and neither presses nor selects.
        openRowMenu(*row, event->globalPosition().toPoint());
        return;
    }
    m_downRow = row;
    if (m_controller.press(*row)) {
        // The pressed row is drawn active now, before the selection's work runs in a later turn of the loop.
        viewport()->repaint();
        // repaint() above paints at once, while update() would only ask for a later paint. The
        // queued call then runs from the event loop, and is dropped if the controller is destroyed
        // before that.
        QMetaObject::invokeMethod(&m_controller, &SidebarController::finishPress, Qt::QueuedConnection);
    }
}

// Taps if the button comes up over the row it went down on; dragging off the row cancels the
// click. The tap follows even when press() already answered, so the controller sees both for one
// click.
void SidebarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_downRow)
        return;
    const auto row = rowAt(event->position().toPoint());
    const auto down = std::exchange(m_downRow, std::nullopt);
    if (row && row == down)
        m_controller.tap(*row);
}

// Qt sends this in place of the second press, and m_downRow has to be set again for the second
// release to tap.
void SidebarView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is two clicks: the second press acts like the first.
    mousePressEvent(event);
}

void SidebarView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto row = rowAt(event->pos());
    if (row)
        openRowMenu(*row, event->globalPos());
    // Accepted over empty space too, so the event does not travel on to the parent widget.
    event->accept();
}

// Entries are known by their position: index i in the titles is the index given to
// menuEntryEnabled and triggerMenu. The action keeps the row's id and not a reference to the row,
// because the layout may be replaced while the menu is open.
void SidebarView::openRowMenu(const QString& rowId, const QPoint& globalPos)
{
    const QStringList titles = m_controller.menuFor(rowId);
    if (titles.isEmpty())
        return;
    // popup() returns at once, so the menu has to outlive this call; it deletes itself when it
    // closes.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("sidebarRowMenu"));
    for (int i = 0; i < titles.size(); ++i) {
        QAction* action = menu->addAction(actionText(titles[i]));
        action->setEnabled(m_controller.menuEntryEnabled(rowId, i));
        if (!action->isEnabled())
            action->setToolTip(QStringLiteral("The smart-list editor is not available yet"));
        connect(action, &QAction::triggered, &m_controller, [this, rowId, i] { m_controller.triggerMenu(rowId, i); });
    }
    Q_EMIT contextMenuOpened(rowId);
    menu->popup(globalPos);
}

void SidebarView::openVaultMenu(const QPoint& globalPos)
{
    const SidebarInputs& inputs = m_controller.inputs();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("sidebarVaultMenu"));
    for (int i = 0; i < inputs.vaults.size(); ++i) {
        const Vault& vault = inputs.vaults[i];
        const bool selected = inputs.selectedVault && inputs.selectedVault->id == vault.id;
        QAction* action = menu->addAction(actionText(vault.name));
        if (selected)
            action->setIcon(Icons::icon(QStringLiteral("checkmark")));
        // Just the index goes into the action; the vault reference is used while the menu is built
        // and not kept.
        connect(action, &QAction::triggered, &m_controller, [this, i] { m_controller.chooseVault(i); });
    }
    menu->popup(globalPos);
}

// Arrows without modifiers go to the controller, and Return or Enter hands the focus to the task
// list.
void SidebarView::keyPressEvent(QKeyEvent* event)
{
    std::optional<SidebarController::Key> key;
    switch (event->key()) {
    case Qt::Key_Up:
        key = SidebarController::Key::Up;
        break;
    case Qt::Key_Down:
        key = SidebarController::Key::Down;
        break;
    case Qt::Key_Left:
        key = SidebarController::Key::Left;
        break;
    case Qt::Key_Right:
        key = SidebarController::Key::Right;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on the number pad arrives with KeypadModifier set, so that one modifier is let
        // through.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            event->accept();
            Q_EMIT listFocusRequested();
            return;
        }
        break;
    default:
        break;
    }
    if (key && event->modifiers() == Qt::NoModifier && m_controller.key(*key)) {
        event->accept();
        return;
    }
    // A key that nobody took, including an arrow the controller refused, goes on to the parent.
    // The base class is not called, since it would scroll on arrow keys by itself.
    event->ignore();
}

// Returning true tells Qt that the focus change is dealt with, so the move forward rests on
// whoever receives the signal. Going backwards keeps Qt's own order.
bool SidebarView::focusNextPrevChild(bool next)
{
    // Tab goes from the lists to the tasks of the one shown.
    if (next) {
        Q_EMIT listFocusRequested();
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void SidebarView::focusInEvent(QFocusEvent* event)
{
    m_controller.setFocused(true);
    QAbstractScrollArea::focusInEvent(event);
}

void SidebarView::focusOutEvent(QFocusEvent* event)
{
    // A menu opened from the sidebar keeps the sidebar's cursor.
    if (event->reason() != Qt::PopupFocusReason)
        m_controller.setFocused(false);
    QAbstractScrollArea::focusOutEvent(event);
}

// Decides by the kind of data alone, whatever row is under the pointer: a widget that refuses the
// enter event gets no move events, and dragMoveEvent makes the choice row by row.
void SidebarView::dragEnterEvent(QDragEnterEvent* event)
{
    if (carriesTasks(event->mimeData()) || carriesMail(event->mimeData()))
        acceptDrag(event);
    else
        event->ignore();
}

void SidebarView::dragMoveEvent(QDragMoveEvent* event)
{
    const auto row = rowAt(event->position().toPoint());
    // dragOver both updates the highlighted target and answers whether this row takes the drag.
    // Over a gap or header the row is empty.
    if (m_controller.dragOver(row, carriesTasks(event->mimeData()), carriesMail(event->mimeData())))
        acceptDrag(event);
    else
        event->ignore();
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent* event)
{
    m_controller.dragOver(std::nullopt, false, false);
    QAbstractScrollArea::dragLeaveEvent(event);
}

void SidebarView::dropEvent(QDropEvent* event)
{
    const auto row = rowAt(event->position().toPoint());
    // The drag's data goes away with this event: copy it, and let the controller answer now.
    const bool taken
        = row && event->mimeData() && m_controller.drop(*row, DropContents::fromMimeData(*event->mimeData()));
    // No leave event follows a drop, so the highlight is cleared here, whether or not the drop was
    // taken.
    m_controller.dragOver(std::nullopt, false, false);
    if (taken)
        acceptDrag(event);
    else
        event->ignore();
}

bool SidebarView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int line = lineAt(help->pos());
        if (line >= 0 && m_controller.layout().lines[line].kind == SidebarLine::Row) {
            const SidebarItem& item = m_controller.layout().lines[line].row.item;
            const QRectF rect = lineRect(line);
            // The same sums as in paintRow, with 24 for the icon and its gap. At depth 0 in a
            // viewport 240 wide, x is 44 and right is 220, so without a count a name wider than
            // 176 gets a tooltip.
            const qreal x = rect.left() + item.depth * SidebarMetrics::indentPerLevel + 10 + 24;
            const QFont& font = item.isActive ? m_activeNameFont : m_nameFont;
            qreal right = rect.right() - 10;
            if (item.count >= 1)
                right -= QFontMetricsF(m_countFont).horizontalAdvance(QLocale().toString(item.count)) + 8;
            // Only an elided name gets a tooltip, and it shows the name as typed.
            if (QFontMetricsF(font).horizontalAdvance(item.name) > right - x) {
                // Converted to escaped text, so a name such as "<b>" is shown and not read as
                // markup.
                QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(item.name), viewport());
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

int SidebarView::partLine(int index) const
{
    const QList<SidebarLine>& lines = m_controller.layout().lines;
    for (int line = 0; line < lines.size(); ++line) {
        if (lines[line].kind != SidebarLine::Gap && index-- == 0)
            return line;
    }
    return -1;
}

// Has to leave out the same lines as partLine, or the last parts would have no line.
int SidebarView::accessiblePartCount() const
{
    const QList<SidebarLine>& lines = m_controller.layout().lines;
    return int(std::count_if(
        lines.cbegin(), lines.cend(), [](const SidebarLine& line) { return line.kind != SidebarLine::Gap; }));
}

AccessiblePart SidebarView::accessiblePart(int index) const
{
    const int at = partLine(index);
    if (at < 0)
        return {};
    const SidebarLine& line = m_controller.layout().lines[at];
    AccessiblePart part;
    // lineRect is relative to the viewport; the part's rectangle is moved into this widget's
    // coordinates.
    part.rect = lineRect(at).toAlignedRect().translated(viewport()->pos());
    if (line.kind == SidebarLine::SectionHeader) {
        part.key = QStringLiteral("header:") + line.title;
        part.role = QAccessible::Heading;
        part.name = line.title;
        part.description = line.trailing.value_or(QString());
        return part;
    }
    const SidebarItem& item = line.row.item;
    part.key = item.id;
    part.role = QAccessible::ListItem;
    part.name = item.name;
    part.state.selectable = true;
    part.state.selected = item.isActive;
    part.state.focusable = true;
    if (item.isExpanded) {
        part.value = *item.isExpanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
        part.state.expandable = true;
        part.state.expanded = *item.isExpanded;
        part.state.collapsed = !*item.isExpanded;
    }
    // Pressing comes first, then the menu titles as they stand; doAccessiblePartAction finds a
    // menu entry again by its title.
    part.actions = QStringList { QAccessibleActionInterface::pressAction() } + line.row.menu;
    return part;
}

void SidebarView::doAccessiblePartAction(int index, const QString& action)
{
    const int at = partLine(index);
    if (at < 0 || m_controller.layout().lines[at].kind != SidebarLine::Row)
        return;
    // A copy, because the tap or menu action may replace the layout while the row is still in use.
    const SidebarRowSpec row = m_controller.layout().lines[at].row;
    if (action == QAccessibleActionInterface::pressAction() || action == QAccessibleActionInterface::toggleAction()) {
        // A click: a list is shown, a folder opens or closes.
        m_controller.tap(row.item.id);
        return;
    }
    // A title that is not in the row's menu is ignored; of two equal titles the first is used.
    if (const qsizetype entry = row.menu.indexOf(action); entry >= 0)
        m_controller.triggerMenu(row.item.id, int(entry));
}

// Part 0 is the new-list button and any other index is the settings button; doAccessiblePartAction
// uses the same rule.
AccessiblePart SidebarFooter::accessiblePart(int index) const
{
    const auto button = index == 0 ? SidebarController::Footer::NewSmartList : SidebarController::Footer::Settings;
    AccessiblePart part;
    part.key = index == 0 ? QStringLiteral("newSmartList") : QStringLiteral("settings");
    part.role = QAccessible::Button;
    part.name = index == 0 ? QStringLiteral("New Smart List") : QStringLiteral("Settings");
    // The tooltip becomes the description when it says more than the name, so the name is not read
    // out twice.
    const QString toolTip = m_controller.footerTooltip(button);
    if (toolTip != part.name)
        part.description = toolTip; // why it is not available
    part.rect = buttonRect(button).toAlignedRect();
    part.state.focusable = true;
    part.state.disabled = !m_controller.footerEnabled(button);
    part.actions = { QAccessibleActionInterface::pressAction() };
    return part;
}

void SidebarFooter::doAccessiblePartAction(int index, const QString& action)
{
    const auto button = index == 0 ? SidebarController::Footer::NewSmartList : SidebarController::Footer::Settings;
    // A disabled button ignores the action.
    if (action == QAccessibleActionInterface::pressAction() && m_controller.footerEnabled(button))
        m_controller.triggerFooter(button);
}

SidebarFooter::SidebarFooter(SidebarController& controller, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_controller(controller)
    , m_hairline(0.0, this, style)
    , m_plusGive(this, style)
    , m_settingsGive(this, style)
{
    setObjectName(QStringLiteral("sidebarFooter"));
    installAccessibleParts();
    setFixedHeight(44);
    setMouseTracking(true);
    // Each animation step reports a change, and the repaint then reads the current value.
    connect(&m_hairline, &MotionValue::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_plusGive, &GivePress::changed, this, qOverload<>(&QWidget::update));
    connect(&m_settingsGive, &GivePress::changed, this, qOverload<>(&QWidget::update));
}

// Sets a target and not the opacity itself; paintEvent draws whatever value the animation has
// reached.
void SidebarFooter::setHairlineVisible(bool visible)
{
    m_hairline.setTarget(visible ? 1.0 : 0.0, &MotionToken::quickEase());
}

// The footer stores no enabled state or tooltip text. Both are asked from the controller when
// needed, so a repaint and a notice to accessibility are enough.
void SidebarFooter::refresh()
{
    accessiblePartsChanged(this);
    update();
}

// With the fixed height of 44 the buttons start at y = 9. In a footer 240 wide, the settings
// button spans x 198 to 226, so it follows the right edge on a resize.
QRectF SidebarFooter::buttonRect(SidebarController::Footer button) const
{
    const qreal y = (height() - 26) / 2.0;
    if (button == SidebarController::Footer::NewSmartList)
        return QRectF(14, y, 28, 26);
    return QRectF(width() - 14 - 28, y, 28, 26);
}

std::optional<SidebarController::Footer> SidebarFooter::buttonAt(const QPointF& point) const
{
    for (auto button : { SidebarController::Footer::NewSmartList, SidebarController::Footer::Settings }) {
        if (buttonRect(button).contains(point))
            return button;
    }
    return std::nullopt;
}

void SidebarFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), color(ColorToken::sidebarBackground()));
    if (m_hairline.value() > 0) {
        p.setOpacity(m_hairline.value());
        p.fillRect(QRectF(0, 0, width(), 1), color(ColorToken::hairline()));
        // Put back to full, or the fading hairline's opacity would carry over to later drawing.
        p.setOpacity(1);
    }
    const QColor primary = color(SystemColor::label());
    const QColor secondary = style().ink(Ink::ControlIcon);
    for (auto button : { SidebarController::Footer::NewSmartList, SidebarController::Footer::Settings }) {
        const QRectF r = buttonRect(button);
        const bool enabled = m_controller.footerEnabled(button);
        // m_hovered may name a disabled button; it just gets no highlight.
        const bool hovered = enabled && m_hovered == button;
        const GivePress& give = button == SidebarController::Footer::NewSmartList ? m_plusGive : m_settingsGive;
        p.save();
        // Moving to the centre, scaling and moving back makes the button shrink around its middle
        // and not towards the footer's corner.
        p.translate(r.center());
        p.scale(give.scale(), give.scale());
        p.translate(-r.center());
        p.setOpacity(enabled ? 1.0 : 0.4);
        if (hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(color(ColorToken::hoverFill()));
            p.drawRoundedRect(r, 6, 6);
        }
        const QString symbol = button == SidebarController::Footer::NewSmartList
            ? QStringLiteral("plus")
            : QStringLiteral("slider.horizontal.3");
        Icons::paint(p, r.center(), 15, symbol, hovered ? primary : secondary);
        p.restore();
    }
}

void SidebarFooter::mouseMoveEvent(QMouseEvent* event)
{
    const auto over = buttonAt(event->position());
    if (over != m_hovered) {
        m_hovered = over;
        update();
    }
}

void SidebarFooter::leaveEvent(QEvent*)
{
    m_hovered.reset();
    update();
}

void SidebarFooter::mousePressEvent(QMouseEvent* event)
{
    m_down = buttonAt(event->position());
    if (m_down && m_controller.footerEnabled(*m_down))
        (*m_down == SidebarController::Footer::NewSmartList ? m_plusGive : m_settingsGive).setPressed(true);
}

void SidebarFooter::mouseReleaseEvent(QMouseEvent* event)
{
    // Both are let go, since the pointer may come up over the other button or over none.
    m_plusGive.setPressed(false);
    m_settingsGive.setPressed(false);
    const auto up = buttonAt(event->position());
    // The first test matters: two empty optionals are equal, so a press and release on empty space
    // would otherwise pass.
    if (up && up == m_down)
        m_controller.triggerFooter(*up);
    m_down.reset();
}

// One widget holds both buttons, so the tooltip is chosen by position and not set on the widget.
bool SidebarFooter::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto button = buttonAt(help->pos()))
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(m_controller.footerTooltip(*button)), this);
        else
            QToolTip::hideText();
        return true;
    }
    return StyledWidget::event(event);
}

// The children start without a parent; adding their layouts to the column makes this panel their
// parent, which then deletes them.
SidebarPanel::SidebarPanel(SidebarController& controller, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_controller(controller)
    , m_stack(new QStackedLayout)
    , m_view(new SidebarView(controller, nullptr, style))
    , m_skeleton(new SkeletonView(SkeletonView::Sidebar, nullptr, style))
    , m_footer(new SidebarFooter(controller, nullptr, style))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_skeleton);
    // The stretch of 1 gives the rows or the skeleton all the height above the fixed footer.
    column->addLayout(m_stack, 1);
    column->addWidget(m_footer);
    connect(m_view, &SidebarView::rowsBelowBottomChanged, this, &SidebarPanel::sync);
    // The view connected to this signal in its own constructor, and slots run in connection order,
    // so its scroll range is up to date before sync asks about hidden rows.
    connect(&m_controller, &SidebarController::layoutChanged, this, &SidebarPanel::sync);
    connect(&m_controller, &SidebarController::inputsChanged, this, &SidebarPanel::sync);
    // Signals sent while the view was being built had no receiver here, so the first state is read
    // directly.
    sync();
}

// Derives everything from the current inputs and scroll position and keeps nothing of its own, so
// any signal may call it, in any order.
void SidebarPanel::sync()
{
    const bool skeleton = m_controller.inputs().showsSkeleton;
    m_stack->setCurrentWidget(skeleton ? static_cast<QWidget*>(m_skeleton) : m_view);
    // The skeleton gets no hairline, even if the row view behind it has rows below its edge.
    m_footer->setHairlineVisible(!skeleton && m_view->rowsBelowBottom());
    m_footer->refresh();
}

void SidebarPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color(ColorToken::sidebarBackground()));
}

void SidebarPanel::showEvent(QShowEvent* event)
{
    m_controller.shown();
    StyledWidget::showEvent(event);
}

} // namespace zembra
