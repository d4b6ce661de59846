/*
 * Builds and paints the list header with its toolbar buttons, and the search bar with its tag
 * chips. State comes in through setHeader(), setButtons(), setQuery() and setTags(); user actions
 * go out as signals, and these widgets do not change the query or filter themselves. The header
 * icon and the magnifier are not widgets: the layouts leave gaps for them, and the paint methods
 * draw into those gaps, so the spacing numbers in the constructors and the painting code must
 * agree.
 */
#include "views/ListHeaderView.h"

#include "app/style/Components.h"
#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "app/style/Tokens.h"
#include "platform/KeyBindings.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zembra {

namespace {

// Works on its own copy, so the caller's colour keeps its opacity; a runs from 0 to 1.
QColor alpha(QColor color, qreal a)
{
    color.setAlphaF(a);
    return color;
}

// A plain painted symbol button (the search bar's close button).
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(QString symbol, StyleState& style, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(std::move(symbol))
        , m_style(&style)
    {
        setCursor(Qt::ArrowCursor);
        // Without a focus policy, a click on the button does not take the keyboard focus from the
        // search field.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return { 20, 20 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Icons::paint(painter, QRectF(rect()).center(), 14, m_symbol, m_style->color(ColorToken::inkSecondary()));
    }

private:
    QString m_symbol;
    QPointer<StyleState> m_style;
};

} // namespace

ToolbarButton::ToolbarButton(
    QString symbol, const QString& toolTip, const QString& accessibleName, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
    , m_symbol(std::move(symbol))
    , m_give(this, style)
{
    setToolTip(toolTip);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(28, 26);
    // Pressing and releasing only feed m_give; its changed signal triggers the repaints, and
    // paintEvent() reads the current scale from it.
    connect(this, &QAbstractButton::pressed, &m_give, [this] { m_give.setPressed(true); });
    connect(this, &QAbstractButton::released, &m_give, [this] { m_give.setPressed(false); });
    connect(&m_give, &GivePress::changed, this, qOverload<>(&QWidget::update));
    // The parameter named style hides the accessor of the same name, hence this->. The accessor
    // yields a StyleState to connect to, where the parameter may be null.
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

void ToolbarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre before scaling, so the symbol changes size around its middle
    // instead of drifting towards the top left corner.
    painter.translate(centre);
    painter.scale(m_give.scale(), m_give.scale());
    Icons::paint(painter, QPointF(0, 0), 15, m_symbol, style().color(ColorToken::inkSecondary()));
}

namespace {

// A one-line label that ends in an ellipsis when its text is wider than it; text() keeps the whole text.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        // Shortened on each paint for the current width, so the full title comes back when the
        // header widens.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, int(alignment()) | Qt::TextSingleLine, shown);
    }
};

} // namespace

ListHeaderView::ListHeaderView(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_title(new ElidingLabel(this))
    , m_counts(new QLabel(this))
    , m_newTask(new ToolbarButton(QStringLiteral("plus"),
          QStringLiteral("New task (%1)").arg(keys::displayText(keys::kNewTask)), QStringLiteral("New Task"), this,
          style))
    , m_search(new ToolbarButton(QStringLiteral("magnifyingglass"),
          QStringLiteral("Search this list (%1)").arg(keys::displayText(keys::kFind)), QStringLiteral("Search"), this,
          style))
{
    setObjectName(QStringLiteral("listHeader"));
    m_title->setObjectName(QStringLiteral("listTitle"));
    m_counts->setObjectName(QStringLiteral("listCounts"));
    m_newTask->setObjectName(QStringLiteral("newTaskButton"));
    m_search->setObjectName(QStringLiteral("searchButton"));
    m_title->setTextFormat(Qt::PlainText);
    m_counts->setTextFormat(Qt::PlainText);
    QFont titleFont = makeFont(FontToken::listTitle);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    m_title->setFont(titleFont);
    m_counts->setFont(makeFont(FontToken::listSummary));
    // Ignored makes the layout disregard the width of the title's text. Otherwise a long title
    // would set a minimum width for the header and ElidingLabel would have nothing to shorten.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addSpacing(24 + 8); // the icon is painted here (a spacer gets no layout spacing)
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);
    auto* countsRow = new QHBoxLayout;
    // The same 24 + 8 as the gap in the title row, so the counts start directly under the title.
    countsRow->setContentsMargins(32, 0, 0, 0);
    countsRow->addWidget(m_counts, 1);
    column->addLayout(countsRow);
    outer->addLayout(column, 1);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(2);
    toolbar->addWidget(m_newTask);
    toolbar->addWidget(m_search);
    outer->addLayout(toolbar);
    // Keeps the buttons level with the title; without it they would be centred over the height of
    // both text rows.
    outer->setAlignment(toolbar, Qt::AlignTop);
    connect(m_newTask, &QAbstractButton::clicked, this, &ListHeaderView::newTaskRequested);
    connect(m_search, &QAbstractButton::clicked, this, &ListHeaderView::searchRequested);
    // Sets the first text colours. The labels must exist by now, and a virtual call in a
    // constructor runs this class's own version.
    styleChanged();
}

void ListHeaderView::setHeader(const QString& title, const ListHeader::HeaderIcon& icon, const QString& countsLine)
{
    m_title->setText(title);
    m_counts->setText(countsLine);
    m_icon = icon;
    // The labels repaint themselves when their text changes; this call is for the icon, which the
    // header paints itself.
    update();
}

void ListHeaderView::setButtons(const ListHeader::ToolbarButtons& buttons)
{
    // A hidden button takes no room in the layout, so the title gains its width.
    m_newTask->setVisible(buttons.newTask);
    m_search->setVisible(buttons.search);
}

void ListHeaderView::styleChanged()
{
    setTextColor(m_title, color(ColorToken::ink()));
    setTextColor(m_counts, color(ColorToken::inkSecondary()));
}

// Worked out backwards from the title's laid-out position, so the icon follows it: a title
// starting at x = 32 gives a slot from 0 to 24, as tall as the title. Before the layout has run,
// the result means nothing.
QRectF ListHeaderView::iconRect() const
{
    const QRect title = m_title->geometry();
    return QRectF(title.left() - 8 - 24, title.top(), 24, title.height());
}

void ListHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF slot = iconRect();
    const QColor tint = color(m_icon.color);
    if (m_icon.isPie()) {
        // The pie is a 20 by 20 square, so half of that is subtracted from the slot's centre to
        // find its corner.
        paintProgressPie(painter, QRectF(slot.center() - QPointF(10, 10), QSizeF(20, 20)), m_icon.pieFraction, tint);
    } else {
        Icons::paint(painter, slot.center(), 21, m_icon.symbol, tint);
    }
}

TagChip::TagChip(QString tag, int count, bool active, QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
    , m_tag(std::move(tag))
    , m_count(count)
    , m_active(active)
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(u'#' + m_tag);
    QFont font = makeFont(FontToken::badge);
    font.setWeight(QFont::Medium);
    // sizeHint() and paintEvent() both measure with font(), so the badge font has to be set on the
    // widget and not only on the painter.
    setFont(font);
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

// Adds up what paintEvent() draws: the tag with its "#", a gap of 4, the count, and padding of 8
// left and right and 3 above and below. A tag 34.5 wide with a count 7 wide needs 34.5 + 4 + 7 +
// 16 = 61.5, rounded up to 62 so the count is not clipped. A change to the padding or gap belongs
// in both methods.
QSize TagChip::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width
        = metrics.horizontalAdvance(u'#' + m_tag) + 4 + metrics.horizontalAdvance(QString::number(m_count));
    return QSize(int(std::ceil(width + 16)), int(std::ceil(metrics.height() + 6)));
}

void TagChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StyleState& s = style();
    QPainterPath capsule;
    const QRectF r = QRectF(rect());
    // A corner radius of half the height turns the rectangle into a capsule at whatever height the
    // chip gets.
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor accent = s.accent();
    painter.fillPath(capsule, m_active ? alpha(accent, 0.18) : s.color(ColorToken::hoverFill()));
    const QFontMetricsF metrics(font());
    const QString text = u'#' + m_tag;
    painter.setFont(font());
    painter.setPen(m_active ? s.ink(Ink::Accent) : s.color(ColorToken::ink()));
    const QRectF inner = r.adjusted(8, 3, -8, -3);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter.setPen(s.color(ColorToken::inkSecondary()));
    // The count starts where the tag text ends plus the gap of 4, measured with the same font that
    // drew the text.
    painter.drawText(inner.adjusted(metrics.horizontalAdvance(text) + 4, 0, 0, 0),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(m_count));
}

SearchBar::SearchBar(QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_field(new QLineEdit(this))
    , m_close(new SymbolButton(QStringLiteral("xmark.circle.fill"), this->style(), this))
    , m_chipRow(new QWidget)
    , m_chipLayout(new QHBoxLayout(m_chipRow))
    , m_clear(new QPushButton(QStringLiteral("Clear")))
{
    setObjectName(QStringLiteral("searchBar"));
    m_field->setObjectName(QStringLiteral("searchField"));
    m_close->setObjectName(QStringLiteral("closeSearchButton"));
    m_clear->setObjectName(QStringLiteral("clearTagFilterButton"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Search this list\u2026"));
    m_field->setFont(makeFont(FontToken::bodyText));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets eventFilter() see Escape before the field handles the key.
    m_field->installEventFilter(this);
    m_close->setToolTip(QStringLiteral("Close search (Esc)"));
    m_close->setAccessibleName(QStringLiteral("Close search"));
    // setFlat() belongs to QPushButton, while m_clear is held as a more general type. The cast is
    // valid because the constructor creates a QPushButton.
    static_cast<QPushButton*>(m_clear)->setFlat(true);
    m_clear->setFont(makeFont(FontToken::smallText));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(8, 0, 12, 0);
    fieldRow->setSpacing(8);
    fieldRow->addSpacing(24 + 8); // the magnifier is painted here
    fieldRow->addWidget(m_field, 1);
    fieldRow->addWidget(m_close);
    auto* fieldHolder = new QWidget(this);
    // The same 32 as in fieldRowRect(); the painted background covers the field only while both
    // agree.
    fieldHolder->setFixedHeight(32);
    fieldHolder->setLayout(fieldRow);
    column->addWidget(fieldHolder);

    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    m_chipLayout->setSpacing(6);
    m_chipLayout->addWidget(m_clear);
    // The stretch takes the spare width, so the chips and Clear stay packed to the left. setTags()
    // inserts in front of both.
    m_chipLayout->addStretch(1);
    auto* scroll = new QScrollArea(this);
    m_chipScroll = scroll;
    scroll->setObjectName(QStringLiteral("tagChipRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the chip row fill the viewport when there are few chips; when they need more width, the
    // row keeps it and extends past the edge.
    scroll->setWidgetResizable(true);
    // m_chipRow was created without a parent; from here on the scroll area owns it, and through it
    // the chips and the Clear button.
    scroll->setWidget(m_chipRow);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns this property on for the widget it is given.
    m_chipRow->setAutoFillBackground(false);
    auto* chipHolder = new QHBoxLayout;
    // 8 + 24 + 8: the field row's left margin plus the gap for the magnifier, so the chips line up
    // with the search field.
    chipHolder->setContentsMargins(40, 0, 0, 0);
    chipHolder->addWidget(scroll);
    column->addLayout(chipHolder);
    scroll->setFixedHeight(24);
    scroll->hide();

    // textEdited fires for the user's edits but not for setText(), so a query set through
    // setQuery() is not sent back as an edit.
    connect(m_field, &QLineEdit::textEdited, this, &SearchBar::queryEdited);
    connect(m_close, &QAbstractButton::clicked, this, &SearchBar::closeRequested);
    connect(m_clear, &QAbstractButton::clicked, this, &SearchBar::clearTagFilterRequested);
    styleChanged();
}

void SearchBar::setQuery(const QString& query)
{
    // setText() moves the cursor to the end and clears the undo history. Skipping an equal text
    // leaves both alone when the query just typed is handed back.
    if (m_field->text() != query)
        m_field->setText(query);
}

void SearchBar::setTags(const QList<std::pair<QString, int>>& tags, const std::optional<QString>& filter)
{
    for (TagChip* chip : std::as_const(m_chips))
        delete chip;
    m_chips.clear();
    // Counts the insertion index so that chips keep the order of tags and stay ahead of Clear: two
    // tags take places 0 and 1, which puts Clear at 2 and the stretch at 3.
    int position = 0;
    for (const auto& [tag, count] : tags) {
        // An empty filter equals no tag, so without a filter the chips are all drawn inactive.
        auto* chip = new TagChip(tag, count, filter == tag, m_chipRow, &style());
        // The lambda holds its own copy of the tag, since the loop's reference does not outlive
        // this call.
        connect(chip, &QAbstractButton::clicked, this, [this, name = tag] { Q_EMIT tagToggled(name); });
        m_chipLayout->insertWidget(position++, chip);
        m_chips.append(chip);
    }
    m_clear->setVisible(filter.has_value());
    m_chipScroll->setVisible(!tags.isEmpty());
}

bool SearchBar::showsChipRow() const
{
    // isHidden() reports the row's own state, whereas isVisible() would also be false while the
    // search bar or its window is not shown.
    return !m_chipScroll->isHidden();
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Q_EMIT closeRequested();
        // Consumes the key press, so Escape does not go on to the field or its parents.
        return true;
    }
    return StyledWidget::eventFilter(watched, event);
}

void SearchBar::styleChanged()
{
    QPalette palette = m_field->palette();
    // The field's own background is transparent so that the rounded fill from paintEvent() shows
    // through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, color(ColorToken::ink()));
    palette.setColor(QPalette::PlaceholderText, color(ColorToken::inkSecondary()));
    m_field->setPalette(palette);
    setTextColor(m_clear, style().ink(Ink::Accent));
}

QRectF SearchBar::fieldRowRect() const
{
    return QRectF(0, 0, width(), 32);
}

void SearchBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF row = fieldRowRect();
    QPainterPath background;
    background.addRoundedRect(row, 8, 8);
    painter.fillPath(background, color(ColorToken::hoverFill()));
    // The centre of the 24-wide gap that starts after the left margin of 8, so x is 20.
    Icons::paint(painter, QPointF(8 + 12, row.center().y()), 13, QStringLiteral("magnifyingglass"),
        color(ColorToken::inkSecondary()));
}

} // namespace zembra
