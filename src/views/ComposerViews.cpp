/*
 * Draws the inline composer: a card with a one-line field, its shadow, and the bar at the list's
 * foot that shows either the card or a "New Task" row. Typed text goes into the model's draft, and
 * the model's signals bring back drafts set elsewhere, the last added line and focus requests.
 * Saving, closing and looking up tasks are left to the hooks. The shadow is a separate widget in
 * the host, placed again when the card or a parent between them moves, resizes, shows or hides.
 */
#include "views/ComposerViews.h"

#include "app/style/Painters.h"
#include "platform/Text.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace zembra {

namespace {

// A field holds one line: a pasted or typed run of line breaks shows as one space.
QString withoutBreaks(const QString& text)
{
    // The + takes a whole run at once, so "a\r\n\nb" becomes "a b" with one space, not three.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{0085}\\x{2028}\\x{2029}]+"));
    return QString(text).replace(breaks, QStringLiteral(" "));
}

// The "+" takes a 24-wide place after 8 of inset; the label follows 8 later.
constexpr qreal kLabelLeft = 8 + 24 + 8;
// The row draws and measures this text but binds no shortcut to it.
const QString kKeys = QStringLiteral("Ctrl+N");
// Where a frameless line edit starts its text inside its rectangle.
constexpr int kFieldTextInset = 2;
// Shared by the card's outline and the hole cut in its shadow, which must have the same corners.
constexpr qreal kCardRadius = 11;

const QString kHintStart = QStringLiteral("Type !high, 📅 tomorrow or 📅 fri for priority and dates. Return saves to ");

} // namespace

// The field, caption and button start without a parent. Adding their rows to the column, which is
// this card's layout, makes them the card's children.
ComposerCard::ComposerCard(ComposerModel& model, Hooks hooks, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_model(model)
    , m_hooks(std::move(hooks))
    , m_field(new QLineEdit)
    , m_caption(new QLabel)
    , m_show(new QPushButton(QStringLiteral("Show")))
{
    setObjectName(QStringLiteral("composerCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 12, 16, 12);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    first->addSpacing(24 + 8); // the ring is painted in the first 24 (a spacer gets no layout spacing)
    m_field->setObjectName(QStringLiteral("composerField"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("New task"));
    m_field->setFont(makeFont(FontToken::composerText));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The filter lets the card see Escape and a loss of focus before the field handles them.
    m_field->installEventFilter(this);
    first->addWidget(m_field, 1);
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    // Under the field's text, which a frameless field draws 2 points inside its edge.
    second->setContentsMargins(32 + kFieldTextInset, 0, 0, 0);
    second->setSpacing(6);
    m_caption->setObjectName(QStringLiteral("composerCaption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setFont(makeFont(FontToken::hint));
    second->addWidget(m_caption, 1);
    m_show->setObjectName(QStringLiteral("composerShow"));
    m_show->setFlat(true);
    m_show->setCursor(Qt::PointingHandCursor);
    m_show->setFont(makeFont(FontToken::hint));
    second->addWidget(m_show);
    column->addLayout(second);

    // textEdited is sent for the user's edits but not for setText, so writing the cleaned line
    // back does not run this slot again.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString line = withoutBreaks(text);
        if (line != text)
            m_field->setText(line);
        m_model.setDraft(line);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_hooks.onCommit)
            m_hooks.onCommit();
    });
    connect(&m_model, &ComposerModel::draftChanged, this, [this] {
        // Typing comes back here through the model. Without the comparison setText would run on
        // each key and throw the cursor to the end of the line.
        if (m_field->text() != m_model.draft())
            m_field->setText(m_model.draft());
    });
    connect(&m_model, &ComposerModel::lastAddedChanged, this, &ComposerCard::updateCaption);
    // A hidden card ignores the request; showEvent gives the field the focus when the card
    // appears.
    connect(&m_model, &ComposerModel::focusTickChanged, this, [this] {
        if (isVisible())
            m_field->setFocus(Qt::OtherFocusReason);
    });
    connect(m_show, &QPushButton::clicked, this, [this] {
        if (m_shown && m_hooks.onShow)
            m_hooks.onShow(*m_shown);
    });
    // The model announces changes only, so a draft it already holds has to be read once here.
    m_field->setText(m_model.draft());
    styleChanged();
}

// Also run at the end of the constructor, so the field, caption and button get their first colours
// and text here. It needs those widgets to exist.
void ComposerCard::styleChanged()
{
    // A style sheet decides the field's text colour over its palette: it carries the appearance's ink.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                               .arg(color(ColorToken::ink()).name(QColor::HexRgb)));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, color(ColorToken::ink()));
    palette.setColor(QPalette::PlaceholderText, style().ink(Ink::SidebarSecondary));
    m_field->setPalette(palette);
    updateCaption();
}

// Builds the caption from the model's last added line and the hooks. With the destination "Inbox"
// it reads "… Return saves to Inbox. Esc closes." before anything is added, and "Added to Inbox."
// afterwards. The button shows only if the addedTask hook finds the line's task.
void ComposerCard::updateCaption()
{
    const QString destination = m_hooks.destination ? m_hooks.destination() : QString();
    // Cleared first, so that a line whose task is not found cannot leave the button pointing at
    // the previous one.
    m_shown.reset();
    if (!m_model.lastAdded()) {
        m_caption->setText(kHintStart + destination + QStringLiteral(". Esc closes."));
    } else {
        m_caption->setText(QStringLiteral("Added to ") + destination + u'.');
        if (m_hooks.addedTask) {
            if (const std::optional<TaskItem> task = m_hooks.addedTask(*m_model.lastAdded()))
                m_shown = TaskRef { task->sourceFile, task->lineIndex };
        }
    }
    m_show->setVisible(m_shown.has_value());
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, style().ink(Ink::SidebarSecondary));
    m_caption->setPalette(palette);
    QPalette button = m_show->palette();
    button.setColor(QPalette::ButtonText, style().ink(Ink::Accent));
    m_show->setPalette(button);
}

void ComposerCard::showEvent(QShowEvent* event)
{
    StyledWidget::showEvent(event);
    // No signal tells the card that the destination or the task's position has changed, so the
    // hooks are asked again at each show.
    updateCaption();
    // The field takes the focus on the next turn of the loop, once the card is laid out.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

bool ComposerCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            if (m_hooks.onClose)
                m_hooks.onClose();
            // Escape ends here even without an onClose hook, so neither the field nor a parent
            // acts on it.
            return true;
        }
        if (event->type() == QEvent::FocusOut) {
            // A card holding text stays open when the focus goes elsewhere; an empty one closes. A popup (the
            // field's own menu) taking the focus for a moment is not leaving.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Switching to another window is not leaving either. A draft of only spaces and tabs
            // counts as empty.
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason
                && text::trimmedSpacesAndTabs(m_model.draft()).isEmpty() && m_hooks.onClose)
                QTimer::singleShot(0, this, [this] {
                    // Checked again a turn later, because by then the focus may be back, text may
                    // have been set, or the composer may already be closed. The timer belongs to
                    // the card and is dropped if the card is destroyed first.
                    if (isVisible() && !m_field->hasFocus() && text::trimmedSpacesAndTabs(m_model.draft()).isEmpty()
                        && m_model.isAdding() && m_hooks.onClose)
                        m_hooks.onClose();
                });
        }
    }
    return StyledWidget::eventFilter(watched, event);
}

void ComposerCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in on each side keeps the whole 1-point outline inside the widget; on the edge
    // itself, half of it would be cut off.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(card, kCardRadius, kCardRadius);
    painter.fillPath(path, color(ColorToken::cardFill()));
    painter.setPen(QPen(color(ColorToken::hairline()), 1));
    painter.drawPath(path);
    // The empty ring, centred in a 24-wide place before the field.
    const QRect fieldRect = m_field->geometry();
    // QRect's centre is a whole number that falls short by half for odd heights: a field at 12
    // that is 21 high gives 22, and the added 0.5 makes the true middle, 22.5.
    const QPointF centre(8 + 12, fieldRect.center().y() + 0.5);
    painter.setPen(QPen(color(ColorToken::checkboxRing()), 1.25));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 7.5, 7.5);
}

// The shadow lives in the host because a widget cannot paint outside its own rectangle. The chain
// of parents is read once, here, so the card must already be in its place under the host.
ComposerShadow::ComposerShadow(ComposerCard* card, QWidget* host)
    : QWidget(host)
    , m_card(card)
{
    setObjectName(QStringLiteral("composerShadow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The card and each of its parents up to the host: any of them moving moves the card in the host.
    for (QWidget* widget = card; widget && widget != host; widget = widget->parentWidget())
        widget->installEventFilter(this);
    hide();
}

// That makes 42 at the sides, 42 − 12 = 30 above and 42 + 12 = 54 below. follow() and paintEvent()
// both use these margins and must agree on them.
QMargins ComposerShadow::reach()
{
    // The wide shadow's blur spreads 1.5 × its radius of 28, moved 12 down.
    return { 42, 30, 42, 54 };
}

// Only watches: the events go on to their widgets as usual.
bool ComposerShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ComposerShadow::follow()
{
    // A card inside a hidden parent reports itself visible to nobody: ask the host.
    if (!m_card || !m_card->isVisibleTo(parentWidget())) {
        hide();
        return;
    }
    // mapTo needs the host to be a parent of the card, at whatever depth.
    const QRect card(m_card->mapTo(parentWidget(), QPoint(0, 0)), m_card->size());
    // A card at (50, 100) of 400 × 80 gives a shadow at (8, 70) of 484 × 164.
    setGeometry(card.marginsAdded(reach()));
    // The shadow lies above the card, which is why it lets the mouse through and leaves the card's
    // shape unpainted.
    raise();
    show();
    update();
}

void ComposerShadow::paintEvent(QPaintEvent*)
{
    if (!m_card)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMargins margins = reach();
    // The card's rectangle in the shadow's own coordinates, undoing the margins that follow()
    // added.
    const QRectF card(margins.left(), margins.top(), m_card->width(), m_card->height());
    QPainterPath outside;
    outside.addRect(QRectF(rect()));
    QPainterPath shape;
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
    // Painting is limited to the area outside the card's outline; otherwise the shadow would
    // darken the card beneath it.
    painter.setClipPath(outside.subtracted(shape));
    paintShadow(painter, card, kCardRadius, QColor::fromRgbF(0, 0, 0, 0.22f), 28, { 0, 12 });
    paintShadow(painter, card, kCardRadius, QColor::fromRgbF(0, 0, 0, 0.10f), 3, { 0, 1 });
}

NewTaskRow::NewTaskRow(QWidget* parent, StyleState* style)
    : QAbstractButton(parent)
    , m_style(style)
{
    setObjectName(QStringLiteral("newTaskRow"));
    setAccessibleName(QStringLiteral("New Task"));
    setText(QStringLiteral("New Task"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The parameter hides the method of the same name, hence this->. The row is not a
    // StyledWidget, so it asks for its own repaint when the style changes.
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

QSize NewTaskRow::sizeHint() const
{
    // With the bar's 9 above and below, the row asks for a bar 44 high.
    return QSize(200, 26);
}

void NewTaskRow::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NewTaskRow::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Paints the hover fill first, then the plus and label over it, and the key hint last if there is
// room.
void NewTaskRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StyleState& look = style();
    const QRectF box = QRectF(rect());
    if (m_hovered) {
        QPainterPath fill;
        fill.addRoundedRect(box, 6, 6);
        painter.fillPath(fill, look.color(ColorToken::hoverFill()));
    }
    const QColor ink = look.ink(Ink::SidebarSecondary);
    // "+" in a 24-wide place after 8 of inset.
    const QPointF plus(8 + 12, box.center().y());
    painter.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(plus + QPointF(-5, 0), plus + QPointF(5, 0));
    painter.drawLine(plus + QPointF(0, -5), plus + QPointF(0, 5));
    painter.setFont(makeFont(FontToken::rowText));
    painter.drawText(QRectF(kLabelLeft, 0, box.width() - kLabelLeft - 12, box.height()),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("New Task"));
    if (!showsKeyHint())
        return;
    // The key hint at the trailing end, in an outlined box.
    const QRectF hint = keyHintRect();
    QPainterPath outline;
    outline.addRoundedRect(hint.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(QPen(look.color(ColorToken::hairline()), 1));
    painter.drawPath(outline);
    painter.setFont(makeFont(FontToken::badge));
    painter.setPen(ink);
    painter.drawText(hint, Qt::AlignCenter, kKeys);
}

// The box adds 4 on each side of the text and 1 above and below, and ends 12 before the row's
// edge. In a row 300 wide, a text of 40 gives a box 48 wide starting at 240.
QRectF NewTaskRow::keyHintRect() const
{
    const QFontMetricsF chip(makeFont(FontToken::badge));
    const qreal width = chip.horizontalAdvance(kKeys) + 8;
    const qreal height = chip.height() + 2;
    return QRectF(this->width() - 12 - width, this->height() / 2.0 - height / 2, width, height);
}

// With a label 60 wide and a hint box of 48, the label ends at 100 and the box must start at 108
// or later, so the hint appears from a row width of 168.
bool NewTaskRow::showsKeyHint() const
{
    // Only beside the whole label, with the row's 8-point gap between them.
    const qreal labelRight
        = kLabelLeft + QFontMetricsF(makeFont(FontToken::rowText)).horizontalAdvance(QStringLiteral("New Task"));
    return labelRight + 8 <= keyHintRect().left();
}

// The layout takes over the given card and makes it a child of this bar, next to the row. Only one
// of the two is visible at a time, and the hidden one takes no space.
NewTaskBar::NewTaskBar(ComposerModel& model, ComposerCard* card, QWidget* parent, StyleState* style)
    : StyledWidget(parent, style)
    , m_model(model)
    , m_card(card)
    , m_row(new NewTaskRow(nullptr, style))
{
    setObjectName(QStringLiteral("newTaskBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 9); // the list's column gives the sides
    layout->setSpacing(0);
    layout->addWidget(m_card);
    layout->addWidget(m_row);
    connect(m_row, &QAbstractButton::clicked, this, &NewTaskBar::openRequested);
    connect(&m_model, &ComposerModel::isAddingChanged, this, &NewTaskBar::follow);
    connect(&m_model, &ComposerModel::atBottomChanged, this, &NewTaskBar::follow);
    // Sets the first state, since the signals report later changes only.
    follow();
}

// An open composer that is not at the bottom leaves the row in place here. Both flags are read on
// either signal, so the result does not depend on which is set first.
void NewTaskBar::follow()
{
    // While the card is open here it stands in for the row.
    const bool open = m_model.isAdding() && m_model.atBottom();
    // Showing the card also refreshes its caption and gives its field the focus, through its
    // showEvent.
    m_card->setVisible(open);
    m_row->setVisible(!open);
}

void NewTaskBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A 1-point line along the top edge, inside the layout's margin of 9, so the card and row
    // never cover it.
    painter.fillRect(QRectF(0, 0, width(), 1), color(ColorToken::hairline()));
}

} // namespace zembra
