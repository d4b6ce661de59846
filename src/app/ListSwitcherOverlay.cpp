/*
 * Draws a filter palette over its parent and turns typing, keys and clicks into calls on its model
 * and two signals. Text typed in the field becomes the model's query; a model reset comes back to
 * layoutPanel, which fits the panel to the new row count. The field holds the keyboard throughout,
 * so an event filter on it picks out the keys meant for the rows. The overlay paints the dimming,
 * shadow and panel background itself from the panel's geometry, with the child widgets transparent
 * on top. It never hides itself on a choice or Escape: the owner must answer closeRequested.
 */
#include "app/ListSwitcherOverlay.h"

#include "app/style/Icons.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zembra {

namespace {

// The field's height plus the header's 12-point margins above and below: 46 - 24 leaves 22 for the
// field.
constexpr int kHeaderHeight = 46;
// Below the list's header block (its 50-point top margin, the title and the counts line), so the title stays
// readable behind the dimmed window.
constexpr int kTopGap = 112;
// Room under the last row, so its highlight keeps clear of the rounded corners.
constexpr int kBottomInset = 6;

// One switcher row: the symbol, the title (plain text, elided), and the accent wash on the highlighted row.
class SwitcherDelegate : public QStyledItemDelegate {
public:
    // The style is kept by reference and read at each paint, so it must outlive the delegate.
    SwitcherDelegate(StyleState& style, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_style(style)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // One size for all rows: the view's uniform item sizes and the rows * kRowHeight in
        // layoutPanel both depend on it.
        return { ListSwitcherOverlay::kPanelWidth, ListSwitcherOverlay::kRowHeight };
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF rect = option.rect;
        // The highlight comes from the model's role, not from the option's state, because the view
        // has selection switched off.
        if (index.data(ListSwitcherModel::IsHighlightedRole).toBool()) {
            QColor wash = m_style.accent();
            wash.setAlphaF(0.2f);
            painter->fillRect(rect, wash);
        }
        const bool note = index.data(ListSwitcherModel::IsNoteRole).toBool();
        // The centre of a 16-point icon column after a 12-point inset, 20 from the left. The
        // overlay's paintEvent puts the magnifying glass at the same offset, so the two line up.
        const QPointF iconCentre(rect.left() + 12 + 8, rect.center().y());
        Icons::paint(*painter, iconCentre, 15, note ? QStringLiteral("doc.text") : QStringLiteral("sun.max.fill"),
            note ? m_style.color(ColorToken::inkSecondary()) : m_style.color(SystemColor::orange()));
        const QFont font = makeFont(FontToken::rowText);
        painter->setFont(font);
        painter->setPen(m_style.color(ColorToken::ink()));
        // The text starts at 36, the same as the header's left margin, so titles stand under the
        // typed query. A 480-point row leaves 480 - 36 - 12 = 432 for the title before it is
        // elided.
        const QRectF textRect = rect.adjusted(12 + 16 + 8, 0, -12, 0);
        const QString title
            = QFontMetricsF(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        painter->restore();
    }

private:
    StyleState& m_style;
};

} // namespace

ListSwitcherOverlay::ListSwitcherOverlay(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_panel(new QWidget(this))
    , m_field(new QLineEdit(m_panel))
    , m_view(new QListView(m_panel))
{
    setObjectName(QStringLiteral("listSwitcher"));
    m_field->setObjectName(QStringLiteral("listSwitcherField"));
    m_field->setPlaceholderText(QStringLiteral("Jump to list…"));
    m_field->setFrame(false);
    m_field->setFont(makeFont(FontSpec { 15 }));
    m_field->setFixedHeight(kHeaderHeight - 24);
    // The focused field receives the keys first, so the arrows, Return and Escape have to be
    // caught on it.
    m_field->installEventFilter(this);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);

    m_view->setObjectName(QStringLiteral("listSwitcherRows"));
    m_view->setModel(&m_model);
    // setItemDelegate takes no ownership; the view as parent is what frees the delegate.
    m_view->setItemDelegate(new SwitcherDelegate(this->style(), m_view));
    m_view->setUniformItemSizes(true);
    m_view->setFrameShape(QFrame::NoFrame);
    // A click on a row must not take the keyboard from the field.
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false);
    m_view->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12 + 16 + 8, 12, 12, 12);
    header->addWidget(m_field);
    layout->addLayout(header);
    // Keeps one point free for the divider, which paintEvent draws behind the children.
    layout->addSpacing(1);
    layout->addWidget(m_view);
    layout->addSpacing(kBottomInset);

    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_model.setQuery(text); });
    connect(&m_model, &QAbstractItemModel::modelReset, this, &ListSwitcherOverlay::layoutPanel);
    connect(&m_model, &ListSwitcherModel::highlightChanged, this, [this](int row) {
        if (row >= 0 && row < m_model.rowCount())
            m_view->scrollTo(m_model.index(row));
    });
    // The highlight moves first, since chooseHighlighted reads the list from the model and not
    // from the click.
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        m_model.setHighlightedIndex(index.row());
        chooseHighlighted();
    });
    styleChanged();
    hide();
}

QRect ListSwitcherOverlay::panelRect() const
{
    return m_panel->geometry();
}

void ListSwitcherOverlay::present()
{
    // clear() emits textChanged only when there was text to remove, so the model is reset in its
    // own step as well.
    m_field->clear();
    m_model.reset();
    // The size is taken at each showing, because a hidden overlay is not told when its parent is
    // resized.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    layoutPanel();
    m_field->setFocus(Qt::OtherFocusReason);
}

void ListSwitcherOverlay::chooseHighlighted()
{
    const std::optional<TaskList> list = m_model.highlightedList();
    if (!list)
        return;
    // The choice goes out before the close request, so the owner acts on it while the switcher is
    // still open.
    Q_EMIT listChosen(*list);
    Q_EMIT closeRequested();
}

bool ListSwitcherOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps a handled key from the field; letters, Left and Right fall through and
    // edit the query as usual.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            m_model.moveDown();
            return true;
        case Qt::Key_Up:
            m_model.moveUp();
            return true;
        case Qt::Key_Escape:
            Q_EMIT closeRequested();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            chooseHighlighted();
            return true;
        default:
            break;
        }
    }
    return StyledWidget::eventFilter(watched, event);
}

void ListSwitcherOverlay::layoutPanel()
{
    // The cap keeps the product below within int. It costs nothing visible: 9 rows make 306
    // points, and 10 make 340, already above the 320 maximum.
    const int rows = int(std::min<qsizetype>(m_model.rowCount(), 1000));
    const int listHeight = std::min(kMaxListHeight, rows * kRowHeight);
    m_view->setFixedHeight(listHeight);
    const int width = std::min(kPanelWidth, std::max(200, this->width() - 32));
    // Ten rows give 46 + 1 + 320 + 6 = 373. An overlay 720 high centres that at 173, so the top
    // stays at 112; one 500 high gives 63 and the panel moves up.
    const int height = kHeaderHeight + 1 + listHeight + kBottomInset;
    // In a low window the panel moves up, centred, rather than run off the bottom.
    const int top = std::min(kTopGap, std::max(8, (this->height() - height) / 2));
    m_panel->setGeometry((this->width() - width) / 2, top, width, height);
    // The background follows the panel's geometry but belongs to the overlay, so moving the panel
    // alone would leave the old one painted.
    update();
}

void ListSwitcherOverlay::resizeEvent(QResizeEvent*)
{
    layoutPanel();
}

void ListSwitcherOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        Q_EMIT closeRequested();
    // Accepted inside and outside the panel, so the press does not travel on to the parent.
    event->accept();
}

void ListSwitcherOverlay::styleChanged()
{
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, color(ColorToken::ink()));
    // A transparent base lets the painted panel show through the field.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, color(ColorToken::inkSecondary()));
    m_field->setPalette(palette);
    // The delegate looks its colours up while painting, so a repaint is enough to restyle the
    // rows.
    m_view->viewport()->update();
    update();
}

void ListSwitcherOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, appearance() == Appearance::Dark ? 0.35f : 0.18f));
    const QRectF panel = m_panel->geometry();
    paintShadow(p, panel, 10, QColor::fromRgbF(0, 0, 0, 0.33f), 16, { 0, 0 });
    QPainterPath shape;
    shape.addRoundedRect(panel, 10, 10);
    p.fillPath(shape, appearance() == Appearance::Dark ? QColor(40, 40, 42) : QColor(246, 246, 247));
    // The magnifying glass in the header, and the divider under it.
    Icons::paint(p, QPointF(panel.left() + 12 + 8, panel.top() + kHeaderHeight / 2.0), 15,
        QStringLiteral("magnifyingglass"), color(ColorToken::inkSecondary()));
    p.fillRect(QRectF(panel.left(), panel.top() + kHeaderHeight, panel.width(), 1), color(ColorToken::hairline()));
}

} // namespace zembra
