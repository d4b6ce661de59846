/*
 * Draws the task card's chips, the date popover and the fade with which a card opens. All of them
 * take colours and motion settings from a StyleState and repaint or restyle when it changes. A
 * chip blends its colours by an animated hover value. The popover sends each chosen day, or no day
 * for Clear, through one callback, and reserves a see-through margin around its card for the
 * shadow, which layout, painting and placement must all count in. The opening effect maps one
 * progress value to an opacity and an offset, and takes its graphics effect off the card at full
 * opacity.
 */
#include "views/CardChips.h"

#include "app/style/Icons.h"
#include "app/style/Painters.h"
#include "views/TaskCardLogic.h"

#include <QCalendarWidget>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zembra {

namespace {

constexpr qreal kChipHeight = 22;
constexpr qreal kChipPadding = 9;
constexpr qreal kChipSpacing = 5;
constexpr qreal kSymbolSize = 11;
constexpr qreal kPopoverRadius = 12;

QFont chipFont()
{
    return makeFont(FontSpec { 12, QFont::Normal });
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    // Outside 0 to 1 the nearer colour is returned unchanged, so an overshooting t cannot push a
    // channel out of range. Within it each channel moves in proportion: 0.2 to 0.6 at t 0.25 gives
    // 0.3.
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    const auto lerp = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
        float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
}

// The card's own ease: a quick rise that overshoots a little before it settles.
const Motion& openMotion()
{
    // Static because callers pass its address on to a running animation. The first control point's
    // height of 1.2 makes the overshoot: the curve peaks at 1.0125 before it returns to 1.
    static const Motion motion = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.3, 1.2), QPointF(0.5, 1.0), QPointF(1.0, 1.0));
        return Motion { 280, curve };
    }();
    return motion;
}

} // namespace

CardChip::CardChip(QWidget* parent, StyleState* style)
    : QToolButton(parent)
    , m_style(style)
    , m_hover(0, this, style)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The empty qOverload picks update() without arguments among its overloads; each step of the
    // hover animation thus repaints the chip.
    connect(&m_hover, &MotionValue::valueChanged, this, qOverload<>(&QWidget::update));
    // Written with this-> because the constructor's parameter, also called style, hides the
    // method.
    connect(&this->style(), &StyleState::changed, this, qOverload<>(&QWidget::update));
}

void CardChip::setLook(const Look& look)
{
    m_look = look;
    setText(look.text); // for accessibility; the chip draws its own text
    // The size policy is fixed, so the layout gives the chip its size hint; a new text or icon
    // changes that hint and the layout must ask again.
    updateGeometry();
    update();
}

QSize CardChip::sizeHint() const
{
    const QFontMetricsF metrics(chipFont());
    // The cap holds for the main text alone; an icon made of text is added below at its full
    // width.
    qreal width = 2 * kChipPadding + std::min<qreal>(metrics.horizontalAdvance(m_look.text), kMaxTextWidth);
    if (m_look.icon == IconKind::Symbol)
        width += kSymbolSize + kChipSpacing;
    else if (m_look.icon == IconKind::Text)
        width += metrics.horizontalAdvance(m_look.iconName) + kChipSpacing;
    // Rounded up so that the text still fits when painted. A text 40.3 wide with a symbol needs 18
    // + 40.3 + 11 + 5 = 74.3, so 75; painting then leaves 75 - 9 - 25 = 41 for it. Truncating to
    // 74 would leave 40 and elide it.
    return QSize(int(std::ceil(width)), int(kChipHeight));
}

QColor CardChip::fillColor() const
{
    const StyleState& s = style();
    const QColor resting = m_look.ghost ? QColor(Qt::transparent) : s.color(ColorToken::hoverFill());
    return mix(resting, s.color(ColorToken::selectionFill()), m_hover.value());
}

QColor CardChip::textColor() const
{
    // A tint comes before the ghost rule, so tinted text keeps its colour while hovered.
    if (m_look.textTint)
        return *m_look.textTint;
    // A ghost chip's grey text darkens to the ink as its hover fill comes in, so it stays readable on it.
    if (m_look.ghost)
        return mix(style().color(ColorToken::inkSecondary()), style().color(ColorToken::ink()), m_hover.value());
    return style().color(ColorToken::ink());
}

QColor CardChip::iconColor() const
{
    // A text icon reads as part of the label and takes its colour; iconTint has an effect on
    // symbols alone.
    if (m_look.icon == IconKind::Text)
        return textColor();
    return m_look.iconTint ? *m_look.iconTint : style().color(ColorToken::inkSecondary());
}

void CardChip::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    // Sets just the goal; the colours follow m_hover's current value as it moves, not m_hovered.
    m_hover.setTarget(1, &MotionToken::quickEase());
    QToolButton::enterEvent(event);
}

void CardChip::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_hover.setTarget(0, &MotionToken::quickEase());
    QToolButton::leaveEvent(event);
}

void CardChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically, so the chip keeps its height of 22 in a taller widget.
    const QRectF box = QRectF(0, (height() - kChipHeight) / 2, width(), kChipHeight);
    QPainterPath shape;
    // The half-pixel inset puts the centre of the 1-wide outline on pixel centres: the line stays
    // sharp and inside the box.
    shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, fillColor());
    painter.setPen(QPen(style().color(ColorToken::hairline()), 1));
    painter.drawPath(shape);
    if (hasFocus()) {
        QPen ring(style().accent(), 1.5);
        painter.setPen(ring);
        painter.drawPath(shape);
    }

    const QFont font = chipFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    qreal x = kChipPadding;
    if (m_look.icon == IconKind::Symbol) {
        Icons::paint(
            painter, QPointF(x + kSymbolSize / 2, box.center().y()), kSymbolSize, m_look.iconName, iconColor());
        x += kSymbolSize + kChipSpacing;
    } else if (m_look.icon == IconKind::Text) {
        const qreal w = metrics.horizontalAdvance(m_look.iconName);
        painter.setPen(iconColor());
        painter.drawText(QRectF(x, box.top(), w + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter, m_look.iconName);
        x += w + kChipSpacing;
    }
    // Never negative, even when the icon takes up all the width. The text is elided to this room
    // but drawn in a rectangle one wider, so that rounding does not clip text that just fits.
    const qreal room = std::max<qreal>(0, width() - kChipPadding - x);
    painter.setPen(textColor());
    painter.drawText(QRectF(x, box.top(), room + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(m_look.text, Qt::ElideRight, room));
}

namespace {

// The popover's month: days as plain numbers, today in the accent colour, the selected day white on a round
// accent marker, the neighbouring months' days secondary.
class DayCalendar : public QCalendarWidget {
public:
    DayCalendar(StyleState& style, const QDate& today)
        : m_style(style)
        , m_today(today)
    {
    }

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override
    {
        // The calendar uses one painter for many cells; without save and restore this cell's font,
        // pen and brush would carry over into the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = date == selectedDate();
        const bool inMonth = date.month() == monthShown() && date.year() == yearShown();
        QFont font = this->font();
        if (date == m_today || selected)
            font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        const QColor accent = m_style.accent();
        // Tested before today, so that today, when selected, is white on the marker and not accent
        // on accent.
        if (selected) {
            // The marker stays 2 below the smaller side of the cell and is at most 24 across: a 40
            // by 30 cell gives 24, a 40 by 22 cell gives 20.
            const qreal diameter = std::min({ qreal(rect.width()), qreal(rect.height()), qreal(26) }) - 2;
            const QPointF centre = QRectF(rect).center();
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawEllipse(centre, diameter / 2, diameter / 2);
            painter->setPen(Qt::white);
        } else if (date == m_today) {
            painter->setPen(accent);
        } else {
            painter->setPen(m_style.color(inMonth ? ColorToken::ink() : ColorToken::inkSecondary()));
        }
        painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }

private:
    // Held by reference and read at each paint, so the style must outlive the calendar and a
    // colour change needs no more than a repaint.
    StyleState& m_style;
    QDate m_today;
};

// The look of the popover's buttons: the card's chips (12-point text, 9 points of padding, 22 high, 6-point
// corners with a hairline and the hover fill).
QString chipButtonSheet(const StyleState& s, const QColor& text)
{
    // These numbers repeat the chip constants and must change with them: 20 of content and two
    // borders of 1 make kChipHeight, and 9 is kChipPadding. HexArgb keeps the alpha of translucent
    // colours, which the plain name would drop.
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px;"
                          " padding: 0 9px; min-height: 20px; max-height: 20px; }"
                          "QPushButton:hover { background: %4; }"
                          "QPushButton:pressed { background: %4; }")
        .arg(text.name(QColor::HexArgb), s.color(ColorToken::hoverFill()).name(QColor::HexArgb),
            s.color(ColorToken::hairline()).name(QColor::HexArgb),
            s.color(ColorToken::selectionFill()).name(QColor::HexArgb));
}

} // namespace

QMargins WhenPopover::shadowMargins()
{
    // The frosted shadow spreads 18 around the card, moved 4 down.
    return { 16, 12, 16, 22 };
}

// Builds the controls without parents and lets the layout adopt them. onPick is called without a
// test, so it must be callable. A pick does not hide the popover here; that is left to the
// receiver.
WhenPopover::WhenPopover(std::optional<QDate> due, const QDate& today, Pick onPick, QWidget* parent, StyleState* style)
    : QFrame(parent, Qt::Popup)
    , m_style(style)
    , m_onPick(std::move(onPick))
    , m_calendar(new DayCalendar(style ? *style : StyleState::shared(), today))
    , m_today(new QPushButton(QStringLiteral("Today")))
    , m_tomorrow(new QPushButton(QStringLiteral("Tomorrow")))
    , m_nextWeek(new QPushButton(QStringLiteral("Next week")))
{
    setObjectName(QStringLiteral("whenPopover"));
    // A rounded card with its shadow: the corners and the margin around it are see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(shadowMargins() + QMargins(12, 12, 12, 12));
    column->setSpacing(8);
    m_calendar->setObjectName(QStringLiteral("whenCalendar"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    m_calendar->setGridVisible(false);
    // Set before selectionChanged is connected, so it does not count as a pick. With no due date
    // today is already selected and clicking it in the month changes nothing; the Today button
    // picks it.
    m_calendar->setSelectedDate(due.value_or(today));
    column->addWidget(m_calendar);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    const QFont small = chipFont();
    for (QPushButton* button : { m_today, m_tomorrow, m_nextWeek }) {
        button->setFont(small);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    // With no date to remove there is no Clear button, and applyStyle has to allow for that.
    if (due) {
        m_clear = new QPushButton(QStringLiteral("Clear"));
        m_clear->setObjectName(QStringLiteral("whenClear"));
        m_clear->setFont(small);
        m_clear->setCursor(Qt::PointingHandCursor);
        m_clear->setAutoDefault(false);
        buttons->addWidget(m_clear);
        connect(m_clear, &QPushButton::clicked, this, [this] { m_onPick(std::nullopt); });
    }
    column->addLayout(buttons);

    const TaskCardLogic::WhenDays days = TaskCardLogic::whenDays(today);
    // The three dates are copied into the handlers, so they stay those worked out from the given
    // today while the popover is open.
    connect(m_today, &QPushButton::clicked, this, [this, day = days.today] { m_onPick(day); });
    connect(m_tomorrow, &QPushButton::clicked, this, [this, day = days.tomorrow] { m_onPick(day); });
    connect(m_nextWeek, &QPushButton::clicked, this, [this, day = days.nextWeek] { m_onPick(day); });
    // Only a change of the selected day picks it: the first display and a click on the selected day do not.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] { m_onPick(m_calendar->selectedDate()); });
    connect(&this->style(), &StyleState::changed, this, &WhenPopover::applyStyle);
    // Comes last because it styles the calendar and all the buttons, which must exist by then.
    applyStyle();
}

// Runs once at construction and again at each style change, so each step replaces what the
// previous run set and adds nothing up.
void WhenPopover::applyStyle()
{
    const StyleState& s = style();
    const QColor ink = s.color(ColorToken::ink());
    const QColor secondary = s.color(ColorToken::inkSecondary());
    const QColor surface = s.color(ColorToken::cardFill());
    QPalette palette = this->palette();
    // Active and inactive get the same colours, so the popover looks alike whether or not its
    // window is the active one.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Window, surface);
        palette.setColor(group, QPalette::Base, surface);
        palette.setColor(group, QPalette::AlternateBase, surface);
        palette.setColor(
            group, QPalette::Button, s.appearance() == Appearance::Dark ? QColor(58, 58, 60) : QColor(242, 242, 245));
        palette.setColor(group, QPalette::WindowText, ink);
        palette.setColor(group, QPalette::Text, ink);
        palette.setColor(group, QPalette::ButtonText, ink);
        palette.setColor(group, QPalette::BrightText, ink);
        palette.setColor(group, QPalette::Highlight, s.accent());
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Light, surface.lighter(110));
        palette.setColor(group, QPalette::Mid, s.color(ColorToken::muted()));
        palette.setColor(group, QPalette::Dark, s.color(ColorToken::muted()));
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, secondary);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    setPalette(palette);
    // The days paint their own marker: the view's square selection stays clear.
    QPalette days = palette;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        days.setColor(group, QPalette::Highlight, Qt::transparent);
    m_calendar->setPalette(days);
    // Weekend days keep the ink colour (the calendar paints them red by default).
    QTextCharFormat weekend;
    weekend.setForeground(ink);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    QTextCharFormat header;
    header.setForeground(secondary);
    m_calendar->setHeaderTextFormat(header);
    // The month bar in the popover's own colours, with plain arrows.
    if (auto* bar = m_calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        QPalette barPalette = palette;
        // Qt's calendar fills this bar with the Highlight role, which would otherwise show the
        // accent colour across the top.
        barPalette.setColor(QPalette::Highlight, surface);
        barPalette.setColor(QPalette::HighlightedText, ink);
        barPalette.setColor(QPalette::Window, surface);
        bar->setPalette(barPalette);
        bar->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                           " font-weight: 600; padding: 2px 6px; }"
                           "QToolButton:hover { background: %2; border-radius: 5px; }"
                           "QToolButton::menu-indicator { image: none; width: 0; }")
                .arg(ink.name(QColor::HexArgb), s.color(ColorToken::selectionFill()).name(QColor::HexArgb)));
        for (const auto& [name, arrow] :
            { std::pair { "qt_calendar_prevmonth", "‹" }, { "qt_calendar_nextmonth", "›" } }) {
            if (auto* button = bar->findChild<QToolButton*>(QLatin1String(name))) {
                // The icon is cleared and the style set to text only, since the button would
                // otherwise go on showing its arrow icon instead of the text.
                button->setIcon(QIcon());
                button->setText(QString::fromUtf8(arrow));
                button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            }
        }
    }
    for (QPushButton* button : { m_today, m_tomorrow, m_nextWeek })
        button->setStyleSheet(chipButtonSheet(s, ink));
    if (m_clear)
        m_clear->setStyleSheet(chipButtonSheet(s, s.ink(Ink::Urgent)));
    m_calendar->update();
    update();
}

void WhenPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    const bool dark = style().appearance() == Appearance::Dark;
    // Both shadows are painted before the card so that its fill covers their inner part. Black
    // shows less on a dark background, hence the stronger alphas there, 0.35 against 0.10 for the
    // wide shadow.
    paintShadow(painter, card, kPopoverRadius, QColor::fromRgbF(0, 0, 0, dark ? 0.35f : 0.10f), 12, { 0, 4 });
    paintShadow(painter, card, kPopoverRadius, QColor::fromRgbF(0, 0, 0, dark ? 0.30f : 0.08f), 1, { 0, 0.5 });
    QPainterPath shape;
    shape.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kPopoverRadius, kPopoverRadius);
    painter.fillPath(shape, style().color(ColorToken::cardFill()));
    painter.setPen(QPen(style().color(ColorToken::hairline()), 1));
    painter.drawPath(shape);
}

// The same margins are part of the layout's, so the contents start 12 inside this rectangle on
// each side.
QRect WhenPopover::cardRect() const
{
    return rect().marginsRemoved(shadowMargins());
}

void WhenPopover::hideEvent(QHideEvent* event)
{
    // Reached however the popover is hidden, by a click outside or by a call, so closed() is the
    // one signal for all of these.
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

QPoint WhenPopover::placement(const QRect& anchor, const QSize& size, const QRect& available)
{
    // QRect::bottom() is the last row inside, hence the + 1 before the gap of 4. An anchor at top
    // 700, 22 high, has bottom 721 and puts the card at 726. If the card is 300 high and the
    // screen ends at row 799, it does not fit, so it goes above at 700 - 4 - 300 = 396. When
    // neither side has room it stays below and is shifted by the clamps.
    QPoint at(anchor.left(), anchor.bottom() + 1 + 4);
    if (at.y() + size.height() > available.bottom() && anchor.top() - 4 - size.height() >= available.top())
        at.setY(anchor.top() - 4 - size.height());
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp does
    // not allow; a card wider than the screen is thus aligned to its left edge. On a screen 1280
    // wide starting at 0, a card 280 wide is held to x 1000 at most.
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    return at;
}

void WhenPopover::showAgainst(QWidget* anchor)
{
    adjustSize();
    const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    // With no screen known, a large area starting at the anchor stands in, which leaves room for
    // the card below it.
    const QRect available = screen ? screen->availableGeometry() : QRect(global.topLeft(), QSize(4000, 4000));
    // The card, not its shadow, sits under the chip.
    const QMargins margins = shadowMargins();
    const QSize card = sizeHint().shrunkBy(margins);
    // The placement is for the card, so the window goes up and left by the margins: a card meant
    // for (100, 50) needs its window at (84, 38).
    move(placement(global, card, available) - QPoint(margins.left(), margins.top()));
    show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

// A child of the target, so it is destroyed with it. Progress begins at 1, the resting state, and
// nothing fades until start() is called.
CardOpenEffect::CardOpenEffect(QWidget* target, StyleState* style)
    : QObject(target)
    , m_target(target)
    , m_style(style)
    , m_progress(1, this, style)
{
    connect(&m_progress, &MotionValue::valueChanged, this, [this] {
        apply();
        Q_EMIT changed();
    });
}

qreal CardOpenEffect::opacityAt(qreal progress)
{
    // Rises from 0.4 through 0.7 at half progress to 1; the clamp cuts off the curve's overshoot.
    return std::clamp(0.4 + 0.6 * progress, 0.0, 1.0);
}

qreal CardOpenEffect::offsetAt(qreal progress)
{
    // Goes from -3 through -1.5 to 0. It is not clamped, so the overshoot shows here: progress
    // 1.0125 gives 0.0375.
    return -3 * (1 - progress);
}

void CardOpenEffect::start()
{
    if (style().reduceMotion()) {
        m_progress.setValue(1);
        return;
    }
    // Back to 0 first, so that a start during a running animation plays from the beginning.
    m_progress.setValue(0);
    m_progress.setTarget(1, &openMotion());
}

void CardOpenEffect::setProgress(qreal progress)
{
    m_progress.setValue(progress);
    // Applied directly as well, so the card is brought up to date even when the progress given is
    // the one already held. Applying the same progress twice changes nothing.
    apply();
    Q_EMIT changed();
}

void CardOpenEffect::apply()
{
    if (!m_target)
        return;
    if (opacity() >= 1) {
        // Nothing stays between the card and the screen once it is in place.
        if (m_opacity)
            m_target->setGraphicsEffect(nullptr);
        return;
    }
    // The widget owns the effect it is given and deletes it when the effect is replaced by null.
    // m_opacity must read as null after that, for this test to create a new one at the next
    // opening.
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect;
        m_target->setGraphicsEffect(m_opacity);
    }
    m_opacity->setOpacity(opacity());
}

} // namespace zembra
